#include "svg/chart_datasets.h"

#include "svg/svg_support.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// A plot holds at most this many intervals: beyond it more samples show
// nothing more, and the document would grow without limit.
constexpr std::size_t kMaxSamples = 1u << 20;

// Positions beyond this many units are held at it. Far outside the chart the
// clip path hides them anyway, and a browser reads coordinates as single
// precision floats, which a value like 1e300 overflows.
constexpr double kCoordinateLimit = 1e6;

constexpr double kPi = 3.14159265358979323846;

bool IsHorizontal(int position) {
    return position == 3 || position == 4;
}

// Clears the range's fixed flag and, in pass 1 for a vertical axis, proposes
// low to high.
void Propose(int position, TQMinMax<double>* range, int pass, double low, double high) {
    if (range == nullptr)
        return;
    range->fixed = false;
    if (pass != 0 && !IsHorizontal(position)) {
        range->minimum = low;
        range->maximum = high;
    }
}

} // namespace

// ---- data set base ------------------------------------------------------------

TQPointCollection::~TQPointCollection() = default;

TQAxis* TQPointCollection::GetXAxis() {
    return nullptr;
}

TQAxis* TQPointCollection::GetYAxis() {
    return nullptr;
}

int TQPointCollection::FixedAxis(int /*position*/, TQMinMax<double>* range, int /*pass*/) {
    if (range != nullptr)
        range->fixed = false;
    return 0;
}

void TQPointCollection::SetResult(std::vector<short> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<unsigned short> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<int> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<unsigned int> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<long long> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<unsigned long long> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<double> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<float> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<bool> const& /*values*/) {}
void TQPointCollection::SetResult(std::vector<unsigned char> const& /*values*/) {}

// ---- function plot ------------------------------------------------------------

TQFunctionPlotXY::~TQFunctionPlotXY() = default;

TQAxis* TQFunctionPlotXY::GetXAxis() {
    return xAxis;
}

TQAxis* TQFunctionPlotXY::GetYAxis() {
    return yAxis;
}

double TQFunctionPlotXY::_value(double /*x*/) {
    return 0.0;
}

int TQFunctionPlotXY::FixedAxis(int position, TQMinMax<double>* range, int pass) {
    Propose(position, range, pass, 0.0, 15.0);
    return 0;
}

int TQFunctionPlotXY::SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int /*pass*/) {
    if (xAxis == nullptr || yAxis == nullptr)
        return 1;
    TQSVG_polyline2* line = TQSVGAppend<TQSVG_polyline2>(parent);
    line->strokeWidth = "5";
    double low = 0.0;
    double high = 0.0;
    if (!xAxis->EffectiveRange(low, high))
        return 1;
    if (high < low)
        std::swap(low, high);
    // A whole number of intervals: a step added up until it passes the end
    // would never get there for an empty range, a width of 0 or a step too
    // small to change x.
    std::size_t intervals = 1;
    if (size.width >= 2)
        intervals =
            size.width >= double(kMaxSamples) ? kMaxSamples : static_cast<std::size_t>(size.width);
    line->points().reserve(intervals + 1);
    for (std::size_t i = 0; i <= intervals; ++i) {
        double x = i == intervals ? high : low + (high - low) * (double(i) / double(intervals));
        double y = _value(x);
        xAxis->Transform(x);
        yAxis->Transform(y);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        line->points.push_back({std::clamp(x, -kCoordinateLimit, kCoordinateLimit),
                                std::clamp(y, -kCoordinateLimit, kCoordinateLimit)});
    }
    return 1;
}

// ---- samples ------------------------------------------------------------------

TQFunctionPlot_SinSin::~TQFunctionPlot_SinSin() = default;

int TQFunctionPlot_SinSin::FixedAxis(int position, TQMinMax<double>* range, int pass) {
    Propose(position, range, pass, 0.0, 10.0);
    return 0;
}

double TQFunctionPlot_SinSin::_value(double x) {
    double const s = std::sin(x / 10 * kPi);
    return 10 * s * s;
}

TQFunctionPlot_XX::~TQFunctionPlot_XX() = default;

int TQFunctionPlot_XX::FixedAxis(int position, TQMinMax<double>* range, int pass) {
    double low = 0.0;
    double high = 0.0;
    if (xAxis == nullptr || !xAxis->EffectiveRange(low, high)) {
        TQPointCollection::FixedAxis(position, range, pass);
        return 0;
    }
    if (high < low)
        std::swap(low, high);
    double const squareLow = low * low;
    double const squareHigh = high * high;
    double const least = low <= 0 && high >= 0 ? 0.0 : std::min(squareLow, squareHigh);
    Propose(position, range, pass, least, std::max(squareLow, squareHigh));
    return 0;
}

double TQFunctionPlot_XX::_value(double x) {
    return x * x;
}
