/*
 * Checks a chart from its layout numbers, through the ranges its data sets propose, to the printed
 * SVG. Tests build a chart, register data sets by pointer and render; then they read the axes,
 * whose ranges and ticks are settled by rendering, or search the text. Where the element tree
 * matters, ChartTree runs the same two steps by hand and keeps the nodes. RecordingSet and
 * WildPlot supply the awkward input: demanded ranges, missing axes, undefined and huge values. The
 * last tests drive a function plot without a chart, to pin down how many points it samples.
 */
#include "svg/coordinate_system.h"

#include "base/exception.h"
#include "contexts/request_record.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The chart's tree: svg root, frame group F and inner group I.
struct ChartTree {
    // The recalculation comes first, since the drawing uses the geometry it settles. The lookups
    // use at(), so a tree without the expected groups throws and fails the test instead of reading
    // past the end.
    explicit ChartTree(TQCoordinateSystem& chart) : document("640", "480") {
        chart._recalculation();
        chart._SVG(document);
        root = document.Svg();
        frame = ChildrenOf<TQSVG_g2>(*root).at(0);
        inner = ChildrenOf<TQSVG_g2>(*frame).at(0);
    }
    // The pointers below lead into this document's tree, so they are good only as long as the
    // ChartTree itself.
    TQSVG_Document2 document;
    TQXMLComplexElement* root;
    TQSVG_g2* frame;
    TQSVG_g2* inner;
};

// A data set of the application's kind: it may demand ranges, records the
// vectors it receives and draws its own points.
class RecordingSet : public TQPointCollection {
public:
    // Either axis may be null. The set only borrows them and never deletes them.
    RecordingSet(TQAxis* x, TQAxis* y) : xAxis(x), yAxis(y) {}

    TQAxis* GetXAxis() override { return xAxis; }
    TQAxis* GetYAxis() override { return yAxis; }
    // A proposal is made through range: fixed = false means no demand. A demand is made in pass 0
    // alone and for the set's own vertical axis alone, so the horizontal axis is left to the
    // chart.
    int FixedAxis(int position, TQMinMax<double>* range, int pass) override {
        range->fixed = false;
        if (pass == 0 && demands && yAxis && position == yAxis->position) {
            *range = demand;
            // Set after the copy, so the demand counts whatever its own flag says.
            range->fixed = true;
        }
        return 0;
    }
    int SVGChild(TQSize& /*size*/, TQSVG_BaseElement2& parent, int /*pass*/) override {
        // The element is handed to the parent as a raw pointer and is not deleted here.
        auto* line = new TQSVG_polyline2;
        parent << line;
        // The points go in untransformed, so tests give them in drawing units, not in axis values.
        for (TQPointXY const& point : points)
            line->points.push_back(point);
        return 1;
    }
    // Each overload logs its own word, so the log shows which one the chart chose and in what
    // order the calls came.
    void SetResult(std::vector<short> const&) override { calls.push_back("short"); }
    void SetResult(std::vector<unsigned short> const&) override { calls.push_back("ushort"); }
    void SetResult(std::vector<int> const&) override { calls.push_back("int"); }
    void SetResult(std::vector<unsigned int> const&) override { calls.push_back("uint"); }
    void SetResult(std::vector<long long> const&) override { calls.push_back("llong"); }
    void SetResult(std::vector<unsigned long long> const&) override { calls.push_back("ullong"); }
    // The size is logged as well, to show that the values arrived: three doubles give "double3".
    void SetResult(std::vector<double> const& values) override {
        calls.push_back("double" + std::to_string(values.size()));
    }
    void SetResult(std::vector<float> const&) override { calls.push_back("float"); }
    void SetResult(std::vector<bool> const&) override { calls.push_back("bool"); }
    void SetResult(std::vector<unsigned char> const&) override { calls.push_back("uchar"); }

    TQAxis* xAxis;
    TQAxis* yAxis;
    // While this is false FixedAxis proposes nothing, whatever demand holds.
    bool demands = false;
    // Filled as lower end, upper end, fixed. Tests also put reversed, empty and undefined ranges
    // here on purpose.
    TQMinMax<double> demand;
    std::vector<TQPointXY> points;
    std::vector<std::string> calls;
};

