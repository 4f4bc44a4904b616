/*
 * Assembles an SVG document as an element whose children are its parts, and prints it by printing
 * them in turn. The root is looked up in the tree on each request rather than kept in a member, so
 * GetBuffer_svg goes through Svg and has an element to print even if the root was absent.
 */
#include "svg/svg_document.h"

#include "model/string_sink.h"
#include "model/tree_search.h"
#include "model/xml_nodes.h"
#include "svg/svg_support.h"

TQSVG_Document2::TQSVG_Document2(std::string width, std::string height)
    : TQSVG_BaseElement2("svgdocument", false) {
    // The order of these three appends is the order in which print writes them.
    TQSVGAppend<TQXML_Declaration2>(*this, "version=\"1.0\" encoding=\"UTF-8\"");
    TQSVGAppend<TQSVG_Doctype2>(*this, "svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"");
    TQSVGAppend<TQSVG_svg2>(*this, std::move(width), std::move(height));
}

TQSVG_Document2::~TQSVG_Document2() = default;

void TQSVG_Document2::print(std::ostream& os) const {
    _preprint();
    for (TQXMLComplexElement* child : children)
        if (child)
            child->print(os);
}

TQXMLComplexElement* TQSVG_Document2::Svg() {
    // Stops at the first match: the chart asks again once its whole drawing
    // hangs below the root.
    if (TQXMLComplexElement* found = TQFindFirstOfType(this, "svg"))
        return found;
    // With 100 by 100 the new root's viewBox is 0 0 1500 1500.
    return TQSVGAppend<TQSVG_svg2>(*this, "100", "100");
}

std::string TQSVG_Document2::GetBuffer_svg() {
    TQXMLComplexElement* root = Svg();
    TQStringSink sink;
    root->print(sink);
    return sink.take();
}
