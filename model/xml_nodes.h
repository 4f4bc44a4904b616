// The XML node kinds: processing instruction, XML declaration, comment and the
// document root that every XML file and SVG picture the library writes hangs
// under. Owned like any element; one thread at a time per tree. The content
// texts are written as they stand, each node on a line of its own, except
// inside an element that keeps text or whitespace, whose text nodes carry the
// layout.
#pragma once

#include "model/element.h"
#include "model/html_element.h"

#include <string>

// "<?" content "?>" and a line feed (none inside an element that keeps
// whitespace); type "procinst".
class TQXML_ProcInst2 : public TQXMLComplexElement {
public:
    explicit TQXML_ProcInst2(std::string content);
    ~TQXML_ProcInst2() override;

    void print(std::ostream& os) const override;
    bool EndsItsLine() const override;
    // The content becomes the node's text without the leading "<?" and the
    // trailing "?>". std::out_of_range when the node starts beyond the source.
    virtual void SetContent(std::string& source, TQDTDElementStruct& node, bool unused);
    virtual std::string& GetContent() { return content; }

    std::string content;
};

// "<?xml " content "?>" and a line feed as above: callers pass only the pseudo-
// attributes, such as version="1.0" encoding="UTF-8".
class TQXML_Declaration2 : public TQXML_ProcInst2 {
public:
    explicit TQXML_Declaration2(std::string content);
    ~TQXML_Declaration2() override;

    void print(std::ostream& os) const override;
};

// "<!--" content "-->" and a line feed as above; type "comment".
class TQXML_Comment2 : public TQXMLComplexElement {
public:
    TQXML_Comment2();
    ~TQXML_Comment2() override;

    void print(std::ostream& os) const override;
    bool EndsItsLine() const override;
    // The content becomes the node's text without "<!--" and "-->".
    // std::out_of_range when the node starts beyond the source.
    virtual void SetContent(std::string& source, TQDTDElementStruct& node, bool unused);

    std::string content;
};

// Text that a CDATA section held: a text node (type "texti") whose text is
// the section's content, as AsText gives it, and which prints as a CDATA
// section again, so that it reads back the same. A "]]>" in the text (which
// no section read holds, but code may put there) is split across two
// sections.
class TQXML_CData2 : public TQHTML_text2 {
public:
    explicit TQXML_CData2(std::string text);
    ~TQXML_CData2() override;

    void print(std::ostream& os) const override;
};

// The root of an XML file: prints its children and nothing of its own; type
// "xmldocument".
class TQXML_Document2 : public TQXMLComplexElement {
public:
    TQXML_Document2();
    ~TQXML_Document2() override;

    void print(std::ostream& os) const override;
};

// An element of any tag: every element of an XML document, HTML tags without
// a class of their own, and the elements of the application's storage. It
// keeps text and whitespace.
class TQXMLGenericElement : public TQXMLComplexElement {
public:
    explicit TQXMLGenericElement(std::string tag);
    ~TQXMLGenericElement() override;
};
