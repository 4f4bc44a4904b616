// An SVG 1.1 document: the XML declaration, the SVG 1.1 doctype and the svg
// root, in that order, owned with everything below them. One thread at a time.
#pragma once

#include "svg/svg_elements.h"

#include <string>

class TQSVG_Document2 : public TQSVG_BaseElement2 {
public:
    // The declaration (version 1.0, UTF-8), the doctype and TQSVG_svg2(width,
    // height); the root is the last child.
    TQSVG_Document2(std::string width, std::string height);
    ~TQSVG_Document2() override;

    // Prints each child in order and nothing of its own.
    void print(std::ostream& os) const override;
    // The first element of type "svg" (pre-order, the document included);
    // when there is none, a new TQSVG_svg2("100", "100") appended last.
    TQXMLComplexElement* Svg();
    // The svg root alone printed into a string, without declaration and
    // doctype; creates the root as Svg() does.
    std::string GetBuffer_svg();
};
