/*
 * Reads short HTML and XML texts with the reader's grammars and compares the resulting trees and
 * warnings with expectations written out by hand. The larger tests are tables: a loop makes a new
 * GrammarSet for the case, reads a copy of its text and compares the tree printed as one line.
 * Since that line holds positions, levels and open or close marks, a moved boundary fails even
 * where the nesting stays the same. The remaining tests look at single nodes where a printed tree
 * would be too long, cross the nesting limit, or ask the HTML and XML tag sets directly without
 * reading anything.
 */
#include "read_support.h"

#include "base/exception.h"
#include "reader/element_production.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One text with the tree and the warnings it must give. The same text can stand in the table under
// both grammars, because they repair differently: "<div>x</div y>" closes its div in HTML, while
// in XML the div stays open and the end tag becomes an Error node.
struct RepairCase {
    char const* what;
    char const* grammar;
    // The positions in shape are byte offsets into this text, so changing one character here moves
    // every later number there.
    std::string text;
    // The printed tree. A node reads as name[start,end], then ~current where that differs from the
    // end, ^level where the level is not 0, + for a node that opens and - for one that closes,
    // with its children in parentheses. So Element[5,8]~11^2+ is a start tag in bytes 5 to 7 on
    // level 2 whose content was read up to byte 11.
    char const* shape;
    // An outer element comes before those inside it, so when </table> closes an open td and tr,
    // the warning of the tr is listed first. A warning on the root has nothing before its colon,
    // and an empty list asserts that the read gave no warning.
    std::vector<std::string> warnings; // "tag: text", in tree order
};

// The start of the warning for an element that a later start tag closes. It ends in a blank
// because the open tag with its line, " vs " and the closing tag with its line follow directly.
// Where an end tag does the closing, the expected wording lacks the part in parentheses.
std::string const repairOpen =
    "trying repair allowed open tag (open new one without closing old one) ";

// Expected on the root, not on the element that is still open there. The cut tag itself shows in
// the tree as an Error node that runs to the end of the text.
std::string const kCut = "WARNING: the text ends inside a tag or comment, which is left out";

