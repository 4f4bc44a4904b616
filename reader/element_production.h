// The element production of the HTML and XML grammars and its helpers: start
// tags with attributes, end tags, and the tag repair that closes elements whose
// end tag may be omitted and marks wrong and forbidden end tags. Repairs never
// throw: they leave warning texts on nodes, with anchors ("aroundline") into
// the highlighted listing. The only throw is for elements nested deeper than
// TQ_READER_MAX_NESTING (TQException1I with the position). Productions hold
// nothing but their names (and the HTML variant its fixed tag sets and its tag
// table); the grammar owns them. One thread at a time.
#pragma once

#include "reader/grammar.h"

#include <functional>
#include <map>
#include <set>
#include <string>

class TQReadScope;

using TQElementFactory = std::function<TQXMLComplexElement*(std::string)>;

// "Element" of the XML grammar; its Read serves the HTML grammar too.
class TQDTDElement_ElementXML : public TQDTDElement {
public:
    TQDTDElement_ElementXML();
    ~TQDTDElement_ElementXML() override;
    // A start tag (opens an element, or closes it at once when void or "/>";
    // first closes an open element of its kind whose end tag may be omitted,
    // with such elements inside it), or an end tag (closes its element and,
    // on the way, every open element whose end tag may be omitted; in a page
    // every element open inside it). In a page "</br>" is a br and a "</p>"
    // that closes nothing an empty p, as a browser reads them. No match for
    // anything else, for a start tag without a later ">" and for an unclosed
    // start tag, which leaves no repair behind. In a page (htmlmode 1) only a
    // quote that never closes leaves a start tag unclosed: every other byte of
    // it belongs to an attribute or to the blanks between.
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;

    // Second phase: the element of a start-tag node with its attributes and
    // content. The class comes from the tag table (exact tag as written), or
    // is a TQXMLGenericElement. Of repeated attributes a page keeps the first
    // (names equal in any ASCII letter case) and drops the rest, as a browser
    // does; XML keeps the last, as it always has. Whitespace and text follow
    // the element's keepsText and keepsWhitespace. Throws TQException "Element <tag> can't
    // contain plain text 0" for text in an element without keepsText outside
    // an HTML document (an HTML document marks such text instead); every
    // failure is a TQException, after the element built so far is deleted.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;

    // True when c holds an ASCII letter (the byte after "<" or "</").
    static bool _check_NameStartChar(std::string const& c);

    // Tag name (lower case) to element factory for the second phase; empty in
    // the XML grammar, the 115 tags of model/html/tags.def in the HTML one.
    std::map<std::string, TQElementFactory> tagtable;

private:
    TQDTDElementStruct* StartTag(std::string& text, TQDTDElementStruct* open,
                                 std::stack<TQDTD*>& dtds, std::size_t pos);
    TQDTDElementStruct* EndTag(std::string& text, TQDTDElementStruct* open,
                               std::stack<TQDTD*>& dtds, std::size_t pos);
    TQDTDElementStruct* EmptyElement(TQDTDElementStruct* open, std::stack<TQDTD*>& dtds,
                                     TQReadScope& scope, std::size_t pos, std::size_t nameEnd,
                                     std::size_t end, std::string const& tag);
};

// "Element" of the HTML grammar: the XML production with the HTML tag sets.
class TQDTDElement_ElementHTML : public TQDTDElement_ElementXML {
public:
    // Fills the tag table from the HTML element family's tag list.
    TQDTDElement_ElementHTML();
    ~TQDTDElement_ElementHTML() override;
    // True for the 11 tags whose end tag may be omitted: colgroup, dd, dt, li,
    // option, p, td, tfoot, th, thead, tr.
    bool _opentagallowed(std::string tag) override;
    // True for the 16 void tags: area, base, br, col, embed, frame, hr, img,
    // input, keygen, link, meta, param, source, track, wbr.
    bool _opentagrequested(std::string tag) override;

    std::set<std::string> optionalEndTags;
    std::set<std::string> voidTags;
};

// "TagClose": the ">" or "/>" that ends a start tag. ">" closes the element
// only when it is void; "/>" does in XML, and in a page for a void element
// or one in svg or math (a browser ignores the "/" of any other). No match
// otherwise, and then the element production takes the unclosed start tag
// out of the tree.
class TQDTDElement_TagCloseHTML : public TQDTDElement {
public:
    TQDTDElement_TagCloseHTML();
    ~TQDTDElement_TagCloseHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "Attribute": optional whitespace, a name and an optional value, grouped
// under one node with an empty range whose current marks its end. In a page
// the whitespace is a browser's (the form feed too) and takes each "/" that
// is not right before ">", as a browser skips it. No match when an "=" follows
// the name but no value can be read (a quote that never closes): the start
// tag then runs to the end of the text.
class TQDTDElement_AttributeHTML : public TQDTDElement {
public:
    TQDTDElement_AttributeHTML();
    ~TQDTDElement_AttributeHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "AttributeName", followed by at least one more byte. In XML a letter, then
// letters, digits, ":", "-" and "_". In a page (htmlmode 1) what a browser
// takes: any bytes up to a blank, "/", ">" or "=", where an "=" may begin the
// name (":class", "@click", "[value]", "{%", "data-é" and "=x" are names).
class TQDTDElement_AttributeNameHTML : public TQDTDElement {
public:
    TQDTDElement_AttributeNameHTML();
    ~TQDTDElement_AttributeNameHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "AttributeValue": whitespace, "=", whitespace and a value quoted with " or '
// (through its closing quote) or unquoted (up to whitespace or ">"); in a
// page the form feed is whitespace too. No match for a quote that never
// closes.
class TQDTDElement_AttributeValueHTML : public TQDTDElement {
public:
    TQDTDElement_AttributeValueHTML();
    ~TQDTDElement_AttributeValueHTML() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};
