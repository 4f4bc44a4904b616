// Attribute values of the SVG elements: a list of points, a transform and an
// id made from an element's address. Each value belongs to the element that
// holds it as a member (the element's map holds a proxy). One thread at a
// time per object. Numbers print in the classic "C" form (default: six
// significant digits) whatever locale the program or the stream uses.
#pragma once

#include "model/attributes.h"

#include <string>
#include <vector>

class TQXMLComplexElement;

struct TQPointXY {
    double x = 0.0;
    double y = 0.0;
};

// The "points" of a polyline. Not set until the first push_back; a list of
// fewer than two points prints nothing. A line end precedes every 32nd point
// (the 32nd, 64th, ...), so no printed line grows without bound.
class TQXMLPointsXYTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLPointsXYTQAttribute() = default;
    ~TQXMLPointsXYTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    // x,y pairs separated by blanks.
    void print(std::ostream& os) const override;
    // The list cannot be read from text: throws TQException "@todo function is
    // missing".
    std::string const& operator=(std::string const& text) override;
    // Null and "" are ignored; any other text throws as above.
    char const* operator=(char const* text) override;
    std::vector<TQPointXY>& operator()() { return points; }
    // Appends the point and sets the flag.
    void push_back(TQPointXY const& point);

    std::vector<TQPointXY> points;
    bool isSet = false;
};

// A "transform" made of an optional translation and an optional rotation in
// degrees. Prints only when set: " translate(x,y)" then " rotate(angle)", each
// when its flag is on (the text begins with a blank). Text assignments are
// ignored.
class TQXMLTransformTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLTransformTQAttribute() = default;
    ~TQXMLTransformTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    void print(std::ostream& os) const override;
    std::string const& operator=(std::string const& text) override;
    char const* operator=(char const* text) override;

    bool isSet = false;
    bool translate = false;
    double translateX = 0.0;
    double translateY = 0.0;
    bool rotate = false;
    double rotation = 0.0;
};

// The decimal address of an element, made its "id" at construction and kept
// as this value's text (set), for references such as "url(#" id ")".
class TQId : public TQXMLStringTQAttribute {
public:
    explicit TQId(TQXMLComplexElement* element);
    ~TQId() override;

    using TQXMLStringTQAttribute::operator=;
};
