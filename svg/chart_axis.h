// The parts of an x/y chart that draw themselves into a group of the chart's
// SVG document: the axes with their ranges, ticks, labels and grid lines, and
// the canvas behind them. Coordinates are user units relative to the top left
// corner of the chart's inner area. An axis belongs to its chart; a canvas
// refers to the chart's axes. One thread at a time per chart.
#pragma once

#include "svg/svg_elements.h"

#include <map>
#include <string>

struct TQSize {
    double width = 0.0;
    double height = 0.0;
};

struct TQMargin {
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;
};

// A value range; fixed tells whether its owner must keep it as it is.
template <class T>
struct TQMinMax {
    T minimum{};
    T maximum{};
    bool fixed = false;
};

// Something that draws itself into a parent element. pass is 0 for the
// drawing of the part itself, 1 for the grid drawn on the canvas.
class TQSVGChild {
public:
    TQSVGChild() = default;
    TQSVGChild(TQSVGChild const&) = default;
    TQSVGChild& operator=(TQSVGChild const&) = default;
    virtual ~TQSVGChild();

    virtual int SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int pass) = 0;
};

// One axis of a chart. Positions: 1 left next to the inner area, 5 left
// outside 1, 2 right next to the inner area, 6 right outside 2 (the vertical
// axes), 3 top and 4 bottom (the horizontal ones). Defaults: range 0 to 10
// (not fixed), 5 major ticks between the end ticks and 4 minor ticks in each
// interval (tick counts are taken between 0 and 1000), ticks 12 and 4 units
// long pointing into the inner area, stroke widths 3 and 1, label "Label" at
// a distance of 150 (vertical) or 100 (horizontal), label height 40, grid on,
// neither used nor visible until a data set on the chart uses it.
class TQAxis : public TQSVGChild {
public:
    explicit TQAxis(int position);
    ~TQAxis() override;

    // Pass 1 computes the ticks for the size and draws the grid lines (or,
    // with the grid off, the ticks and their labels); pass 0 draws the ticks,
    // labels, minor ticks, axis line and axis label with the ticks of the last
    // pass 1. An axis that is not used draws nothing; one that is not visible
    // only its line and label. Returns 1.
    int SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int pass) override;

    // Computes the ticks for an axis of |length| units; a negative length
    // puts the minimum at the far end (a vertical axis). A range of zero span
    // counts as minimum to minimum + 1; a range that is not finite gives no
    // ticks. Returns 0.
    int _calcticks(double length);
    // Maps a value to its position along the axis in place; true when the
    // position lies within the drawing size (the height for a vertical axis,
    // the width for a horizontal one). Leaves the value and returns false
    // when the scale is not 1 or the range is not finite.
    bool Transform(double& value);
    // Records the current margin of the axis's side as its offset and, when
    // the axis is visible, widens that margin by the space the axis needs.
    void Extraspace(TQMargin& margin);

    // The range the axis draws with: minimum to maximum, or minimum to
    // minimum + 1 when both are equal. False when it is not finite.
    bool EffectiveRange(double& low, double& high) const;

    double minimum = 0.0;
    double maximum = 10.0;
    bool fixed = false;
    int tickCount = 5;
    int minorTickCount = 4;
    double tickLength = 12.0;
    double minorTickLength = 4.0;
    bool outward = false;
    int scale = 1;
    int position;
    double labelDistance;
    bool used = false;
    bool visible = false;
    bool grid = true;
    double tickStrokeWidth = 3.0;
    double minorStrokeWidth = 1.0;
    std::string label = "Label";
    double labelHeight = 40.0;
    int majorTickTotal = 0;
    std::map<int, double> majorTicks;
    std::map<int, std::string> tickLabels;
    std::map<int, double> minorTicks;
    bool inverted = false;
    double length = 0.0;
    double inset = 0.0;
    TQSize drawingSize;
    double offset = 0.0;
    bool first = false;

private:
    bool Vertical() const;
    void DrawMajorTicks(TQSVG_BaseElement2& parent, int pass, double off, double tick);
    void DrawMinorTicks(TQSVG_BaseElement2& parent, double off, double minorTick);
    void DrawAxisLineAndLabel(TQSVG_BaseElement2& parent, double off);
};

// The background of the inner area: a rectangle in its colour, then the grid
// pass of every axis in position order.
class TQCanvas : public TQSVGChild {
public:
    TQCanvas(std::string colour, std::map<int, TQAxis*>& axes);
    ~TQCanvas() override;

    int SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int pass) override;

    std::string colour;
    std::map<int, TQAxis*>& axes;
};
