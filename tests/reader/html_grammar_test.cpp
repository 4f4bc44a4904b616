#include "read_support.h"

#include "base/exception.h"

#include "reader/read_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

struct ShapeCase {
    char const* grammar;
    std::string text;
    char const* shape;
};

TEST(HtmlGrammar, ReadsTextsIntoTreesOfNamesOffsetsAndLevels) {
    ShapeCase const cases[] = {
        {"HTMLdocument", "<p>Hi</p>",
         "Document[0,0]~9(Element[0,2]~9^1+(TagClose[2,3]^1 T[3,5]^1 Element[5,9]^1-))"},
        // A construct that runs to the end of the text ends one past it.
        {"HTMLdocument", "  \n", "Document[0,0]~4(S[0,4])"},
        {"HTMLdocument", "a b", "Document[0,0]~4(T[0,1] S[1,2] T[2,4])"},
        {"HTMLdocument", "<!DOCTYPE html>\n<br>",
         "Document[0,0]~20(Doctype[0,15] S[15,16] Element[16,19]~20^1+(TagClose[19,20]^1-))"},
        // Only the first doctype is one; the second is read as a declaration.
        {"HTMLdocument", "<!DOCTYPE a><!doctype b>",
         "Document[0,0]~24(Doctype[0,12] Comment[12,24])"},
        // An attribute groups its parts under an empty range.
        {"HTMLdocument", "<div id=\"a\" hidden>",
         "Document[0,0]~4(Element[0,4]~19^1+(Attribute[4,4]~11^1(S[4,5]^1 AttributeName[5,7]^1 "
         "AttributeValue[7,11]^1) Attribute[11,11]~18^1(S[11,12]^1 AttributeName[12,18]^1) "
         "TagClose[18,19]^1))"},
        {"HTMLdocument", "<a href = 'x y'>",
         "Document[0,0]~2(Element[0,2]~16^1+(Attribute[2,2]~15^1(S[2,3]^1 AttributeName[3,7]^1 "
         "S[7,8]^1 AttributeValue[8,15]^1) TagClose[15,16]^1))"},
        {"HTMLdocument", "<script>if (a<b) x();</script>",
         "Document[0,0]~30(Element[0,7]~30^1+(TagClose[7,8]^1 JSscript[8,21]^1 "
         "Element[21,30]^1-))"},
        {"HTMLdocument", "<script></script>",
         "Document[0,0]~17(Element[0,7]~17^1+(TagClose[7,8]^1 JSscript[8,8]^1 Element[8,17]^1-))"},
        // The end tag ends script content in any letter case and with blanks
        // before its ">"; "</scripts>" does not end it; "</script x>" does, as
        // in a browser (a page's end tag name ends at a blank).
        {"HTMLdocument", "<script>x</SCRIPT>",
         "Document[0,0]~18(Element[0,7]~18^1+(TagClose[7,8]^1 JSscript[8,9]^1 Element[9,18]^1-))"},
        {"HTMLdocument", "<script>x</scripts></script\n>y</Script>",
         "Document[0,0]~39(Element[0,7]~29^1+(TagClose[7,8]^1 JSscript[8,19]^1 "
         "Element[19,29]^1-) T[29,30] Error[30,39])"},
        {"HTMLdocument", "<script>x</script x></script>",
         "Document[0,0]~29(Element[0,7]~20^1+(TagClose[7,8]^1 JSscript[8,9]^1 "
         "Element[9,20]^1-) Error[20,29])"},
        {"HTMLdocument", "<style>p{}</style\t>q",
         "Document[0,0]~21(Element[0,6]~19^1+(TagClose[6,7]^1 DocumentCSS[7,7]~10^1("
         "selectorset[7,7]~10^1(selectors[7,8]^1 startdefinition[8,9]^1 enddefinition[9,10]^1)) "
         "Element[10,19]^1-) T[19,21])"},
        {"HTMLdocument", "<style>p{color:red}</style>",
         "Document[0,0]~27(Element[0,6]~27^1+(TagClose[6,7]^1 DocumentCSS[7,7]~19^1("
         "selectorset[7,7]~19^1(selectors[7,8]^1 startdefinition[8,9]^1 definitions[9,9]~18^1("
         "property[9,14]^1 propertyassign[14,15]^1 valueset[15,15]~18^1(value[15,18]^1) "
         "valueterminator[18,18]^1) enddefinition[18,19]^1)) Element[19,27]^1-))"},
        {"HTMLdocument", "<!-- c --><?pi x?>", "Document[0,0]~18(Comment[0,10] ProcInst[10,18])"},
        // Closers are searched after their openers in XML; in a page "<!-->"
        // is an empty comment, as in a browser.
        {"XMLdocument", "<a><!-->a--></a>",
         "Document[0,0]~16(Element[0,2]~16^1+(TagClose[2,3]^1 Comment[3,12]^1 Element[12,16]^1-))"},
        {"HTMLdocument", "<!-->a-->", "Document[0,0]~10(Comment[0,5] T[5,10])"},
        {"XMLdocument", "<a><?>x?></a>",
         "Document[0,0]~13(Element[0,2]~13^1+(TagClose[2,3]^1 ProcInst[3,9]^1 Element[9,13]^1-))"},
        {"HTMLdocument", "<?>x?>", "Document[0,0]~7(ProcInst[0,3] T[3,7])"},
        {"HTMLdocument", "<br>x", "Document[0,0]~6(Element[0,3]~4^1+(TagClose[3,4]^1-) T[4,6])"},
        // "/>" ends an element in XML; in a page only a void one.
        {"XMLdocument", "<a><b/>x</a>",
         "Document[0,0]~12(Element[0,2]~12^1+(TagClose[2,3]^1 Element[3,5]~7^2+(TagClose[5,7]^2-) "
         "T[7,8]^1 Element[8,12]^1-))"},
        {"HTMLdocument", "<div/>x", "Document[0,0]~4(Element[0,4]~8^1+(TagClose[4,6]^1 T[6,8]^1))"},
        {"XMLdocument", "<a><b/>t</a>",
         "Document[0,0]~12(Element[0,2]~12^1+(TagClose[2,3]^1 Element[3,5]~7^2+(TagClose[5,7]^2-) "
         "T[7,8]^1 Element[8,12]^1-))"},
        // XML knows no void elements.
        // In XML a script is an element like any other, and only blanks may
        // follow an end tag's name: "</script x>" closes nothing.
        {"XMLdocument", "<a><script>x</script x></script></a>",
         "Document[0,0]~36(Element[0,2]~36^1+(TagClose[2,3]^1 "
         "Element[3,10]~32^2+(TagClose[10,11]^2 "
         "T[11,12]^2 Error[12,23]^2 Element[23,32]^2-) Element[32,36]^1-))"},
        {"XMLdocument", "<br>x", "Document[0,0]~3(Element[0,3]~6^1+(TagClose[3,4]^1 T[4,6]^1))"},
        {"XMLdocument", "<?xml version=\"1.0\"?>\n<![CDATA[a>b]]>",
         "Document[0,0]~37(ProcInst[0,21] S[21,22] Comment[22,37])"},
        {"XMLdocument", "<!DOCTYPE x>", "Document[0,0]~12(Comment[0,12])"},
        {"HTMLdocument", "", "Document[0,0]"},
    };
    for (ShapeCase const& c : cases) {
        SCOPED_TRACE(c.text);
        GrammarSet grammars;
        std::string text = c.text;
        ParseTree tree = grammars.Read(text, c.grammar);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Shape(*tree), c.shape);
        EXPECT_EQ(grammars.lastStack.size(), 1u);
        EXPECT_EQ(tree->htmlmode, std::string(c.grammar) == "HTMLdocument" ? 1 : 0);
    }
}

