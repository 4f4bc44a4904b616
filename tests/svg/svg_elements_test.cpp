/*
 * Checks the SVG element classes through the text they print and the fields they expose. Most
 * tests build an element, change it, and compare the result of Printed() or GetBuffer() with
 * literal markup, in which attributes stand in alphabetical order. Others cover the attribute
 * types for transforms, points and ids, the filling of elements from ranges of a source text, and
 * the category sets. The last two tests pin the number format: that of a classic stream, whatever
 * locale the process has set.
 */
#include "svg/svg_elements.h"

#include "base/exception.h"
#include "reader/parse_node.h"
#include "svg/svg_support.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the table test. The text is searched for in the printed element, so it may be a mere
// part of it, as in the view box rows; what labels a failure.
struct GoldenRow {
    char const* what;
    std::function<std::unique_ptr<TQXMLComplexElement>()> make;
    char const* text;
};

// The closure keeps copies of the arguments, because the element is built later, when the row is
// run. Args are deduced, so the literals in the table decide the types handed to the constructor.
template <class Element, class... Args>
std::function<std::unique_ptr<TQXMLComplexElement>()> Make(Args... args) {
    return [=] { return std::unique_ptr<TQXMLComplexElement>(new Element(args...)); };
}

TEST(SvgElements, PrintAsTheGoldenTexts) {
    // The view box height is 1500 * height / width: 300px by 200px gives 1000, with the units
    // ignored. A width without a number counts as zero, so the quotient prints as inf. Coordinates
    // carry six significant digits, which turns 1234.5678 into 1234.57.
    std::vector<GoldenRow> const rows = {
        {"rect", Make<TQSVG_rect2>(1500.0, 1125.0),
         R"(<rect fill="none" height="1125" width="1500" x="0" y="0"></rect>)"},
        {"rect, six digits", Make<TQSVG_rect2>(1234.5678, 0.1),
         R"(<rect fill="none" height="0.1" width="1234.57" x="0" y="0"></rect>)"},
        {"dashed line", Make<TQSVG_line2>(0.0, 0.0, 1500.0, 0.0, 1),
         R"(<line stroke="black" stroke-dasharray="8,8" stroke-width="1" x1="0" x2="1500" y1="0" y2="0"></line>)"},
        {"solid line", Make<TQSVG_line2>(1.5, -2.0, 3.0, 4.25, 0),
         R"(<line stroke="black" stroke-width="1" x1="1.5" x2="3" y1="-2" y2="4.25"></line>)"},
        {"polyline", Make<TQSVG_polyline2>(),
         R"(<polyline fill="none" stroke="black" stroke-width="1"></polyline>)"},
        {"text", Make<TQSVG_text2>(750.0, 55.0, std::string("Title")),
         "<text font-size=\"37\" text-anchor=\"start\" x=\"750\" y=\"55\">\nTitle</text>"},
        {"g", Make<TQSVG_g2>(), "<g></g>"},
        {"defs", Make<TQSVG_defs2>(), "<defs></defs>"},
        {"clipPath", Make<TQSVG_clipPath2>(), "<clipPath></clipPath>"},
        {"svg", Make<TQSVG_svg2>(std::string("640"), std::string("480")),
         R"(<svg baseProfile="full" height="480" version="1.1" viewBox="0 0 1500 1125" width="640" )"
         R"(xmlns="http://www.w3.org/2000/svg" xmlns:ev="http://www.w3.org/2001/xml-events" )"
         R"(xmlns:xlink="http://www.w3.org/1999/xlink"></svg>)"},
        {"svg, square", Make<TQSVG_svg2>(std::string("100"), std::string("100")),
         R"(viewBox="0 0 1500 1500")"},
        {"svg, units after the numbers",
         Make<TQSVG_svg2>(std::string("300px"), std::string("200px")),
         R"(height="200px" version="1.1" viewBox="0 0 1500 1000" width="300px")"},
        {"svg, no width number", Make<TQSVG_svg2>(std::string("auto"), std::string("100")),
         R"(viewBox="0 0 1500 inf" width="auto")"},
        {"doctype", Make<TQSVG_Doctype2>(std::string("svg SYSTEM \"x.dtd\"")),
         "<!DOCTYPE svg SYSTEM \"x.dtd\">\n"},
        {"verbatim text", Make<TQSVG_xmltext2>(std::string("a <b/> & c")), "a <b/> & c"},
    };
    for (GoldenRow const& row : rows) {
        // The temporary pointer lives until the end of this full expression, so the element still
        // exists while it is printed.
        std::string text = Printed(*row.make());
        EXPECT_NE(text.find(row.text), std::string::npos) << row.what << ":\n" << text;
    }
}

TEST(SvgElements, TransformPrintsTranslationBeforeRotation) {
    TQSVG_g2 group;
    // Each transform function brings its own leading space, which is why the value starts with
    // one.
    group.Translation(199, 80);
    EXPECT_EQ(Printed(group), R"~(<g transform=" translate(199,80)"></g>)~");

    TQSVG_text2 text(0, 0, "L");
    text.transform.rotate = true;
    text.transform.rotation = 270;
    text.transform.isSet = true;
    EXPECT_NE(Printed(text).find(R"~(transform=" rotate(270)")~"), std::string::npos);
    // The translation is switched on after the rotation and still prints first, so the order is
    // fixed and not that of the assignments. translateY was not set and prints as 0.
    text.transform.translate = true;
    text.transform.translateX = -1.5;
    EXPECT_NE(Printed(text).find(R"~(transform=" translate(-1.5,0) rotate(270)")~"),
              std::string::npos);

    // Text never changes a transform.
    text.transform = std::string("scale(2)");
    text.transform = static_cast<char const*>("scale(2)");
    EXPECT_NE(Printed(text).find(R"~(transform=" translate(-1.5,0) rotate(270)")~"),
              std::string::npos);
}

// Without points the attribute is absent, with one point it is present but empty, and from two
// points on the coordinates appear. A line end goes before each point whose number, counted from
// 1, is a multiple of 32.
TEST(SvgElements, PointListBreaksItsLineBeforeEvery32ndPoint) {
    TQSVG_polyline2 line;
    EXPECT_EQ(Printed(line).find("points"), std::string::npos);
    line.points.push_back({1, 2});
    EXPECT_NE(Printed(line).find(R"( points="" )"), std::string::npos);
    line.points.push_back({3.5, -4});
    EXPECT_NE(Printed(line).find(R"( points="1,2 3.5,-4" )"), std::string::npos);

    TQXMLPointsXYTQAttribute points;
    // Numbering from 1 makes the breaks readable: they fall before 32, 64 and 96, so the four
    // lines hold 31, 32, 32 and 1 points. The separating space follows the line end, hence the
    // space that opens the later lines.
    for (int i = 1; i <= 96; ++i)
        points.push_back({double(i), 0});
    std::ostringstream out;
    points.print(out);
    std::string text = out.str();
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece);)
        lines.push_back(piece);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0].substr(0, 8), "1,0 2,0 ");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), " 31,0");
    EXPECT_EQ(lines[1].substr(0, 6), " 32,0 ");
    EXPECT_EQ(lines[2].substr(0, 6), " 64,0 ");
    EXPECT_EQ(lines[3], " 96,0");

    TQXMLPointsXYTQAttribute exactly32;
    for (int i = 0; i < 32; ++i)
        exactly32.push_back({0, 0});
    std::ostringstream out32;
    exactly32.print(out32);
    std::string text32 = out32.str();
    // A line end, a space and "0,0" make five characters. As find returns the first line end, its
    // position here also proves that there is no other.
    EXPECT_EQ(text32.find('\n'), text32.size() - 5) << "one line end, before the last point";
}

