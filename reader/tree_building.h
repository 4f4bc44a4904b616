// The second phase of reading: the productions of the HTML and XML grammars
// turn a parse tree into elements (their CreateRTObject operations, declared
// with the productions in reader/html_grammar.h and element_production.h).
// This header adds the element class of every tag the tag table has no class
// for. What a build returns belongs to the caller; a failed build deletes
// what it made and throws TQException. One thread at a time per tree.
#pragma once

#include "model/element.h"

#include <string>

// An element of any tag: every element of an XML document, HTML tags without
// a class of their own, and the elements of the application's storage. It
// keeps text and whitespace.
class TQXMLGenericElement : public TQXMLComplexElement {
public:
    explicit TQXMLGenericElement(std::string tag);
    ~TQXMLGenericElement() override;
};