TEST(HtmlGrammar, RecordsTheGrammarThatCanBuildEachNode) {
    GrammarSet grammars;
    std::string text = "<script>a()</script><style>p{}</style>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    TQDTDElementStruct* script = tree->children.at(0);
    TQDTDElementStruct* style = tree->children.at(1);
    ASSERT_EQ(script->children.at(1)->name, "JSscript");
    EXPECT_EQ(script->children.at(1)->dtd->name, "HTML");
    EXPECT_EQ(script->children.at(1)->dtd->productions.count("JSscript"), 1u);
    ASSERT_EQ(style->children.at(1)->name, "DocumentCSS");
    EXPECT_EQ(style->children.at(1)->dtd->name, "CSS");
    EXPECT_EQ(script->htmlmode, 1);
}

struct FailureCase {
    char const* grammar;
    std::string text;
    char const* message;
    int position; // -1: a plain TQException without a position
};

TEST(HtmlGrammar, TextThatNothingCanReadEndsTheReadWithItsLine) {
    FailureCase const cases[] = {
        {"XMLdocument", "a < b", "ERROR: found an unknown XML object around line 1/5", -1},
        {"XMLdocument", "<a>\n\n<", "ERROR: found an unknown XML object around line 3/6", -1},
        {"XMLdocument", "<a>x\n<!-- open", "ERROR: found an unknown XML object around line 2/14",
         -1},
        // What a page reads as a browser does stays refused in XML.
        {"XMLdocument", "<a><!-->b</a>", "ERROR: found an unknown XML object around line 1/13", -1},
        {"XMLdocument", "<a><?x></a>", "ERROR: found an unknown XML object around line 1/11", -1},
        {"XMLdocument", "<a></3></a>", "ERROR: found an unknown XML object around line 1/11", -1},
    };
    for (FailureCase const& c : cases) {
        SCOPED_TRACE(c.text);
        GrammarSet grammars;
        std::string text = c.text;
        ExpectReadFailure([&] { grammars.Read(text, c.grammar); }, c.message, c.position);
    }
}

