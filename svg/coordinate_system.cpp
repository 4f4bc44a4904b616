#include "svg/coordinate_system.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "svg/svg_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// The chart's drawing is this many user units wide, whatever its size.
constexpr double kUserWidth = 1500.0;

// The caption's initial height; the inner area starts 1.5 times as far down.
constexpr double kCaptionHeight = 50.0;

// The frame behind the caption: red 179, green 255, blue 26.
constexpr char kFrameColour[] = "#B3FF1A";

bool IsHorizontal(int position) {
    return position == 3 || position == 4;
}

// The range in ascending order, widened to one unit when both ends are
// equal. False when the result is no finite range: such a proposal is
// passed over, so that a data set with undefined values cannot spoil an axis.
bool Normalise(TQMinMax<double>& range) {
    if (range.maximum < range.minimum)
        std::swap(range.minimum, range.maximum);
    return TQSVGWidenEmptyRange(range.minimum, range.maximum);
}

void TakeRange(TQAxis& axis, TQMinMax<double> const& range) {
    axis.minimum = range.minimum;
    axis.maximum = range.maximum;
}

void ExtendRange(TQAxis& axis, TQMinMax<double> const& range) {
    axis.minimum = std::min(axis.minimum, range.minimum);
    axis.maximum = std::max(axis.maximum, range.maximum);
}

// What a data set says about an axis in one pass; it starts from the axis's
// own range, so a data set that writes nothing proposes no change.
TQMinMax<double> AskDataset(TQPointCollection& set, TQAxis& axis, int pass) {
    TQMinMax<double> range{axis.minimum, axis.maximum, false};
    set.FixedAxis(axis.position, &range, pass);
    return range;
}

// The drawing's height in user units for a chart of w by h.
double UserHeight(double w, double h) {
    double const height = h * (kUserWidth / w);
    if (!(w > 0) || !std::isfinite(w) || !(h >= 0) || !std::isfinite(height))
        throw TQException("a chart needs a finite width above 0 and a finite height of at least 0",
                          __LINE__, "src");
    return height;
}

} // namespace

TQCoordinateSystem::TQCoordinateSystem(double w, double h)
    : userWidth(kUserWidth), userHeight(UserHeight(w, h)), margin{5, 5, 5, 5},
      innerSize{userWidth - margin.right - margin.left,
                std::max(0.0, userHeight - margin.bottom - margin.top - 1.5 * kCaptionHeight)},
      innerOriginX(margin.left), innerOriginY(margin.top + 1.5 * kCaptionHeight),
      canvas("mintcream", axes), captionHeight(kCaptionHeight), width(w), height(h) {
    try {
        for (int position : {1, 5, 2, 6, 3, 4}) {
            auto axis = std::make_unique<TQAxis>(position);
            _add_axis(axis.get());
            axis.release();
        }
    } catch (...) {
        for (auto const& entry : axes)
            delete entry.second;
        throw;
    }
}

TQCoordinateSystem::~TQCoordinateSystem() {
    // An axis may sit under two positions or among the retired ones as well
    // (an application re-added it): each is deleted once.
    std::set<TQAxis*> owned(retiredAxes.begin(), retiredAxes.end());
    for (auto const& entry : axes)
        owned.insert(entry.second);
    for (TQAxis* axis : owned)
        delete axis;
}

// ---- configuration ------------------------------------------------------------

void TQCoordinateSystem::_add_axis(TQAxis* axis) {
    if (axis == nullptr)
        return;
    auto found = axes.find(axis->position);
    if (found == axes.end()) {
        axes.emplace(axis->position, axis);
        return;
    }
    if (found->second != nullptr && found->second != axis)
        retiredAxes.push_back(found->second);
    found->second = axis;
}

TQPointCollection* TQCoordinateSystem::AddDataset(TQPointCollection* set) {
    if (set == nullptr)
        return set;
    dataSets.insert(set);
    for (TQAxis* axis : {set->GetXAxis(), set->GetYAxis()}) {
        if (axis != nullptr) {
            axis->used = true;
            axis->visible = true;
        }
    }
    return set;
}

void TQCoordinateSystem::SetCaption(std::string text) {
    caption = std::move(text);
}

std::string TQCoordinateSystem::SetLabel(std::string text, int position) {
    if (TQAxis* axis = Axis(position))
        axis->label = text;
    return text;
}

TQAxis* TQCoordinateSystem::Axis(int position) {
    auto found = axes.find(position);
    return found == axes.end() ? nullptr : found->second;
}

// ---- data ---------------------------------------------------------------------

template <class T>
void TQCoordinateSystem::Forward(std::vector<T> const& values) {
    for (TQPointCollection* set : dataSets)
        set->SetResult(values);
}

void TQCoordinateSystem::SetResult(std::vector<short>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<unsigned short>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<int>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<unsigned int>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<long long>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<unsigned long long>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<double>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<float>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<bool>& values) {
    Forward(values);
}
void TQCoordinateSystem::SetResult(std::vector<unsigned char>& values) {
    Forward(values);
}

// ---- ranges and layout --------------------------------------------------------

