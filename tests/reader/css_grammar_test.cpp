/*
 * Reads style sheets with the CSS grammar, both on its own and embedded in an HTML page, and
 * compares the resulting parse trees as compact text. The two ways differ on malformed input: a
 * read started on the CSS grammar throws, while a page keeps the sheet's raw text in a leaf with a
 * warning and reads on. Positions in the trees and messages are offsets into the whole text, so
 * within a page they include the opening style tag. Each read builds its own grammar set, which
 * lets a test swap a production without touching the others.
 */
#include "read_support.h"

#include "base/exception.h"
#include "reader/read_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A compact form of a style-sheet tree: leaves as name"text", sequences as
// name(children).
std::string Css(TQDTDElementStruct const& node, std::string const& text) {
    // Both ends are cut to the text's size, because substr throws for a start beyond it. A range
    // whose end does not lie after its start prints as an empty string, as the valueterminator
    // does when "}" ends a declaration.
    if (node.children.empty()) {
        std::size_t const from = std::min<std::size_t>(node.posstart, text.size());
        std::size_t const to = std::min<std::size_t>(node.posend, text.size());
        return node.name + "\"" + text.substr(from, to > from ? to - from : 0) + "\"";
    }
    // A node with children shows only its name and parts. Its own range would say nothing, since
    // grouping nodes have an empty one.
    std::string out = node.name + "(";
    for (std::size_t i = 0; i < node.children.size(); ++i)
        out += (i != 0 ? " " : "") + Css(*node.children[i], text);
    return out + ")";
}

// The style-sheet node read from a style element's content, in compact form;
// "none" when the CSS grammar read nothing.
std::string SheetOf(std::string const& css) {
    GrammarSet grammars;
    std::string text = "<style>" + css + "</style>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    TQDTDElementStruct const* style = tree->children.at(0);
    // The sheet is searched by name because it is not the style node's first child; in the tree
    // checked further down it has index 1.
    for (TQDTDElementStruct const* child : style->children)
        if (child->name == "DocumentCSS") {
            std::string out;
            for (TQDTDElementStruct const* part : child->children)
                out += (out.empty() ? "" : " ") + Css(*part, text);
            return out;
        }
    // A sheet that was refused and kept as raw text also ends here, since its leaf has another
    // name. "none" therefore does not tell an empty sheet from a malformed one.
    return "none";
}

