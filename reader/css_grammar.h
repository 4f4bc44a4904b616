// The grammar for the content of HTML style elements, filed as "CSSdocument"
// (TQDTD_CSS: name "CSS", start "DocumentCSS"): style sheets of rule sets,
// block at-rules (media blocks among them), statement at-rules, declarations
// and comments. Strings, comments, escapes and parentheses are read through
// wherever a selector, at-rule or value runs. Phase one reads the content
// into parse nodes; phase two (reader/css_building.cpp) turns the style-sheet
// node into a TQCSSDocument. The grammar reads no further than the content of the
// style element it was entered for (up to its "</style"); rule blocks nest at
// most TQ_READER_MAX_NESTING (512) deep. A grammar owns its productions, which
// hold nothing but their names; one thread at a time.
//
// Errors, all thrown by Read and ending the read (a page keeps the content of
// its style element as it stands then, see TQDTDElement_CSSstyleHTML):
//   TQException1I "around line L, CSS selectors must be proceeded by {"
//   TQException1I "around line L, CSS selectors must end by } " + 5 bytes + "  " + E
//   TQException   "CSS property must be proceed by :"
//   TQException1I "CSS property must have at least one value " + position
//   TQException1I "around line L, CSS comment does not terminate"
//   TQException1I "around line L, CSS blocks nested deeper than 512 levels"
#pragma once

#include "reader/grammar.h"

class TQDTD_CSS : public TQDTD {
public:
    TQDTD_CSS();
    ~TQDTD_CSS() override;
};

// The base of the CSS productions that build no element of their own.
class TQDTDElement_TextOnly : public TQDTDElement {
public:
    explicit TQDTDElement_TextOnly(std::string productionName);
    ~TQDTDElement_TextOnly() override;
    // Null: these nodes become CSS objects, never elements.
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};

// "DocumentCSS": the style sheet, whitespace and rule sets until neither
// reads on. Its node groups the parts under an empty range. Phase two: the
// TQCSSDocument of the node (throws TQException, the text of the failure).
class TQDTDElement_DocumentCSS : public TQDTDElement {
public:
    TQDTDElement_DocumentCSS();
    ~TQDTDElement_DocumentCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node) override;
};

// "whitespacecss": whitespace, comments and "<!--"/"-->" markers. Phase two:
// the comments, appended to the parent.
class TQDTDElement_WhitespaceCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_WhitespaceCSS();
    ~TQDTDElement_WhitespaceCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "whitespaceextcss": one "<!--" or "-->".
class TQDTDElement_WhitespaceExtCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_WhitespaceExtCSS();
    ~TQDTDElement_WhitespaceExtCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "styledefinition": registered, never matches.
class TQDTDElement_StyledefinitionCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_StyledefinitionCSS();
    ~TQDTDElement_StyledefinitionCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "comment": "/*" through the next "*/". Phase two: a TQCSSComment appended to
// the parent.
class TQDTDElement_CommentCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_CommentCSS();
    ~TQDTDElement_CommentCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "selectorset": statement at-rules and rule sets, each rule set a selector,
// "{", a nested selector set or declarations, and "}". Phase two: one block
// per rule set and one at-rule per statement at-rule in the parent.
class TQDTDElement_AtSelectorsCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_AtSelectorsCSS();
    ~TQDTDElement_AtSelectorsCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "selectors": the selector text (or a block at-rule's head) up to, not
// including, its "{"; a "}" or "<" first is no selector. Phase two:
// a new TQCSSMediaSelector ("@media ...") or TQCSSSelector of that text
// without the whitespace before the "{", returned.
class TQDTDElement_SelectorsCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_SelectorsCSS();
    ~TQDTDElement_SelectorsCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "atrule": a statement at-rule, "@" through the ";" that ends it
// ("@import url(a.css);", "@charset \"utf-8\";"), known or not; a "{", "}"
// or "<" first is none. Phase two: a new TQCSSAtRule of the text, returned.
class TQDTDElement_AtRuleCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_AtRuleCSS();
    ~TQDTDElement_AtRuleCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "definitions": declarations, each a property, ":", value sets and a
// terminator, and empty declarations (a lone ";"). Phase two: the
// declarations, appended to the parent.
class TQDTDElement_DefinitionsCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_DefinitionsCSS();
    ~TQDTDElement_DefinitionsCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "startdefinition": everything up to and including the "{".
class TQDTDElement_StartDefinitionCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_StartDefinitionCSS();
    ~TQDTDElement_StartDefinitionCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "enddefinition": one "}".
class TQDTDElement_EndDefinitionCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_EndDefinitionCSS();
    ~TQDTDElement_EndDefinitionCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "property": a property name up to (not including) its ":"; may be empty;
// a ";", "{", "}" or "<" first is none.
// Phase two: a new declaration of that name with an empty value, returned.
class TQDTDElement_PropertyCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_PropertyCSS();
    ~TQDTDElement_PropertyCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "value": one value, up to whitespace, ";", "}" or "," outside strings,
// comments, escapes and parentheses. Phase two: the text added to the
// declaration.
class TQDTDElement_ValueCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_ValueCSS();
    ~TQDTDElement_ValueCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "valueset": values, commas and whitespace. Phase two: the values and commas
// added to the declaration, values apart by one blank.
class TQDTDElement_ValueSetCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_ValueSetCSS();
    ~TQDTDElement_ValueSetCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "valueor": one ",". Phase two: ", " added to the declaration.
class TQDTDElement_ValueORCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_ValueORCSS();
    ~TQDTDElement_ValueORCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
    TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                    TQCSSElement& parent) override;
};

// "propertyassign": everything up to and including the ":".
class TQDTDElement_PropertyAssignCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_PropertyAssignCSS();
    ~TQDTDElement_PropertyAssignCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "valueterminator": one ";", or an empty node before a "}".
class TQDTDElement_ValueTerminatorCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_ValueTerminatorCSS();
    ~TQDTDElement_ValueTerminatorCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "endelement": everything up to and including a "}"; registered, called by
// no other production.
class TQDTDElement_EndElementCSS : public TQDTDElement_TextOnly {
public:
    TQDTDElement_EndElementCSS();
    ~TQDTDElement_EndElementCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};
