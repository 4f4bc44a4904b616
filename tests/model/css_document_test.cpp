/*
 * Checks how a tree of CSS nodes prints itself, takes in children and frees them. Nodes are made
 * with new and handed over through operator<<; containers keep and own them, while leaf nodes
 * delete them and return null. Printing descends from a container into its children, so the tests
 * compare whole output strings. Counting nodes report their construction and destruction to a
 * tally, which shows when and how often they are freed.
 */
#include "model/css/css_document.h"
#include "model/html/element_family.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Printed(TQCSSElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// Returns an owning raw pointer, so the caller must pass it to a container that will free it.
TQCSSBaseclassProperty* Declaration(char const* name, char const* value) {
    auto* declaration = new TQCSSBaseclassProperty(nullptr, name, "");
    declaration->AddValueString(value);
    return declaration;
}

TQCSSSelector* RuleP() {
    // The trailing blank is kept and printing adds its own before the brace, hence "p  {" with two
    // blanks in the expected texts.
    auto* rule = new TQCSSSelector("p ");
    *rule << Declaration("color", "red");
    return rule;
}

// Counts constructions and destructions to prove each node is freed once.
struct Tally {
    int made = 0;
    int freed = 0;
};

struct Counted : TQCSSComment {
    explicit Counted(Tally& t) : TQCSSComment("c"), tally(t) { ++tally.made; }
    ~Counted() override { ++tally.freed; }
    // Held by reference, so the tally must outlive the node; the tests declare it ahead of the
    // containers.
    Tally& tally;
};

// The document's first line, the comment naming its origin.
std::string const kOrigin = "/*CSS document created using NarvoFrame 1.13.0, release# 63, ";

} // namespace

