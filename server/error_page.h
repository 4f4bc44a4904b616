// TQHTML_ErrorMsg404: the page the HTTP worker sends for every answer with a
// status of 400 or more. An HTML document built from four texts; the text is
// printed as it is, so it may hold markup. One thread at a time.
#pragma once

#include "model/html_document.h"

#include <string>

class TQHTML_ErrorMsg404 : public TQHTML_Document2 {
public:
    // A title element in the head; in the body the text, an empty br and a
    // link (href, an empty name) around the link text.
    TQHTML_ErrorMsg404(std::string title, std::string text, std::string href,
                       std::string linkText);
    ~TQHTML_ErrorMsg404() override;
};