// A function with gaps and poles.
class WildPlot : public TQFunctionPlotXY {
public:
    using TQFunctionPlotXY::TQFunctionPlotXY;
    // Over the default range 0 to 10 this gives NaN below 2, +infinity from 2, -infinity from 3,
    // 1e300 from 4 and plain x from 6. Points below 4 must vanish; those from 4 on must stay.
    double _value(double x) override {
        if (x < 2)
            return kNaN;
        if (x < 4)
            return x < 3 ? kInf : -kInf;
        // Finite, so the point is kept, but far too large to print as a coordinate unless it is
        // limited.
        if (x < 6)
            return 1e300;
        return x;
    }
};

// The text with the digits after every "id=\"" and "url(#" replaced by ID:
// the ids are element addresses and differ between renderings.
std::string WithoutIds(std::string text) {
    for (char const* marker : {"id=\"", "url(#"}) {
        std::string const key = marker;
        // The search resumes behind the marker just handled, so a replaced id is not found again
        // and the loop ends.
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + key.size())) {
            // For id="1234" the range from..to covers 1234 and the result is id="ID". If the
            // digits run to the end of the text, to is npos and replace stops at the end by
            // itself.
            std::size_t from = at + key.size();
            std::size_t to = text.find_first_not_of("0123456789", from);
            text.replace(from, to - from, "ID");
        }
    }
    return text;
}

// Flattens the points to x, y, x, y, so one loop can check both coordinates.
std::vector<double> Coordinates(TQXMLPointsXYTQAttribute& points) {
    std::vector<double> all;
    for (TQPointXY const& point : points())
        all.insert(all.end(), {point.x, point.y});
    return all;
}

// The drawing is 1500 units wide whatever the pixel width, and the height follows the proportions:
// 1500 * 480 / 640 = 1125. The inner area leaves 5 units at the left, right and bottom and 80 at
// the top: 1500 - 10 = 1490 and 1125 - 80 - 5 = 1040.
TEST(CoordinateSystem, ConstructionSetsTheLayoutDefaults) {
    TQCoordinateSystem chart(640, 480);
    EXPECT_EQ(chart.userWidth, 1500);
    EXPECT_EQ(chart.userHeight, 1125);
    EXPECT_EQ(chart.innerSize.width, 1490);
    EXPECT_EQ(chart.innerSize.height, 1040);
    EXPECT_EQ(chart.innerOriginX, 5);
    EXPECT_EQ(chart.innerOriginY, 80);
    EXPECT_EQ(chart.caption, "NarvoFrame-SVG");
    EXPECT_EQ(chart.captionHeight, 50);
    EXPECT_EQ(chart.canvas.colour, "mintcream");
    ASSERT_EQ(chart.axes.size(), 6u);
    for (int position = 1; position <= 6; ++position) {
        ASSERT_NE(chart.Axis(position), nullptr);
        EXPECT_EQ(chart.Axis(position)->position, position);
        EXPECT_FALSE(chart.Axis(position)->used);
    }
    // Positions run from 1 to 6; any other number has to give null, which SetLabel's test relies
    // on too.
    EXPECT_EQ(chart.Axis(7), nullptr);
    EXPECT_EQ(TQCoordinateSystem(100, 100).userHeight, 1500);
}

TEST(CoordinateSystem, RefusesSizesWithoutADrawing) {
    // The last pair is positive and finite, but 1 / 1e-320 exceeds the range of a double, so the
    // scaled height would be infinite.
    double const sizes[][2] = {{0, 480},  {-640, 480}, {kNaN, 480}, {kInf, 480},
                               {640, -1}, {640, kNaN}, {640, kInf}, {1e-320, 1}};
    for (auto const& size : sizes) {
        try {
            TQCoordinateSystem chart(size[0], size[1]);
            ADD_FAILURE() << size[0] << " by " << size[1] << " accepted";
        } catch (TQException const& e) {
            // The message has to name the width even when the height is the bad value.
            EXPECT_NE(std::string(e.what()).find("width"), std::string::npos);
        }
    }
    // A height of zero is the accepted limit: it gives an empty drawing, not an error.
    TQCoordinateSystem flat(640, 0);
    EXPECT_EQ(flat.userHeight, 0);
    EXPECT_TRUE(IsWellFormedXml(flat.SVG(TQSize{})));
}

