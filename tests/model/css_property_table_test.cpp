/*
 * Pins the CSS property tables and the declarations made from them. The tests ask one shared
 * inspector for its tables, let the factories found there build declarations, and compare the
 * compiled result: type codes, keywords and sequence. Hash values over the full table texts catch
 * small edits that the sample rows would miss. Other tests build a declaration by hand with a null
 * inspector, which shows how a grammar text is split without any table behind it. Factories and
 * look-ups hand out raw pointers that the caller owns, so the tests put them into a unique_ptr at
 * once.
 */
#include "model/css/property_table.h"
#include "model/css/style_attribute.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<std::int32_t>;
using Keywords = std::set<std::string>;

// Built at the first call and then shared by the tests of this file; they only read through the
// const reference, so their order does not matter.
TQCSSInspector const& Inspector() {
    static TQCSSInspector const inspector;
    return inspector;
}

// FNV-1a over 64 bits: exclusive-or with the byte first, then multiply, with overflow wrapping
// modulo 2 to the 64th. An empty text returns the start value unchanged.
std::uint64_t Fnv1a(std::string const& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // The byte must be unsigned: a signed char above 127 would be sign-extended and flip the upper
    // bits of the hash, so the result would depend on the platform.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Every row as "name=grammar\n", in table order.
std::string Rows(TQCSSInspector::Table const& table) {
    std::string text;
    for (auto const& [name, factory] : table) {
        std::unique_ptr<TQCSSBaseclassProperty> declaration(factory());
        // An EXPECT and not an ASSERT, so a row whose declaration reports another name is noted
        // and the remaining rows still go into the text.
        EXPECT_EQ(declaration->Property(), name);
        text += name + "=" + declaration->Grammar() + "\n";
    }
    return text;
}

// Goes through the virtual-style interface of the base type, so a declaration is seen exactly as
// it is written to a stream.
std::string Printed(TQCSSElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// Reports its own destruction through a reference, so the counter must outlive the object.
struct Counted : TQCSSElement {
    explicit Counted(int& deletions) : deleted(deletions) {}
    ~Counted() override { ++deleted; }
    int& deleted;
};

} // namespace

// The sizes come first because they tell a missing or added row from an edited one; a hash can
// only say that something differs. The order of the rows enters the hash too, so moving a row
// fails as well.
TEST(CssPropertyTable, HoldsEveryRowAsTranscribed) {
    EXPECT_EQ(Inspector().MainTable().size(), 175u);
    EXPECT_EQ(Inspector().HelperTable().size(), 12u);
    EXPECT_EQ(TQCSSBaseclassProperty::Colors().size(), 140u);
    EXPECT_EQ(Inspector().PartlySupported(),
              (Keywords{"animation", "background", "border-top", "box-shadow", "transition"}));
    // Fingerprints of the exact texts: a changed character in any row fails.
    EXPECT_EQ(Fnv1a(Rows(Inspector().MainTable())), 0x8f794ec053cadcc9ull);
    EXPECT_EQ(Fnv1a(Rows(Inspector().HelperTable())), 0x3424f886d3264ea2ull);
    std::string colors;
    for (std::string const& name : TQCSSBaseclassProperty::Colors())
        colors += name + "\n";
    EXPECT_EQ(Fnv1a(colors), 0x86a02fba70cf8882ull);
}

// Type codes are compared as a vector, so their order counts, while keywords are a set. In the
// rows below, code 4096 goes together with a non-empty sequence: "counter-increment" has 4096 and
// "name number", while "color" has 32 and no sequence. A number can also be a keyword:
// "column-span" has no codes at all and lists "1" among its keywords.
TEST(CssPropertyTable, CompilesRepresentativeGrammars) {
    struct Case {
        char const* name;
        Codes codes;
        Keywords keywords;
        char const* sequence;
    };
    std::vector<Case> const cases = {
        {"color", {32}, {"inherit", "initial"}, ""},
        {"background-position", {4096, 10, 6}, {"inherit", "initial"}, "bpos-helper bpos-helper"},
        {"border-radius", {516, 520, 6, 10}, {"inherit", "initial"}, ""},
        {"margin", {6, 516, 10}, {"auto", "inherit", "initial"}, ""},
        {"animation-delay", {18}, {"inherit", "initial"}, ""},
        {"animation-timing-function",
         {8192},
         {"linear", "ease", "ease-in", "ease-out", "initial", "inherit"},
         ""},
        {"font-family", {16384}, {"inherit", "initial"}, ""},
        {"content",
         {64, 1024},
         {"normal", "none", "counter", "attr", "open-quote", "close-quote", "no-open-quote",
          "no-close-quote", "initial", "inherit"},
         ""},
        {"transition-property", {128}, {"none", "all", "initial", "inherit"}, ""},
        {"counter-increment", {4096}, {"none", "initial", "inherit"}, "name number"},
        {"box-shadow",
         {4096},
         {"none", "inset", "initial", "inherit"},
         "h-shadow v-shadow blur spread color"},
        {"border", {4096, 2}, {"inherit", "initial"}, "border-width border-style border-color"},
        {"font",
         {4096},
         {"caption", "icon", "menu", "message-box", "small-caption", "status-bar", "initial",
          "inherit"},
         "font-style font-variant font-weight font-size/line-height"},
        {"column-span", {}, {"1", "all", "initial", "inherit"}, ""},
        {"perspective", {6}, {"none"}, ""},
        {"float", {}, {"none", "left", "right", "initial", "inherit"}, ""},
        {"text-overflow", {64}, {"clip", "ellipsis", "initial", "inherit"}, ""},
        {"transform", {}, {"none", "transform-functions", "initial", "inherit"}, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TQCSSBaseclassProperty> declaration(Inspector().GetCSSBaseClass(c.name));
        // Has to stop the test, since the next lines dereference the pointer.
        ASSERT_NE(declaration, nullptr);
        EXPECT_EQ(declaration->Property(), c.name);
        // A declaration fresh from the table carries the value "initial" before anything is
        // assigned, including for "perspective", whose keywords do not contain it.
        EXPECT_EQ(declaration->ValueString(), "initial");
        EXPECT_EQ(declaration->Codes(), c.codes);
        EXPECT_EQ(declaration->Keywords(), c.keywords);
        EXPECT_EQ(declaration->Sequence(), c.sequence);
    }
    // Only one keyword is probed here; the complete text of the row is covered by the table hash.
    std::unique_ptr<TQCSSBaseclassProperty> display(Inspector().GetCSSBaseClass("display"));
    EXPECT_EQ(display->Keywords().count("flex"), 1u);
}

// Helper entries describe parts of sequences. The plain look-up does not find them, and the Ext
// look-up finds both helpers and real properties, so code that must accept properties only has to
// use the plain one.
TEST(CssPropertyTable, HelperEntriesAreNoProperties) {
    EXPECT_EQ(Inspector().GetCSSBaseClass("blur"), nullptr);
    std::unique_ptr<TQCSSBaseclassProperty> blur(Inspector().GetCSSBaseClassExt("blur"));
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->Grammar(), "length|");
    // The grammar "length|" compiles to the single code 6, the same code that "margin" and
    // "perspective" carry above.
    EXPECT_EQ(blur->Codes(), Codes{6});
    std::unique_ptr<TQCSSBaseclassProperty> width(Inspector().GetCSSBaseClassExt("width"));
    EXPECT_NE(width, nullptr) << "the main table first";

    struct Lookup {
        char const* name;
        bool property;
    };
    // Names match exactly: "Color" with a capital and "color " with a trailing blank are unknown,
    // just like the empty name.
    for (Lookup const& l :
         {Lookup{"z-index", true}, Lookup{"align-content", true}, Lookup{"word-wrap", true},
          Lookup{"x-axis", false}, Lookup{"Color", false}, Lookup{"nosuch", false},
          Lookup{"", false}, Lookup{"color ", false}}) {
        // The yes-or-no check and the factory look-up must agree for every name, otherwise a name
        // could validate and still yield a null pointer.
        EXPECT_EQ(Inspector().ValidateProperty(l.name), l.property) << l.name;
        std::unique_ptr<TQCSSBaseclassProperty> made(Inspector().GetCSSBaseClass(l.name));
        EXPECT_EQ(made != nullptr, l.property) << l.name;
    }
    EXPECT_EQ(Inspector().GetCSSBaseClassExt("nosuch"), nullptr);
    // The unknown names above would have grown the table if a look-up used the inserting index
    // operator of a map.
    EXPECT_EQ(Inspector().MainTable().size(), 175u) << "look-ups never insert";
}

// With an empty grammar the value starts empty. AddValueString appends, so "re" and "d" make
// "red", and SetValueString replaces the whole value.
TEST(CssPropertyTable, DeclarationWithoutGrammarHoldsPlainText) {
    TQCSSBaseclassProperty built(nullptr, "color", "");
    EXPECT_EQ(built.ValueString(), "");
    EXPECT_EQ(Printed(built), "  color:;");
    built.AddValueString("re");
    built.AddValueString("d");
    EXPECT_EQ(Printed(built), "  color:red;");
    built.SetValueString("blue");
    EXPECT_EQ(Printed(built), "  color:blue;");

    TQCSSBaseclassProperty unsplit(nullptr, "x", "a b");
    EXPECT_EQ(unsplit.ValueString(), "a b") << "a grammar without | is the first value";
    EXPECT_TRUE(unsplit.Codes().empty());
    EXPECT_TRUE(unsplit.Sequence().empty());
    // Tokens end at a bar. "number|tail" therefore yields code 2 for "number", and "tail" becomes
    // neither a code nor a keyword.
    TQCSSBaseclassProperty tail(nullptr, "x", "number|tail");
    EXPECT_EQ(tail.Codes(), Codes{2}) << "text after the last | is no token";
    EXPECT_TRUE(tail.Keywords().empty());
}

// The operator takes ownership even though a declaration keeps no children: the object is deleted
// at once and null is returned, so the caller must not use its pointer afterwards. A null argument
// is accepted.
TEST(CssPropertyTable, DeclarationDiscardsWhatItIsHanded) {
    TQCSSBaseclassProperty declaration(nullptr, "color", "");
    int deleted = 0;
    EXPECT_EQ(declaration << new Counted(deleted), nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(declaration << nullptr, nullptr);
}

TEST(CssPropertyTable, ErrorTextForPartlySupportedAndPrefixedNames) {
    std::string const future =
        "the CSS property will be implemented in the future; the expression might be ok.";
    struct Case {
        char const* name;
        bool future;
    };
    // The partly supported names must match as a whole: "border-top" gets the notice, "border"
    // does not. A vendor prefix counts wherever it stands in the name, as in "x-webkit-y", but
    // needs its dashes, so "moz" alone is an ordinary name.
    for (Case const& c :
         {Case{"border-top", true}, Case{"animation", true}, Case{"-moz-border-radius", true},
          Case{"x-webkit-y", true}, Case{"a-o-b", true}, Case{"border", false},
          Case{"color", false}, Case{"moz", false}}) {
        // Without a match the text handed in comes back unchanged.
        EXPECT_EQ(Inspector().cssvalueerrortext(c.name, "given"), c.future ? future : "given")
            << c.name;
    }
}

// Comparing addresses, not contents, proves that the static members and the accessor functions
// lead to one object and not to two equal copies.
TEST(CssPropertyTable, SharedTablesAreBuiltOnceBeforeUse) {
    EXPECT_EQ(&TQStyleAttribute::_cssinspector, &TQStyleAttribute::Inspector());
    EXPECT_EQ(&TQCSSBaseclassProperty::colors, &TQCSSBaseclassProperty::Colors());
    EXPECT_EQ(TQStyleAttribute::_cssinspector.MainTable().size(), 175u);
    EXPECT_EQ(TQCSSBaseclassProperty::colors.count("rebeccapurple"), 0u);
    EXPECT_EQ(TQCSSBaseclassProperty::colors.count("lightgoldenrodyellow"), 1u);
}
