/*
 * Checks the geometry and the SVG output of chart axes, from tick positions up to the canvas that
 * paints the grids. The numeric tests call _calcticks() with a pixel length and read the ticks
 * back, or map values with Transform(). The drawing tests call SVGChild() with a last argument of
 * 1 for the pass into the canvas and 0 for the axis's own group, in that order. Positions 1 and 5
 * lie on the left, 2 and 6 on the right, 3 at the top and 4 at the bottom. Most expected numbers
 * follow from an inset of 1% of the length at both ends.
 */
#include "svg/chart_axis.h"

#include "xml_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The text must have a first child, and that child must be a text node: the cast is not checked.
std::string TextOf(TQSVG_text2& text) {
    return static_cast<TQSVG_xmltext2*>(text.children.front())->content;
}

// An axis as a chart's data set leaves it: used and visible.
TQAxis UsedAxis(int position) {
    TQAxis axis(position);
    axis.used = true;
    axis.visible = true;
    return axis;
}

// Only labelDistance depends on the position here: 150 for the left axis, 100 for the bottom one
// and 0 for position 0, which is no side.
TEST(ChartAxis, DefaultsFollowThePosition) {
    TQAxis left(1);
    EXPECT_EQ(left.minimum, 0);
    EXPECT_EQ(left.maximum, 10);
    EXPECT_EQ(left.tickCount, 5);
    EXPECT_EQ(left.minorTickCount, 4);
    EXPECT_EQ(left.labelDistance, 150);
    EXPECT_EQ(left.label, "Label");
    EXPECT_FALSE(left.used || left.visible || left.fixed || left.outward);
    EXPECT_TRUE(left.grid);
    EXPECT_EQ(TQAxis(4).labelDistance, 100);
    EXPECT_EQ(TQAxis(0).labelDistance, 0);
}

// A negative length asks for an axis that runs upwards: the length is stored as 896, inverted is
// set, and the minimum lands at the large coordinate, 896 - 8.96 = 887.04. Five ticks between the
// two ends make seven, with steps of (896 - 2 * 8.96) / 6 = 146.346667. Labels are rounded to four
// significant digits, so 10 / 6 reads "1.667".
TEST(ChartAxis, InvertedTicksOfTheWorkedExample) {
    TQAxis axis(1);
    EXPECT_EQ(axis._calcticks(-896), 0);
    EXPECT_TRUE(axis.inverted);
    EXPECT_EQ(axis.length, 896);
    EXPECT_DOUBLE_EQ(axis.inset, 8.96);
    ASSERT_EQ(axis.majorTickTotal, 7);
    double const positions[] = {887.04, 740.693333, 594.346667, 448, 301.653333, 155.306667, 8.96};
    char const* const labels[] = {"0", "1.667", "3.333", "5", "6.667", "8.333", "10"};
    ASSERT_EQ(axis.majorTicks.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(axis.majorTicks[i], positions[i], 1e-5) << i;
        EXPECT_EQ(axis.tickLabels[i], labels[i]) << i;
    }
    // Six gaps of four minor ticks give 24, numbered on from gap to gap. Each gap is cut into five
    // parts of 29.269333, so the first minor tick is at 857.770667 and number 23, the last of the
    // sixth gap, at 38.229333.
    ASSERT_EQ(axis.minorTicks.size(), 24u);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(axis.minorTicks[k], 887.04 + (k + 1) * (740.693333 - 887.04) / 5, 1e-5);
    EXPECT_NEAR(axis.minorTicks[23], 155.306667 + 4 * (8.96 - 155.306667) / 5, 1e-5);
}

