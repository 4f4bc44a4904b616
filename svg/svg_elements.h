// SVG 1.1 elements in the element model: the base of every SVG element (an id,
// the child added last, printing to a string), the svg root, the doctype and
// verbatim text nodes, the shapes and containers a chart draws with, and the
// groups of presentation attributes they share. Each element holds its
// attributes as members registered under their SVG names, so an attribute
// prints once it is set. Elements are created with new and owned by the
// element they are pushed into. One thread at a time per tree. Nothing is
// escaped: texts must already be valid where they are printed.
#pragma once

#include "model/element.h"
#include "svg/svg_attributes.h"

#include <set>
#include <string>

class TQDTDElementStruct;

class TQSVG_BaseElement2 : public TQXMLComplexElement {
public:
    // Registers "id" (unset); no last child.
    TQSVG_BaseElement2(std::string type, bool shortTag);
    ~TQSVG_BaseElement2() override;

    // Appends like every element (null is not added) and records the argument,
    // null included, as the last child.
    TQXMLComplexElement* PushBackChildElement(TQXMLComplexElement* child) override;
    // The element printed into a string, numbers in the classic "C" form.
    virtual std::string GetBuffer();
    // The child recorded by the last push; null before any.
    virtual TQXMLComplexElement* Last() const;

    // Assigns the id; it prints from then on.
    void SetID(std::string text);

    TQXMLStringTQAttribute id;
    TQXMLComplexElement* lastChild = nullptr;
};

// The SVG 1.1 categories an element belongs to and which categories and
// element names it permits among its children. Descriptive only: the library
// never consults it.
class TQSVGCategoryAndElement {
public:
    enum svgcategories {
        TQ_SVG_BASIC_SHAPE = 1,
        TQ_SVG_GRAPHICS = 2,
        TQ_SVG_SHAPE = 3,
        TQ_SVG_ANIMATION = 4,
        TQ_SVG_DESCRIPTIVE = 5,
        TQ_SVG_STRUCTURAL = 6,
        TQ_SVG_GRADIENT = 7,
        TQ_SVG_TEXT_CONTENT = 8,
        TQ_SVG_TEXT_CONTENT_CHILD = 9,
        TQ_SVG_CONTAINER = 10,
    };

    std::set<svgcategories> categories;
    std::set<svgcategories> childCategories;
    std::set<std::string> childNames;
};

// An SVG element that knows its categories. The sets are shared by all
// elements of one class (they never change), so an element costs no copies.
class TQSVG_BaseElement2a : public TQSVG_BaseElement2 {
public:
    TQSVG_BaseElement2a(std::string type, TQSVGCategoryAndElement const& categories);
    ~TQSVG_BaseElement2a() override;

    TQSVGCategoryAndElement const& svgCategories;
};

// "stroke", "stroke-width", "stroke-dasharray"; the element registers them.
class TQSVG_presentation_attributes_shape {
public:
    // "stroke-width" becomes the width (default number formatting) followed
    // by the unit ("" for user units); returns the new text.
    std::string Stroke_Width(double width, std::string unit);

    TQXMLStringTQAttribute stroke;
    TQXMLStringTQAttribute strokeWidth;
    TQXMLStringTQAttribute strokeDasharray;
};

// "fill"; the element registers it.
class TQSVG_presentation_attributes_fill {
public:
    TQXMLStringTQAttribute fill;
};

// "text-anchor", "font-size", "transform"; the element registers them.
class TQSVG_presentation_attributes_text {
public:
    TQXMLStringTQAttribute textAnchor;
    TQXMLStringTQAttribute fontSize;
    TQXMLTransformTQAttribute transform;
};

// The svg root: namespaces, version 1.1, baseProfile "full", the given width
// and height texts unchanged, and a viewBox 1500 units wide whose height keeps
// the aspect of width and height read as numbers (their leading number, 0
// when there is none; a width of 0 gives what a stream prints for the
// quotient, such as "inf").
class TQSVG_svg2 : public TQSVG_BaseElement2 {
public:
    TQSVG_svg2(std::string width, std::string height);
    ~TQSVG_svg2() override;