TEST(CoordinateSystem, WorkedExampleGivesItsNumbers) {
    TQCoordinateSystem chart(640, 480);
    // The plot is declared after the chart and so destroyed before it. The chart's destructor must
    // therefore not touch its data sets.
    TQFunctionPlot_SinSin plot(chart.Axis(4), chart.Axis(1));
    EXPECT_EQ(chart.AddDataset(&plot), &plot);
    std::string text = chart.SVG(TQSize{});

    // With axes 1 and 4 in use the inner area gives up room at the left and below: 199 + 1296
    // leaves 5 units at the right, and 80 + 896 leaves 149 at the bottom.
    EXPECT_EQ(chart.innerOriginX, 199);
    EXPECT_EQ(chart.innerOriginY, 80);
    EXPECT_EQ(chart.innerSize.width, 1296);
    EXPECT_EQ(chart.innerSize.height, 896);
    TQAxis& left = *chart.Axis(1);
    TQAxis& bottom = *chart.Axis(4);
    EXPECT_EQ(left.minimum, 0);
    EXPECT_EQ(left.maximum, 10);
    EXPECT_EQ(bottom.minimum, 0);
    EXPECT_EQ(bottom.maximum, 10);
    // The ticks keep 1% clear at both ends: 0.01 * 896 = 8.96 and 0.99 * 896 = 887.04. Seven ticks
    // make six steps of 878.08 / 6 = 146.346667. The list falls because y grows downward, so the
    // minimum lies at the largest y.
    double const y[] = {887.04, 740.693333, 594.346667, 448, 301.653333, 155.306667, 8.96};
    double const x[] = {12.96, 224.64, 436.32, 648, 859.68, 1071.36, 1283.04};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(left.majorTicks[i], y[i], 1e-5);
        EXPECT_NEAR(bottom.majorTicks[i], x[i], 1e-5);
    }

    EXPECT_EQ(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC"), 0u);
    // Attributes are expected in alphabetical order. One added between these would break the match
    // although the picture stays the same.
    EXPECT_NE(text.find("<svg baseProfile=\"full\" height=\"480\" version=\"1.1\" "
                        "viewBox=\"0 0 1500 1125\" width=\"640\" "),
              std::string::npos);
    EXPECT_NE(text.find("<text font-size=\"50\" text-anchor=\"middle\" x=\"750\" y=\"55\">\n"
                        "NarvoFrame-SVG</text><g transform=\" translate(199,80)\">"),
              std::string::npos);
    EXPECT_NE(text.find("<rect fill=\"#B3FF1A\" height=\"1125\" width=\"1500\" x=\"0\" y=\"0\">"),
              std::string::npos);
    // The curve starts at x = 0 with value 0, which is the lower left corner of the ticks: 12.96,
    // 887.04.
    EXPECT_NE(text.find("<polyline fill=\"none\" points=\"12.96,887.04 "), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(text));
}