TEST(ChartAxis, TickCountsGiveTheirTicks) {
    struct Row {
        int ticks;
        int minors;
        std::size_t major;
        std::size_t minor;
    };
    // The two end ticks are always there, so 0 gives 2. Negative counts act as 0: {-7, 4} leaves
    // one gap with 4 minor ticks. Large counts are capped at 1000 major ticks between the ends
    // (1002 in all) and 100 minor ticks per gap, so 3 ticks make 4 gaps and 400 minor ticks.
    Row const rows[] = {{0, 0, 2, 0},  {0, 1, 2, 1},          {1, 4, 3, 8},        {-7, 4, 2, 4},
                        {5, -1, 7, 0}, {1000000, 0, 1002, 0}, {3, 1000000, 5, 400}};
    for (Row const& row : rows) {
        TQAxis axis(4);
        axis.tickCount = row.ticks;
        axis.minorTickCount = row.minors;
        axis._calcticks(1000);
        EXPECT_EQ(axis.majorTicks.size(), row.major) << row.ticks << "/" << row.minors;
        EXPECT_EQ(std::size_t(axis.majorTickTotal), row.major);
        EXPECT_EQ(axis.minorTicks.size(), row.minor) << row.ticks << "/" << row.minors;
        // The ticks are a map ordered by index, so its first and last entries are the two ends,
        // each 1% of 1000 away from the border.
        EXPECT_DOUBLE_EQ(axis.majorTicks.begin()->second, 10);
        EXPECT_DOUBLE_EQ(axis.majorTicks.rbegin()->second, 990);
    }
}

TEST(ChartAxis, TransformMapsTheRangeIntoTheDrawing) {
    TQAxis across(4);
    across.minimum = -10;
    across.maximum = 10;
    across._calcticks(1296);
    // Transform() also needs the size of the drawing, set by hand here because no canvas draws the
    // axis.
    across.drawingSize = {1296, 896};
    double value = -10;
    EXPECT_TRUE(across.Transform(value));
    EXPECT_DOUBLE_EQ(value, 12.96);
    value = 10;
    EXPECT_TRUE(across.Transform(value));
    EXPECT_DOUBLE_EQ(value, 1283.04);
    // One unit is 1270.08 / 20 = 63.504 pixels, so 10.1 lands near 1289.4: beyond the maximum but
    // still within the 1296 of the drawing. The result tells whether the point lies in the
    // drawing, not whether the value lies in the range.
    value = 10.1;
    EXPECT_TRUE(across.Transform(value)) << "inside the inset";
    value = 20;
    // 20 maps to about 1918. The value is replaced even though the result is false, unlike with an
    // unsupported scale below.
    EXPECT_FALSE(across.Transform(value));
    EXPECT_GT(value, 1296);

    TQAxis up(1);
    up._calcticks(-896);
    up.drawingSize = {1296, 896};
    value = 0;
    EXPECT_TRUE(up.Transform(value));
    EXPECT_DOUBLE_EQ(value, 896 - 8.96);
    value = -100;
    EXPECT_FALSE(up.Transform(value));

    up.scale = 2;
    value = 3;
    EXPECT_FALSE(up.Transform(value));
    EXPECT_EQ(value, 3) << "an unsupported scale leaves the value";

    TQAxis nowhere(7);
    value = 0;
    EXPECT_FALSE(nowhere.Transform(value));
}

