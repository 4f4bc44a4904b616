/*
 * Builds the SVG elements with defaults that make a new one drawable, and prints the two kinds
 * that are not ordinary tags, the doctype and verbatim text. Constructors register attribute
 * members under their SVG names even while these are unset, so a value assigned later prints
 * without another registration. The category tables are shared function statics to which the
 * elements hold references.
 */
#include "svg/svg_elements.h"

#include "base/text_bytes.h"
#include "model/string_sink.h"
#include "reader/node_text.h"
#include "svg/svg_support.h"

namespace {

using Category = TQSVGCategoryAndElement;

// The elements SVG 1.1 permits inside g and defs besides those of the
// permitted categories.
std::set<std::string> const& ContainerChildNames() {
    // Built on the first call, so the container table can copy it whatever the order in which
    // static objects are constructed.
    static std::set<std::string> const names = {
        "a",       "altGlyphDef", "clipPath",      "color-profile", "cursor", "filter",
        "font",    "font-face",   "foreignObject", "image",         "marker", "mask",
        "pattern", "script",      "style",         "switch",        "text",   "view"};
    return names;
}

Category const& ContainerCategories() {
    // In member order, the three sets are the element's own categories, the categories it permits
    // as children and the single element names it permits besides them. Elements keep a reference
    // to this object in svgCategories, so it must outlive them and cannot be an ordinary local.
    static Category const set = {{Category::TQ_SVG_STRUCTURAL, Category::TQ_SVG_CONTAINER},
                                 {Category::TQ_SVG_SHAPE, Category::TQ_SVG_ANIMATION,
                                  Category::TQ_SVG_DESCRIPTIVE, Category::TQ_SVG_STRUCTURAL,
                                  Category::TQ_SVG_GRADIENT},
                                 ContainerChildNames()};
    return set;
}

Category const& ClipPathCategories() {
    // The first set is empty because SVG 1.1 places clipPath in no category.
    static Category const set = {
        {},
        {Category::TQ_SVG_SHAPE, Category::TQ_SVG_ANIMATION, Category::TQ_SVG_DESCRIPTIVE},
        {"text", "use"}};
    return set;
}

Category const& ShapeCategories() {
    static Category const set = {
        {Category::TQ_SVG_BASIC_SHAPE, Category::TQ_SVG_GRAPHICS, Category::TQ_SVG_SHAPE},
        {Category::TQ_SVG_ANIMATION, Category::TQ_SVG_DESCRIPTIVE},
        {}};
    return set;
}

Category const& TextCategories() {
    // The link element is permitted by name, since its own category, container, is not among the
    // permitted ones.
    static Category const set = {{Category::TQ_SVG_GRAPHICS, Category::TQ_SVG_TEXT_CONTENT},
                                 {Category::TQ_SVG_ANIMATION, Category::TQ_SVG_DESCRIPTIVE,
                                  Category::TQ_SVG_TEXT_CONTENT_CHILD},
                                 {"a"}};
    return set;
}

} // namespace

// ---- base ---------------------------------------------------------------------

TQSVG_BaseElement2::TQSVG_BaseElement2(std::string type, bool shortTagged)
    : TQXMLComplexElement(std::move(type), shortTagged) {
    // The member is registered while unset, so a new element prints no id; SetID later fills this
    // same member.
    ReplaceAttributeContent("id", id);
}

TQSVG_BaseElement2::~TQSVG_BaseElement2() = default;

TQXMLComplexElement* TQSVG_BaseElement2::PushBackChildElement(TQXMLComplexElement* child) {
    // Pushing null also overwrites the previous record, so Last() then returns null although
    // earlier children remain.
    lastChild = TQXMLComplexElement::PushBackChildElement(child);
    return lastChild;
}

// print is virtual, so this one function also serves the doctype, text nodes and the whole
// document.
std::string TQSVG_BaseElement2::GetBuffer() {
    TQStringSink sink;
    print(sink);
    return sink.take();
}

TQXMLComplexElement* TQSVG_BaseElement2::Last() const {
    return lastChild;
}