TEST(CoordinateSystem, TreeHoldsFrameCaptionCanvasAxesAndClippedDataSets) {
    TQCoordinateSystem chart(640, 480);
    TQFunctionPlot_SinSin plot(chart.Axis(4), chart.Axis(1));
    chart.AddDataset(&plot);
    ChartTree tree(chart);

    ASSERT_EQ(tree.root->children.size(), 2u);
    auto* defs = dynamic_cast<TQSVG_defs2*>(tree.root->children[0]);
    ASSERT_NE(defs, nullptr);
    auto* outerClip = dynamic_cast<TQSVG_clipPath2*>(defs->children.at(0));
    ASSERT_NE(outerClip, nullptr);
    EXPECT_EQ(tree.frame->clipPath.text, "url(#" + outerClip->id.text + ")");

    // Background rectangle, four lines, caption and inner group make seven. The inner group comes
    // last, so it is painted over the frame.
    ASSERT_EQ(tree.frame->children.size(), 7u);
    EXPECT_EQ(ChildrenOf<TQSVG_rect2>(*tree.frame).at(0)->fill.text, "#B3FF1A");
    EXPECT_EQ(ChildrenOf<TQSVG_line2>(*tree.frame).size(), 4u);
    EXPECT_EQ(tree.frame->children.back(), tree.inner);

    // I: canvas, six axis groups, defs with the inner clip, one group per set.
    ASSERT_EQ(tree.inner->children.size(), 1u + 6u + 1u + 1u);
    // Index 0 is the canvas and 1 to 6 are the axes, which puts the defs at 7 and the first data
    // set at 8.
    auto* innerDefs = dynamic_cast<TQSVG_defs2*>(tree.inner->children[7]);
    ASSERT_NE(innerDefs, nullptr);
    auto* innerClip = static_cast<TQSVG_clipPath2*>(innerDefs->children.at(0));
    // The clip starts at 0,0 because the inner group is already translated to the inner origin.
    EXPECT_EQ(Printed(*innerClip->children.at(0)),
              R"(<rect fill="none" height="896" width="1296" x="0" y="0"></rect>)");
    auto* setGroup = static_cast<TQSVG_g2*>(tree.inner->children[8]);
    EXPECT_EQ(setGroup->clipPath.text, "url(#" + innerClip->id.text + ")");
    ASSERT_EQ(setGroup->children.size(), 1u);
    auto* line = dynamic_cast<TQSVG_polyline2*>(setGroup->children[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->strokeWidth.text, "5");
    EXPECT_EQ(line->points().size(), 1297u) << "x from 0 to 10 in steps of 10/1296";
    // The 1296 steps share the 1270.08 units between the outer ticks, so one step is 0.98 and the
    // second point lies at 13.94.
    EXPECT_NEAR(line->points()[1].x, 12.96 + 1270.08 / 1296, 1e-9);
    // The axis groups in position order: 1 and 4 draw, the others are empty.
    for (int position = 1; position <= 6; ++position)
        EXPECT_EQ(tree.inner->children[position]->children.empty(), position != 1 && position != 4)
            << position;
    EXPECT_TRUE(IsWellFormedXml(tree.document.GetBuffer()));
}

TEST(CoordinateSystem, ChartWithoutDataDrawsFrameCaptionCanvasAndEmptyAxisGroups) {
    TQCoordinateSystem chart(640, 480);
    chart.SetCaption("Empty");
    ChartTree tree(chart);
    ASSERT_EQ(tree.inner->children.size(), 1u + 6u + 1u);
    EXPECT_EQ(tree.inner->children[0]->children.size(), 1u) << "the canvas rectangle alone";
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(tree.inner->children[i]->children.empty());
    std::string text = chart.InnerSVG(TQSize{});
    EXPECT_NE(text.find(">\nEmpty</text>"), std::string::npos);
    // InnerSVG starts at the root element, without the XML declaration and doctype that SVG puts
    // before it.
    EXPECT_EQ(text.rfind("<svg ", 0), 0u);
    EXPECT_TRUE(IsWellFormedXml(text));
}

TEST(CoordinateSystem, RenderingTwiceDiffersOnlyInClipPathIds) {
    TQCoordinateSystem chart(800, 600);
    TQFunctionPlot_XX plot(chart.Axis(3), chart.Axis(2));
    chart.AddDataset(&plot);
    std::string rendered = chart.SVG(TQSize{});
    EXPECT_TRUE(IsWellFormedXml(rendered));
    std::string first = WithoutIds(rendered);
    std::string second = WithoutIds(chart.SVG(TQSize{}));
    EXPECT_EQ(first, second);
    // Makes sure there were clip references to compare, so the equality above does cover them.
    EXPECT_NE(first.find("url(#ID"), std::string::npos);
}

TEST(CoordinateSystem, RangesComeFromTheDataSets) {
    TQCoordinateSystem chart(640, 480);
    // Two proposals on one axis: the first sets it, the second widens it.
    TQFunctionPlot_SinSin sinsin(chart.Axis(4), chart.Axis(1));
    TQFunctionPlotXY flat(chart.Axis(4), chart.Axis(1));
    chart.AddDataset(&sinsin);
    chart.AddDataset(&flat);
    // x² over -10 to 10 reaches from 0 to 100.
    TQAxis& top = *chart.Axis(3);
    // A fixed axis keeps its range through a rendering, so this one decides where x² is sampled.
    top.fixed = true;
    top.minimum = -10;
    top.maximum = 10;
    TQFunctionPlot_XX square(&top, chart.Axis(2));
    chart.AddDataset(&square);
    // A horizontal axis that nobody fixes is 0 to 10 at every rendering.
    chart.Axis(4)->minimum = 3;
    chart.Axis(4)->maximum = 7;
    chart.SVG(TQSize{});
    // The first plot alone reaches from 0 to 10, so the upper end of 15 comes from the second.
    EXPECT_EQ(chart.Axis(1)->minimum, 0);
    EXPECT_EQ(chart.Axis(1)->maximum, 15);
    EXPECT_EQ(chart.Axis(2)->minimum, 0);
    EXPECT_EQ(chart.Axis(2)->maximum, 100);
    EXPECT_EQ(chart.Axis(4)->minimum, 0);
    EXPECT_EQ(chart.Axis(4)->maximum, 10);
    EXPECT_EQ(top.minimum, -10);
    EXPECT_EQ(top.maximum, 10);

    // The vertical axis must be worked out afresh: 4 to 9 replaces the earlier 0 to 100 instead of
    // being merged into it.
    top.minimum = 2;
    top.maximum = 3;
    chart.SVG(TQSize{});
    EXPECT_EQ(chart.Axis(2)->minimum, 4) << "x² over 2 to 3";
    EXPECT_EQ(chart.Axis(2)->maximum, 9);
    // On the negative side the smallest value lies at the right end, (-2)² = 4, so the range must
    // not rely on the order of the ends.
    top.minimum = -3;
    top.maximum = -2;
    std::string text = chart.SVG(TQSize{});
    EXPECT_EQ(chart.Axis(2)->minimum, 4) << "x² over -3 to -2";
    EXPECT_EQ(chart.Axis(2)->maximum, 9);
    EXPECT_TRUE(IsWellFormedXml(text));
}

TEST(CoordinateSystem, DemandedRangesAreNormalisedAndCombined) {
    TQCoordinateSystem chart(640, 480);
    RecordingSet first(chart.Axis(4), chart.Axis(1));
    RecordingSet second(chart.Axis(4), chart.Axis(1));
    first.demands = second.demands = true;
    // Reversed ends are swapped to -5 to 5, and the empty range 20 to 20 is widened to 20 to 21.
    // Together they span -5 to 21.
    first.demand = {5, -5, true};
    second.demand = {20, 20, true};
    chart.AddDataset(&first);
    chart.AddDataset(&second);
    chart.SVG(TQSize{});
    // Whichever comes first in the set, the axis spans both demands.
    EXPECT_EQ(chart.Axis(1)->minimum, -5);
    EXPECT_EQ(chart.Axis(1)->maximum, 21);

    // Demands do not pile up between renderings: without the second set the axis shrinks back to
    // -5 to 5.
    second.demands = false;
    chart.SVG(TQSize{});
    EXPECT_EQ(chart.Axis(1)->minimum, -5);
    EXPECT_EQ(chart.Axis(1)->maximum, 5);

    // Undefined demands are passed over: the axis keeps what it had.
    first.demand = {kNaN, 1, true};
    chart.SVG(TQSize{});
    first.demand = {-kInf, 1, true};
    chart.SVG(TQSize{});
    // Both ends are finite, but their distance of 2e308 overflows a double, so this demand must be
    // passed over like the undefined ones.
    first.demand = {-1e308, 1e308, true};
    std::string text = chart.SVG(TQSize{});
    EXPECT_EQ(chart.Axis(1)->minimum, -5);
    EXPECT_EQ(chart.Axis(1)->maximum, 5);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(text));

    // A data set that proposes nothing leaves an open axis as it was.
    first.demands = false;
    chart.SVG(TQSize{});
    EXPECT_EQ(chart.Axis(1)->minimum, -5);
    EXPECT_EQ(chart.Axis(1)->maximum, 5);
}

