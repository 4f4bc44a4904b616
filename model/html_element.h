// The HTML layer on top of the element tree: the base of every HTML element
// with its id, class and style member attributes, the text node, the doctype
// and the holders of raw script and style-sheet text. The member attributes
// belong to the element object; its attribute map holds proxies to them.
// Owned like any element; one thread at a time per tree. Nothing is escaped:
// a text node may hold markup.
#pragma once

#include "model/css/style_attribute.h"
#include "model/element.h"

#include <string>

class TQHTML_BaseElement2 : public TQXMLComplexElement {
public:
    // Registers "id", "class" and "style" (all unset: none prints until it
    // holds something).
    TQHTML_BaseElement2(std::string tag, bool shortTag);
    ~TQHTML_BaseElement2() override;

    // The element printed as HTML text (a document: the whole page), with
    // numbers in the classic "C" form whatever the program's locale.
    virtual std::string GetBuffer();

    TQXMLStringTQAttribute id;
    TQXMLStringTQAttribute cssClass;
    TQStyleAttribute style;
};

// A text node, type "texti": prints its text verbatim.
class TQHTML_text2 : public TQHTML_BaseElement2 {
public:
    TQHTML_text2();
    explicit TQHTML_text2(std::string text);
    ~TQHTML_text2() override;

    void AsText(std::ostream& os) const override;
    void print(std::ostream& os) const override;
    bool IsXMLText() override;
    // The node's text; a whitespace node ("S") becomes one blank unless
    // keepWhitespace. std::out_of_range when the node starts beyond the source.
    virtual void SetContent(std::string& source, TQDTDElementStruct& node, bool keepWhitespace);
    // Appends to the text; returns the text.
    virtual std::string& operator+=(std::string const& more);

    std::string text;
};

// "<!DOCTYPE " doctype ">" and a line feed (none inside an element that keeps
// text or whitespace); type "HTMLDoctype". XML documents hold their document
// type declaration in one too.
class TQHTML_Doctype2 : public TQXMLComplexElement {
public:
    TQHTML_Doctype2();
    ~TQHTML_Doctype2() override;

    void print(std::ostream& os) const override;
    bool EndsItsLine() const override;
    // The doctype becomes the node's text without "<!DOCTYPE " and ">".
    // std::out_of_range when the node starts beyond the source.
    virtual void SetContent(std::string& source, TQDTDElementStruct& node);

    std::string doctype = "html";
};

// Raw script text inside a script element, printed as it stands; keeps text
// and whitespace when a page is read. Type "JavaScript".
class TQJavaScriptHandler : public TQXMLComplexElement {
public:
    explicit TQJavaScriptHandler(std::string text);
    ~TQJavaScriptHandler() override;

    void print(std::ostream& os) const override;
    // Replaces the text; returns the given text.
    virtual std::string const& operator=(std::string const& replacement);

    std::string text;
};

// Raw style-sheet text inside a style element, as TQJavaScriptHandler. Type
// "CSS".
class TQCSSHandler : public TQXMLComplexElement {
public:
    explicit TQCSSHandler(std::string text);
    ~TQCSSHandler() override;

    void print(std::ostream& os) const override;
    virtual std::string const& operator=(std::string const& replacement);

    std::string text;
};
