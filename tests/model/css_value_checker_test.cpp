/*
 * Checks which property values the grammar-driven validator accepts. A table of property, value
 * and expected verdict runs through one shared inspector, which looks up the property and tests
 * the value against its grammar. Further tests call a declaration directly to see how it rewrites
 * the value and what it can do without an inspector. The last two switch the process-wide locale;
 * they store their results, restore the old locale and only then state expectations.
 */
#include "model/css/property_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept for the rest of the run after the first call, so the tables are not built again for every
// row.
TQCSSInspector const& Inspector() {
    static TQCSSInspector const inspector;
    return inspector;
}

// One verdict on one value. The property picks the grammar, so the same text can pass in one row
// and fail in another: "0" is fine for "border" but fails for "animation-delay", which wants a
// time with its unit.
struct Case {
    char const* property;
    char const* value;
    bool passes;
};

// Grouped by what the value exercises.
std::vector<Case> const kCases = {
    // lengths and percentages ("auto|length|%|initial|inherit|")
    {"width", "10px", true},
    {"width", "10", true},
    {"width", "-2.5em", true},
    {"width", "10vw", true},
    {"width", "auto", true},
    {"width", "50%", true},
    {"width", "10PX", false},
    {"width", "AUTO", false},
    {"width", "10 px", false},
    {"width", "px", false},
    {"width", "10pxx", false},
    {"width", "1e999px", false},
    // times
    {"animation-delay", "250ms", true},
    {"animation-delay", "2s", true},
    {"animation-delay", "0", false},
    {"animation-delay", "2S", false},
    // colours
    {"color", "red", true},
    {"color", "RED", true},
    {"color", "LightGray", true},
    {"color", "#fff", true},
    {"color", "#12", true},
    {"color", "#", true},
    {"color", "#ffg", false},
    {"color", "grey", false},
    {"color", "rgb(255,0,0)", true},
    {"color", "rgb(255,0,0,)", true},
    {"color", "rgb(256,0,0)", false},
    {"color", "rgb(1,2)", false},
    {"color", "rgb(255, 0, 0)", false},
    {"color", "rgb(1,,2)", false},
    {"color", "rgb(1,2,3", false},
    {"color", "rgb(1,2,3))", false},
    {"color", "rgb(99999999999999999999,0,0)", false},
    {"color", "rgba(0,0,0,0.5)", true},
    {"color", "rgba(0,0,0,.5)", true},
    {"color", "rgba(0,0,0,1)", true},
    {"color", "rgba(0,0,0,2)", false},
    {"color", "rgba(0,0,0)", false},
    {"color", "rgba(0,0,0,.)", false},
    {"color", "inherit !important", true},
    {"color", "/* x */ red", true},
    {"color", "", false},
    {"color", "   ", false},
    {"color", "/* only */ !important", false},
    // several lengths
    {"margin", "1px 2px 3px 4px", true},
    {"margin", "1px 2px 3px 4px 5px", false},
    {"margin", "0 auto", false},
    {"padding", "0 1em", true},
    {"border-radius", "10% 5%", true},
    // sequences
    {"border", "1px solid red", true},
    {"border", "solid 1px red", false},
    {"border", "1px solid red blue", true},
    {"border", "1px  solid", false},
    {"border", "0", true},
    {"font", "italic normal bold 12px/30px", true},
    {"font", "italic normal bold 12px", true},
    {"font", "italic normal bold 12px/x", false},
    {"font", "italic bold", false},
    {"background-position", "left top", true},
    {"background-position", "10% 20px", true},
    {"background-position", "left nowhere", false},
    {"counter-increment", "item 2", false},
    {"counter-increment", "item", false},
    {"box-shadow", "2px 2px 4px 1px gray", true},
    {"box-shadow", "2px 2px 4px 1px grey", false},
    // font lists
    {"font-family", "Arial", true},
    {"font-family", "Arial, Helvetica", true},
    {"font-family", "serif", true},
    {"font-family", "Times New Roman", false},
    {"font-family", "a,b", false},
    // keywords and types without a test
    {"display", "flex", true},
    {"display", "grid", false},
    {"transition-property", "opacity", false},
    {"column-span", "1", true},
    {"column-span", "2", false},
    // cubic Bezier curves
    {"animation-timing-function", "cubic-bezier(0.1,0.7,1.0,0.1)", true},
    {"animation-timing-function", "cubic-bezier(0.1, 0.7, 1.0, 0.1)", false},
    {"animation-timing-function", "cubic-bezier(0.1,0.7,1.0)", false},
    {"animation-timing-function", "cubic-bezier(-1,0,0,0)", false},
    {"animation-timing-function", "cubic-bezier(.,0,0,0)", false},
    // urls
    {"background-image", "url(a.png)", true},
    {"background-image", "url()", true},
    {"background-image", "url(a)b)", false},
    {"background-image", "url(a", false},
};

} // namespace

