/*
 * Supplies the html, head and body elements of a page and lets the html element find its own
 * parts. Each part look-up searches the tree first and builds a part only when the search fails,
 * so repeated calls return the same element. A new head goes in front and a new body at the end,
 * which keeps the two in order whichever is asked for first.
 */
#include "model/html/skeleton.h"

#include "model/tree_search.h"

#include <memory>

TQHTML_ElementType0::TQHTML_ElementType0(std::string tag)
    : TQHTML_BaseElement2(std::move(tag), false) {}

TQHTML_ElementType0::~TQHTML_ElementType0() = default;

TQHTML_html2::TQHTML_html2() : TQHTML_ElementType0("html") {}

TQHTML_html2::~TQHTML_html2() = default;

TQXMLComplexElement* TQHTML_html2::TheHead() {
    if (TQXMLComplexElement* head = TQFindFirstOfType(this, "head"))
        return head;
    auto head = std::make_unique<TQHTML_head2>();
    PushFrontChildElement(head.get());
    // The tree holds the element since the insertion; release gives up the pointer without
    // deleting it.
    return head.release();
}

TQXMLComplexElement* TQHTML_html2::TheBody() {
    if (TQXMLComplexElement* body = TQFindFirstOfType(this, "body"))
        return body;
    auto body = std::make_unique<TQHTML_body2>();
    PushBackChildElement(body.get());
    return body.release();
}

void TQHTML_html2::AddLanguageInfo(std::string language) {
    ReplaceAttributeContent("lang", language);
    ElementList metas;
    FindObjects("meta", metas, -1);
    for (TQXMLComplexElement* meta : metas) {
        // The two tests are independent: a meta matching both gets both attributes.
        if (meta->IdentAttribute("http-equiv", "language"))
            meta->ReplaceAttributeContent("content", language);
        if (meta->IdentAttribute("name", "description"))
            meta->ReplaceAttributeContent("lang", language);
    }
}

TQHTML_head2::TQHTML_head2() : TQHTML_ElementType0("head") {}

TQHTML_head2::~TQHTML_head2() = default;

TQHTML_body2::TQHTML_body2() : TQHTML_ElementType0("body") {
    keepsText = true;
}

TQHTML_body2::~TQHTML_body2() = default;