// A fixed axis keeps its range, but an empty one is drawn as the
// recalculation would widen it, and one that is no finite range draws no
// ticks and maps nothing.
TEST(ChartAxis, DegenerateRangesDrawSafely) {
    TQAxis empty(4);
    empty.fixed = true;
    // The range 5 to 5 is drawn as 5 to 6, which puts 5.5 in the middle at 500. The widening is
    // for drawing only: minimum and maximum must still read 5 afterwards.
    empty.minimum = empty.maximum = 5;
    empty._calcticks(1000);
    ASSERT_EQ(empty.majorTickTotal, 7);
    EXPECT_EQ(empty.tickLabels[0], "5");
    EXPECT_EQ(empty.tickLabels[6], "6");
    empty.drawingSize = {1000, 100};
    double value = 5.5;
    EXPECT_TRUE(empty.Transform(value));
    EXPECT_DOUBLE_EQ(value, 500);
    EXPECT_EQ(empty.minimum, 5);
    EXPECT_EQ(empty.maximum, 5);

    TQAxis huge(4);
    // At 1e300 adding 1 gives the same double, so widening by one would leave the range empty; the
    // ticks must come out finite all the same.
    huge.minimum = huge.maximum = 1e300;
    huge._calcticks(1000);
    EXPECT_EQ(huge.majorTickTotal, 7);
    for (auto const& tick : huge.majorTicks)
        EXPECT_TRUE(std::isfinite(tick.second));

    // A reversed range is no error: it keeps its direction, with 10 at the start of the axis and 0
    // at its end.
    TQAxis reversed(4);
    reversed.minimum = 10;
    reversed.maximum = 0;
    reversed._calcticks(1000);
    EXPECT_EQ(reversed.tickLabels[0], "10");
    EXPECT_EQ(reversed.tickLabels[6], "0");
    EXPECT_DOUBLE_EQ(reversed.majorTicks[0], 10);

    // The last pair has finite ends, but their difference, 2e308, overflows a double to infinity,
    // so checking the ends alone would not be enough.
    double const broken[][2] = {{kNaN, 1}, {0, kInf}, {-kInf, kInf}, {-1e308, 1e308}};
    for (auto const& range : broken) {
        TQAxis axis = UsedAxis(1);
        axis.minimum = range[0];
        axis.maximum = range[1];
        axis._calcticks(-500);
        EXPECT_EQ(axis.majorTickTotal, 0) << range[0] << " " << range[1];
        EXPECT_TRUE(axis.majorTicks.empty());
        value = 1;
        EXPECT_FALSE(axis.Transform(value));
        EXPECT_EQ(value, 1);
        TQSVG_g2 group;
        TQSize size{800, 500};
        axis.SVGChild(size, group, 1);
        axis.SVGChild(size, group, 0);
        EXPECT_EQ(ChildrenOf<TQSVG_line2>(group).size(), 1u) << "the axis line alone";
        EXPECT_TRUE(IsWellFormedXml(group.GetBuffer()));
    }
}

// The inner left axis claims 194, its label distance of 150 plus 44. The outer left axis starts at
// that offset and adds another 194, giving a margin of 388. The bottom axis needs 100 + 44 = 144.
// An axis that is not used and visible claims nothing, so the outer right one moves in to offset
// 0.
TEST(ChartAxis, ExtraspaceStacksOuterAxesOutsideInnerOnes) {
    TQMargin margin;
    TQAxis left = UsedAxis(1);
    TQAxis outerLeft = UsedAxis(5);
    TQAxis right(2);
    TQAxis outerRight = UsedAxis(6);
    TQAxis top(3);
    TQAxis bottom = UsedAxis(4);
    for (TQAxis* axis : {&left, &right, &top, &bottom, &outerLeft, &outerRight})
        axis->Extraspace(margin);
    EXPECT_EQ(left.offset, 0);
    EXPECT_DOUBLE_EQ(outerLeft.offset, 194);
    EXPECT_DOUBLE_EQ(margin.left, 388);
    EXPECT_EQ(outerRight.offset, 0) << "the right inner axis is not visible";
    EXPECT_DOUBLE_EQ(margin.right, 194);
    EXPECT_EQ(margin.top, 0);
    EXPECT_DOUBLE_EQ(margin.bottom, 144);
}

// An unused axis draws nothing even when visible. A used but hidden one draws no grid or ticks,
// yet its own pass still gives the axis line and the label, placed at minus the label distance and
// half the height (-150, 448).
TEST(ChartAxis, AxisThatIsNotUsedOrNotVisibleDrawsLittle) {
    TQSize size{1296, 896};
    TQAxis unused(1);
    unused.visible = true;
    TQSVG_g2 nothing;
    unused.SVGChild(size, nothing, 1);
    unused.SVGChild(size, nothing, 0);
    EXPECT_TRUE(nothing.children.empty());

    TQAxis hidden(1);
    hidden.used = true;
    TQSVG_g2 grid;
    TQSVG_g2 own;
    EXPECT_EQ(hidden.SVGChild(size, grid, 1), 1);
    EXPECT_EQ(hidden.SVGChild(size, own, 0), 1);
    EXPECT_TRUE(grid.children.empty());
    ASSERT_EQ(own.children.size(), 2u);
    EXPECT_EQ(Printed(*own.children[0]),
              R"(<line stroke="black" stroke-width="3" x1="0" x2="0" y1="0" y2="896"></line>)");
    EXPECT_EQ(
        Printed(*own.children[1]),
        "<g transform=\" translate(-150,448)\">\n<text font-size=\"37\" "
        "text-anchor=\"middle\" transform=\" rotate(270)\" x=\"0\" y=\"0\">\nLabel</text></g>");
}