void TQCoordinateSystem::_recalculation() {
    // Which data sets draw on which axis. A data set without one of its axes
    // has nothing to say about it.
    std::map<TQAxis*, std::vector<TQPointCollection*>> setsOfAxis;
    for (TQPointCollection* set : dataSets) {
        for (TQAxis* axis : {set->GetXAxis(), set->GetYAxis()})
            if (axis != nullptr)
                setsOfAxis[axis].push_back(set);
    }

    // First pass: ranges that data sets demand. A horizontal axis that no data
    // set fixes gets 0 to 10; a vertical one stays open for proposals.
    bool open = false;
    for (auto& [axis, sets] : setsOfAxis) {
        if (axis->fixed)
            continue;
        axis->first = true;
        int taken = 0;
        for (TQPointCollection* set : sets) {
            TQMinMax<double> range = AskDataset(*set, *axis, 0);
            if (!range.fixed || !Normalise(range))
                continue;
            if (taken == 0)
                TakeRange(*axis, range);
            else
                ExtendRange(*axis, range);
            axis->first = false;
            ++taken;
        }
        if (taken == 0) {
            if (IsHorizontal(axis->position)) {
                axis->minimum = 0;
                axis->maximum = 10;
            } else {
                open = true;
            }
        }
    }

    // Second pass: proposals for the vertical axes. The first one taken sets
    // an open axis's range, every further one only widens it.
    if (open) {
        for (auto& [axis, sets] : setsOfAxis) {
            if (axis->fixed || IsHorizontal(axis->position))
                continue;
            for (TQPointCollection* set : sets) {
                TQMinMax<double> range = AskDataset(*set, *axis, 1);
                if (range.fixed || !Normalise(range))
                    continue;
                if (axis->first) {
                    TakeRange(*axis, range);
                    axis->first = false;
                } else {
                    ExtendRange(*axis, range);
                }
            }
        }
    }

    // Layout: the visible axes take their room from the margins' inside.
    TQMargin extra;
    for (auto const& entry : axes)
        if (entry.second != nullptr)
            entry.second->Extraspace(extra);
    innerOriginX = margin.left + extra.left;
    innerOriginY = margin.top + 1.5 * captionHeight + extra.top;
    // A chart too small for its axes keeps an empty inner area: SVG has no
    // rectangle of negative size.
    innerSize.height = std::max(0.0, userHeight - margin.bottom - innerOriginY - extra.bottom);
    innerSize.width = std::max(0.0, userWidth - margin.right - innerOriginX - extra.right);
}

// ---- drawing ------------------------------------------------------------------

void TQCoordinateSystem::_SVG(TQSVG_Document2& document) {
    TQXMLComplexElement& root = *document.Svg();

    TQSVG_defs2* defs = TQSVGAppend<TQSVG_defs2>(root);
    TQSVG_clipPath2* frameClip = TQSVGAppend<TQSVG_clipPath2>(*defs);
    TQId const frameClipId(frameClip);
    TQSVGAppend<TQSVG_rect2>(*frameClip, userWidth, userHeight);

    TQSVG_g2* frame = TQSVGAppend<TQSVG_g2>(root);
    frame->clipPath = "url(#" + frameClipId.text + ")";
    TQSVGAppend<TQSVG_rect2>(*frame, userWidth, userHeight)->fill = kFrameColour;
    TQSVGAppend<TQSVG_line2>(*frame, 0, 0, userWidth, 0, 0);
    TQSVGAppend<TQSVG_line2>(*frame, 0, 0, 0, userHeight, 0);
    TQSVGAppend<TQSVG_line2>(*frame, 0, userHeight, userWidth, userHeight, 0);
    TQSVGAppend<TQSVG_line2>(*frame, userWidth, 0, userWidth, userHeight, 0);
    TQSVG_text2* title =
        TQSVGAppend<TQSVG_text2>(*frame, userWidth * 0.5, captionHeight + margin.top, caption);
    title->fontSize = TQSVGNumberText(captionHeight);
    title->textAnchor = "middle";

    TQSVG_g2* inner = TQSVGAppend<TQSVG_g2>(*frame);
    inner->Translation(innerOriginX, innerOriginY);

    // The canvas computes every axis's ticks for this size: the axes and the
    // data sets below draw and map with them.
    TQSize size = innerSize;
    canvas.SVGChild(size, *TQSVGAppend<TQSVG_g2>(*inner), 0);
    for (auto const& entry : axes) {
        TQSVG_g2* group = TQSVGAppend<TQSVG_g2>(*inner);
        if (entry.second != nullptr) {
            size = innerSize;
            entry.second->SVGChild(size, *group, 0);
        }
    }

    TQSVG_defs2* innerDefs = TQSVGAppend<TQSVG_defs2>(*inner);
    TQSVG_clipPath2* innerClip = TQSVGAppend<TQSVG_clipPath2>(*innerDefs);
    TQId const innerClipId(innerClip);
    TQSVGAppend<TQSVG_rect2>(*innerClip, innerSize.width, innerSize.height);

    for (TQPointCollection* set : dataSets) {
        TQSVG_g2* group = TQSVGAppend<TQSVG_g2>(*inner);
        group->clipPath = "url(#" + innerClipId.text + ")";
        size = innerSize;
        set->SVGChild(size, *group, 0);
    }
}

std::string TQCoordinateSystem::Render(bool wholeDocument) {
    _recalculation();
    TQSVG_Document2 document(TQSVGNumberText(width), TQSVGNumberText(height));
    _SVG(document);
    return wholeDocument ? document.GetBuffer() : document.GetBuffer_svg();
}

std::string TQCoordinateSystem::SVG(TQSize /*size*/) {
    return Render(true);
}

std::string TQCoordinateSystem::InnerSVG(TQSize /*size*/) {
    return Render(false);
}

int TQCoordinateSystem::Work_IFrame(TQHTMLinHeader& /*in*/, std::string /*url*/, std::string& first,
                                    std::string& second) {
    first.clear();
    second = Utf8ToJavaScript(InnerSVG(TQSize{}));
    return 1;
}
