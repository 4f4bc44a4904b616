/*
 * Builds the error page wholly in its constructor, piece by piece in the order of display.
 */
#include "server/error_page.h"

#include "model/html/element_family.h"

#include <memory>

TQHTML_ErrorMsg404::TQHTML_ErrorMsg404(std::string title, std::string text, std::string href,
                                       std::string linkText) {
    AddToHead(new TQHTML_title2(std::move(title)));
    AddToBody(new TQHTML_text2(std::move(text)));
    AddToBody(new TQHTML_br2());
    // Held here until complete, so an exception while its text is built cannot leak it.
    auto link = std::make_unique<TQHTML_a2>();
    link->href = href;
    link->name = "";
    link->PushBackChildElement(new TQHTML_text2(std::move(linkText)));
    AddToBody(link.release());
}

TQHTML_ErrorMsg404::~TQHTML_ErrorMsg404() = default;