TEST(ChartAxis, LeftAxisDrawsTicksLabelsMinorTicksLineAndLabel) {
    TQSize size{1296, 896};
    TQAxis axis = UsedAxis(1);
    TQSVG_g2 canvas;
    TQSVG_g2 own;
    axis.SVGChild(size, canvas, 1);
    axis.SVGChild(size, own, 0);

    std::vector<TQSVG_line2*> gridLines = ChildrenOf<TQSVG_line2>(canvas);
    ASSERT_EQ(gridLines.size(), 7u);
    EXPECT_EQ(Printed(*gridLines[3]),
              R"(<line stroke="black" stroke-dasharray="8,8" )"
              R"(stroke-width="1" x1="0" x2="1296" y1="448" y2="448"></line>)");

    // The own group holds the lines in the order major ticks (0 to 6), minor ticks (7 to 30), axis
    // line (31). Major ticks are 12 long and minor ones 4.
    std::vector<TQSVG_line2*> lines = ChildrenOf<TQSVG_line2>(own);
    std::vector<TQSVG_text2*> texts = ChildrenOf<TQSVG_text2>(own);
    ASSERT_EQ(lines.size(), 7u + 24u + 1u);
    ASSERT_EQ(texts.size(), 7u);
    // Ticks point into the inner area unless outward.
    EXPECT_EQ(Printed(*lines[0]), R"(<line stroke="black" stroke-width="3" x1="0" x2="12" )"
                                  R"(y1="887.04" y2="887.04"></line>)");
    EXPECT_EQ(lines[7]->x2.value, 4);
    EXPECT_EQ(lines[7]->strokeWidth.text, "1");
    EXPECT_EQ(Printed(*texts[1]), "<text font-size=\"37\" text-anchor=\"end\" x=\"-10\" "
                                  "y=\"740.693\">\n1.667</text>");
    EXPECT_EQ(lines.back()->y2.value, 896);
    EXPECT_TRUE(IsWellFormedXml(own.GetBuffer()));

    TQAxis outward = UsedAxis(1);
    outward.outward = true;
    TQSVG_g2 again;
    outward.SVGChild(size, again, 1);
    outward.SVGChild(size, again, 0);
    std::vector<TQSVG_line2*> outwardLines = ChildrenOf<TQSVG_line2>(again);
    EXPECT_EQ(outwardLines[7]->x2.value, -12);
    EXPECT_EQ(outwardLines[14]->x2.value, -4);
}

TEST(ChartAxis, HorizontalLabelsAnchorTheirEnds) {
    TQSize size{1296, 896};
    for (int position : {3, 4}) {
        TQAxis axis = UsedAxis(position);
        TQSVG_g2 canvas;
        TQSVG_g2 own;
        axis.SVGChild(size, canvas, 1);
        axis.SVGChild(size, own, 0);
        std::vector<TQSVG_text2*> texts = ChildrenOf<TQSVG_text2>(own);
        std::vector<std::string> anchors;
        for (TQSVG_text2* text : texts)
            anchors.push_back(text->textAnchor.text);
        // The first label starts at its tick and the last one ends there, so neither sticks out
        // past the end of the axis.
        std::vector<std::string> expected = {"start",  "middle", "middle", "middle",
                                             "middle", "middle", "end"};
        if (position == 4)
            expected.push_back("middle"); // the axis label, straight in the group
        EXPECT_EQ(anchors, expected) << position;
        EXPECT_EQ(texts[0]->y.value, position == 3 ? -10 : 896 + 47);
        EXPECT_EQ(TextOf(*texts[6]), "10");
    }

    TQAxis top = UsedAxis(3);
    TQSVG_g2 canvas;
    TQSVG_g2 own;
    top.SVGChild(size, canvas, 1);
    top.SVGChild(size, own, 0);
    std::vector<TQSVG_g2*> groups = ChildrenOf<TQSVG_g2>(own);
    // The top label stands in a translated group, whereas the bottom one is a text directly in the
    // own group, after the seven tick labels. Its y is 896 plus the label distance of 100.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NE(Printed(*groups[0]).find(R"~(transform=" translate(648,-63)")~"), std::string::npos);

    TQAxis bottom = UsedAxis(4);
    bottom.label = "time";
    TQSVG_g2 below;
    bottom.SVGChild(size, canvas, 1);
    bottom.SVGChild(size, below, 0);
    TQSVG_text2* label = ChildrenOf<TQSVG_text2>(below).back();
    EXPECT_EQ(TextOf(*label), "time");
    EXPECT_EQ(label->x.value, 648);
    EXPECT_EQ(label->y.value, 996);
}