TEST(SvgElements, PointListCannotBeSetFromText) {
    TQXMLPointsXYTQAttribute points;
    // Null and empty text are accepted and leave the list unset; text with content throws, through
    // both the string and the pointer overload, and adds no point.
    points = static_cast<char const*>(nullptr);
    points = static_cast<char const*>("");
    EXPECT_FALSE(points.AttributeIsSet());
    try {
        points = std::string("1,2 3,4");
        FAIL() << "no exception";
    } catch (TQException const& e) {
        EXPECT_STREQ(e.what(), "@todo function is missing");
    }
    EXPECT_THROW(points = static_cast<char const*>("1,2"), TQException);
    EXPECT_TRUE(points().empty());
}

TEST(SvgElements, IdOfAnElementIsItsAddress) {
    TQSVG_clipPath2 clip;
    // Constructing the id also stores it in the element, as the later checks on clip show. The
    // text is the address in decimal: an element at 0x1000 would get "4096".
    TQId id(&clip);
    EXPECT_TRUE(id.AttributeIsSet());
    EXPECT_EQ(id.text, std::to_string(static_cast<unsigned long long>(
                           reinterpret_cast<std::uintptr_t>(&clip))));
    EXPECT_EQ(Printed(clip), "<clipPath id=\"" + id.text + "\"></clipPath>");
    EXPECT_EQ(clip.id.text, id.text);
}

