/*
 * Feeds style sheets through the reader and checks the document objects that come out, both by
 * their types and by their printed text. Most tests wrap the CSS in a style element, read it as
 * HTML and take the sheet from that element's only child; one starts directly on the CSS grammar.
 * Printing normalizes the layout, so the expected texts differ from the sources in blanks, line
 * breaks and closing semicolons. A sheet that cannot be parsed must come through unchanged
 * instead.
 */
#include "read_support.h"

#include "base/exception.h"
#include "model/css/css_document.h"
#include "model/html_document.h"
#include "reader/data_reader.h"
#include "reader/parse_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// The style sheet of a page's first style element, as the reader builds it.
std::unique_ptr<TQXMLComplexElement> StyleElementOf(std::string const& css) {
    TQDataReader reader;
    TQXMLComplexElement* style = nullptr;
    // The reader hands the new element back through the pointer argument, which stays null if
    // nothing is built; callers therefore check before they follow it. Capturing keeps the
    // reader's messages out of the test output.
    Captured([&] { reader.ReadHTMLElement("<style>" + css + "</style>", style, 0); });
    // From here on the caller owns the element and, through it, reaches the sheet as a plain
    // pointer. The element has to stay alive as long as the sheet is used.
    return std::unique_ptr<TQXMLComplexElement>(style);
}

std::string Printed(TQCSSElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

TEST(CssBuilding, StyleSheetsBecomeDocumentsOfBlocksCommentsAndDeclarations) {
    struct Case {
        char const* css;
        char const* printed;
    } const cases[] = {
        {"p { color: red; }", "p {\n  color:red;\n}\n\n"},
        {"a {} b {c:d}", "a {\n}\n\nb {\n  c:d;\n}\n\n"},
        // Comments land in the block they stand in, in source order.
        {"a { /* x */ }", "a {\n/* x */\n}\n\n"},
        {"/* y */ a {b:c} /* z */", "/* y */\na {\n  b:c;\n}\n\n/* z */\n"},
        {"a { b:c; /* d */ e:f }", "a {\n  b:c;\n  e:f;\n}\n\n"},
        {"@media print { h1 { margin: 0 } }", "@media print {\nh1 {\n  margin:0;\n}\n\n}\n\n"},
        // Only a text that begins with "@media" is a media block.
        {"x @media {a:b}", "x @media {\n  a:b;\n}\n\n"},
        {"a{b: x, y}", "a {\n  b:x, y;\n}\n\n"},
        {"a{b:x ,y}", "a {\n  b:x, y;\n}\n\n"},
        {"a{margin: 0 auto}", "a {\n  margin:0 auto;\n}\n\n"},
        {"a{font: 12px 'Open Sans', serif}", "a {\n  font:12px 'Open Sans', serif;\n}\n\n"},
        {"a{background:url(x.png) no-repeat;\n  color:rgb(1, 2, 3)\n}",
         "a {\n  background:url(x.png) no-repeat;\n  color:rgb(1, 2, 3);\n}\n\n"},
        {"a{:c}", "a {\n  :c;\n}\n\n"},
        // The name keeps the whitespace before its colon.
        {"a{b :c}", "a {\n  b :c;\n}\n\n"},
        {"<!-- /* only */ -->", "/* only */\n"},
        // A comment after an empty block stands beside it.
        {"a{} /* x */ b{;}", "a {\n}\n\n/* x */\nb {\n}\n\n"},
        // Statement at-rules stay as read, in their place.
        {"@charset \"utf-8\"; @import url(\"a;b.css\")\n  print;a{b:c;;}",
         "@charset \"utf-8\";\n@import url(\"a;b.css\")\n  print;\na {\n  b:c;\n}\n\n"},
        {"@media x { @layer a; }", "@media x {\n@layer a;\n}\n\n"},
        {"", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.css);
        std::unique_ptr<TQXMLComplexElement> style = StyleElementOf(c.css);
        ASSERT_NE(style, nullptr);
        // An empty style element gets no sheet at all, not an empty one, so there is no first
        // child to look at below.
        if (*c.css == '\0') {
            EXPECT_TRUE(style->children.empty());
            continue;
        }
        ASSERT_EQ(style->children.size(), 1u);
        auto* sheet = dynamic_cast<TQCSSDocument*>(style->children.front());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetTypeName(), "DocumentCSS");
        EXPECT_EQ(Printed(*sheet), c.printed);
    }
}