TEST(CssDocument, PrintFormats) {
    struct Case {
        char const* what;
        // Returns the base type so that different node classes fit one table, and builds the node
        // only when its row runs.
        std::function<std::unique_ptr<TQCSSElement>()> make;
        char const* printed;
    };
    std::vector<Case> const cases = {
        {"comment", [] { return std::make_unique<TQCSSComment>(" x "); }, "/* x */"},
        {"comment holding its closer", [] { return std::make_unique<TQCSSComment>("a*/b"); },
         "/*a*/b*/"},
        {"empty rule", [] { return std::make_unique<TQCSSSelector>("a"); }, "a {\n}\n"},
        {"rule", [] { return std::unique_ptr<TQCSSElement>(RuleP()); }, "p  {\n  color:red;\n}\n"},
        {"empty media block", [] { return std::make_unique<TQCSSMediaSelector>(""); },
         "@media all {\n}\n"},
        {"media block keeps its query",
         [] {
             // The rule ends in a newline and the block adds another after each child, which gives
             // the empty line before the closing brace.
             auto media = std::make_unique<TQCSSMediaSelector>("@media print ");
             *media << RuleP();
             return media;
         },
         "@media print {\np  {\n  color:red;\n}\n\n}\n"},
        {"media query with a condition",
         [] {
             // The newline ending the query is dropped before the brace, unlike the trailing blank
             // of a plain rule.
             return std::make_unique<TQCSSMediaSelector>("@media screen and (max-width:600px)\n");
         },
         "@media screen and (max-width:600px) {\n}\n"},
        {"nested blocks are not indented",
         [] {
             auto rule = std::make_unique<TQCSSSelector>("div");
             *rule << new TQCSSComment("c");
             *rule << RuleP();
             return rule;
         },
         "div {\n/*c*/\np  {\n  color:red;\n}\n\n}\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Printed(*c.make()), c.printed) << c.what;
}

TEST(CssDocument, DocumentPrintsOneLinePerChild) {
    TQCSSDocument document;
    std::string origin = Printed(document);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(origin.rfind(kOrigin, 0), 0u) << origin;
    EXPECT_EQ(origin.substr(origin.size() - 3), "*/\n");
    // The origin comment is itself a child, so a new document already holds one.
    EXPECT_EQ(document.cssChildren.size(), 1u);

    document << new TQCSSComment(" x ");
    document << RuleP();
    EXPECT_EQ(Printed(document), origin + "/* x */\np  {\n  color:red;\n}\n\n");
    std::ostringstream asElement;
    // The document has two bases that can print; the cast calls it through the other one.
    static_cast<TQXMLComplexElement const&>(document).print(asElement);
    EXPECT_EQ(asElement.str(), Printed(document)) << "one print serves both bases";
    EXPECT_EQ(document.GetTypeName(), "DocumentCSS");
    EXPECT_TRUE(document.ShortTagPermitted());
}

TEST(CssDocument, StyleElementPrintsTheSheetInPlaceOfATag) {
    TQHTML_style2 style;
    auto* sheet = new TQCSSDocument();
    *sheet << RuleP();
    style << static_cast<TQXMLComplexElement*>(sheet);
    std::string printed = style.GetBuffer();
    EXPECT_EQ(printed.rfind("<style type=\"text/css\">\n" + kOrigin, 0), 0u) << printed;
    EXPECT_NE(printed.find("*/\np  {\n  color:red;\n}\n\n</style>"), std::string::npos) << printed;
    // The sheet's type name must not show up as a tag inside the style element.
    EXPECT_EQ(printed.find("DocumentCSS"), std::string::npos);
}

TEST(CssDocument, ContainersAppendAndOwnTheirChildren) {
    TQCSSDocument document;
    TQCSSSelector rule("a");
    TQCSSMediaSelector media("@media print");
    std::vector<TQCSSElement*> containers = {&document, &rule, &media};
    for (TQCSSElement* container : containers) {
        // Null is returned and not appended, so the sizes below count just the one comment, plus
        // the origin comment in the document.
        EXPECT_EQ(*container << nullptr, nullptr);
        auto* comment = new TQCSSComment("x");
        EXPECT_EQ(*container << comment, comment);
    }
    EXPECT_EQ(document.cssChildren.size(), 2u);
    EXPECT_EQ(rule.children.size(), 1u);
    EXPECT_EQ(media.children.size(), 1u);
    EXPECT_EQ(Printed(rule), "a {\n/*x*/\n}\n");
}

TEST(CssDocument, LeavesDiscardWhatTheyAreHanded) {
    Tally tally;
    TQCSSComment comment("x");
    TQCSSSelectorBase base("p");
    EXPECT_EQ(comment << new Counted(tally), nullptr);
    EXPECT_EQ(base << new Counted(tally), nullptr);
    // Checked while both receivers are still alive, so the nodes were deleted on being handed over
    // and not along with them.
    EXPECT_EQ(tally.freed, 2);
    EXPECT_EQ(Printed(base), "");
}

TEST(CssDocument, DeletingADocumentFreesEveryNodeOnce) {
    // Declared outside the inner block so the counts can be read after the document is gone.
    Tally tally;
    {
        auto document = std::make_unique<TQCSSDocument>();
        auto* media = new TQCSSMediaSelector("@media screen ");
        *document << media;
        auto* rule = new TQCSSSelector("p ");
        *media << rule;
        *media << new Counted(tally);
        *rule << new Counted(tally);
        *rule << Declaration("color", "red");
        *document << new Counted(tally);
    }
    // The three counted nodes sit at different depths, under the document, the media block and the
    // rule, so freeing must reach every level.
    EXPECT_EQ(tally.made, 3);
    EXPECT_EQ(tally.freed, 3);
}

TEST(CssDocument, ChildrenAreFreedWhenTheirContainerFailsToBuild) {
    // A container whose constructor throws half-way (the reader's document
    // built from a parse tree whose production fails) never runs its own
    // destructor: its child list must free what was appended.
    struct HalfBuilt {
        TQCSSChildList children;
        explicit HalfBuilt(Tally& tally) {
            children.Append(new Counted(tally));
            children.Append(new Counted(tally));
            // Thrown after both appends; the language destroys the finished children member even
            // though the object itself was never completed.
            throw std::runtime_error("production failed");
        }
    };
    Tally tally;
    EXPECT_THROW(HalfBuilt{tally}, std::runtime_error);
    EXPECT_EQ(tally.made, 2);
    EXPECT_EQ(tally.freed, 2);
}