TEST(SvgElements, StrokeWidthTakesANumberAndAUnit) {
    TQSVG_line2 line(0, 0, 1, 1, 0);
    // The call returns the text it stores, and a later call replaces the earlier value, so 1.5px
    // is what prints.
    EXPECT_EQ(line.Stroke_Width(3, ""), "3");
    EXPECT_EQ(line.Stroke_Width(1.5, "px"), "1.5px");
    EXPECT_NE(Printed(line).find(R"(stroke-width="1.5px")"), std::string::npos);
}

TEST(SvgElements, LastChildFollowsEveryPush) {
    TQSVG_g2 group;
    EXPECT_EQ(group.Last(), nullptr);
    // The operator returns the child just added, not the group, so a chain of << would descend
    // into the child.
    TQXMLComplexElement* line = group << new TQSVG_line2(0, 0, 1, 1, 0);
    EXPECT_EQ(group.Last(), line);
    TQXMLComplexElement* rect = group.PushBackChildElement(new TQSVG_rect2(1, 1));
    EXPECT_EQ(group.Last(), rect);
    // A null child is not stored, yet it resets Last() to null while both earlier children stay.
    EXPECT_EQ(group << static_cast<TQXMLComplexElement*>(nullptr), nullptr);
    EXPECT_EQ(group.Last(), nullptr);
    EXPECT_EQ(group.children.size(), 2u);

    TQSVG_text2 text(1, 2, "x");
    // The string given to the constructor becomes a child element of its own, so Last() is set
    // from the start.
    ASSERT_EQ(text.children.size(), 1u);
    EXPECT_EQ(text.Last(), text.children.front());
    EXPECT_EQ(rect->parent, &group);
}

TEST(SvgElements, IdPrintsOnceSet) {
    TQSVG_rect2 rect(2, 3);
    rect.SetID("frame");
    EXPECT_EQ(rect.GetBuffer(),
              R"(<rect fill="none" height="3" id="frame" width="2" x="0" y="0"></rect>)");
}

TEST(SvgElements, DoctypeAndTextTakeTheirContentFromParseNodes) {
    // The declaration spans positions 2 to 30 and posend is one past its end. Dropping the ten
    // characters of "<!DOCTYPE " and the final ">" leaves positions 12 to 29. The white space at
    // 31 to 34 belongs to the second node.
    std::string source = "xx<!DOCTYPE svg PUBLIC \"a\" \"b\">  \n y";
    TQDTDElementStruct doctype;
    doctype.posstart = 2;
    doctype.posend = 31;
    TQSVG_Doctype2 declaration("");
    declaration.SetContent(source, doctype);
    EXPECT_EQ(declaration.content, "svg PUBLIC \"a\" \"b\"");

    TQDTDElementStruct space;
    space.name = "S";
    space.posstart = 31;
    space.posend = 35;
    TQSVG_xmltext2 text("");
    // A node named "S" shrinks to one space unless the last argument is true; a node of another
    // name keeps its text either way.
    text.SetContent(source, space, false);
    EXPECT_EQ(text.content, " ");
    text.SetContent(source, space, true);
    EXPECT_EQ(text.content, "  \n ");
    space.name = "Text";
    text.SetContent(source, space, false);
    EXPECT_EQ(text.content, "  \n ");

    // A range of one character is too short to hold the declaration's frame and gives empty
    // content. A start beyond the 36 characters of the source throws instead.
    TQDTDElementStruct broken;
    broken.posstart = 5;
    broken.posend = 6;
    declaration.SetContent(source, broken);
    EXPECT_EQ(declaration.content, "");
    broken.posstart = 100;
    EXPECT_THROW(declaration.SetContent(source, broken), std::out_of_range);
}

