// The grammar for the content of HTML style elements, filed as "CSSdocument"
// (TQDTD_CSS, "CSS", start "DocumentCSS"). For now it records the whole
// content as one "DocumentCSS" node up to the next "</" (or the end of the
// text), so that style sheets pass through a read unchanged; the rule-by-rule
// grammar takes its place. A grammar owns its productions; one thread at a
// time.
#pragma once

#include "reader/grammar.h"

class TQDTD_CSS : public TQDTD {
public:
    TQDTD_CSS();
    ~TQDTD_CSS() override;
};

// The style sheet at the parent's current offset: one leaf up to "</" or the
// end of the text; no match for empty content. Returns the parent.
class TQDTDElement_DocumentCSS : public TQDTDElement {
public:
    TQDTDElement_DocumentCSS();
    ~TQDTDElement_DocumentCSS() override;
    TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override;
};
