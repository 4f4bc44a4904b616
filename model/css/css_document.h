// The CSS object model: a style sheet held as a tree of comments, at-rules,
// rule blocks, media blocks and declarations (model/css/property_table.h),
// printed back as CSS text. TQCSSDocument is also an element of the document
// tree (type "DocumentCSS"), so a style element can hold it and print its text
// in place of a tag. A container owns its children and deletes each once; a
// document belongs to the element it was appended to or to whoever made it.
// One thread at a time per tree. Nothing is escaped or indented when printing.
#pragma once

#include "model/css/property_table.h"
#include "model/element.h"

#include <list>
#include <ostream>
#include <string>

class TQDTDElementStruct;
class TQCSSDocument;

// The children of a CSS container, in the order they were appended. Owns
// them: a container whose construction fails still frees what it was given.
class TQCSSChildList {
public:
    TQCSSChildList() = default;
    TQCSSChildList(TQCSSChildList const&) = delete;
    TQCSSChildList& operator=(TQCSSChildList const&) = delete;
    ~TQCSSChildList();

    // Appends and owns a non-null child; returns it (null stays out).
    TQCSSElement* Append(TQCSSElement* child);
    // Each child's print followed by a line feed.
    void PrintLines(std::ostream& os) const;

    std::list<TQCSSElement*> const& Items() const { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    std::list<TQCSSElement*> items_;
};

// "/*" text "*/".
class TQCSSComment : public TQCSSElement {
public:
    // The text without "/*" and "*/".
    explicit TQCSSComment(std::string text);
    ~TQCSSComment() override;

    void print(std::ostream& os) const override;

    std::string text;
};

// A statement at-rule, known or not ("@import url(a.css);"), kept and printed
// as read, its ";" included.
class TQCSSAtRule : public TQCSSElement {
public:
    explicit TQCSSAtRule(std::string text);
    ~TQCSSAtRule() override;

    void print(std::ostream& os) const override;

    std::string text;
};

// What rule and media blocks share: the selector text, kept as read
// (whitespace before the "{" included). Takes no children.
class TQCSSSelectorBase : public TQCSSElement {
public:
    explicit TQCSSSelectorBase(std::string text);
    ~TQCSSSelectorBase() override;

    std::string selector;
};

// A rule block: selector " {", one line per child, "}".
class TQCSSSelector : public TQCSSSelectorBase {
public:
    explicit TQCSSSelector(std::string text);
    // An empty selector; none of the arguments is read (the reader's hook).
    TQCSSSelector(std::string& source, TQDTDElementStruct& node, TQCSSDocument& document);
    ~TQCSSSelector() override;

    // Appends and owns a non-null child and returns it; null returns null.
    TQCSSElement* operator<<(TQCSSElement* child) override;
    void print(std::ostream& os) const override;

    TQCSSChildList children;
};

// A media block: its query (the at-rule's head, "@media print ") " {", one
// line per child, "}". Without a query it prints "@media all {".
class TQCSSMediaSelector : public TQCSSSelectorBase {
public:
    explicit TQCSSMediaSelector(std::string text);
    // An empty query; none of the arguments is read (the reader's hook).
    TQCSSMediaSelector(std::string& source, TQDTDElementStruct& node, TQCSSDocument& document);
    ~TQCSSMediaSelector() override;

    TQCSSElement* operator<<(TQCSSElement* child) override;
    void print(std::ostream& os) const override;

    TQCSSChildList children;
};

// A style sheet: one line per child, nothing of its own. Its element part has
// the type "DocumentCSS" and a short tag; its element children and attributes
// are never printed.
class TQCSSDocument : public TQXMLComplexElement, public TQCSSElement {
public:
    // An empty style sheet holding one comment that names its origin.
    TQCSSDocument();
    // The style sheet of a CSS parse tree; source is the text the node
    // positions refer to. Defined with the reader's CSS grammar (reader/);
    // exceptions of its productions pass, and what was built is freed.
    TQCSSDocument(std::string& source, TQDTDElementStruct& node);
    ~TQCSSDocument() override;

    // Serves both bases: the element printer and a CSS parent get the same.
    void print(std::ostream& os) const override;
    // Appends and owns a non-null CSS child and returns it; null returns null.
    TQCSSElement* operator<<(TQCSSElement* child) override;
    // The element part's own insertions stay reachable (never printed).
    using TQXMLComplexElement::operator<<;

    TQCSSChildList cssChildren;
};