TEST(SvgElements, ClassesCarryTheirCategories) {
    using C = TQSVGCategoryAndElement;
    TQSVG_g2 group;
    TQSVG_defs2 defs;
    EXPECT_EQ(group.svgCategories.categories,
              (std::set<C::svgcategories>{C::TQ_SVG_STRUCTURAL, C::TQ_SVG_CONTAINER}));
    EXPECT_EQ(group.svgCategories.childNames.size(), 18u);
    EXPECT_EQ(defs.svgCategories.childNames.count("foreignObject"), 1u);
    TQSVG_clipPath2 clip;
    EXPECT_TRUE(clip.svgCategories.categories.empty());
    EXPECT_EQ(clip.svgCategories.childNames, (std::set<std::string>{"text", "use"}));
    TQSVG_polyline2 line;
    EXPECT_EQ(
        line.svgCategories.categories,
        (std::set<C::svgcategories>{C::TQ_SVG_BASIC_SHAPE, C::TQ_SVG_GRAPHICS, C::TQ_SVG_SHAPE}));
    TQSVG_text2 text(0, 0, "");
    EXPECT_EQ(text.svgCategories.childCategories.count(C::TQ_SVG_TEXT_CONTENT_CHILD), 1u);
    EXPECT_EQ(text.svgCategories.childNames, (std::set<std::string>{"a"}));
}

// Number text with a precision is what a classic stream writes.
TEST(SvgNumbers, TextIsWhatAClassicStreamWrites) {
    double const values[] = {0.0,
                             -0.0,
                             1.0,
                             -2.5,
                             1e-7,
                             123456789.0,
                             1234.5678,
                             1.66666666,
                             887.04,
                             1e300,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // The two precisions round differently: 1234.5678 becomes 1235 with four digits and 1234.57
    // with six.
    for (int precision : {4, 6}) {
        for (double value : values) {
            std::ostringstream expected;
            // The reference stream needs the classic locale too, or it would follow whatever
            // global locale is in force.
            expected.imbue(std::locale::classic());
            expected.precision(precision);
            expected << value;
            EXPECT_EQ(TQSVGNumberText(value, precision), expected.str())
                << value << " at precision " << precision;
        }
    }
}

TEST(SvgNumbers, IgnoreTheProgramsLocale) {
    // The returned pointer may be overwritten by the next setlocale call, so its text is copied
    // before the locale changes.
    char const* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/deps generates it)";
    // Both the C and the C++ locale are German now, with a decimal comma and grouping dots. The C
    // call above has shown that the locale exists; std::locale would throw for an unknown name.
    std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    TQSVG_line2 line(1234.5, 0.25, 1e6, 2, 0);
    TQSVG_rect2 rect(1234.5678, 1);
    TQSVG_g2 group;
    group.Translation(0.5, 1500);
    std::string text = line.GetBuffer() + rect.GetBuffer() + group.GetBuffer();
    // Both locales are restored before the first expectation, so a failing one cannot leave the
    // German locale to later tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(text.find(R"(x1="1234.5" x2="1e+06" y1="0.25")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(width="1234.57")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"~(translate(0.5,1500))~"), std::string::npos) << text;
}

} // namespace
