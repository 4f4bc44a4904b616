// The style attribute of every HTML element: its inline style as a list of
// CSS declarations of known properties, in the order they were added. Text
// assigned to it is split into declarations at each ";" outside parentheses
// and quotes, each at its first ":" into property and value; a property the CSS property table does
// not know is dropped, and so is a value with a quote or parenthesis that never closes (invalid
// CSS, which would not print as the same declaration); values are stored unchecked otherwise. A
// quote is ', " or "&quot;". Assignment adds, it never replaces. The attribute owns its
// declarations; one thread at a time per attribute. The shared inspector is built when the library
// is loaded and only read.
#pragma once

#include "model/attributes.h"

#include <list>
#include <string>

class TQCSSBaseclassProperty;
class TQCSSInspector;

class TQStyleAttribute : public TQXMLComplexAttribute2 {
public:
    // The property table every style attribute creates its declarations
    // through. Bound when the library is loaded; code that may run during
    // static initialisation uses Inspector() instead.
    static TQCSSInspector const& _cssinspector;
    // The shared property table, built on first use, never changed afterwards.
    static TQCSSInspector const& Inspector();

    TQStyleAttribute();
    TQStyleAttribute(TQStyleAttribute const&) = delete;
    TQStyleAttribute& operator=(TQStyleAttribute const&) = delete;
    ~TQStyleAttribute() override;

    // True once it holds a declaration; an empty style is not printed.
    bool AttributeIsSet() const override;
    // Each declaration as "name:value; ", the last one included.
    void print(std::ostream& os) const override;
    // Appends the declarations of "name: value; ..." text, splitting each
    // piece at its first ":" (values may hold colons, as URLs do). A non-blank
    // piece without ":" throws TQException "style syntax wrong at: >" text "< "
    // after the pieces before it were added. Returns the given text.
    std::string const& operator=(std::string const& text) override;
    // Null or "" changes nothing; otherwise as the text assignment.
    char const* operator=(char const* text) override;
    // The same as the text assignment.
    virtual std::string const& operator+=(std::string const& text);
    // The same as the text assignment, but a piece without ":" is skipped, as
    // a browser skips a declaration it cannot read: a page's style attribute
    // never costs its page. Throws only for want of memory.
    void AppendAsABrowserReads(std::string const& text);

    // Owned.
    std::list<TQCSSBaseclassProperty*> declarations;

private:
    void Append(std::string const& text, bool skipMalformed);
};