// The table pins how an end tag finds its element. In HTML it may close through other open
// elements, and each of those gets an empty closing node and a warning. In XML it can close only
// the innermost open element; otherwise it becomes an Error node and the element stays open.
TEST(TagRepair, RepairsAndMarksTagsWithTheirWarningsAndLines) {
    // In the table case, "<table><tr><td>x</table>", the end tag starts at byte 16. The td and the
    // tr therefore each get the empty closing node Element[16,16]-, and only the table gets a
    // closing node with a real range, Element[16,24]-.
    RepairCase const cases[] = {
        {"li closes an open li",
         "HTMLdocument",
         "<ul>\n<li>a\n<li>b\n</ul>",
         "Document[0,0]~22(Element[0,3]~22^1+(TagClose[3,4]^1 S[4,5]^1 "
         "Element[5,8]~11^2+(TagClose[8,9]^2 T[9,10]^2 S[10,11]^2 Element[11,11]^2-) "
         "Element[11,14]~17^2+(TagClose[14,15]^2 T[15,16]^2 S[16,17]^2 Element[17,17]^2-) "
         "Element[17,22]^1-))",
         {"li: " + repairOpen + "li" + At(2) + " vs li" + At(3) + "\n",
          "li: trying repair allowed open tag li" + At(3) + " vs /ul" + At(4) + "\n"}},
        {"an end tag closes every omitted end on the way to its match",
         "HTMLdocument",
         "<table><tr><td>x</table>",
         "Document[0,0]~24(Element[0,6]~24^1+(TagClose[6,7]^1 "
         "Element[7,10]~16^2+(TagClose[10,11]^2 Element[11,14]~16^3+(TagClose[14,15]^3 T[15,16]^3 "
         "Element[16,16]^3-) Element[16,16]^2-) Element[16,24]^1-))",
         {"tr: trying repair allowed open tag tr" + At(1) + " vs /table" + At(1) + "\n",
          "td: trying repair allowed open tag td" + At(1) + " vs /table" + At(1) + "\n"}},
        {"a void end tag is forbidden and closes nothing",
         "HTMLdocument",
         "<p>a</img>b</p>",
         "Document[0,0]~15(Element[0,2]~15^1+(TagClose[2,3]^1 T[3,4]^1 Error[4,10]^1 T[10,11]^1 "
         "Element[11,15]^1-))",
         {"p: WARNING: found forbidden closing tag /img" + At(1) + "\n"}},
        {"the end tag of br is a br, as in a browser",
         "HTMLdocument",
         "<p>a</br>b</p>",
         "Document[0,0]~14(Element[0,2]~14^1+(TagClose[2,3]^1 T[3,4]^1 Element[4,8]~9^2+("
         "TagClose[8,9]^2-) T[9,10]^1 Element[10,14]^1-))",
         {"p: WARNING: found forbidden closing tag /br" + At(1) + "\n"}},
        {"an end tag of p that closes nothing is an empty p",
         "HTMLdocument",
         "a\n</p >",
         "Document[0,0]~7(T[0,1] S[1,2] Element[2,5]~7^1+(Element[5,7]^1-))",
         {": WARNING: closing wrong tag (0); originally " + At(1) + " vs /p" + At(2) + "\n"}},
        {"in XML an end tag with more than blanks after its name closes nothing",
         "XMLdocument",
         "<a>x</a b></a>",
         "Document[0,0]~14(Element[0,2]~14^1+(TagClose[2,3]^1 T[3,4]^1 Error[4,10]^1 "
         "Element[10,14]^1-))",
         {"a: WARNING: closing wrong tag (0); originally a" + At(1) + " vs /a b" + At(1) + "\n"}},
        {"in XML the end tags of br and p close nothing",
         "XMLdocument",
         "<a></br></p></a>",
         "Document[0,0]~16(Element[0,2]~16^1+(TagClose[2,3]^1 Error[3,8]^1 Error[8,12]^1 "
         "Element[12,16]^1-))",
         {"a: WARNING: closing wrong tag (0); originally a" + At(1) + " vs /p" + At(1) + "\n"}},
        {"a void start tag closes itself",
         "HTMLdocument",
         "<br><hr/>",
         "Document[0,0]~9(Element[0,3]~4^1+(TagClose[3,4]^1-) Element[4,7]~9^1+(TagClose[7,9]^1-))",
         {}},
        {"a wrong end tag in XML leaves the element open",
         "XMLdocument",
         "<a>\n<b>x</c></b></a>",
         "Document[0,0]~20(Element[0,2]~20^1+(TagClose[2,3]^1 S[3,4]^1 "
         "Element[4,6]~16^2+(TagClose[6,7]^2 T[7,8]^2 Error[8,12]^2 Element[12,16]^2-) "
         "Element[16,20]^1-))",
         {"b: WARNING: closing wrong tag (0); originally b" + At(2) + " vs /c" + At(2) + "\n"}},
        {"blanks before > belong to no name",
         "HTMLdocument",
         "<div>x</div \t\r\n>y",
         "Document[0,0]~18(Element[0,4]~16^1+(TagClose[4,5]^1 T[5,6]^1 Element[6,16]^1-) "
         "T[16,18])",
         {}},
        {"blanks before > belong to no name in XML either",
         "XMLdocument",
         "<a><b>x</b\n></a >",
         "Document[0,0]~17(Element[0,2]~17^1+(TagClose[2,3]^1 Element[3,5]~12^2+(TagClose[5,6]^2 "
         "T[6,7]^2 Element[7,12]^2-) Element[12,17]^1-))",
         {}},
        {"in a page the name of an end tag ends at a blank or /",
         "HTMLdocument",
         "<div>x</div y>",
         "Document[0,0]~14(Element[0,4]~14^1+(TagClose[4,5]^1 T[5,6]^1 Element[6,14]^1-))",
         {}},
        {"in XML anything else before > stays part of the name",
         "XMLdocument",
         "<div>x</div y>",
         "Document[0,0]~4(Element[0,4]~14^1+(TagClose[4,5]^1 T[5,6]^1 Error[6,14]^1))",
         {"div: WARNING: closing wrong tag (0); originally div" + At(1) + " vs /div y" + At(1) +
          "\n"}},
        {"tag names match in any letter case",
         "HTMLdocument",
         "<DIV>x</Div>",
         "Document[0,0]~12(Element[0,4]~12^1+(TagClose[4,5]^1 T[5,6]^1 Element[6,12]^1-))",
         {}},
        {"in a page an end tag closes its element through those open inside it",
         "HTMLdocument",
         "<div><span><b>x\n</div>",
         "Document[0,0]~22(Element[0,4]~22^1+(TagClose[4,5]^1 "
         "Element[5,10]~16^2+(TagClose[10,11]^2 "
         "Element[11,13]~16^3+(TagClose[13,14]^3 T[14,15]^3 S[15,16]^3 Element[16,16]^3-) "
         "Element[16,16]^2-) Element[16,22]^1-))",
         {"span: WARNING: closing wrong tag (0); originally span" + At(1) + " vs /div" + At(2) +
              "\n",
          "b: WARNING: closing wrong tag (0); originally b" + At(1) + " vs /div" + At(2) + "\n"}},
        {"in XML an unclosed element stays open and is marked",
         "XMLdocument",
         "<div><span>x\n</div>",
         "Document[0,0]~4(Element[0,4]~10^1+(TagClose[4,5]^1 Element[5,10]~19^2+(TagClose[10,11]^2 "
         "T[11,12]^2 S[12,13]^2 Error[13,19]^2)))",
         {"span: WARNING: closing wrong tag (0); originally span" + At(1) + " vs /div" + At(2) +
          "\n"}},
        {"an end tag closes through optional and required ends alike",
         "HTMLdocument",
         "<td><span>a</td>",
         "Document[0,0]~16(Element[0,3]~16^1+(TagClose[3,4]^1 Element[4,9]~11^2+(TagClose[9,10]^2 "
         "T[10,11]^2 Element[11,11]^2-) Element[11,16]^1-))",
         {"span: WARNING: closing wrong tag (0); originally span" + At(1) + " vs /td" + At(1) +
          "\n"}},
        {"an optional element without a match is not closed",
         "HTMLdocument",
         "<li>a</ol>",
         "Document[0,0]~3(Element[0,3]~10^1+(TagClose[3,4]^1 T[4,5]^1 Error[5,10]^1))",
         {"li: WARNING: closing wrong tag (1); originally li" + At(1) + " vs /ol" + At(1) + "\n"}},
        {"a stray end tag at the top is marked on the root",
         "HTMLdocument",
         "</x>",
         "Document[0,0]~4(Error[0,4])",
         {": WARNING: closing wrong tag (0); originally " + At(1) + " vs /x" + At(1) + "\n"}},
        {"a void end tag at the top is a wrong one, asked of the document",
         "HTMLdocument",
         "x\n</img>",
         "Document[0,0]~8(T[0,1] S[1,2] Error[2,8])",
         {": WARNING: closing wrong tag (0); originally " + At(1) + " vs /img" + At(2) + "\n"}},
        {"an attribute without = keeps its name",
         "HTMLdocument",
         "<input disabled>",
         "Document[0,0]~16(Element[0,6]~16^1+(Attribute[6,6]~15^1(S[6,7]^1 AttributeName[7,15]^1) "
         "TagClose[15,16]^1-))",
         {}},
        {"an unquoted value ends at > or whitespace",
         "HTMLdocument",
         "<a b=c>",
         "Document[0,0]~2(Element[0,2]~7^1+(Attribute[2,2]~6^1(S[2,3]^1 AttributeName[3,4]^1 "
         "AttributeValue[4,6]^1) TagClose[6,7]^1))",
         {}},
        {"/> opens and closes in one step",
         "XMLdocument",
         "<x a='1'/>",
         "Document[0,0]~10(Element[0,2]~10^1+(Attribute[2,2]~8^1(S[2,3]^1 AttributeName[3,4]^1 "
         "AttributeValue[4,8]^1) TagClose[8,10]^1-))",
         {}},
        {"a start tag closes its open kind and the omitted ends inside it",
         "HTMLdocument",
         "<table><tr><td>a<td>b<tr><td>c</table>",
         "Document[0,0]~38(Element[0,6]~38^1+(TagClose[6,7]^1 "
         "Element[7,10]~21^2+(TagClose[10,11]^2 "
         "Element[11,14]~16^3+(TagClose[14,15]^3 T[15,16]^3 Element[16,16]^3-) "
         "Element[16,19]~21^3+(TagClose[19,20]^3 T[20,21]^3 Element[21,21]^3-) Element[21,21]^2-) "
         "Element[21,24]~30^2+(TagClose[24,25]^2 Element[25,28]~30^3+(TagClose[28,29]^3 "
         "T[29,30]^3 Element[30,30]^3-) Element[30,30]^2-) Element[30,38]^1-))",
         {"tr: " + repairOpen + "tr" + At(1) + " vs tr" + At(1) + "\n",
          "td: " + repairOpen + "td" + At(1) + " vs td" + At(1) + "\n",
          "td: " + repairOpen + "td" + At(1) + " vs tr" + At(1) + "\n",
          "tr: trying repair allowed open tag tr" + At(1) + " vs /table" + At(1) + "\n",
          "td: trying repair allowed open tag td" + At(1) + " vs /table" + At(1) + "\n"}},
        {"a start tag does not close across a required end tag",
         "HTMLdocument",
         "<li><ul><li>x",
         "Document[0,0]~3(Element[0,3]~7^1+(TagClose[3,4]^1 Element[4,7]~11^2+(TagClose[7,8]^2 "
         "Element[8,11]~14^3+(TagClose[11,12]^3 T[12,14]^3))))",
         {}},
        {"an unclosed start tag undoes all its repairs",
         "HTMLdocument",
         "<tr><td>a<tr x='>b",
         "Document[0,0]~3(Element[0,3]~7^1+(TagClose[3,4]^1 Element[4,7]~18^2+(TagClose[7,8]^2 "
         "T[8,9]^2 Error[9,18]^2)))",
         {": " + kCut + At(1) + "\n"}},
        // The second li start tag is not closed (its quote never closes): the
        // repair it caused is undone, and the page ends before the tag, which
        // the end of the text cuts.
        {"an unclosed start tag undoes its repair",
         "HTMLdocument",
         "<li>a<li x=\">b",
         "Document[0,0]~3(Element[0,3]~14^1+(TagClose[3,4]^1 T[4,5]^1 Error[5,14]^1))",
         {": " + kCut + At(1) + "\n"}},
    };
    for (RepairCase const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case, so that no result can depend on what an earlier read left in
        // the grammars.
        GrammarSet grammars;
        // The productions take the text as a non-const std::string&, and the table is const, so
        // the read gets a copy.
        std::string text = c.text;
        ParseTree tree = grammars.Read(text, c.grammar);
        // The checks below dereference the tree, so a null one has to end the test here; the cases
        // after it then do not run.
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Shape(*tree), c.shape);
        // Compared apart from the shape, which carries no warnings: a repair with the right tree
        // but the wrong line number fails only here.
        EXPECT_EQ(Warnings(*tree), c.warnings);
    }
}

