/*
 * Turns an axis's value range into tick positions and label texts, and appends the lines and texts
 * that show them to SVG groups. Layout comes first: Extraspace reserves margin room and fixes each
 * axis's offset. The canvas then draws its background and runs pass 1, in which a visible axis
 * computes its ticks. Pass 0 and Transform reuse the resulting length, inset and direction, so the
 * canvas must be drawn before the axes and the data sets. Drawing, labels and value mapping agree
 * because they share this state.
 */
#include "svg/chart_axis.h"

#include "svg/svg_support.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds on the tick counts an application may set: beyond them a chart
// would be all ticks, and its document would grow without limit.
constexpr int kMaxTickCount = 1000;
// This bound applies to each interval. With 1000 inner major ticks there are 1001 intervals, so an
// axis holds at most 100100 minor ticks.
constexpr int kMaxMinorTickCount = 100;

// Tick labels carry four significant digits: 1.6667 reads 1.667.
constexpr int kTickLabelPrecision = 4;

// Distance of a tick label from the axis line, and the font size of the
// labels below a bottom axis, which stand on their baseline.
constexpr double kTickLabelGap = 10.0;
// Used only to shift the baseline of those labels; it does not set the size of the text elements.
constexpr double kTickLabelFontSize = 37.0;

TQSVG_line2* AddLine(TQSVG_BaseElement2& parent, double x1, double y1, double x2, double y2,
                     double strokeWidth, int dashed = 0) {
    TQSVG_line2* line = TQSVGAppend<TQSVG_line2>(parent, x1, y1, x2, y2, dashed);
    line->Stroke_Width(strokeWidth, "");
    return line;
}

TQSVG_text2* AddText(TQSVG_BaseElement2& parent, double x, double y, std::string const& text,
                     std::string anchor) {
    TQSVG_text2* element = TQSVGAppend<TQSVG_text2>(parent, x, y, text);
    element->textAnchor = anchor;
    return element;
}

void Rotate(TQSVG_text2& text, double degrees) {
    text.transform.rotate = true;
    text.transform.rotation = degrees;
    text.transform.isSet = true;
}

} // namespace

TQSVGChild::~TQSVGChild() = default;

// ---- axis ---------------------------------------------------------------------

TQAxis::TQAxis(int where) : position(where) {
    // An unknown position gets distance 0; SVGChild draws nothing for it and Extraspace reserves
    // nothing.
    switch (position) {
    case 1:
    case 2:
    case 5:
    case 6:
        labelDistance = 150.0;
        break;
    case 3:
    case 4:
        labelDistance = 100.0;
        break;
    default:
        labelDistance = 0.0;
        break;
    }
}

TQAxis::~TQAxis() = default;

bool TQAxis::Vertical() const {
    return position == 1 || position == 2 || position == 5 || position == 6;
}

bool TQAxis::EffectiveRange(double& low, double& high) const {
    low = minimum;
    high = maximum;
    return TQSVGWidenEmptyRange(low, high);
}

// Positions run from the left or top edge. The range may descend: span and step then share their
// sign, so the shares still go from 0 to 1.
int TQAxis::_calcticks(double axisLength) {
    inverted = axisLength < 0;
    length = std::fabs(axisLength);
    if (scale != 1)
        return 0;
    // The two end ticks come on top of the count: 5 gives 7 ticks and 6 intervals. At least 2
    // ticks remain, so the division by n - 1 below is never by zero.
    int const n = std::clamp(tickCount, 0, kMaxTickCount) + 2;
    majorTickTotal = n;
    majorTicks.clear();
    tickLabels.clear();
    minorTicks.clear();
    // The end ticks stay one hundredth of the length inside both ends. Transform applies the same
    // inset, which keeps plotted values in line with the ticks.
    inset = length / 100;
    double low = 0.0;
    double high = 0.0;
    // The maps are already empty here, so the drawing loops find no stale ticks.
    if (!EffectiveRange(low, high)) {
        majorTickTotal = 0;
        return 0;
    }
    double const span = high - low;
    double const step = span / (n - 1);
    for (int i = 0; i < n; ++i) {
        double const v = i * step;
        double const share = inverted ? 1 - v / span : v / span;
        // For length 1000 and range 0 to 10 with 7 ticks, tick 1 has share 1/6 and lands at 10 +
        // 980 / 6 = 173.33.
        majorTicks[i] = inset + (length - 2 * inset) * share;
        tickLabels[i] = TQSVGNumberText(low + v, kTickLabelPrecision);
    }
    // Keys number the minor ticks through all intervals without gaps: with m = 4, the first tick
    // of the second interval gets (2 - 1) * 4 + 1 - 1 = 4.
    int const m = std::clamp(minorTickCount, 0, kMaxMinorTickCount);
    for (int i = 1; i < n; ++i) {
        double const from = majorTicks[i - 1];
        double const to = majorTicks[i];
        for (int k = 1; k <= m; ++k)
            minorTicks[(i - 1) * m + k - 1] = from + k * (to - from) / (m + 1);
    }
    return 0;
}

