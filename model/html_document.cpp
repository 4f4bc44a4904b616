/*
 * Keeps a page's skeleton complete while content is added. AddToHead and AddToBody both go through
 * Html(), which supplies the doctype and the html element, and then ask that element for its head
 * or body. Existing parts are found by searching the tree, so nothing is cached here.
 */
#include "model/html_document.h"

#include "base/exception.h"
#include "model/html/element_family.h"
#include "model/tree_search.h"

#include <memory>

TQHTML_Document2::TQHTML_Document2() : TQHTML_BaseElement2("HTMLDocument", false) {}

TQHTML_Document2::~TQHTML_Document2() = default;

void TQHTML_Document2::print(std::ostream& os) const {
    _preprint();
    for (TQXMLComplexElement* child : children)
        if (child)
            child->print(os);
}

TQHTML_html2* TQHTML_Document2::Html() {
    // Runs before the html check, so a doctype inserted here stays in the tree even when the call
    // then throws.
    if (!TQFindFirstOfType(this, "HTMLDoctype")) {
        auto doctype = std::make_unique<TQHTML_Doctype2>();
        PushFrontChildElement(doctype.get());
        doctype.release();
    }
    if (TQXMLComplexElement* found = TQFindFirstOfType(this, "html")) {
        // A generic element named "html" (from an XML read, say) has no head
        // and body operations: report it instead of treating it as one.
        auto* html = dynamic_cast<TQHTML_html2*>(found);
        if (!html)
            throw TQException("the document's html element is no HTML element class", __LINE__,
                              "src");
        return html;
    }
    auto html = std::make_unique<TQHTML_html2>();
    // Appending places the new element behind the doctype ensured above.
    PushBackChildElement(html.get());
    return html.release();
}

TQXMLComplexElement* TQHTML_Document2::AddToHead(TQXMLComplexElement* element) {
    // Holds the element while Html() and TheHead() run, since either may throw; release then
    // passes it on to the head.
    std::unique_ptr<TQXMLComplexElement> owned(element);
    TQXMLComplexElement* head = Html()->TheHead();
    return head->PushBackChildElement(owned.release());
}

TQXMLComplexElement* TQHTML_Document2::AddToBody(TQXMLComplexElement* element) {
    std::unique_ptr<TQXMLComplexElement> owned(element);
    TQXMLComplexElement* body = Html()->TheBody();
    return body->PushBackChildElement(owned.release());
}
