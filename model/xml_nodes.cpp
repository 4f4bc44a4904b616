/*
 * Turns XML nodes back into text. The document root hands the stream to its children in list
 * order, and the leaf nodes write an opening marker, their stored text and a closing marker.
 * Processing instructions, declarations and comments then ask EndsItsLine whether a line feed
 * follows, and flush the stream.
 */
#include "model/xml_nodes.h"

#include "base/text_bytes.h"

TQXML_ProcInst2::TQXML_ProcInst2(std::string initial)
    : TQXMLComplexElement("procinst", false), content(std::move(initial)) {}

TQXML_ProcInst2::~TQXML_ProcInst2() = default;

void TQXML_ProcInst2::print(std::ostream& os) const {
    _preprint();
    os.write("<?", 2);
    TQWriteText(os, content);
    os.write("?>", 2);
    if (EndsItsLine())
        os.put('\n');
    os.flush();
}

// A line feed added among kept text would come back as part of that text on the next read.
bool TQXML_ProcInst2::EndsItsLine() const {
    return !ParentKeepsLayout();
}

TQXML_Declaration2::TQXML_Declaration2(std::string pseudoAttributes)
    : TQXML_ProcInst2(std::move(pseudoAttributes)) {}

TQXML_Declaration2::~TQXML_Declaration2() = default;

void TQXML_Declaration2::print(std::ostream& os) const {
    _preprint();
    os.write("<?xml ", 6);
    TQWriteText(os, content);
    os.write("?>", 2);
    if (EndsItsLine())
        os.put('\n');
    os.flush();
}

TQXML_Comment2::TQXML_Comment2() : TQXMLComplexElement("comment", false) {}

TQXML_Comment2::~TQXML_Comment2() = default;

bool TQXML_Comment2::EndsItsLine() const {
    return !ParentKeepsLayout();
}

void TQXML_Comment2::print(std::ostream& os) const {
    _preprint();
    os.write("<!--", 4);
    TQWriteText(os, content);
    os.write("-->", 3);
    if (EndsItsLine())
        os.put('\n');
    os.flush();
}

TQXML_CData2::TQXML_CData2(std::string initial) : TQHTML_text2(std::move(initial)) {}

TQXML_CData2::~TQXML_CData2() = default;

void TQXML_CData2::print(std::ostream& os) const {
    _preprint();
    os.write("<![CDATA[", 9);
    std::string::size_type from = 0;
    // For a]]>b, end is 1: a]] goes out, the section is closed and reopened, from becomes 3, and
    // >b fills the second section.
    for (std::string::size_type end = text.find("]]>"); end != std::string::npos;
         end = text.find("]]>", from)) {
        // "]]" ends one section and ">" begins the next.
        os.write(text.data() + from, static_cast<std::streamsize>(end + 2 - from));
        os.write("]]><![CDATA[", 12);
        from = end + 2;
    }
    os.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
    // No line feed follows, as it would read back as extra text beside the section.
    os.write("]]>", 3);
}

TQXML_Document2::TQXML_Document2() : TQXMLComplexElement("xmldocument", false) {}

TQXML_Document2::~TQXML_Document2() = default;

void TQXML_Document2::print(std::ostream& os) const {
    _preprint();
    // Null children are skipped here, while TQFindFirstOfType throws on them.
    for (TQXMLComplexElement* child : children)
        if (child)
            child->print(os);
}

TQXMLGenericElement::TQXMLGenericElement(std::string tag)
    : TQXMLComplexElement(std::move(tag), false) {
    // With these flags set, comments and processing instructions directly inside add no line
    // feeds.
    keepsText = true;
    keepsWhitespace = true;
}

TQXMLGenericElement::~TQXMLGenericElement() = default;