TEST(CssGrammar, ReadsStyleSheetsIntoRulesSelectorsDeclarationsAndValues) {
    struct Case {
        char const* css;
        char const* sheet;
    } const cases[] = {
        {"a{b:c}", "selectorset(selectors\"a\" startdefinition\"{\" definitions(property\"b\" "
                   "propertyassign\":\" valueset(value\"c\") valueterminator\"\") "
                   "enddefinition\"}\")"},
        {" /*x*/<!-- -->", "whitespacecss(S\" \" comment\"/*x*/\" whitespaceextcss\"<!--\" S\" \" "
                           "whitespaceextcss\"-->\")"},
        {"a b, c:hover {x:y;}",
         "selectorset(selectors\"a b, c:hover \" startdefinition\"{\" definitions(property\"x\" "
         "propertyassign\":\" valueset(value\"y\") valueterminator\";\") enddefinition\"}\")"},
        // A "}" where a rule set could begin ends the style sheet.
        {"} a{b:c}", "none"},
        {"a {} b {c:d}",
         "selectorset(selectors\"a \" startdefinition\"{\" enddefinition\"}\" whitespacecss(S\" "
         "\") "
         "selectors\"b \" startdefinition\"{\" definitions(property\"c\" propertyassign\":\" "
         "valueset(value\"d\") valueterminator\"\") enddefinition\"}\")"},
        {"a{b:'x;y' url(a.png)}",
         "selectorset(selectors\"a\" startdefinition\"{\" definitions(property\"b\" "
         "propertyassign\":\" valueset(value\"'x;y'\" whitespacecss(S\" \") value\"url(a.png)\") "
         "valueterminator\"\") enddefinition\"}\")"},
        {"a{b: x ,y}",
         "selectorset(selectors\"a\" startdefinition\"{\" definitions(property\"b\" "
         "propertyassign\":\" whitespacecss(S\" \") valueset(value\"x\" whitespacecss(S\" \") "
         "valueor\",\" value\"y\") valueterminator\"\") enddefinition\"}\")"},
        // A line break ends a value like a blank.
        {"a{b:c\n}", "selectorset(selectors\"a\" startdefinition\"{\" definitions(property\"b\" "
                     "propertyassign\":\" valueset(value\"c\" whitespacecss(S\"\n\")) "
                     "valueterminator\"\") enddefinition\"}\")"},
        {"@media print { h1 { margin: 0 } }",
         "selectorset(selectors\"@media print \" startdefinition\"{\" whitespacecss(S\" \") "
         "selectorset(selectors\"h1 \" startdefinition\"{\" whitespacecss(S\" \") "
         "definitions(property\"margin\" propertyassign\":\" whitespacecss(S\" \") "
         "valueset(value\"0\" whitespacecss(S\" \")) valueterminator\"\") enddefinition\"}\" "
         "whitespacecss(S\" \")) enddefinition\"}\")"},
        // An empty property name is read; the colon ends it.
        {"a{:c}", "selectorset(selectors\"a\" startdefinition\"{\" definitions(property\"\" "
                  "propertyassign\":\" valueset(value\"c\") valueterminator\"\") "
                  "enddefinition\"}\")"},
        {"", "none"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(SheetOf(c.css), c.sheet);
    }
}

TEST(CssGrammar, ReadsTheValidCssThatRealPagesCarry) {
    struct Case {
        char const* css;
        char const* sheet;
    } const cases[] = {
        // Empty declarations: a lone ";" builds nothing.
        {"a{;b:c;;}", "selectorset(selectors\"a\" startdefinition\"{\" definitions("
                      "valueterminator\";\" property\"b\" propertyassign\":\" valueset(value\"c\") "
                      "valueterminator\";\" valueterminator\";\") enddefinition\"}\")"},
        // Escapes in strings and selectors; a brace or quote inside a string.
        {"q{content:\"x\\\"y\" 'a\\'b'}",
         "selectorset(selectors\"q\" startdefinition\"{\" definitions(property\"content\" "
         "propertyassign\":\" valueset(value\"\"x\\\"y\"\" whitespacecss(S\" \") "
         "value\"'a\\'b'\") valueterminator\"\") enddefinition\"}\")"},
        {"#x\\{,a[title=\"}\"]{c:\"{\"}",
         "selectorset(selectors\"#x\\{,a[title=\"}\"]\" startdefinition\"{\" "
         "definitions(property\"c\" propertyassign\":\" valueset(value\"\"{\"\") "
         "valueterminator\"\") enddefinition\"}\")"},
        // Parentheses hold strings, parentheses, blanks and ";".
        {"a{b:url(\"a(b).png\") x(y(1, 2) ;)}",
         "selectorset(selectors\"a\" startdefinition\"{\" definitions(property\"b\" "
         "propertyassign\":\" valueset(value\"url(\"a(b).png\")\" whitespacecss(S\" \") "
         "value\"x(y(1, 2) ;)\") valueterminator\"\") enddefinition\"}\")"},
        // Statement at-rules end at their ";", known or not.
        {"@import url(\"a;b.css\") print;@x{a:b}",
         "selectorset(atrule\"@import url(\"a;b.css\") print;\" selectors\"@x\" "
         "startdefinition\"{\" definitions(property\"a\" propertyassign\":\" "
         "valueset(value\"b\") valueterminator\"\") enddefinition\"}\")"},
        {"@media x{@layer a, b;}", "selectorset(selectors\"@media x\" startdefinition\"{\" "
                                   "selectorset(atrule\"@layer a, b;\") enddefinition\"}\")"},
        // An at-rule whose ";" never comes is none.
        {"@import url(a.css)", "none"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(SheetOf(c.css), c.sheet);
    }
}

TEST(CssGrammar, SequenceNodesGroupTheirPartsUnderAnEmptyRange) {
    GrammarSet grammars;
    std::string text = "<style>a{b:c d}</style>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    // The opening tag takes offsets 0 to 6, so "a" is [7,8] and "}" is [14,15]. A group starts and
    // ends at its first part's offset, and the number after "~" is where reading stands after its
    // last part: valueset is [11,11]~14, as it covers "c d" from 11 up to 14. The valueterminator
    // [14,14] is empty because "}" closes the declaration without a ";".
    EXPECT_EQ(Shape(*tree->children.at(0)->children.at(1)),
              "DocumentCSS[7,7]~15^1(selectorset[7,7]~15^1(selectors[7,8]^1 "
              "startdefinition[8,9]^1 definitions[9,9]~14^1(property[9,10]^1 "
              "propertyassign[10,11]^1 valueset[11,11]~14^1(value[11,12]^1 "
              "whitespacecss[12,12]~13^1(S[12,13]^1) value[13,14]^1) valueterminator[14,14]^1) "
              "enddefinition[14,15]^1))");
    // One entry is left on the stack after the page, so reading the embedded sheet must take off
    // whatever it put on.
    EXPECT_EQ(grammars.lastStack.size(), 1u);
}

struct ErrorCase {
    std::string page;
    char const* message;
    int position; // -1: a TQException without a position
};

// Searches depth first and tests a node before its children, so the result is the first match in
// document order, or null if there is none.
TQDTDElementStruct const* FirstNamed(TQDTDElementStruct const& node, std::string const& name) {
    if (node.name == name)
        return &node;
    for (TQDTDElementStruct const* child : node.children)
        if (TQDTDElementStruct const* found = FirstNamed(*child, name))
            return found;
    return nullptr;
}

// Each page holds a style sheet that the CSS grammar refuses with the
// message, at the position (-1: a TQException without one). The page reads
// on: the content of that style element stays whole in one "CSSstyle" leaf,
// whose warning carries the message and the line of the position (of the
// content's start without one).
void ExpectErrors(ErrorCase const* begin, ErrorCase const* end,
                  std::function<void(GrammarSet&)> adjust = {}) {
    for (ErrorCase const* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->page);
        // The set is new for every page, so the adjustment has to be applied again each time, and
        // before the read that it should influence.
        GrammarSet grammars;
        if (adjust)
            adjust(grammars);
        std::string text = c->page;
        ParseTree tree = grammars.Read(text, "HTMLdocument");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(grammars.lastStack.size(), 1u);
        TQDTDElementStruct const* kept = FirstNamed(*tree, "CSSstyle");
        ASSERT_NE(kept, nullptr);
        // Guards the next check, which looks at the character before the leaf and would otherwise
        // index below zero.
        ASSERT_GT(kept->posstart, 0u);
        EXPECT_EQ(text[kept->posstart - 1], '>');
        // The seven bytes are the length of "</style", and lowering them accepts an end tag in any
        // case. A page that stops inside the style element has no end tag, so there the leaf must
        // reach the end of the text.
        std::string const after = TQLowerBytes(text, kept->posend, kept->posend + 7);
        EXPECT_TRUE(kept->posend == text.size() || after == "</style") << after;
        std::size_t const at = c->position < 0 ? kept->posstart : std::size_t(c->position);
        int const line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
        EXPECT_EQ(kept->warning, std::string("WARNING: the style sheet is kept as it stands, as "
                                             "the CSS grammar cannot read it: ") +
                                     c->message + At(line) + "\n");
    }
}

