#include "model/html_element.h"

#include "base/text_bytes.h"
#include "model/string_sink.h"

// ---- base element ---------------------------------------------------------------

TQHTML_BaseElement2::TQHTML_BaseElement2(std::string tag, bool shortTagged)
    : TQXMLComplexElement(std::move(tag), shortTagged) {
    ReplaceAttributeContent("id", id);
    ReplaceAttributeContent("class", cssClass);
    ReplaceAttributeContent("style", style);
}

TQHTML_BaseElement2::~TQHTML_BaseElement2() = default;

std::string TQHTML_BaseElement2::GetBuffer() {
    TQStringSink sink;
    print(sink);
    return sink.take();
}

// ---- text -----------------------------------------------------------------------

TQHTML_text2::TQHTML_text2() : TQHTML_BaseElement2("texti", true) {}

TQHTML_text2::TQHTML_text2(std::string initial)
    : TQHTML_BaseElement2("texti", true), text(std::move(initial)) {}

TQHTML_text2::~TQHTML_text2() = default;

void TQHTML_text2::AsText(std::ostream& os) const {
    TQWriteText(os, text);
}

void TQHTML_text2::print(std::ostream& os) const {
    _preprint();
    TQWriteText(os, text);
}

bool TQHTML_text2::IsXMLText() {
    return true;
}

std::string& TQHTML_text2::operator+=(std::string const& more) {
    text += more;
    return text;
}

// ---- doctype --------------------------------------------------------------------

TQHTML_Doctype2::TQHTML_Doctype2() : TQXMLComplexElement("HTMLDoctype", false) {}

TQHTML_Doctype2::~TQHTML_Doctype2() = default;

void TQHTML_Doctype2::print(std::ostream& os) const {
    _preprint();
    os.write("<!DOCTYPE ", 10);
    TQWriteText(os, doctype);
    os.put('>');
    // As the other declarations: no line feed where a read keeps it as text.
    if (parent == nullptr || !(parent->keepsText || parent->keepsWhitespace))
        os.put('\n');
    os.flush();
}

// ---- raw script and style sheet -------------------------------------------------

TQJavaScriptHandler::TQJavaScriptHandler(std::string initial)
    : TQXMLComplexElement("JavaScript", false), text(std::move(initial)) {
    keepsWhitespace = true;
    keepsText = true;
}

TQJavaScriptHandler::~TQJavaScriptHandler() = default;

void TQJavaScriptHandler::print(std::ostream& os) const {
    TQWriteText(os, text);
}

std::string const& TQJavaScriptHandler::operator=(std::string const& replacement) {
    text = replacement;
    return replacement;
}

TQCSSHandler::TQCSSHandler(std::string initial)
    : TQXMLComplexElement("CSS", false), text(std::move(initial)) {
    keepsWhitespace = true;
    keepsText = true;
}

TQCSSHandler::~TQCSSHandler() = default;

void TQCSSHandler::print(std::ostream& os) const {
    TQWriteText(os, text);
}

std::string const& TQCSSHandler::operator=(std::string const& replacement) {
    text = replacement;
    return replacement;
}