    TQXMLStringTQAttribute xmlns;
    TQXMLStringTQAttribute xmlnsXlink;
    TQXMLStringTQAttribute xmlnsEv;
    TQXMLStringTQAttribute version;
    TQXMLStringTQAttribute baseProfile;
    TQXMLStringTQAttribute width;
    TQXMLStringTQAttribute height;
    TQXMLStringTQAttribute viewBox;
};

// "<!DOCTYPE " content ">" and a line end; type "svgdoctype".
class TQSVG_Doctype2 : public TQSVG_BaseElement2 {
public:
    explicit TQSVG_Doctype2(std::string content);
    ~TQSVG_Doctype2() override;

    void print(std::ostream& os) const override;
    // The content becomes the parsed declaration's text without its leading
    // "<!DOCTYPE " and closing ">". std::out_of_range when the node starts
    // beyond the source.
    virtual void SetContent(std::string& source, TQDTDElementStruct& node);

    std::string content;
};

// Text printed as it stands; type "svgtext".
class TQSVG_xmltext2 : public TQSVG_BaseElement2 {
public:
    explicit TQSVG_xmltext2(std::string content);
    ~TQSVG_xmltext2() override;

    void print(std::ostream& os) const override;
    // The node's text; a whitespace node ("S") becomes one blank unless
    // keepSpace. std::out_of_range when the node starts beyond the source.
    virtual void SetContent(std::string& source, TQDTDElementStruct& node, bool keepSpace);

    std::string content;
};

// A group: "transform" and "clip-path", both unset.
class TQSVG_g2 : public TQSVG_BaseElement2a {
public:
    TQSVG_g2();
    ~TQSVG_g2() override;

    // Translates the group by (x, y); the transform prints from then on.
    virtual void Translation(double x, double y);

    TQXMLTransformTQAttribute transform;
    TQXMLStringTQAttribute clipPath;
};

class TQSVG_defs2 : public TQSVG_BaseElement2a {
public:
    TQSVG_defs2();
    ~TQSVG_defs2() override;
};

class TQSVG_clipPath2 : public TQSVG_BaseElement2a {
public:
    TQSVG_clipPath2();
    ~TQSVG_clipPath2() override;
};

// A rectangle at (0, 0) of the given size, fill "none".
class TQSVG_rect2 : public TQSVG_BaseElement2a, public TQSVG_presentation_attributes_fill {
public:
    TQSVG_rect2(double width, double height);
    ~TQSVG_rect2() override;

    TQXMLStringTQAttribute width;
    TQXMLStringTQAttribute height;
    TQXMLStringTQAttribute x;
    TQXMLStringTQAttribute y;
};

// A line, stroke "black", stroke-width "1"; dashed (not 0) adds the dash
// pattern "8,8".
class TQSVG_line2 : public TQSVG_BaseElement2a, public TQSVG_presentation_attributes_shape {
public:
    TQSVG_line2(double x1, double y1, double x2, double y2, int dashed);
    ~TQSVG_line2() override;

    TQXMLDoubleTQAttribute x1;
    TQXMLDoubleTQAttribute y1;
    TQXMLDoubleTQAttribute x2;
    TQXMLDoubleTQAttribute y2;
};

// A polyline, stroke "black", stroke-width "1", fill "none"; "points" prints
// once it holds a point.
class TQSVG_polyline2 : public TQSVG_BaseElement2a,
                        public TQSVG_presentation_attributes_shape,
                        public TQSVG_presentation_attributes_fill {
public:
    TQSVG_polyline2();
    ~TQSVG_polyline2() override;

    TQXMLPointsXYTQAttribute points;
};

// A text at (x, y), anchor "start", font-size "37"; its one child is a
// TQSVG_xmltext2 holding the text.
class TQSVG_text2 : public TQSVG_BaseElement2a, public TQSVG_presentation_attributes_text {
public:
    TQSVG_text2(double x, double y, std::string text);
    ~TQSVG_text2() override;

    TQXMLDoubleTQAttribute x;
    TQXMLDoubleTQAttribute y;
};