void TQSVG_BaseElement2::SetID(std::string text) {
    id = text;
}

TQSVG_BaseElement2a::TQSVG_BaseElement2a(std::string type, TQSVGCategoryAndElement const& sets)
    : TQSVG_BaseElement2(std::move(type), false), svgCategories(sets) {}

TQSVG_BaseElement2a::~TQSVG_BaseElement2a() = default;

std::string TQSVG_presentation_attributes_shape::Stroke_Width(double value, std::string unit) {
    // A value of 2.5 with the unit "px" gives "2.5px"; the earlier width is replaced.
    strokeWidth = TQSVGNumberText(value) + unit;
    return strokeWidth.str();
}

// ---- svg root, doctype, text --------------------------------------------------

TQSVG_svg2::TQSVG_svg2(std::string widthText, std::string heightText)
    : TQSVG_BaseElement2("svg", false), xmlns("http://www.w3.org/2000/svg"),
      xmlnsXlink("http://www.w3.org/1999/xlink"), xmlnsEv("http://www.w3.org/2001/xml-events"),
      version("1.1"), baseProfile("full"), width(widthText), height(heightText) {
    // The constructor copies both texts into the members instead of moving them, because they are
    // read again here.
    double w = TQSVGLeadingNumber(widthText);
    double h = TQSVGLeadingNumber(heightText);
    // Width "600" and height "400" give 1500 / 600 * 400 = 1000, so the viewBox is "0 0 1500
    // 1000". Drawing code can therefore count on 1500 units across, whatever the outer size.
    viewBox = "0 0 1500 " + TQSVGNumberText(1500 / w * h);
    ReplaceAttributeContent("xmlns", xmlns);
    ReplaceAttributeContent("xmlns:xlink", xmlnsXlink);
    ReplaceAttributeContent("xmlns:ev", xmlnsEv);
    ReplaceAttributeContent("version", version);
    ReplaceAttributeContent("baseProfile", baseProfile);
    ReplaceAttributeContent("width", width);
    ReplaceAttributeContent("height", height);
    ReplaceAttributeContent("viewBox", viewBox);
}

TQSVG_svg2::~TQSVG_svg2() = default;

TQSVG_Doctype2::TQSVG_Doctype2(std::string text)
    : TQSVG_BaseElement2("svgdoctype", false), content(std::move(text)) {}

TQSVG_Doctype2::~TQSVG_Doctype2() = default;

void TQSVG_Doctype2::print(std::ostream& os) const {
    _preprint();
    os.write("<!DOCTYPE ", 10);
    TQWriteText(os, content);
    os.write(">\n", 2);
    os.flush();
}

void TQSVG_Doctype2::SetContent(std::string& source, TQDTDElementStruct& node) {
    // Cuts ten characters at the front and one at the back, the same ones print puts around the
    // content: "<!DOCTYPE svg>" is held as "svg". Changing the markup in one place requires
    // changing the other.
    content = TQNodeText(source, node, 10, 1);
}

TQSVG_xmltext2::TQSVG_xmltext2(std::string text)
    : TQSVG_BaseElement2("svgtext", false), content(std::move(text)) {}

TQSVG_xmltext2::~TQSVG_xmltext2() = default;

void TQSVG_xmltext2::print(std::ostream& os) const {
    _preprint();
    TQWriteText(os, content);
}

void TQSVG_xmltext2::SetContent(std::string& source, TQDTDElementStruct& node, bool keepSpace) {
    // A run of blanks and line ends shrinks to one blank here; with keepSpace it is taken from the
    // source like any other node.
    if (!keepSpace && node.name == "S")
        content = " ";
    else
        content = TQNodeText(source, node);
}

// ---- containers ---------------------------------------------------------------

TQSVG_g2::TQSVG_g2() : TQSVG_BaseElement2a("g", ContainerCategories()) {
    ReplaceAttributeContent("transform", transform);
    ReplaceAttributeContent("clip-path", clipPath);
}

TQSVG_g2::~TQSVG_g2() = default;