TEST(CoordinateSystem, ResultsReachEveryDataSetThroughTheirOwnType) {
    TQCoordinateSystem chart(640, 480);
    RecordingSet first(chart.Axis(4), chart.Axis(1));
    // A set without axes must still receive results.
    RecordingSet second(nullptr, nullptr);
    chart.AddDataset(&first);
    chart.AddDataset(&second);
    std::vector<double> doubles = {1, 2, 3};
    chart.SetResult(doubles);
    std::vector<unsigned char> bytes = {1};
    chart.SetResult(bytes);
    std::vector<bool> flags = {true};
    chart.SetResult(flags);
    std::vector<std::string> const expected = {"double3", "uchar", "bool"};
    EXPECT_EQ(first.calls, expected);
    EXPECT_EQ(second.calls, expected);
}

TEST(CoordinateSystem, WorkFrameAnswersWithTheEscapedRoot) {
    TQCoordinateSystem chart(640, 480);
    TQFunctionPlot_SinSin plot(chart.Axis(4), chart.Axis(1));
    chart.AddDataset(&plot);
    chart.SetCaption("say \"hi\"");
    TQHTMLinHeader record;
    // Starts with old content to show that the call clears it.
    std::string first = "old";
    std::string second;
    EXPECT_EQ(chart.Work_IFrame(record, "chart0s", first, second), 1);
    EXPECT_EQ(first, "");
    EXPECT_EQ(second.rfind("<svg baseProfile=\\\"full\\\"", 0), 0u) << second.substr(0, 80);
    // A raw line break would end a script's string literal, so breaks must arrive as a backslash
    // and an n.
    EXPECT_EQ(second.find('\n'), std::string::npos);
    EXPECT_NE(second.find("\\n"), std::string::npos);
    EXPECT_NE(second.find("say \\\"hi\\\"</text>"), std::string::npos);
    // What the browser's script gets back from the string is the chart.
    std::string unescaped;
    // Undoes the escapes from left to right. The index moves past the escaped character, so a
    // doubled backslash becomes one and is not read again as the start of another escape.
    for (std::size_t i = 0; i < second.size(); ++i) {
        char c = second[i];
        if (c == '\\' && i + 1 < second.size()) {
            char next = second[++i];
            c = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        }
        unescaped += c;
    }
    // Each rendering has its own ids, so they are neutralised on both sides before comparing.
    EXPECT_EQ(WithoutIds(unescaped), WithoutIds(chart.InnerSVG(TQSize{})));
    EXPECT_TRUE(IsWellFormedXml(unescaped));
}

