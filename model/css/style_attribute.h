// The style attribute of every HTML element: its inline style as a list of
// declarations (property name, value text) in the order they were added.
// Assigned text is split at ";" and ":" and appended: assignment adds, it
// never replaces, and values are stored unchecked. Every property name is kept
// for now; the CSS property table will narrow this to the properties it knows.
// A plain value; one thread at a time.
#pragma once

#include "model/attributes.h"

#include <list>
#include <string>
#include <utility>

class TQStyleAttribute : public TQXMLComplexAttribute2 {
public:
    TQStyleAttribute();
    ~TQStyleAttribute() override;

    // True once it holds a declaration; an empty style is not printed.
    bool AttributeIsSet() const override;
    // Each declaration as "name:value; ", the last one included.
    void print(std::ostream& os) const override;
    // Appends the declarations of "name: value; ..." text. A piece without
    // exactly one ":" throws TQException "style syntax wrong at: >" text "< "
    // after the pieces before it were added. Returns the given text.
    std::string const& operator=(std::string const& text) override;
    // Null or "" changes nothing; otherwise as the text assignment.
    char const* operator=(char const* text) override;
    // The same as the text assignment.
    virtual std::string const& operator+=(std::string const& text);

    std::list<std::pair<std::string, std::string>> declarations;
};
