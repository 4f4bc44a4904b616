// An HTML page: a document element (type "HTMLDocument") whose children are a
// doctype and an html element holding head and body. The document owns its
// whole tree, including every element handed to AddToHead or AddToBody; the
// skeleton parts are created on demand. One thread at a time per document.
#pragma once

#include "model/html_element.h"

class TQHTML_html2;

class TQHTML_Document2 : public TQHTML_BaseElement2 {
public:
    TQHTML_Document2();
    ~TQHTML_Document2() override;

    // Prints the children and nothing of its own: GetBuffer() is the page.
    void print(std::ostream& os) const override;

    // The html element; first puts a doctype in front when the tree has none,
    // and appends a new html element when the tree has none. Throws
    // TQException when the tree's html element is not a TQHTML_html2.
    TQHTML_html2* Html();
    // Appends the element to the head (body), creating missing skeleton parts;
    // returns what PushBackChildElement returns. The document owns the element
    // from the call on: should the skeleton fail, the element is deleted.
    TQXMLComplexElement* AddToHead(TQXMLComplexElement* element);
    TQXMLComplexElement* AddToBody(TQXMLComplexElement* element);
};