TEST(CssBuilding, BlocksAreMediaBlocksOnlyForMediaQueries) {
    std::unique_ptr<TQXMLComplexElement> style = StyleElementOf("@media screen { a{b:c} } p{q:r}");
    auto* sheet = dynamic_cast<TQCSSDocument*>(style->children.front());
    ASSERT_NE(sheet, nullptr);
    // The blank between the two blocks leaves no child of its own, so only the media block and the
    // rule count.
    ASSERT_EQ(sheet->cssChildren.size(), 2u);
    auto* media = dynamic_cast<TQCSSMediaSelector*>(sheet->cssChildren.Items().front());
    ASSERT_NE(media, nullptr);
    // The selector drops the blank before "{", while the at-rule text in the next test keeps its
    // closing ";".
    EXPECT_EQ(media->selector, "@media screen");
    ASSERT_EQ(media->children.size(), 1u);
    auto* rule = dynamic_cast<TQCSSSelector*>(media->children.Items().front());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->selector, "a");
    auto* declaration = dynamic_cast<TQCSSBaseclassProperty*>(rule->children.Items().front());
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->Property(), "b");
    EXPECT_EQ(declaration->ValueString(), "c");
    EXPECT_NE(dynamic_cast<TQCSSSelector*>(sheet->cssChildren.Items().back()), nullptr);
}

TEST(CssBuilding, StatementAtRulesStandApartFromTheRulesAfterThem) {
    std::unique_ptr<TQXMLComplexElement> style = StyleElementOf("@import url(a.css);\np{q:r}");
    auto* sheet = dynamic_cast<TQCSSDocument*>(style->children.front());
    ASSERT_NE(sheet, nullptr);
    // The at-rule ends at its ";". Were it read on to the next "{", both would merge into one
    // block with a selector that begins with "@import".
    ASSERT_EQ(sheet->cssChildren.size(), 2u);
    auto* import = dynamic_cast<TQCSSAtRule*>(sheet->cssChildren.Items().front());
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text, "@import url(a.css);");
    auto* rule = dynamic_cast<TQCSSSelector*>(sheet->cssChildren.Items().back());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->selector, "p");
}

TEST(CssBuilding, AStyleElementPrintsItsSheetBetweenItsTags) {
    std::unique_ptr<TQXMLComplexElement> style = StyleElementOf("p{color:red}");
    std::ostringstream out;
    style->print(out);
    // The type attribute is printed although the source tag has none, and a line break follows the
    // opening tag.
    EXPECT_EQ(out.str(), "<style type=\"text/css\">\np {\n  color:red;\n}\n\n</style>");
}

TEST(CssBuilding, AReadStartedOnTheCssGrammarBuildsTheRules) {
    GrammarSet grammars;
    TQDataReader reader;
    // The names choose the grammar and the node type to start from. The result arrives as a
    // general element, so the cast below proves that its root is the style sheet itself, with no
    // style element around it.
    std::unique_ptr<TQXMLComplexElement> built(
        reader.Read("a{b:c}", grammars.set, "CSSdocument", "DocumentCSS", 0));
    auto* sheet = dynamic_cast<TQCSSDocument*>(built.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Printed(*sheet), "a {\n  b:c;\n}\n\n");
}

TEST(CssBuilding, AStyleSheetTheGrammarRefusesIsKeptAsItStands) {
    TQDataReader reader;
    TQHTML_Document2 doc;
    Captured([&] {
        // Only "e:" lacks a value, but the valid rule before it is not converted either: the
        // expected text still has "a{b:c}" on one line, where a parsed rule would print on three.
        // The paragraphs on both sides are read as usual.
        reader.ReadHTMLDocumentFromString("<p>a</p><style>a{b:c} d{e:}</style><p>b</p>", doc, 0);
    });
    EXPECT_EQ(doc.GetBuffer(), "<!DOCTYPE html>\n<p>a</p><style type=\"text/css\">\na{b:c} "
                               "d{e:}</style><p>b</p>");
}

} // namespace

TEST(CssBuilding, RuleMadeByTheReadersHookStartsWithoutSelector) {
    std::string source = "ignored {}";
    TQDTDElementStruct node;
    TQCSSDocument document;
    // The constructor is given a source text but takes no selector from it, which is why the
    // printed rule begins with a blank and "{".
    TQCSSSelector rule(source, node, document);
    auto* declaration = new TQCSSBaseclassProperty(nullptr, "width", "");
    declaration->AddValueString("1px");
    rule << declaration;
    // A rule printed alone ends in one line break; the blank line after rules in the sheets above
    // is added when they are printed as part of a document.
    EXPECT_EQ(Printed(rule), " {\n  width:1px;\n}\n");
}