TEST(CoordinateSystem, AddDatasetIgnoresNullAndRepeats) {
    TQCoordinateSystem chart(640, 480);
    EXPECT_EQ(chart.AddDataset(nullptr), nullptr);
    TQFunctionPlotXY plot(chart.Axis(3), chart.Axis(6));
    chart.AddDataset(&plot);
    chart.AddDataset(&plot);
    EXPECT_EQ(chart.dataSets.size(), 1u);
    EXPECT_TRUE(chart.Axis(3)->used && chart.Axis(3)->visible);
    EXPECT_TRUE(chart.Axis(6)->used && chart.Axis(6)->visible);
    EXPECT_FALSE(chart.Axis(1)->used);

    // A data set without axes is drawn as nothing.
    TQFunctionPlotXY lost;
    chart.AddDataset(&lost);
    ChartTree tree(chart);
    // Unused axes leave empty groups too, but without a clip path. Counting only empty groups that
    // have one singles out the data set without axes.
    std::size_t empty = 0;
    for (TQSVG_g2* group : ChildrenOf<TQSVG_g2>(*tree.inner))
        if (!group->clipPath.text.empty() && group->children.empty())
            ++empty;
    EXPECT_EQ(empty, 1u);
    EXPECT_TRUE(IsWellFormedXml(tree.document.GetBuffer()));
}