// A page's start tag takes the attribute names a browser takes; XML keeps
// names that begin with a letter and refuses the rest, and with them the
// start tag, rather than reading what follows its name as text.
TEST(AttributeNames, APageTakesWhatABrowserTakesAndXmlRefusesIt) {
    // Only the HTML tree is written out. The XML result needs no column, because all these texts
    // must be refused with one message that differs only in the length of the text.
    struct Case {
        char const* what;
        std::string text;
        // A blank can belong to the attribute before it or to the one after it. In "<p :a (b)
        // [c]=d>" the blank at byte 5 ends the attribute :a, while the one at byte 9 starts the
        // attribute [c].
        char const* pageShape;
    } const cases[] = {
        {"a name that begins with @", "<p @x=\"1\">",
         "Document[0,0]~2(Element[0,2]~10^1+(Attribute[2,2]~9^1(S[2,3]^1 AttributeName[3,5]^1 "
         "AttributeValue[5,9]^1) TagClose[9,10]^1))"},
        {"names of brackets and colons, one right after another", "<p :a (b) [c]=d>",
         "Document[0,0]~2(Element[0,2]~16^1+(Attribute[2,2]~6^1(S[2,3]^1 AttributeName[3,5]^1 "
         "S[5,6]^1) Attribute[6,6]~9^1(AttributeName[6,9]^1) Attribute[9,9]~15^1(S[9,10]^1 "
         "AttributeName[10,13]^1 AttributeValue[13,15]^1) TagClose[15,16]^1))"},
        {"a name that begins with =", "<p =x>",
         "Document[0,0]~2(Element[0,2]~6^1+(Attribute[2,2]~5^1(S[2,3]^1 AttributeName[3,5]^1) "
         "TagClose[5,6]^1))"},
        {"a name of bytes above 127", "<p \xC3\xA9>",
         "Document[0,0]~2(Element[0,2]~6^1+(Attribute[2,2]~5^1(S[2,3]^1 AttributeName[3,5]^1) "
         "TagClose[5,6]^1))"},
        {"a quote inside a name", "<p a\"b>",
         "Document[0,0]~2(Element[0,2]~7^1+(Attribute[2,2]~6^1(S[2,3]^1 AttributeName[3,6]^1) "
         "TagClose[6,7]^1))"},
        {"a template tag as a name", "<p {%x%}>",
         "Document[0,0]~2(Element[0,2]~9^1+(Attribute[2,2]~8^1(S[2,3]^1 AttributeName[3,8]^1) "
         "TagClose[8,9]^1))"},
        {"a form feed ends a name", "<p a\fb>",
         "Document[0,0]~2(Element[0,2]~7^1+(Attribute[2,2]~5^1(S[2,3]^1 AttributeName[3,4]^1 "
         "S[4,5]^1) Attribute[5,5]~6^1(AttributeName[5,6]^1) TagClose[6,7]^1))"},
        // A "/" that does not stand right before ">" goes with the blanks.
        {"a / apart from >", "<img src=x / >",
         "Document[0,0]~14(Element[0,4]~14^1+(Attribute[4,4]~10^1(S[4,5]^1 AttributeName[5,8]^1 "
         "AttributeValue[8,10]^1) S[10,13]^1 TagClose[13,14]^1-))"},
        {"a / right after the tag's name", "<a/ b>",
         "Document[0,0]~2(Element[0,2]~6^1+(Attribute[2,2]~5^1(S[2,4]^1 AttributeName[4,5]^1) "
         "TagClose[5,6]^1))"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        GrammarSet grammars;
        std::string page = c.text;
        ParseTree tree = grammars.Read(page, "HTMLdocument");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Shape(*tree), c.pageShape);
        std::string xml = c.text;
        // In XML the refused name fails the whole read with an exception instead of leaving an
        // Error node. None of the texts holds a line feed, so the line is 1 and the number after
        // the slash is the length of the text: "<p =x>" gives 1/6.
        ExpectReadFailure([&] { grammars.Read(xml, "XMLdocument"); },
                          "ERROR: found an unknown XML object around line 1/" +
                              std::to_string(c.text.size()),
                          -1);
    }
    // The names XML takes read as they did; "/>" ends an element in XML, and
    // in a page only a void one, as a browser reads it.
    struct Slash {
        // Both grammars read the same text and agree on the ranges; they differ in what "/>" at
        // bytes 14 to 15 does. In XML it closes x, so br follows as a sibling on level 1. In HTML
        // x stays open, and br, which is void, becomes its child on level 2.
        char const* grammar;
        char const* shape;
    } const slashes[] = {
        {"XMLdocument", "Document[0,0]~21(Element[0,2]~16^1+(Attribute[2,2]~14^1(S[2,3]^1 "
                        "AttributeName[3,10]^1 AttributeValue[10,14]^1) TagClose[14,16]^1-) "
                        "Element[16,19]~21^1+(TagClose[19,21]^1-))"},
        {"HTMLdocument", "Document[0,0]~2(Element[0,2]~21^1+(Attribute[2,2]~14^1(S[2,3]^1 "
                         "AttributeName[3,10]^1 AttributeValue[10,14]^1) TagClose[14,16]^1 "
                         "Element[16,19]~21^2+(TagClose[19,21]^2-)))"},
    };
    for (Slash const& c : slashes) {
        SCOPED_TRACE(c.grammar);
        GrammarSet grammars;
        std::string text = "<x a:b-c_d='1'/><br/>";
        ParseTree tree = grammars.Read(text, c.grammar);
        EXPECT_EQ(Shape(*tree), c.shape);
    }
}

