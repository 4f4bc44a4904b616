#include "model/xml_nodes.h"

#include "base/text_bytes.h"

namespace {

// A node ends its line unless its parent keeps text or whitespace: there the
// text nodes around it hold the layout, and a line feed of its own would come
// back as text on the next read, so a file read and written again would grow.
void EndLine(std::ostream& os, TQXMLComplexElement const& node) {
    TQXMLComplexElement const* parent = node.parent;
    if (parent == nullptr || !(parent->keepsWhitespace || parent->keepsText))
        os.put('\n');
}

} // namespace

TQXML_ProcInst2::TQXML_ProcInst2(std::string initial)
    : TQXMLComplexElement("procinst", false), content(std::move(initial)) {}

TQXML_ProcInst2::~TQXML_ProcInst2() = default;

void TQXML_ProcInst2::print(std::ostream& os) const {
    _preprint();
    os.write("<?", 2);
    TQWriteText(os, content);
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
    TQWriteText(os, content);
    os.write("?>", 2);
    EndLine(os, *this);
    os.flush();
}

TQXML_Comment2::TQXML_Comment2() : TQXMLComplexElement("comment", false) {}

TQXML_Comment2::~TQXML_Comment2() = default;

void TQXML_Comment2::print(std::ostream& os) const {
    _preprint();
    os.write("<!--", 4);
    TQWriteText(os, content);
    os.write("-->", 3);
    EndLine(os, *this);
    os.flush();
}

TQXML_CData2::TQXML_CData2(std::string initial) : TQHTML_text2(std::move(initial)) {}

TQXML_CData2::~TQXML_CData2() = default;

void TQXML_CData2::print(std::ostream& os) const {
    _preprint();
    os.write("<![CDATA[", 9);
    std::string::size_type from = 0;
    for (std::string::size_type end = text.find("]]>"); end != std::string::npos;
         end = text.find("]]>", from)) {
        // "]]" ends one section and ">" begins the next.
        os.write(text.data() + from, static_cast<std::streamsize>(end + 2 - from));
        os.write("]]><![CDATA[", 12);
        from = end + 2;
    }
    os.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
    os.write("]]>", 3);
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
