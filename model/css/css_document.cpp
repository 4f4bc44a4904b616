/*
 * Holds a style sheet as a tree of owned nodes and prints it back as CSS. Children enter through
 * the insertion operators, which hand them to the container's child list, and that list deletes
 * them with the container. Printing runs down the same tree: a container writes its head, lets the
 * list print each child on its own line, then writes its closing brace. The document has no head
 * or brace and begins with a comment about its origin.
 */
#include "model/css/css_document.h"

#include "base/string_helpers.h"
#include "base/text_bytes.h"

#include <memory>
#include <sstream>

// ---- child list -----------------------------------------------------------------

TQCSSChildList::~TQCSSChildList() {
    // Deleting a block destroys its own list too, so the whole subtree goes. A child must
    // therefore sit in one list only, and only once.
    for (TQCSSElement* child : items_)
        delete child;
}

// Ownership passes at the call, even when it throws, so the caller must not delete the child
// afterwards.
TQCSSElement* TQCSSChildList::Append(TQCSSElement* child) {
    if (!child)
        return nullptr;
    std::unique_ptr<TQCSSElement> owned(child); // freed should the list not grow
    items_.push_back(child);
    // Released only once the list holds the pointer; earlier it could leak, and without this the
    // child would be deleted while still listed.
    owned.release();
    return child;
}

void TQCSSChildList::PrintLines(std::ostream& os) const {
    for (TQCSSElement const* child : items_) {
        child->print(os);
        // A block already ends in its own line feed, so this one leaves an empty line after it.
        os.put('\n');
    }
}

// ---- comment and blocks ---------------------------------------------------------

TQCSSComment::TQCSSComment(std::string content) : text(std::move(content)) {}

TQCSSComment::~TQCSSComment() = default;

void TQCSSComment::print(std::ostream& os) const {
    os.write("/*", 2);
    TQWriteText(os, text);
    os.write("*/", 2);
}

TQCSSAtRule::TQCSSAtRule(std::string content) : text(std::move(content)) {}

TQCSSAtRule::~TQCSSAtRule() = default;

void TQCSSAtRule::print(std::ostream& os) const {
    TQWriteText(os, text);
}

TQCSSSelectorBase::TQCSSSelectorBase(std::string text) : selector(std::move(text)) {}

TQCSSSelectorBase::~TQCSSSelectorBase() = default;

TQCSSSelector::TQCSSSelector(std::string text) : TQCSSSelectorBase(std::move(text)) {}

TQCSSSelector::TQCSSSelector(std::string&, TQDTDElementStruct&, TQCSSDocument&)
    : TQCSSSelectorBase(std::string()) {}

TQCSSSelector::~TQCSSSelector() = default;

TQCSSElement* TQCSSSelector::operator<<(TQCSSElement* child) {
    return children.Append(child);
}

void TQCSSSelector::print(std::ostream& os) const {
    TQWriteText(os, selector);
    // The byte count must follow the literal if the text changes.
    os.write(" {\n", 3);
    children.PrintLines(os);
    os.write("}\n", 2);
}

TQCSSMediaSelector::TQCSSMediaSelector(std::string text) : TQCSSSelectorBase(std::move(text)) {}

TQCSSMediaSelector::TQCSSMediaSelector(std::string&, TQDTDElementStruct&, TQCSSDocument&)
    : TQCSSSelectorBase(std::string()) {}

TQCSSMediaSelector::~TQCSSMediaSelector() = default;

TQCSSElement* TQCSSMediaSelector::operator<<(TQCSSElement* child) {
    return children.Append(child);
}

void TQCSSMediaSelector::print(std::ostream& os) const {
    // The query as read, so that "@media print" rules stay print rules; the
    // whitespace the reader leaves before the "{" is not repeated.
    std::string query = TQStripWhitespaces(selector, " \t\r\n\f");
    // The test uses the stripped text, so a query of blanks alone also becomes "@media all", while
    // "@media print " prints as "@media print {".
    TQWriteText(os, query.empty() ? std::string("@media all") : query);
    os.write(" {\n", 3);
    children.PrintLines(os);
    os.write("}\n", 2);
}

// ---- document -------------------------------------------------------------------

TQCSSDocument::TQCSSDocument() : TQXMLComplexElement("DocumentCSS", true) {
    std::ostringstream origin;
    origin << "CSS document created using NarvoFrame "
           << "1.13.0"
           << ", release# " << ReleaseNumber() << ", "
           << "generated text: edit the source, not this output.";
    // The list owns the comment from here on. It is the first child, so it prints above whatever
    // is appended later.
    cssChildren.Append(new TQCSSComment(origin.str()));
}

TQCSSDocument::~TQCSSDocument() = default;

void TQCSSDocument::print(std::ostream& os) const {
    _preprint();
    cssChildren.PrintLines(os);
}

TQCSSElement* TQCSSDocument::operator<<(TQCSSElement* child) {
    return cssChildren.Append(child);
}