// After an inner tag is done, reading goes on in the div, and the div's lasttag must then tell
// what was read last inside it and not its own name.
TEST(TagRepair, TheNodeReadingReturnsToRemembersTheLastTag) {
    struct Case {
        char const* text;
        // The three ways back differ: an element closed by its own end tag leaves "/script", the
        // br made from </br> leaves "Error", and the empty p made from </p> leaves "/p".
        char const* lasttag;
    } const cases[] = {
        {"<div><script></script>", "/script"},
        {"<div></br>", "Error"},
        {"<div></p>", "/p"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        GrammarSet grammars;
        std::string text = c.text;
        ParseTree tree = grammars.Read(text, "HTMLdocument");
        // The first child of the root is the outer div in all three texts, and it is still open
        // when the text ends.
        EXPECT_EQ(tree->children.at(0)->lasttag, c.lasttag);
    }
}

TEST(TagRepair, AWarningLaterInTheTextCountsItsLinesFromTheStart) {
    // Lines come from one index per read; the same answers as counting.
    std::string text;
    // Each round adds one line that holds one li start tag, so item i stands on line i + 1 and is
    // closed by the tag on line i + 2.
    for (int i = 0; i < 300; ++i)
        text += "<li>\n";
    GrammarSet grammars;
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    ASSERT_EQ(tree->children.size(), 300u);
    for (int i : {0, 1, 150, 298}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree->children[i]->warning,
                  repairOpen + "li" + At(i + 1) + " vs li" + At(i + 2) + "\n");
    }
    // No start tag follows the last item, so nothing closes it and it carries no warning.
    EXPECT_EQ(tree->children[299]->warning, "");
}

