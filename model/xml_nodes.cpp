#include "model/xml_nodes.h"

namespace {

void Put(std::ostream& os, std::string const& text) {
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A node ends its line unless its parent keeps whitespace: there the text
// nodes around it hold the layout, and a line feed of its own would come back
// as text on the next read, so a file read and written again would grow.
void EndLine(std::ostream& os, TQXMLComplexElement const& node) {
    if (node.parent == nullptr || !node.parent->keepsWhitespace)
        os.put('\n');
}

} // namespace

TQXML_ProcInst2::TQXML_ProcInst2(std::string initial)
    : TQXMLComplexElement("procinst", false), content(std::move(initial)) {}

TQXML_ProcInst2::~TQXML_ProcInst2() = default;

void TQXML_ProcInst2::print(std::ostream& os) const {
    _preprint();
    os.write("<?", 2);
    Put(os, content);
    os.write("?>", 2);
    EndLine(os, *this);
    os.flush();
}

TQXML_Declaration2::TQXML_Declaration2(std::string pseudoAttributes)
    : TQXML_ProcInst2(std::move(pseudoAttributes)) {}

TQXML_Declaration2::~TQXML_Declaration2() = default;

void TQXML_Declaration2::print(std::ostream& os) const {
    _preprint();
    os.write("<?xml ", 6);
    Put(os, content);
    os.write("?>", 2);
    EndLine(os, *this);
    os.flush();
}

TQXML_Comment2::TQXML_Comment2() : TQXMLComplexElement("comment", false) {}

TQXML_Comment2::~TQXML_Comment2() = default;

void TQXML_Comment2::print(std::ostream& os) const {
    _preprint();
    os.write("<!--", 4);
    Put(os, content);
    os.write("-->", 3);
    EndLine(os, *this);
    os.flush();
}

TQXML_Document2::TQXML_Document2() : TQXMLComplexElement("xmldocument", false) {}

TQXML_Document2::~TQXML_Document2() = default;

void TQXML_Document2::print(std::ostream& os) const {
    _preprint();
    for (TQXMLComplexElement* child : children)
        if (child)
            child->print(os);
}

TQXMLGenericElement::TQXMLGenericElement(std::string tag)
    : TQXMLComplexElement(std::move(tag), false) {
    keepsText = true;
    keepsWhitespace = true;
}

TQXMLGenericElement::~TQXMLGenericElement() = default;
