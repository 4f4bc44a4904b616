// The HTML and XML grammars (TQDTD_HTML "HTML", TQDTD_XML "XML") and the
// productions they share: document, whitespace, text, doctype, comment,
// processing instruction, and the script and style contents of HTML. Element
// and attribute productions are in reader/element_production.h. A grammar owns
// its productions; productions hold nothing but their names. One thread at a
// time per grammar. An HTML read needs "JSdocument" and "CSSdocument" in the
// grammar set that owns the HTML grammar.
#pragma once

#include "reader/grammar.h"

class TQReadScope;

// "HTML": start "Document"; keys Document, S, WS, T, Error, TagClose, Element
// (with the HTML tag sets), Attribute, AttributeName, AttributeValue,
// JSscript, CSSstyle, Doctype, Comment, ProcInst.
class TQDTD_HTML : public TQDTD {
public:
    TQDTD_HTML();
    ~TQDTD_HTML() override;
};

// "XML": the same keys with the plain element production and no Doctype.
class TQDTD_XML : public TQDTD {
public:
    TQDTD_XML();
    ~TQDTD_XML() override;
};

// Reads a whole HTML text: whitespace, processing instructions, one doctype,
// comments, elements and words, switching to script and style content after
// their start tags; a textarea's and a title's content is text up to their
// end tag. Makes the root with htmlmode 1 when called without a
// parent. A leading byte order mark gets a "BOM" leaf. A "<" that opens no
// markup, or that nothing can read, is text; markup that the end of the text
// cuts (a tag without its ">" or with a quoted value that never closes, a
// comment without its end, a "<!" or "<?" without ">") ends the page before
// it, under an "Error" leaf with a warning for the listing.
class TQDTDElement_DocumentHTML : public TQDTDElement {
public:
    TQDTDElement_DocumentHTML();
    ~TQDTDElement_DocumentHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    // A TQHTML_Document2: leading comments and processing instructions, one
    // doctype (the node's, or "html"), then the elements, comments and
    // processing instructions; other nodes are dropped. Throws TQException.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;

private:
    void EndCut(std::string& text, TQDTDElementStruct& node, std::stack<TQDTD*>& dtds,
                TQReadScope& scope, std::size_t pos);
    void ReadRawText(std::string& text, TQDTDElementStruct& element, std::stack<TQDTD*>& dtds,
                     TQReadScope& scope);
    TQDTDElementStruct* LinkLeaf(TQDTDElementStruct& node, std::stack<TQDTD*>& dtds,
                                 unsigned int end, char const* leafName);
};

// Reads a whole XML text: whitespace, processing instructions, comments,
// elements and words. Throws TQException "ERROR: found an unknown XML object
// around line L/length" for text nothing can read.
class TQDTDElement_DocumentXML : public TQDTDElement {
public:
    TQDTDElement_DocumentXML();
    ~TQDTDElement_DocumentXML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    // A TQXML_Document2 of the elements, comments, processing instructions
    // and document type declarations at the top; whitespace and text there are
    // dropped. Throws TQException, also for a CDATA section at the top.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};

// "S": a run of space, tab, carriage return and line feed.
class TQDTDElement_WhitespaceHTML : public TQDTDElement {
public:
    TQDTDElement_WhitespaceHTML();
    ~TQDTDElement_WhitespaceHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "WS": a run of spaces.
class TQDTDElement_Whitespace20HTML : public TQDTDElement {
public:
    TQDTDElement_Whitespace20HTML();
    ~TQDTDElement_Whitespace20HTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "T": one word, up to whitespace or "<".
class TQDTDElement_TextHTML : public TQDTDElement {
public:
    TQDTDElement_TextHTML();
    ~TQDTDElement_TextHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "Doctype": "<!DOCTYPE " or "<!doctype " through the next ">", or through
// the ">" behind an internal subset ("[" ... "]") that opens before it.
class TQDTDElement_DoctypeHTML : public TQDTDElement {
public:
    TQDTDElement_DoctypeHTML();
    ~TQDTDElement_DoctypeHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "Comment": "<!--" through the next "-->" after it; other "<!" declarations
// through "]]>" for "<![CDATA[", a document type declaration through the ">"
// behind its internal subset, anything else through the next ">". A page
// reads them as a browser does: "<!-->" and "<!--->" are empty comments,
// "--!>" also ends one, a CDATA section without "]]>" ends at its first ">",
// and so does a "</" that no letter follows.
class TQDTDElement_CommentXML : public TQDTDElement {
public:
    TQDTDElement_CommentXML();
    ~TQDTDElement_CommentXML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    // A TQXML_Comment2 with the node's text; a TQXML_CData2 with the content
    // of a CDATA section; in XML a TQHTML_Doctype2 for a document type
    // declaration. Null for any other "<!" declaration in a page (a second
    // doctype among them). Throws TQException for such a declaration in XML,
    // and for a document type declaration whose internal subset does not
    // end: what cannot be kept is refused, not dropped.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};

// "ProcInst": "<?" through the next "?>" after it; in a page, as in a
// browser, through its first ">".
class TQDTDElement_ProcInstXML : public TQDTDElement {
public:
    TQDTDElement_ProcInstXML();
    ~TQDTDElement_ProcInstXML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    // A TQXML_ProcInst2 with the node's text. Throws TQException.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};

// "JSscript": the content of a script element up to its end tag ("</script>"
// in any letter case), skipped under the
// "JSdocument" grammar and recorded as one node of the calling grammar; to the
// end of the text without an end tag. Throws TQException when the grammar set
// has no "JSdocument".
class TQDTDElement_JSscriptHTML : public TQDTDElement {
public:
    TQDTDElement_JSscriptHTML();
    ~TQDTDElement_JSscriptHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    // A TQJavaScriptHandler with the script text, less the line feed that
    // printing puts after the start tag; null when nothing is left. Throws
    // TQException.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};

// "CSSstyle": the content of a style element (up to its end tag, as for a
// script), read by the start production of the "CSSdocument" grammar. When
// that grammar refuses the content or stops short of the end tag, the content
// is kept whole instead, as one "CSSstyle" leaf whose warning says so with the
// grammar's message, and the page goes on. Throws TQException when the set
// has no "CSSdocument".
class TQDTDElement_CSSstyleHTML : public TQDTDElement {
public:
    TQDTDElement_CSSstyleHTML();
    ~TQDTDElement_CSSstyleHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    // A TQCSSHandler with the node's text, less the line feed that printing
    // puts after the start tag; null when nothing is left. Throws TQException.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};