// Each li has to close the one before it. If they nested instead, 20000 items would go far beyond
// the nesting limit and the read would fail.
TEST(TagRepair, OmittedEndTagsReadAsSiblingsNotAsNesting) {
    std::string text = "<ul>";
    // The items have no line ends or blanks between them, so each adds exactly one child to the
    // list.
    for (int i = 0; i < 20000; ++i)
        text += "<li>x";
    text += "</ul>";
    GrammarSet grammars;
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    TQDTDElementStruct* list = tree->children.at(0);
    // Start tag end, 20000 items, the list's own end tag.
    ASSERT_EQ(list->children.size(), 20002u);
    // Child 0 is the end of the ul start tag, so the items are children 1 to 20000. The ul is on
    // level 1, and the first and the last item must both be on level 2.
    EXPECT_EQ(list->children[1]->level, 2);
    EXPECT_EQ(list->children[20000]->level, 2);
    // The last child is </ul> itself, linked as a closing node under the element that it closes.
    EXPECT_EQ(list->children.back()->openclose, -1);
}

// Nesting up to the limit reads, and one level more ends the read with an exception. The b
// elements nest because a b start tag does not close an open b.
TEST(TagRepair, NestingDeeperThanTheLimitEndsTheRead) {
    struct Case {
        // The limit itself, one above it and a depth far beyond it. The last two must give the
        // same message and position, because reading stops at the first tag over the limit however
        // many follow.
        int depth;
        bool fails;
    } const cases[] = {
        {TQ_READER_MAX_NESTING, false}, {TQ_READER_MAX_NESTING + 1, true}, {1000000, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.depth);
        std::string text;
        // Room for five bytes a tag; the loop writes three, or four where it adds a line end.
        text.reserve(static_cast<std::size_t>(c.depth) * 5);
        for (int i = 0; i < c.depth; ++i)
            text += i % 64 == 63 ? "<b>\n" : "<b>";
        GrammarSet grammars;
        // At the limit it is enough that a tree comes back; the elements are all left open.
        if (!c.fails) {
            ParseTree tree = grammars.Read(text, "HTMLdocument");
            ASSERT_NE(tree, nullptr);
            continue;
        }
        // The 513th start tag: 512 tags before it, 8 of them line ends.
        ExpectReadFailure([&] { grammars.Read(text, "HTMLdocument"); },
                          "ERROR: elements nested deeper than 512 levels around line 9",
                          512 * 3 + 8);
    }
}

