// An x/y chart that renders itself as SVG: a caption, a canvas with grid
// lines, up to six axes and any number of data sets drawn as clipped
// polylines. It is content for an inline frame: Work_IFrame answers with the
// chart's svg element escaped for a JavaScript string. The drawing is 1500
// user units wide and keeps the aspect of the size given at construction,
// which appears only as the svg root's width and height. Every rendering
// recomputes the axis ranges from the data sets and the layout from the axes.
// The chart owns its axes and never its data sets, which must outlive it.
// One thread at a time (the request job of the page that shows it).
#pragma once

#include "contexts/iframe_content.h"
#include "svg/chart_datasets.h"
#include "svg/svg_document.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class TQCoordinateSystem : public TQIFrameContent {
public:
    // Margins 5, caption "NarvoFrame-SVG" 50 units high, canvas "mintcream",
    // six axes at positions 1 to 6 (neither used nor visible). Throws
    // TQException when w is not above 0 or h is below 0, or the drawing's
    // height (h × 1500 / w) is not a finite number.
    TQCoordinateSystem(double w, double h);
    TQCoordinateSystem(TQCoordinateSystem const&) = delete;
    TQCoordinateSystem& operator=(TQCoordinateSystem const&) = delete;
    ~TQCoordinateSystem() override;

    // Ignores the request and the url; first becomes empty, second the svg
    // root (InnerSVG) escaped for a JavaScript string. Returns 1.
    int Work_IFrame(TQHTMLinHeader& in, std::string url, std::string& first,
                    std::string& second) override;
    // Hands the vector to every data set, in the order of the set.
    void SetResult(std::vector<short>& values) override;
    void SetResult(std::vector<unsigned short>& values) override;
    void SetResult(std::vector<int>& values) override;
    void SetResult(std::vector<unsigned int>& values) override;
    void SetResult(std::vector<long long>& values) override;
    void SetResult(std::vector<unsigned long long>& values) override;
    void SetResult(std::vector<double>& values) override;
    void SetResult(std::vector<float>& values) override;
    void SetResult(std::vector<bool>& values) override;
    void SetResult(std::vector<unsigned char>& values) override;

    // Takes the axis ranges from the data sets (axes that are not fixed) and
    // lays out the inner area around the visible axes.
    virtual void _recalculation();
    // Stores the axis under its position (null is ignored). An axis it
    // replaces stays the chart's, undrawn, until the chart is destroyed, so
    // that a data set still referring to it does not dangle.
    virtual void _add_axis(TQAxis* axis);
    // Fills the document's svg root with the chart.
    virtual void _SVG(TQSVG_Document2& document);
    // The whole document: declaration, doctype and svg root. The size is not
    // used.
    virtual std::string SVG(TQSize size);
    // The svg root alone. The size is not used.
    virtual std::string InnerSVG(TQSize size);
    // Adds a data set (not owned; a second addition changes nothing) and
    // marks its axes used and visible. Null is ignored. Returns the argument.
    virtual TQPointCollection* AddDataset(TQPointCollection* set);
    virtual void SetCaption(std::string text);
    // Sets the label of the axis at the position; a position without an axis
    // changes nothing. Returns the text.
    virtual std::string SetLabel(std::string text, int position);

    // The axis at the position (1 to 6), for data sets and settings; null
    // when there is none.
    TQAxis* Axis(int position);

    double userWidth;
    double userHeight;
    TQMargin margin;
    TQSize innerSize;
    double innerOriginX;
    double innerOriginY;
    std::map<int, TQAxis*> axes;
    TQCanvas canvas;
    std::set<TQPointCollection*> dataSets;
    std::string caption = "NarvoFrame-SVG";
    double captionHeight;
    double width;
    double height;

private:
    template <class T>
    void Forward(std::vector<T> const& values);
    std::string Render(bool wholeDocument);

    // Axes that _add_axis replaced: still owned, no longer drawn.
    std::vector<TQAxis*> retiredAxes;
};