// A page is read as a browser reads it: a "<" that opens no markup is text,
// and markup that the end of the text cuts ends the page before it, under a
// marked "Error" leaf that builds nothing.
TEST(HtmlGrammar, APageKeepsItsTextBeforeMarkupThatTheEndCuts) {
    std::string const cut = "WARNING: the text ends inside a tag or comment, which is left out";
    struct Case {
        std::string text;
        char const* shape;
        std::vector<std::string> warnings;
    } const cases[] = {
        {"a < b", "Document[0,0]~6(T[0,1] S[1,2] T[2,3] S[3,4] T[4,6])", {}},
        {"1<2 a<=b", "Document[0,0]~9(T[0,3] S[3,4] T[4,9])", {}},
        // "</" and a blank opens what a browser takes for a comment.
        {"a</ b> c", "Document[0,0]~9(T[0,1] Comment[1,6] S[6,7] T[7,9])", {}},
        {"c</ d", "Document[0,0]~5(T[0,1] Error[1,5])", {": " + cut + At(1) + "\n"}},
        // "<" at the very end, "</" at the end: no markup.
        {"x<", "Document[0,0]~3(T[0,3])", {}},
        {"x</", "Document[0,0]~4(T[0,4])", {}},
        {"x\n\n<!-- open",
         "Document[0,0]~12(T[0,1] S[1,3] Error[3,12])",
         {": " + cut + At(3) + "\n"}},
        // Markup that the end does not cut is read as a browser reads it.
        {"<!-->", "Document[0,0]~5(Comment[0,5])", {}},
        {"<?>", "Document[0,0]~3(ProcInst[0,3])", {}},
        {"<!-- a --!>b", "Document[0,0]~13(Comment[0,11] T[11,13])", {}},
        {"<?x> b", "Document[0,0]~7(ProcInst[0,4] S[4,5] T[5,7])", {}},
        {"<!x> b", "Document[0,0]~7(Comment[0,4] S[4,5] T[5,7])", {}},
        {"<!-- a --", "Document[0,0]~9(Error[0,9])", {": " + cut + At(1) + "\n"}},
        {"<?x", "Document[0,0]~3(Error[0,3])", {": " + cut + At(1) + "\n"}},
        {"<!x", "Document[0,0]~3(Error[0,3])", {": " + cut + At(1) + "\n"}},
        {"<p>\n<b",
         "Document[0,0]~2(Element[0,2]~6^1+(TagClose[2,3]^1 S[3,4]^1 Error[4,6]^1))",
         {": " + cut + At(2) + "\n"}},
        {"<p>a</p><div cla",
         "Document[0,0]~16(Element[0,2]~8^1+(TagClose[2,3]^1 T[3,4]^1 Element[4,8]^1-) "
         "Error[8,16])",
         {": " + cut + At(1) + "\n"}},
        {"<p>a</p",
         "Document[0,0]~2(Element[0,2]~7^1+(TagClose[2,3]^1 T[3,4]^1 Error[4,7]^1))",
         {": " + cut + At(1) + "\n"}},
        // A quoted value that never closes takes in the rest of the text.
        {"<a href=\"x>y</a>", "Document[0,0]~16(Error[0,16])", {": " + cut + At(1) + "\n"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        GrammarSet grammars;
        std::string text = c.text;
        ParseTree tree = grammars.Read(text, "HTMLdocument");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Shape(*tree), c.shape);
        EXPECT_EQ(Warnings(*tree), c.warnings);
    }
}

TEST(HtmlGrammar, AGrammarSwitchLeavesTheStackAsItFoundIt) {
    // No end tag at all: the script runs to the end of the text.
    GrammarSet grammars;
    std::string text = "<script>a <script>b";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    EXPECT_EQ(grammars.lastStack.size(), 1u);
    EXPECT_EQ(Shape(*tree),
              "Document[0,0]~7(Element[0,7]~19^1+(TagClose[7,8]^1 JSscript[8,19]^1))");
}

TEST(HtmlGrammar, AStyleElementFullOfVoidTagsReadsInLinearTime) {
    // Each try of the style sheet must not search the rest of the page for
    // the end of the element anew (that took minutes for this page, when the
    // sheet was tried again after every void tag inside the element). Content
    // that is no style sheet stays whole, as the text it is.
    int const count = 100000;
    std::string text = "<style>";
    for (int i = 0; i < count; ++i)
        text += "<br>";
    for (int i = 0; i < count; ++i)
        text += "</x>";
    GrammarSet grammars;
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    ASSERT_EQ(tree->children.size(), 1u);
    TQDTDElementStruct const* style = tree->children[0];
    // Its start tag's end and the content, to the end of the text.
    ASSERT_EQ(style->children.size(), 2u);
    EXPECT_EQ(style->children[1]->name, "CSSstyle");
    EXPECT_EQ(style->children[1]->posend, text.size());
}

TEST(HtmlGrammar, DoctypesWhoseSubsetsNeverEndReadInLinearTime) {
    // Each doctype's subset reads as declarations to the end of the page and
    // so never ends; read anew for each of them, the page took minutes.
    int const count = 50000;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<!DOCTYPE a [<!ELEMENT b (c)>";
    GrammarSet grammars;
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    // Each doctype ends at its first ">": the first as the page's doctype,
    // the others as declarations.
    ASSERT_EQ(tree->children.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(tree->children[0]->name, "Doctype");
    EXPECT_EQ(tree->children[0]->posend, text.find('>') + 1);
}

// Seconds of a phase-one read of the text, which must give a node for each
// ">" in it.
double ReadSeconds(GrammarSet& grammars, std::string& text, char const* grammar) {
    auto const start = std::chrono::steady_clock::now();
    ParseTree tree = grammars.Read(text, grammar);
    std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tree->children.size(),
              static_cast<std::size_t>(std::count(text.begin(), text.end(), '>')));
    return took.count();
}

TEST(HtmlGrammar, SubsetsThatRunToTheEndInACommentOrInstructionReadInLinearTime) {
    // Each doctype's subset opens a comment or a processing instruction that
    // never ends, so each reads to the end of the text. Eight times the
    // doctypes take eight times as long when the readings share their work,
    // sixty-four times when each scans the rest of the text anew; the bound
    // lies between. The least of five reads of each, taken in turns, leaves
    // out a machine that is busy now and then and the first reads' growth of
    // the node storage.
    struct Case {
        char const* grammar;
        char const* doctype;
    } const cases[] = {
        {"HTMLdocument", "<!DOCTYPE x [<!-- >"},
        {"HTMLdocument", "<!DOCTYPE x [<? >"},
        {"XMLdocument", "<!DOCTYPE x [<!-- >"},
        {"XMLdocument", "<!DOCTYPE x [<? >"},
    };
    int const count = 2000;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.grammar) + " " + c.doctype);
        std::string small;
        for (int i = 0; i < count; ++i)
            small += c.doctype;
        std::string large;
        for (int i = 0; i < 8; ++i)
            large += small;
        GrammarSet grammars;
        double base = 0;
        double least = 0;
        for (int round = 0; round < 5; ++round) {
            double const smallTook = ReadSeconds(grammars, small, c.grammar);
            double const largeTook = ReadSeconds(grammars, large, c.grammar);
            base = round == 0 ? smallTook : std::min(base, smallTook);
            least = round == 0 ? largeTook : std::min(least, largeTook);
        }
        EXPECT_LT(least, 24 * base) << "8 times the text took " << least / base << " times as long";
    }
}