TEST(CssGrammar, MalformedRulesEndAStandAloneReadWithTheirExactTexts) {
    // The position marks the start of the construct that failed, while the number ending some
    // messages tells where reading stopped. In "a{b:}" the declaration starts at 2 and the value
    // is lacking at 4; in "\na{b:c;" the rule starts at 1 and the text ends at 7.
    struct Case {
        char const* css;
        char const* message;
        int position;
    } const cases[] = {
        {"a{b:}", "CSS property must have at least one value 4", 2},
        {"\na{b:c;", "around line 2, CSS selectors must end by }   7", 1},
        {"a{b}", "around line 1, CSS selectors must end by } b}  2", 0},
        {"a{b;c:d}", "around line 1, CSS selectors must end by } b;c:d  2", 0},
        {"a{b:'x\ny'}", "CSS property must have at least one value 4", 2},
        {"a{b:c} /* x", "around line 1, CSS comment does not terminate", 7},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.css);
        GrammarSet grammars;
        std::string text = c.css;
        // With no page around the sheet there is nothing to keep it in, so the same faults that
        // give a warning in a page reach the caller as an exception.
        ExpectReadFailure([&] { grammars.Read(text, "CSSdocument"); }, c.message, c.position);
    }
}

TEST(CssGrammar, APageNamesTheMalformedRuleInTheWarningOfTheSheetItKeeps) {
    // The offsets are those of the stand-alone read plus 7 for the opening tag: for "a{b:}" 4
    // becomes 11 and 2 becomes 9. The last page never closes its style element, which covers the
    // leaf that runs to the end of the text.
    ErrorCase const cases[] = {
        {"<style>a{b:}</style>", "CSS property must have at least one value 11", 9},
        {"<style>\na{b:c;</style>", "around line 2, CSS selectors must end by } </sty  14", 8},
        {"<style>a{b}</style>", "around line 1, CSS selectors must end by } b}</s  9", 7},
        {"<style>a{b:c}\n\nd{e:f", "CSS property must have at least one value 19", 17},
    };
    ExpectErrors(std::begin(cases), std::end(cases));
}