TEST(CoordinateSystem, LabelsAndCaption) {
    TQCoordinateSystem chart(640, 480);
    EXPECT_EQ(chart.SetLabel("volts", 1), "volts");
    EXPECT_EQ(chart.Axis(1)->label, "volts");
    // The text comes back even where no axis takes it, and no axis is created for the unknown
    // position.
    EXPECT_EQ(chart.SetLabel("nowhere", 9), "nowhere");
    EXPECT_EQ(chart.Axis(9), nullptr);
    TQFunctionPlotXY plot(chart.Axis(4), chart.Axis(1));
    chart.AddDataset(&plot);
    chart.SetCaption("Supply");
    std::string text = chart.SVG(TQSize{});
    EXPECT_NE(text.find("rotate(270)\" x=\"0\" y=\"0\">\nvolts</text>"), std::string::npos);
    EXPECT_NE(text.find(">\nSupply</text>"), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(text));
}

// A replaced axis stays alive for the data sets that still name it, and is
// freed with the chart (the sanitizer builds check both).
TEST(CoordinateSystem, ReplacedAxesStayOwnedUntilTheChartEnds) {
    // Held by pointer so that the chart can be destroyed inside the test, while the plot still
    // names its axes.
    auto chart = std::make_unique<TQCoordinateSystem>(640, 480);
    TQAxis* old = chart->Axis(1);
    TQFunctionPlot_SinSin plot(chart->Axis(4), old);
    chart->AddDataset(&plot);
    chart->_add_axis(nullptr);
    // The chart takes over this axis. Adding the same pointer again below must not lead to a
    // second delete.
    auto* replacement = new TQAxis(1);
    chart->_add_axis(replacement);
    chart->_add_axis(replacement);
    EXPECT_EQ(chart->Axis(1), replacement);
    std::string text = chart->SVG(TQSize{});
    EXPECT_EQ(old->minimum, 0) << "the old axis is still reachable";
    EXPECT_TRUE(IsWellFormedXml(text));
    // The chart already owns this axis from its construction. Putting it back must neither
    // duplicate that ownership nor lose the replacement, which also has to be freed at the reset.
    chart->_add_axis(old);
    EXPECT_EQ(chart->Axis(1), old);
    chart.reset();
}

TEST(CoordinateSystem, EmptyFixedRangeIsSampledAsOneUnit) {
    TQCoordinateSystem chart(640, 480);
    TQAxis& bottom = *chart.Axis(4);
    bottom.fixed = true;
    // An empty range is sampled as 5 to 6, which gives x² from 25 to 36, while the axis itself
    // must still read 5 to 5 afterwards.
    bottom.minimum = bottom.maximum = 5;
    TQFunctionPlot_XX plot(&bottom, chart.Axis(1));
    chart.AddDataset(&plot);
    std::string text = chart.SVG(TQSize{});
    EXPECT_EQ(bottom.minimum, 5);
    EXPECT_EQ(bottom.maximum, 5);
    EXPECT_EQ(chart.Axis(1)->minimum, 25);
    EXPECT_EQ(chart.Axis(1)->maximum, 36);
    ChartTree tree(chart);
    auto* line = ChildrenOf<TQSVG_polyline2>(*tree.inner->children.back()).at(0);
    EXPECT_EQ(line->points().size(), 1297u);
    // The unit from 5 to 6 is spread over the full tick width, so the curve does not collapse into
    // a vertical line.
    EXPECT_DOUBLE_EQ(line->points().front().x, 12.96);
    EXPECT_DOUBLE_EQ(line->points().back().x, 1283.04);
    EXPECT_TRUE(IsWellFormedXml(text));
}

TEST(CoordinateSystem, UndefinedAndHugeValuesStayOutOfTheDrawing) {
    TQCoordinateSystem chart(640, 480);
    WildPlot plot(chart.Axis(4), chart.Axis(1));
    chart.AddDataset(&plot);
    ChartTree tree(chart);
    auto* line = ChildrenOf<TQSVG_polyline2>(*tree.inner->children.back()).at(0);
    std::size_t finite = 0;
    // Repeats the plot's sampling of 0 to 10 in 1296 steps. x reaches 4 at i = 518.4, so points
    // 519 to 1296 remain, 778 in number.
    for (std::size_t i = 0; i <= 1296; ++i) {
        double x = 10.0 * double(i) / 1296;
        finite += x >= 4;
    }
    EXPECT_EQ(line->points().size(), finite);
    for (double value : Coordinates(line->points))
        EXPECT_LE(std::fabs(value), 1e6);
    std::string text = chart.SVG(TQSize{});
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    // The value 1e300 is held at a million units, with a minus sign because large values lie
    // upward.
    EXPECT_NE(text.find(",-1e+06 "), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(text));
}

