// The element classes of a page's skeleton: the group of ordinary HTML
// elements (start and end tag) and the html, head and body elements, with the
// head and body look-ups that create missing parts on demand. Owned like any
// element; one thread at a time per tree.
#pragma once

#include "model/html_element.h"

#include <string>

// Ordinary HTML elements: a start tag and an end tag, never a short tag.
class TQHTML_ElementType0 : public TQHTML_BaseElement2 {
public:
    explicit TQHTML_ElementType0(std::string tag);
    ~TQHTML_ElementType0() override;
};

// <html>: the root of a page below the document.
class TQHTML_html2 : public TQHTML_ElementType0 {
public:
    TQHTML_html2();
    ~TQHTML_html2() override;

    // The first "head" element below (pre-order); a missing one is created as
    // a TQHTML_head2 in front of the other children.
    TQXMLComplexElement* TheHead();
    // The first "body" element below; a missing one is appended at the end.
    TQXMLComplexElement* TheBody();
    // Sets lang on this element; every meta below with http-equiv "language"
    // gets content, and every one named "description" gets lang. Creates no
    // meta element.
    void AddLanguageInfo(std::string language);
};

// <head>: drops whitespace between its children when a page is read.
class TQHTML_head2 : public TQHTML_ElementType0 {
public:
    TQHTML_head2();
    ~TQHTML_head2() override;
};

// <body>: keeps text and whitespace between its children when a page is read.
class TQHTML_body2 : public TQHTML_ElementType0 {
public:
    TQHTML_body2();
    ~TQHTML_body2() override;
};