TEST(CssGrammar, ReadsNoFurtherThanTheContentOfItsStyleElement) {
    // Each of these once ran on into the page: an unterminated value, string,
    // parenthesis or comment now fails inside its style element, which keeps
    // its content as it stands.
    ErrorCase const cases[] = {
        {"<style>p{color:red</style><p>x y</p>", "CSS property must have at least one value 15", 9},
        {"<style>p{content:'x}</style><p>'</p>", "CSS property must have at least one value 17", 9},
        {"<style>p{b:url(x}</style><p>)</p>", "CSS property must have at least one value 11", 9},
        {"<STYLE>p{b:c</Style>", "CSS property must have at least one value 11", 9},
        {"<style>\n/* x</style><p>*/</p>", "around line 2, CSS comment does not terminate", 8},
        {"<style>a{b:c}</style><style>/*", "around line 1, CSS comment does not terminate", 28},
    };
    // Several pages carry the closing character after the style element, such as the quote in
    // "<p>'</p>", so a read that crossed the end tag would succeed and no leaf would be found. In
    // the last page the first sheet is valid and builds no such leaf, so the search reaches the
    // second one, whose content starts at 28.
    ExpectErrors(std::begin(cases), std::end(cases));

    // What follows the style element is read as HTML again, also after a
    // style sheet that is kept as it stands.
    for (std::string text : {"<style>p{b:c}</style><p>x</p>", "<style>p{b:}</STYLE ><p>x</p>"}) {
        SCOPED_TRACE(text);
        GrammarSet grammars;
        ParseTree tree = grammars.Read(text, "HTMLdocument");
        // Exactly two children show that the paragraph became a sibling of the style element and
        // was not swallowed by it. The second text also ends its style with "</STYLE >", in
        // capitals and with a blank.
        ASSERT_EQ(tree->children.size(), 2u);
        EXPECT_EQ(tree->children[1]->tagname, "p");
    }
}

TEST(CssGrammar, GuardsOfItsOwnConsistencyHaveTheirTexts) {
    // The selectors end at "{" and property names at ":", so these guards
    // only fire when a production misbehaves: stand in one that never matches.
    auto never = [](char const* key) {
        // The key is captured by value, because the returned function runs after this call has
        // ended and a reference to the parameter would dangle. The pointer itself stays valid, as
        // the callers pass string literals.
        return [key](GrammarSet& grammars) {
            TQDTD& css = grammars.set.Grammar("CSSdocument");
            // The productions are held as plain pointers, so overwriting the entry without this
            // delete would leak the old one. The grammar is taken by reference above, so the
            // change acts on the set that does the reading.
            delete css.productions[key];
            css.productions[key] = new TQDTDElement_StyledefinitionCSS();
        };
    };
    ErrorCase const brace[] = {
        {"<style>\n a{b:c}</style>", "around line 2, CSS selectors must be proceeded by {", 9}};
    ExpectErrors(std::begin(brace), std::end(brace), never("startdefinition"));
    ErrorCase const colon[] = {{"<style>a{b:c}</style>", "CSS property must be proceed by :", -1}};
    ExpectErrors(std::begin(colon), std::end(colon), never("propertyassign"));
}

TEST(CssGrammar, BlocksNestedTooDeeplyAreRefused) {
    std::string deep;
    for (int i = 0; i < 600; ++i)
        deep += "a{";
    // Each "a{" takes two characters after the seven of the tag, so 512 accepted blocks end at 7 +
    // 1024 = 1031, which is where the block that exceeds the limit begins.
    ErrorCase const cases[] = {
        {"<style>" + deep + "</style>", "around line 1, CSS blocks nested deeper than 512 levels",
         7 + 2 * 512},
    };
    ExpectErrors(std::begin(cases), std::end(cases));

    // The counterpart stays just under the limit: 500 blocks, a declaration in the innermost and
    // as many closing braces must still give a tree.
    std::string nested;
    for (int i = 0; i < 500; ++i)
        nested += "a{";
    nested += "b:c";
    nested += std::string(500, '}');
    EXPECT_NE(SheetOf(nested), "none");
}

TEST(CssGrammar, StartedDirectlyItReadsTheWholeText) {
    GrammarSet grammars;
    std::string text = "a{b:c}";
    ParseTree tree = grammars.Read(text, "CSSdocument");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->name, "DocumentCSS");
    ASSERT_EQ(tree->children.size(), 1u);
    // The text has six characters, so the rule set was read to the very end.
    EXPECT_EQ(tree->children[0]->current, 6u);
    // No match leaves nothing behind (the root it made is freed again).
    std::string nothing = "}";
    // A "}" where a rule could begin simply ends the sheet, so the read gives null here and does
    // not throw as it does for a malformed rule.
    EXPECT_EQ(grammars.Read(nothing, "CSSdocument"), nullptr);
}

} // namespace