// Letter case counts for units and keywords but not for colour names: "10PX" and "AUTO" fail,
// "RED" and "LightGray" pass. Sequences are read in order, so "1px solid red" passes for "border"
// and "solid 1px red" fails. Ranges are tested after parsing: "rgb(255,0,0)" passes,
// "rgb(256,0,0)" does not, and numbers too large to hold, such as "1e999px", are failures and not
// exceptions.
TEST(CssValueChecker, ValuesPassOrFailByTheirPropertysGrammar) {
    // The loop goes on after a mismatch, and the message puts the value in quotes so that empty
    // and blank values stay visible.
    for (Case const& c : kCases)
        EXPECT_EQ(Inspector().ValidatePropertyAndValue(c.property, c.value), c.passes)
            << c.property << ": '" << c.value << "'";
}

TEST(CssValueChecker, CheckLeavesTheValueNormalised) {
    std::unique_ptr<TQCSSBaseclassProperty> color(Inspector().GetCSSBaseClass("color"));
    std::string value = " inherit !important /* why */ ";
    EXPECT_TRUE(color->ValidateValue(value));
    EXPECT_EQ(value, "inherit");
    // A tab is not a blank here: it stays in front, and "\tred" matches no colour name.
    std::string kept = "\tred";
    EXPECT_FALSE(color->ValidateValue(kept)) << "only blanks are stripped";
    EXPECT_EQ(kept, "\tred");
}

// "blur" exists as a helper entry whose grammar accepts a length, yet "1px" fails for it, because
// validation starts from the main table. "width" shows that the value itself is not the cause.
TEST(CssValueChecker, PropertyMustBeInTheMainTable) {
    EXPECT_FALSE(Inspector().ValidatePropertyAndValue("blur", "1px"));
    EXPECT_TRUE(Inspector().ValidatePropertyAndValue("width", "1px"));
    EXPECT_FALSE(Inspector().ValidatePropertyAndValue("nosuch", "1px"));
}

// A sequence names other entries, and their grammars come from the inspector. With a null
// inspector the three-part value fails without a crash.
TEST(CssValueChecker, SequenceNeedsAnInspector) {
    TQCSSBaseclassProperty border(nullptr, "border",
                                  "border-width border-style border-color|initial|inherit|number|");
    std::string value = "1px solid red";
    EXPECT_FALSE(border.ValidateValue(value)) << "members cannot be looked up";
    // A keyword of the declaration's own grammar needs no look-up, so it passes even here.
    std::string single = "inherit";
    EXPECT_TRUE(border.ValidateValue(single));
}

// In a locale with a decimal comma, strtod reads "2.5em" as 2 and stops at the point, and it would
// take "2,5em" as a valid number. CSS knows only the point, so the number reader must not depend
// on the locale.
TEST(CssValueChecker, NumbersReadTheSameInEveryLocale) {
    // The returned pointer refers to storage that the next setlocale call may overwrite, hence the
    // copy into a string.
    char const* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // The French locale is tried only if the German one is missing. A failed setlocale changes
    // nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    bool point = Inspector().ValidatePropertyAndValue("width", "2.5em");
    bool comma = Inspector().ValidatePropertyAndValue("width", "2,5em");
    // Restored before the expectations, so neither their output nor a later test runs under the
    // foreign locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(point);
    EXPECT_FALSE(comma);
}

// Matching without regard to case needs a conversion that does not follow the locale, or names
// with an "I" would be lost under Turkish rules.
TEST(CssValueChecker, ColourNamesMatchInEveryLocale) {
    char const* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // Its lower case of "I" is a dotless i, not "i".
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8"))
        GTEST_SKIP() << "tr_TR.UTF-8 is not installed (scripts/deps generates it)";
    // The first three have a capital I, at different places; "LightPink" has small ones between
    // other capitals.
    std::vector<std::string> const names = {"WHITE", "LIME", "Indigo", "LightPink"};
    std::vector<bool> passed;
    for (std::string const& name : names)
        passed.push_back(Inspector().ValidatePropertyAndValue("color", name));
    // The verdicts are already stored, so the loop below runs in the original locale.
    std::setlocale(LC_ALL, saved.c_str());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(passed[i]) << names[i];
}