// Needs the length, inset and direction of an earlier _calcticks. A value outside the range is
// still mapped, beyond the ticks, so callers can draw towards it.
bool TQAxis::Transform(double& value) {
    if (scale != 1)
        return false;
    double low = 0.0;
    double high = 0.0;
    if (!EffectiveRange(low, high))
        return false;
    double const share = (value - low) / (high - low);
    // On a vertical axis 500 high with range 0 to 10, the value 2.5 has share 0.25 and maps to 5 +
    // 490 * 0.75 = 372.5.
    value = inset + (length - 2 * inset) * (inverted ? 1 - share : share);
    double bound;
    if (Vertical())
        bound = drawingSize.height;
    else if (position == 3 || position == 4)
        bound = drawingSize.width;
    else
        return false;
    return value >= 0 && value <= bound;
}

// Call it for the inner axis of a side before the outer one, as ascending positions do. Starting
// from a margin of 0, a visible axis 1 gets offset 0 and widens the left side by 150 + 44 = 194;
// axis 5 then gets offset 194.
void TQAxis::Extraspace(TQMargin& margin) {
    double* side;
    switch (position) {
    case 1:
    case 5:
        side = &margin.left;
        break;
    case 2:
    case 6:
        side = &margin.right;
        break;
    case 3:
        side = &margin.top;
        break;
    case 4:
        side = &margin.bottom;
        break;
    default:
        return;
    }
    offset = *side;
    if (visible)
        *side += labelDistance + labelHeight * 1.1;
}

int TQAxis::SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int pass) {
    drawingSize = size;
    if (!used || position < 1 || position > 6)
        return 1;
    // Only the outer axes move away from the inner area; the others sit on its edge.
    double const off = position == 5 ? -offset : position == 6 ? offset : 0.0;
    bool const gridPass = pass == 1;
    if (!visible) {
        if (!gridPass)
            DrawAxisLineAndLabel(parent, off);
        return 1;
    }
    // SVG's y grows downwards, so a vertical axis passes a negative length to put its minimum at
    // the bottom.
    if (gridPass)
        _calcticks(Vertical() ? -size.height : size.width);
    // A positive length points away from the inner area; the drawing methods apply the direction
    // of each side.
    double const tick = outward ? tickLength : -tickLength;
    double const minorTick = outward ? minorTickLength : -minorTickLength;
    DrawMajorTicks(parent, pass, off, tick);
    if (gridPass)
        return 1;
    DrawMinorTicks(parent, off, minorTick);
    DrawAxisLineAndLabel(parent, off);
    return 1;
}