// Asks the two tag tables directly. The HTML set keeps two separate groups, tags that a later tag
// may close and void tags that close themselves. The XML set has neither, which is why XML reading
// makes no such repairs.
TEST(TagRepair, TheHtmlTagSetsAnswerForTheirTagsOnly) {
    TQDTDElement_ElementHTML html;
    TQDTDElement_ElementXML xml;
    for (char const* tag :
         {"colgroup", "dd", "dt", "li", "option", "p", "td", "tfoot", "th", "thead", "tr"}) {
        EXPECT_TRUE(html._opentagallowed(tag)) << tag;
        EXPECT_FALSE(html._opentagrequested(tag)) << tag;
        EXPECT_FALSE(xml._opentagallowed(tag)) << tag;
    }
    // The void tags. Under HTML a start tag of this group closes itself without "/>", as "<br>"
    // does in the repair table.
    for (char const* tag : {"area", "base", "br", "col", "embed", "frame", "hr", "img", "input",
                            "keygen", "link", "meta", "param", "source", "track", "wbr"}) {
        EXPECT_TRUE(html._opentagrequested(tag)) << tag;
        EXPECT_FALSE(xml._opentagrequested(tag)) << tag;
    }
    // Names that belong to neither group. The lookup is exact, so "LI" is not found although "li"
    // is; a name has to arrive in lower case to be recognized. The empty name is answered with
    // false as well.
    for (char const* tag : {"div", "LI", "tbody", ""})
        EXPECT_FALSE(html._opentagallowed(tag) || html._opentagrequested(tag)) << tag;
    // Pins the size of the HTML table, so a tag that is added or dropped by accident fails here
    // even if no list above names it.
    EXPECT_EQ(html.tagtable.size(), 115u);
    EXPECT_TRUE(xml.tagtable.empty());
    // A letter may start a name and a digit may not. The empty name has no first character and
    // must be refused too.
    EXPECT_TRUE(TQDTDElement_ElementXML::_check_NameStartChar("a"));
    EXPECT_FALSE(TQDTDElement_ElementXML::_check_NameStartChar("1"));
    EXPECT_FALSE(TQDTDElement_ElementXML::_check_NameStartChar(""));
}

} // namespace