// Sets the offset rather than adding to it: after (10, 5) and then (50, 20) the group prints "
// translate(50,20)". Both flags are needed, since print checks isSet first and translate after it.
// A rotation already set is kept and prints behind the translation.
void TQSVG_g2::Translation(double dx, double dy) {
    transform.translateX = dx;
    transform.translateY = dy;
    transform.translate = true;
    transform.isSet = true;
}

TQSVG_defs2::TQSVG_defs2() : TQSVG_BaseElement2a("defs", ContainerCategories()) {}

TQSVG_defs2::~TQSVG_defs2() = default;

TQSVG_clipPath2::TQSVG_clipPath2() : TQSVG_BaseElement2a("clipPath", ClipPathCategories()) {}

TQSVG_clipPath2::~TQSVG_clipPath2() = default;

// ---- shapes -------------------------------------------------------------------

TQSVG_rect2::TQSVG_rect2(double w, double h)
    : TQSVG_BaseElement2a("rect", ShapeCategories()), width(TQSVGNumberText(w)),
      height(TQSVGNumberText(h)), x("0"), y("0") {
    // SVG fills shapes black by default, so without this a new rectangle would cover what was
    // drawn before it.
    fill = "none";
    ReplaceAttributeContent("fill", fill);
    ReplaceAttributeContent("width", width);
    ReplaceAttributeContent("height", height);
    ReplaceAttributeContent("x", x);
    ReplaceAttributeContent("y", y);
}

TQSVG_rect2::~TQSVG_rect2() = default;

TQSVG_line2::TQSVG_line2(double fromX, double fromY, double toX, double toY, int dashed)
    : TQSVG_BaseElement2a("line", ShapeCategories()), x1(fromX), y1(fromY), x2(toX), y2(toY) {
    // SVG paints no stroke unless one is given, so a line without this would be invisible.
    stroke = "black";
    strokeWidth = "1";
    // When dashed is 0 the pattern stays unset and the line is solid. It is registered below in
    // either case, so a caller can still assign one.
    if (dashed != 0)
        strokeDasharray = "8,8";
    ReplaceAttributeContent("stroke", stroke);
    ReplaceAttributeContent("stroke-width", strokeWidth);
    ReplaceAttributeContent("stroke-dasharray", strokeDasharray);
    ReplaceAttributeContent("x1", x1);
    ReplaceAttributeContent("y1", y1);
    ReplaceAttributeContent("x2", x2);
    ReplaceAttributeContent("y2", y2);
}

TQSVG_line2::~TQSVG_line2() = default;

TQSVG_polyline2::TQSVG_polyline2() : TQSVG_BaseElement2a("polyline", ShapeCategories()) {
    stroke = "black";
    strokeWidth = "1";
    // Without this SVG would join the last point to the first and fill the enclosed area black.
    fill = "none";
    ReplaceAttributeContent("stroke", stroke);
    ReplaceAttributeContent("stroke-width", strokeWidth);
    ReplaceAttributeContent("stroke-dasharray", strokeDasharray);
    ReplaceAttributeContent("fill", fill);
    ReplaceAttributeContent("points", points);
}

TQSVG_polyline2::~TQSVG_polyline2() = default;

TQSVG_text2::TQSVG_text2(double atX, double atY, std::string text)
    : TQSVG_BaseElement2a("text", TextCategories()), x(atX), y(atY) {
    // With this anchor left-to-right text begins at atX, while atY is the baseline, so the letters
    // stand above it. The font size is in user units, of which the svg root's viewBox has 1500
    // across.
    textAnchor = "start";
    fontSize = "37";
    ReplaceAttributeContent("text-anchor", textAnchor);
    ReplaceAttributeContent("font-size", fontSize);
    ReplaceAttributeContent("transform", transform);
    ReplaceAttributeContent("x", x);
    ReplaceAttributeContent("y", y);
    // The words are a child node rather than an attribute and print unescaped between the tags, so
    // the caller must already have escaped characters such as < and &.
    TQSVGAppend<TQSVG_xmltext2>(*this, std::move(text));
}

TQSVG_text2::~TQSVG_text2() = default;
