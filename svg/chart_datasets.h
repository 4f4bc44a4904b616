// The data sets of an x/y chart: the base through which a chart asks a data
// set for its axes and value ranges and forwards measured vectors, and the
// function plots, which sample a function over their x axis and draw it as a
// polyline. A data set refers to its two axes without owning them; the chart
// refers to its data sets without owning them. One thread at a time per chart.
#pragma once

#include "svg/chart_axis.h"

#include <vector>

class TQPointCollection : public TQSVGChild {
public:
    TQPointCollection() = default;
    TQPointCollection(TQPointCollection const&) = default;
    TQPointCollection& operator=(TQPointCollection const&) = default;
    ~TQPointCollection() override;

    // Null: the data set has no such axis.
    virtual TQAxis* GetXAxis();
    virtual TQAxis* GetYAxis();
    // Asked by the chart for the range the data set wants on the axis at the
    // position; range arrives holding the axis's current range. Setting the
    // fixed flag demands the range (pass 0); in pass 1 a range with the flag
    // clear is a proposal. The default clears the flag and proposes nothing.
    // Returns 0.
    virtual int FixedAxis(int position, TQMinMax<double>* range, int pass);
    // Vectors the chart forwards; the defaults ignore them.
    virtual void SetResult(std::vector<short> const& values);
    virtual void SetResult(std::vector<unsigned short> const& values);
    virtual void SetResult(std::vector<int> const& values);
    virtual void SetResult(std::vector<unsigned int> const& values);
    virtual void SetResult(std::vector<long long> const& values);
    virtual void SetResult(std::vector<unsigned long long> const& values);
    virtual void SetResult(std::vector<double> const& values);
    virtual void SetResult(std::vector<float> const& values);
    virtual void SetResult(std::vector<bool> const& values);
    virtual void SetResult(std::vector<unsigned char> const& values);
};

// y = _value(x) drawn as one polyline, stroke width 5: the x axis's range is
// sampled at N + 1 evenly spaced points, N being the inner width in whole
// units (at least 1, at most 1048576). Samples whose value is not a finite
// number are left out; positions far outside the chart are held at a
// million units, where the clip path hides them. Proposes 0 to 15 for a
// vertical axis. The base function is 0 everywhere.
class TQFunctionPlotXY : public TQPointCollection {
public:
    TQFunctionPlotXY() = default;
    TQFunctionPlotXY(TQAxis* x, TQAxis* y) : xAxis(x), yAxis(y) {}
    ~TQFunctionPlotXY() override;

    // Draws nothing while either axis is missing. Returns 1.
    int SVGChild(TQSize& size, TQSVG_BaseElement2& parent, int pass) override;
    TQAxis* GetXAxis() override;
    TQAxis* GetYAxis() override;
    int FixedAxis(int position, TQMinMax<double>* range, int pass) override;
    virtual double _value(double x);

    TQAxis* xAxis = nullptr;
    TQAxis* yAxis = nullptr;
};

// 10 sin²(x π / 10); proposes 0 to 10 for a vertical axis.
class TQFunctionPlot_SinSin : public TQFunctionPlotXY {
public:
    using TQFunctionPlotXY::TQFunctionPlotXY;
    ~TQFunctionPlot_SinSin() override;

    int FixedAxis(int position, TQMinMax<double>* range, int pass) override;
    double _value(double x) override;
};

// x²; proposes for a vertical axis the least and the greatest value of x²
// over the x axis's range (0 when the range holds 0).
class TQFunctionPlot_XX : public TQFunctionPlotXY {
public:
    using TQFunctionPlotXY::TQFunctionPlotXY;
    ~TQFunctionPlot_XX() override;

    int FixedAxis(int position, TQMinMax<double>* range, int pass) override;
    double _value(double x) override;
};
