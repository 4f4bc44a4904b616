// Two small grammars. TQDTD_JS ("JavaScript") stands in the grammar set as
// "JSdocument" so that script content has a grammar of its own while the HTML
// grammar skips it; it parses nothing. TQDTD_Text (no name) splits a text into
// words and whitespace for applications; the library's readers do not use it.
// A grammar owns its productions; one thread at a time.
#pragma once

#include "reader/grammar.h"

// Start "Document" (the production "DocumentJS"), nothing else.
class TQDTD_JS : public TQDTD {
public:
    TQDTD_JS();
    ~TQDTD_JS() override;
};

// Start "Document"; "S" whitespace runs and "T" words.
class TQDTD_Text : public TQDTD {
public:
    TQDTD_Text();
    ~TQDTD_Text() override;
};

// Never matches and makes no node.
class TQDTDElement_DocumentJS : public TQDTDElement {
public:
    TQDTDElement_DocumentJS();
    ~TQDTDElement_DocumentJS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// Alternates "S" and "T" until neither matches and returns the root; never
// fails on its text: what cannot be read is left out of the tree.
class TQDTDElement_DocumentText : public TQDTDElement {
public:
    TQDTDElement_DocumentText();
    ~TQDTDElement_DocumentText() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "S": whitespace followed by something else (trailing whitespace is not read).
class TQDTDElement_WhitespaceText : public TQDTDElement {
public:
    TQDTDElement_WhitespaceText();
    ~TQDTDElement_WhitespaceText() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};

// "T": bytes up to the next whitespace, or one past the end of the text.
class TQDTDElement_TextText : public TQDTDElement {
public:
    TQDTDElement_TextText();
    ~TQDTDElement_TextText() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};
