/*
 * Turns point lists, transforms and element addresses into the text of SVG attributes. Points and
 * transforms are held as numbers beside an isSet flag and formatted through TQWriteNumber each
 * time print runs, so they can change until then. The id instead makes its text once, in the
 * constructor, and hands it to the element straight away.
 */
#include "svg/svg_attributes.h"

#include "base/exception.h"
#include "model/element.h"
#include "model/number_text.h"
#include "svg/svg_support.h"

#include <cstdint>

namespace {

// A line end before every 32nd point keeps the lines of a long list short.
constexpr unsigned int kPointsPerLine = 32;

void WritePoint(std::ostream& os, TQPointXY const& point) {
    TQWriteNumber(os, point.x);
    os.put(',');
    TQWriteNumber(os, point.y);
}

} // namespace

// ---- points -------------------------------------------------------------------

TQXMLPointsXYTQAttribute::~TQXMLPointsXYTQAttribute() = default;

void TQXMLPointsXYTQAttribute::print(std::ostream& os) const {
    // A single point draws no line, so the text stays empty although push_back has already set the
    // flag; the check also keeps front() off an empty list.
    if (points.size() < 2)
        return;
    WritePoint(os, points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        // i counts from 0, so the remainder 31 is met at i = 31, 63 and so on: the 32nd and 64th
        // points.
        if (i % kPointsPerLine == kPointsPerLine - 1)
            os.put('\n');
        os.put(' ');
        WritePoint(os, points[i]);
    }
}

std::string const& TQXMLPointsXYTQAttribute::operator=(std::string const& /*text*/) {
    throw TQException("@todo function is missing", __LINE__, "src");
}

char const* TQXMLPointsXYTQAttribute::operator=(char const* text) {
    if (text == nullptr || *text == '\0')
        return text;
    operator=(std::string(text));
    return text;
}

void TQXMLPointsXYTQAttribute::push_back(TQPointXY const& point) {
    points.push_back(point);
    isSet = true;
}

// ---- transform ----------------------------------------------------------------

TQXMLTransformTQAttribute::~TQXMLTransformTQAttribute() = default;

void TQXMLTransformTQAttribute::print(std::ostream& os) const {
    // Turning on translate or rotate has no effect in print until isSet is on as well.
    if (!isSet)
        return;
    if (translate) {
        os.write(" translate(", 11);
        TQWriteNumber(os, translateX);
        os.put(',');
        TQWriteNumber(os, translateY);
        os.put(')');
    }
    if (rotate) {
        os.write(" rotate(", 8);
        TQWriteNumber(os, rotation);
        os.put(')');
    }
}

std::string const& TQXMLTransformTQAttribute::operator=(std::string const& text) {
    return text;
}

char const* TQXMLTransformTQAttribute::operator=(char const* text) {
    return text;
}

// ---- id -----------------------------------------------------------------------

TQId::TQId(TQXMLComplexElement* element)
    : TQXMLStringTQAttribute(std::to_string(
          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(element)))) {
    // Null is accepted: the text is still made, but no element receives it.
    if (element)
        element->ReplaceAttributeContent("id", text);
}

TQId::~TQId() = default;