TEST(HtmlGrammar, ScriptAndStyleNeedTheirGrammarsInTheSet) {
    for (char const* missing : {"JSdocument", "CSSdocument"}) {
        SCOPED_TRACE(missing);
        GrammarSet grammars;
        delete grammars.set[missing];
        grammars.set[missing] = nullptr;
        std::string text = "<script>x</script><style>y</style>";
        try {
            grammars.Read(text, "HTMLdocument");
            ADD_FAILURE() << "no exception";
        } catch (TQException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("ERROR: the grammar set has no grammar \"") + missing + "\"");
        }
        EXPECT_EQ(grammars.lastStack.size(), 1u);
    }
}

TEST(HtmlGrammar, ProductionsCalledWithoutAParentStartATreeOfTheirOwn) {
    GrammarSet grammars;
    TQDTD& html = grammars.set.Grammar("HTMLdocument");
    std::stack<TQDTD*> stack;
    stack.push(&html);
    std::string text = "<!DOCTYPE html>";
    ParseTree doctype(html.Production("Doctype").Read(text, nullptr, stack));
    ASSERT_NE(doctype, nullptr);
    EXPECT_EQ(Shape(*doctype), "Doctype[0,0]~15(Doctype[0,15])");
    EXPECT_EQ(doctype->htmlmode, 1);
    EXPECT_EQ(doctype->dtd, &html);
    // No match leaves nothing behind (the sanitizer build checks for leaks).
    std::string word = "word";
    EXPECT_EQ(html.Production("Comment").Read(word, nullptr, stack), nullptr);
    EXPECT_EQ(html.Production("Element").Read(word, nullptr, stack), nullptr);
}

} // namespace