void TQAxis::DrawMajorTicks(TQSVG_BaseElement2& parent, int pass, double off, double tick) {
    double const w = drawingSize.width;
    double const h = drawingSize.height;
    int count = 0;
    // The map yields ticks in key order, so count finds the first and last one. Their labels on a
    // horizontal axis are anchored inwards, which keeps them from sticking out past the ends.
    for (auto const& [index, p] : majorTicks) {
        ++count;
        if (pass == 1 && grid) {
            if (Vertical())
                AddLine(parent, 0, p, w, p, minorStrokeWidth, 1);
            else
                AddLine(parent, p, 0, p, h, minorStrokeWidth, 1);
            continue;
        }
        // Both maps are filled with the same keys, so this lookup adds no entry.
        std::string const& text = tickLabels[index];
        std::string const across = count == 1                ? "start"
                                   : count == majorTickTotal ? "end"
                                                             : "middle";
        switch (position) {
        case 1:
        case 5:
            AddLine(parent, off, p, off - tick, p, tickStrokeWidth);
            AddText(parent, off - kTickLabelGap, p, text, "end");
            break;
        case 2:
        case 6:
            AddLine(parent, w + off, p, w + off + tick, p, tickStrokeWidth);
            AddText(parent, w + kTickLabelGap + off, p, text, "start");
            break;
        case 3:
            AddLine(parent, p, 0, p, -tick, tickStrokeWidth);
            AddText(parent, p, -kTickLabelGap, text, across);
            break;
        case 4:
            AddLine(parent, p, h, p, h + tick, tickStrokeWidth);
            AddText(parent, p, h + kTickLabelGap + kTickLabelFontSize, text, across);
            break;
        }
    }
}

void TQAxis::DrawMinorTicks(TQSVG_BaseElement2& parent, double off, double minorTick) {
    double const w = drawingSize.width;
    double const h = drawingSize.height;
    for (auto const& entry : minorTicks) {
        double const m = entry.second;
        switch (position) {
        case 1:
        case 5:
            AddLine(parent, off, m, off - minorTick, m, minorStrokeWidth);
            break;
        case 2:
        case 6:
            AddLine(parent, w + off, m, w + off + minorTick, m, minorStrokeWidth);
            break;
        case 3:
            AddLine(parent, m, 0, m, -minorTick, minorStrokeWidth);
            break;
        case 4:
            AddLine(parent, m, h, m, h + minorTick, minorStrokeWidth);
            break;
        }
    }
}

void TQAxis::DrawAxisLineAndLabel(TQSVG_BaseElement2& parent, double off) {
    double const w = drawingSize.width;
    double const h = drawingSize.height;
    switch (position) {
    case 1:
    case 5: {
        AddLine(parent, off, 0, off, h, tickStrokeWidth);
        TQSVG_g2* group = TQSVGAppend<TQSVG_g2>(parent);
        group->Translation(off - labelDistance, h * 0.5);
        // The text stands at the origin of its translated group, so it turns about its own anchor.
        // 270 degrees reads upwards, the 90 of the right side downwards.
        Rotate(*AddText(*group, 0, 0, label, "middle"), 270);
        break;
    }
    case 2:
    case 6: {
        AddLine(parent, w + off, 0, w + off, h, tickStrokeWidth);
        TQSVG_g2* group = TQSVGAppend<TQSVG_g2>(parent);
        group->Translation(w + labelDistance + off, h * 0.5);
        Rotate(*AddText(*group, 0, 0, label, "middle"), 90);
        break;
    }
    case 3: {
        AddLine(parent, 0, 0, w, 0, tickStrokeWidth);
        TQSVG_g2* group = TQSVGAppend<TQSVG_g2>(parent);
        TQSVG_text2* text = AddText(*group, 0, 0, label, "middle");
        // The text is created first because its font size enters the shift: size 40 and distance
        // 100 put the baseline at -60, with the text's top roughly at the label distance.
        group->Translation(w * 0.5, TQSVGLeadingNumber(text->fontSize.str()) - labelDistance);
        break;
    }
    case 4:
        AddLine(parent, 0, h, w, h, tickStrokeWidth);
        AddText(parent, w * 0.5, h + labelDistance, label, "middle");
        break;
    }
}

// ---- canvas -------------------------------------------------------------------

TQCanvas::TQCanvas(std::string fillColour, std::map<int, TQAxis*>& chartAxes)
    : colour(std::move(fillColour)), axes(chartAxes) {}

TQCanvas::~TQCanvas() = default;

// The background goes in first because SVG paints in document order and would otherwise hide the
// grid. The axes get pass 1 whatever pass the canvas receives.
int TQCanvas::SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int /*pass*/) {
    TQSVG_rect2* background = TQSVGAppend<TQSVG_rect2>(parent, size.width, size.height);
    background->fill = colour;
    for (auto const& entry : axes)
        if (entry.second)
            entry.second->SVGChild(size, parent, 1);
    return 1;
}