TEST(CoordinateSystem, OnePointAndTinyChartsRenderWellFormed) {
    TQCoordinateSystem chart(640, 480);
    RecordingSet single(chart.Axis(4), chart.Axis(1));
    single.points = {{10, 20}};
    chart.AddDataset(&single);
    std::string text = chart.SVG(TQSize{});
    // A single point makes no line, so the list is expected to print empty while the element
    // stays.
    EXPECT_NE(text.find("<polyline fill=\"none\" points=\"\" "), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(text));

    // Too flat for its axes: the inner area shrinks to nothing, never below.
    TQCoordinateSystem flat(1000, 10);
    TQFunctionPlot_SinSin plot(flat.Axis(4), flat.Axis(1));
    flat.AddDataset(&plot);
    text = flat.SVG(TQSize{});
    // The drawing is 1500 * 10 / 1000 = 15 units high, less than the 80 kept free at the top, so
    // the plain difference would be negative.
    EXPECT_EQ(flat.innerSize.height, 0);
    EXPECT_EQ(text.find("height=\"-"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_TRUE(IsWellFormedXml(text));
}

TEST(FunctionPlot, SamplesAWholeNumberOfIntervals) {
    TQAxis x(4);
    TQAxis y(1);
    // No chart lays out these axes, so the size is set by hand.
    x.drawingSize = {100, 100};
    TQFunctionPlotXY plot(&x, &y);
    struct Row {
        double width;
        std::size_t points;
    };
    // The width is cut to whole intervals and one point closes the last: 10.9 gives 10 intervals
    // and 11 points. Zero, negative and NaN widths fall back to one interval, and huge or infinite
    // ones stop at 2^20 intervals.
    Row const rows[] = {{1296, 1297},
                        {10.9, 11},
                        {1, 2},
                        {0, 2},
                        {-5, 2},
                        {kNaN, 2},
                        {kInf, (1u << 20) + 1},
                        {1e12, (1u << 20) + 1}};
    for (Row const& row : rows) {
        // A fresh group for each row, so that at(0) finds this row's line and not the first one's.
        TQSVG_g2 group;
        TQSize size{row.width, 100};
        EXPECT_EQ(plot.SVGChild(size, group, 0), 1);
        auto* line = ChildrenOf<TQSVG_polyline2>(group).at(0);
        EXPECT_EQ(line->points().size(), row.points) << row.width;
    }

    // With one axis missing nothing is drawn, not even an empty polyline.
    TQFunctionPlotXY missing(&x, nullptr);
    TQSVG_g2 group;
    TQSize size{100, 100};
    missing.SVGChild(size, group, 0);
    EXPECT_TRUE(group.children.empty());
}

// A million points are sampled and printed in bounded time and memory: the
// test's deadline guards against a loop that never ends.
TEST(FunctionPlot, MillionPointsPrintInOnePass) {
    TQAxis x(4);
    TQAxis y(1);
    x.minimum = -1;
    x.maximum = 1;
    // The ticks are worked out by hand, as there is no chart to do it, with lengths matching the
    // size used below.
    x._calcticks(1e6);
    y._calcticks(-1000);
    TQFunctionPlot_XX plot(&x, &y);
    TQSVG_g2 group;
    TQSize size{1e6, 1000};
    plot.SVGChild(size, group, 0);
    auto* line = ChildrenOf<TQSVG_polyline2>(group).at(0);
    // A million intervals stay below the limit of 2^20 = 1048576, so none are cut off.
    ASSERT_EQ(line->points().size(), 1000001u);
    std::string text = group.GetBuffer();
    EXPECT_GT(text.size(), 10000000u);
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    // One line break falls on every 32 points: 1000001 / 32 is 31250 in whole numbers, and one
    // more makes 31251.
    EXPECT_EQ(lines, 1u + 1000001u / 32);
}

} // namespace