namespace {

TEST(HtmlGrammar, ArbitraryTextGivesATreeOrAReaderException) {
    // Bytes chosen to form and break every construct the grammars know.
    std::string const alphabet = "<<>>/!?-=\"' \n\tabpliDOCTYPEscript[]CDATA\xc3\xa4";
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t length = std::uniform_int_distribution<std::size_t>(0, 120)(random);
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() -
                                                                               1)(random)];
        for (char const* grammar : {"HTMLdocument", "XMLdocument", "Textdocument"}) {
            SCOPED_TRACE(text);
            GrammarSet grammars;
            ParseTree tree;
            try {
                tree = grammars.Read(text, grammar);
            } catch (TQException&) {
                continue;
            }
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(grammars.lastStack.size(), 1u);
            // Every node lies within the text (a last construct may end one
            // past it), and children follow each other.
            std::vector<TQDTDElementStruct*> pending{tree.get()};
            while (!pending.empty()) {
                TQDTDElementStruct* node = pending.back();
                pending.pop_back();
                EXPECT_LE(node->posstart, node->posend);
                EXPECT_LE(node->posend, text.size() + 1);
                std::uint32_t at = 0;
                for (TQDTDElementStruct* child : node->children) {
                    EXPECT_EQ(child->parent, node);
                    EXPECT_LE(at, child->posstart);
                    at = child->posstart;
                    pending.push_back(child);
                }
            }
        }
    }
}

// A tag ends at the ">" a browser ends it at: never inside a quoted value,
// and a quote opens a value only after an attribute's name and "=".
TEST(TagEnd, EndsWhereABrowserEndsTheTag) {
    struct Case {
        char const* tag;
        std::size_t end; // npos: the tag runs to the end of the text
    } const cases[] = {
        {"<a>x", 3},
        {"<a href=\"x>y\">z", 14},
        {"<a href='x>y'>z", 14},
        {"<a href = \"x>y\">z", 16},
        {"<a href=x>y\">z", 10},
        {"<a b\"c=\"d>e\">", 13},
        // In a name a quote is a byte like any other.
        {"<a=\"x>y\">", 6},
        {"<a =\" x>y\">", 8},
        {"<a b c=\"d\"e=\"f>g\">", 18},
        {"<a/>x", 4},
        {"<a / b='>'>", 11},
        {"</a>x", 4},
        {"</a b=\">\">x", 10},
        {"</xa=\"s></div>", 8},
        {"<a href=\"x", std::string::npos},
        {"<a b", std::string::npos},
        {"</a", std::string::npos},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(TQTagEnd(c.tag, 0), c.end);
    }
}

} // namespace