// The axis line stands at the width plus the offset, 1000 + 194 = 1194. From there the ticks run
// 12 inwards to 1182, the tick labels start 10 outwards at 1204, and the axis label sits 150 out
// at 1344, halfway down. It is turned by 90 degrees, where the left one is turned by 270.
TEST(ChartAxis, OuterRightAxisSitsAtItsOffset) {
    TQSize size{1000, 800};
    TQAxis axis = UsedAxis(6);
    axis.offset = 194;
    TQSVG_g2 canvas;
    TQSVG_g2 own;
    axis.SVGChild(size, canvas, 1);
    axis.SVGChild(size, own, 0);
    std::vector<TQSVG_line2*> lines = ChildrenOf<TQSVG_line2>(own);
    EXPECT_EQ(lines[0]->x1.value, 1194);
    EXPECT_EQ(lines[0]->x2.value, 1182);
    EXPECT_EQ(ChildrenOf<TQSVG_text2>(own)[0]->x.value, 1204);
    EXPECT_EQ(lines.back()->x1.value, 1194);
    EXPECT_NE(Printed(*ChildrenOf<TQSVG_g2>(own)[0]).find(" translate(1344,400)\""),
              std::string::npos);
    EXPECT_NE(own.GetBuffer().find("rotate(90)"), std::string::npos);
}

TEST(ChartAxis, WithoutGridTheCanvasPassDrawsTicksAndLabels) {
    TQSize size{1296, 896};
    TQAxis axis = UsedAxis(4);
    axis.grid = false;
    TQSVG_g2 canvas;
    axis.SVGChild(size, canvas, 1);
    // Seven solid lines of width 3 are the major ticks themselves; minor ticks and the axis line
    // are not part of this pass.
    std::vector<TQSVG_line2*> lines = ChildrenOf<TQSVG_line2>(canvas);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_FALSE(lines[0]->strokeDasharray.AttributeIsSet());
    EXPECT_EQ(lines[0]->strokeWidth.text, "3");
    EXPECT_EQ(ChildrenOf<TQSVG_text2>(canvas).size(), 7u);
}

TEST(ChartCanvas, PaintsItsColourThenEveryAxisGrid) {
    std::map<int, TQAxis*> axes;
    TQAxis left = UsedAxis(1);
    TQAxis bottom = UsedAxis(4);
    TQAxis idle(2);
    axes[1] = &left;
    axes[2] = &idle;
    // A null entry in the map must be skipped, and the unused axis adds no children.
    axes[3] = nullptr;
    axes[4] = &bottom;
    TQCanvas canvas("mintcream", axes);
    TQSVG_g2 group;
    TQSize size{1296, 896};
    EXPECT_EQ(canvas.SVGChild(size, group, 0), 1);
    ASSERT_EQ(group.children.size(), 1u + 7u + 7u);
    EXPECT_EQ(Printed(*group.children[0]),
              R"(<rect fill="mintcream" height="896" width="1296" x="0" y="0"></rect>)");
    // Child 0 is the background, 1 to 7 the grid of the left axis and 8 to 14 that of the bottom
    // one, in the order of the map's keys. The canvas pass has computed the ticks itself, as
    // nothing here calls _calcticks().
    EXPECT_EQ(static_cast<TQSVG_line2*>(group.children[1])->y1.value, left.majorTicks[0]);
    EXPECT_EQ(static_cast<TQSVG_line2*>(group.children[8])->x1.value, bottom.majorTicks[0]);
    EXPECT_EQ(idle.drawingSize.width, 1296) << "every axis learns the size";
}

} // namespace
