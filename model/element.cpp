#include "model/element.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "model/string_sink.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace {

// Prints one attribute value into a per-thread sink and hands the text to
// use. Lookups by attribute text run once per element of a search, so they
// must not build a string stream each time. A print that looks up attributes
// itself gets a sink of its own.
template <class Use>
auto WithPrintedAttribute(TQXMLComplexAttribute2 const& attribute, Use use) {
    thread_local TQStringSink shared;
    thread_local bool busy = false;
    if (busy) {
        TQStringSink own;
        attribute.print(own);
        return use(own.view());
    }
    busy = true;
    struct Release {
        ~Release() { busy = false; }
    } release;
    shared.reset();
    attribute.print(shared);
    return use(shared.view());
}

// Writes the text with each double quote as "&quot;".
void WriteQuoteEscaped(TQStreamWriter& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
         quote = text.find('"', from)) {
        out.write(text.data() + from, quote - from);
        out.write("&quot;", 6);
        from = quote + 1;
    }
    out.write(text.data() + from, text.size() - from);
}

// The buffer of a page being rendered by GetBuffer, when os is one, still
// with the flags that an attribute's own sink would have: a value can be
// printed into it directly.
TQStringSinkBuf* PageSink(std::ostream& os) {
    if (typeid(os) != typeid(TQStringSink) || !os.good() ||
        os.flags() != (std::ios_base::skipws | std::ios_base::dec) || os.precision() != 6 ||
        os.width() != 0)
        return nullptr;
    return static_cast<TQStringSink&>(os).own();
}

// The attribute's text between double quotes: a double quote inside it is
// written as "&quot;", so that it cannot end the value (and markup behind it
// cannot get into the page). Nothing else changes, so a value read from a
// page, entities and all, prints as it was read.
void PrintQuoted(std::ostream& os, TQXMLComplexAttribute2 const& attribute) {
    if (TQStringSinkBuf* page = PageSink(os)) {
        // Printed in place; the rare value with a quote is written again.
        std::size_t const from = page->view().size();
        attribute.print(os);
        std::string_view const printed = page->view().substr(from);
        if (printed.find('"') == std::string_view::npos)
            return;
        std::string const value(printed);
        page->truncate(from);
        TQStreamWriter out(os);
        WriteQuoteEscaped(out, value);
        return;
    }
    WithPrintedAttribute(attribute, [&](std::string_view text) {
        TQStreamWriter out(os);
        WriteQuoteEscaped(out, text);
        return 0;
    });
}

// Whether the next attribute that prints, from `at` on, has a name that
// begins with "=" (a page may give one: a browser reads "<p =x>" so).
template <class Entry>
bool NextPrintedOpensWithEquals(Entry at, Entry end) {
    for (; at != end; ++at) {
        if (at->second && !at->second->AttributeIsSet())
            continue;
        return !at->first.empty() && at->first.front() == '=';
    }
    return false;
}

// The text as a C string would see it: cut at its first zero byte.
std::string CutAtZero(std::string text) {
    text.resize(std::strlen(text.c_str()));
    return text;
}

TQXMLComplexElement* FindFirstByAttribute(TQXMLComplexElement* element, std::string const& name,
                                          std::string const& value) {
    if (element->IdentAttribute(name, value))
        return element;
    for (TQXMLComplexElement* child : element->children) {
        if (!child)
            continue;
        if (TQXMLComplexElement* found = FindFirstByAttribute(child, name, value))
            return found;
    }
    return nullptr;
}

} // namespace

// ---- widget manager ----------------------------------------------------------

TQWidgetManager_base::~TQWidgetManager_base() = default;

void TQWidgetManager_base::RemoveWidgetObject(TQXMLComplexElement* /*element*/) {}

// ---- life ---------------------------------------------------------------------

TQXMLComplexElement::TQXMLComplexElement(std::string type, bool shortTagged)
    : typeName(std::move(type)), shortTag(shortTagged) {}

TQXMLComplexElement::~TQXMLComplexElement() {
    // Runs while a failed read unwinds, often for want of memory: nothing here
    // may allocate or throw.
    if (widgetManager) {
        try {
            widgetManager->RemoveWidgetObject(this);
        } catch (...) {
            // The manager's failure must not end the program in a destructor.
        }
    }
    for (auto& entry : attributes) {
        delete entry.second;
        entry.second = nullptr;
    }
    attributes.clear();
    DeleteChildren();
}

void TQXMLComplexElement::_preprint() const {}

// ---- flags --------------------------------------------------------------------

bool TQXMLComplexElement::ShortTagPermitted() const {
    return shortTag;
}

void TQXMLComplexElement::SetShortTagPermitted(bool permitted) {
    shortTag = permitted;
}

bool TQXMLComplexElement::EndTagPermitted() const {
    return !endTagForbidden;
}

bool TQXMLComplexElement::OptionalClosingPermitted() const {
    return optionalClosing;
}

bool TQXMLComplexElement::IsXMLText() {
    return false;
}

std::string& TQXMLComplexElement::GetTypeName() {
    return typeName;
}

// ---- output -------------------------------------------------------------------

void TQXMLComplexElement::print(std::ostream& os) const {
    _preprint();
    // Every page passes through here: write straight into the stream's buffer
    // instead of paying a sentry for each of the many small pieces.
    TQStreamWriter out(os);
    if (!out)
        return;
    out.put('<');
    out.write(typeName);
    for (auto entry = attributes.begin(); entry != attributes.end(); ++entry) {
        auto const& [name, attribute] = *entry;
        if (!attribute) {
            out.put(' ');
            out.write(name);
            // " a =x" would read back as a="x": the empty value keeps them two.
            if (NextPrintedOpensWithEquals(std::next(entry), attributes.end()))
                out.write("=\"\"", 3);
            continue;
        }
        if (!attribute->AttributeIsSet())
            continue;
        out.put(' ');
        out.write(name);
        out.write("=\"", 2);
        PrintQuoted(os, *attribute);
        out.put('"');
    }
    if (shortTag) {
        out.write(" />", 3);
        if (EndsItsLine())
            out.put('\n');
        return;
    }
    out.put('>');
    bool first = true;
    for (TQXMLComplexElement* child : children) {
        if (!child)
            continue;
        // Where whitespace becomes one blank when read, a line feed written
        // here would come back as a blank: the text would change each time.
        if (first && !child->IsXMLText() && (!keepsText || keepsWhitespace))
            out.put('\n');
        first = false;
        child->print(os);
    }
    out.write("</", 2);
    out.write(typeName);
    out.put('>');
}

bool TQXMLComplexElement::EndsItsLine() const {
    return shortTag && !keepsWhitespace && !keepsText && !ParentKeepsLayout();
}

void TQXMLComplexElement::AsText(std::ostream& os) const {
    for (TQXMLComplexElement* child : children)
        if (child)
            child->AsText(os);
}

std::string TQXMLComplexElement::AsJavaScriptAdd() {
    // Names and texts go between quotes of the script, so they are escaped like
    // the inner HTML: an apostrophe in a title must not end the string.
    std::string script = "{\nvar newelem = document.createElement('";
    script += Utf8ToJavaScript(GetTypeName());
    script += "');\n";
    for (auto const& [name, attribute] : attributes) {
        if (!attribute || !attribute->AttributeIsSet())
            continue;
        script += "newelem.setAttribute('";
        script += Utf8ToJavaScript(name);
        script += "','";
        WithPrintedAttribute(*attribute, [&](std::string_view text) {
            script += Utf8ToJavaScript(std::string(text));
            return 0;
        });
        script += "');\n";
    }
    TQStringSink inner;
    for (TQXMLComplexElement* child : children)
        if (child)
            child->print(inner);
    script += "newelem.innerHTML=\"";
    script += Utf8ToJavaScript(inner.take());
    // A page has one root; the new element belongs into its body.
    script += "\";\ndocument.body.appendChild(newelem);\n }";
    return script;
}

// ---- attributes from text -----------------------------------------------------

std::string const& TQXMLComplexElement::operator<<(std::string const& text) {
    std::string::size_type equals = text.find('=');
    if (equals == std::string::npos)
        return text;
    try {
        // name=, an opening quote, the value, a closing quote
        if (text.size() < equals + 3)
            throw std::out_of_range("no quoted value");
        std::string name = text.substr(0, equals);
        std::string value = text.substr(equals + 2, text.size() - equals - 3);
        ReplaceAttributeContent(name, value);
    } catch (...) {
        MarkError("error catched while assigning attritutes");
    }
    return text;
}

// ---- children -----------------------------------------------------------------

TQXMLComplexElement* TQXMLComplexElement::PushBackChildElement(TQXMLComplexElement* child) {
    if (!child)
        return nullptr;
    children.push_back(child);
    child->parent = this;
    return child;
}

TQXMLComplexElement* TQXMLComplexElement::PushFrontChildElement(TQXMLComplexElement* child) {
    if (!child)
        return nullptr;
    children.push_front(child);
    child->parent = this;
    return child;
}

TQXMLComplexElement* TQXMLComplexElement::operator<<(TQXMLComplexElement* child) {
    return PushBackChildElement(child);
}

TQXMLComplexElement* TQXMLComplexElement::operator+=(TQXMLComplexElement* child) {
    return PushBackChildElement(child);
}

TQXMLComplexElement* TQXMLComplexElement::operator-=(TQXMLComplexElement* wrapper) {
    if (!parent)
        throw TQException("missing parent.", __LINE__, "src");
    if (!parent->ExchangeElement(this, wrapper))
        throw TQException("structure incorrect.", __LINE__, "src");
    return wrapper;
}

void TQXMLComplexElement::PickUpElements(TQXMLComplexElement* source) {
    if (!source || source == this)
        return;
    // One at a time: should an append fail, every child still has an owner.
    while (!source->children.empty()) {
        PushBackChildElement(source->children.front());
        source->children.pop_front();
    }
}

void TQXMLComplexElement::DetachChild(TQXMLComplexElement* child) {
    if (!child)
        return;
    auto at = std::find(children.begin(), children.end(), child);
    if (at == children.end())
        return;
    children.erase(at);
    child->parent = nullptr;
}

void TQXMLComplexElement::RemoveSubelements() {
    DeleteChildren();
}

void TQXMLComplexElement::DeleteChildren() noexcept {
    // Each child leaves the list before it is deleted, so a widget manager
    // told from a destructor never finds a deleted child here, and no list is
    // allocated on the way.
    while (!children.empty()) {
        TQXMLComplexElement* child = children.front();
        children.pop_front();
        delete child;
    }
}

void TQXMLComplexElement::RemoveSubelement(std::string name, std::string value) {
    for (auto at = children.begin(); at != children.end(); ++at) {
        TQXMLComplexElement* child = *at;
        if (child && child->IdentAttribute(name, value)) {
            children.erase(at);
            delete child;
            return;
        }
    }
}

bool TQXMLComplexElement::ExchangeElement(TQXMLComplexElement* old,
                                          TQXMLComplexElement* newElement) {
    if (!old || !newElement || old == newElement)
        return false;
    auto at = std::find(children.begin(), children.end(), old);
    if (at == children.end())
        return false;
    *newElement << old;
    *at = newElement;
    newElement->parent = this;
    return true;
}

bool TQXMLComplexElement::ReplaceElement(TQXMLComplexElement* newElement, std::string name,
                                         std::string value) {
    if (!newElement)
        return false;
    if (ReplaceBelow(newElement, name, value))
        return true;
    newElement->ReplaceAttributeContent(name, value);
    PushBackChildElement(newElement);
    return false;
}

bool TQXMLComplexElement::ReplaceBelow(TQXMLComplexElement* newElement, std::string const& name,
                                       std::string const& value) {
    for (TQXMLComplexElement*& child : children) {
        if (!child || !child->IdentAttribute(name, value))
            continue;
        // The attribute first: a typed attribute that rejects the value leaves
        // the tree untouched and the new element the caller's.
        newElement->ReplaceAttributeContent(name, value);
        TQXMLComplexElement* old = child;
        if (old == newElement)
            return true;
        child = newElement;
        newElement->parent = this;
        delete old;
        return true;
    }
    for (TQXMLComplexElement* child : children)
        if (child && child->ReplaceBelow(newElement, name, value))
            return true;
    return false;
}

// ---- searches -----------------------------------------------------------------

TQXMLComplexElement::ElementList& TQXMLComplexElement::FindObjects(std::string type,
                                                                   ElementList& found, int depth) {
    if (typeName == type)
        found.push_back(this);
    if (depth != -1 && depth < 1)
        return found;
    int next = depth == -1 ? -1 : depth - 1;
    for (TQXMLComplexElement* child : children) {
        if (!child)
            throw TQException("Nullelement", __LINE__, "src");
        child->FindObjects(type, found, next);
    }
    return found;
}

TQXMLComplexElement::ElementList&
TQXMLComplexElement::FindObjects(std::string name, std::string value, ElementList& found) {
    name = CutAtZero(std::move(name));
    value = CutAtZero(std::move(value));
    if (IdentAttribute(name, value))
        found.push_back(this);
    for (TQXMLComplexElement* child : children)
        if (child)
            child->FindObjects(name, value, found);
    return found;
}

TQXMLComplexElement::ElementList& TQXMLComplexElement::FindObjects(ElementList& found,
                                                                   std::string name) {
    if (ContainsAttribute(name))
        found.push_back(this);
    for (TQXMLComplexElement* child : children)
        if (child)
            child->FindObjects(found, name);
    return found;
}

TQXMLComplexElement* TQXMLComplexElement::FindObject(std::string name, std::string value) {
    // Same answer as the first entry of the search by attribute text, but the
    // walk stops at the first match.
    return FindFirstByAttribute(this, CutAtZero(std::move(name)), CutAtZero(std::move(value)));
}

TQXMLComplexElement* TQXMLComplexElement::FirstElement(bool skipText) {
    for (TQXMLComplexElement* child : children) {
        if (!child)
            continue;
        std::string const& type = child->GetTypeName();
        if (type == "procinst" || type == "comment" || (skipText && type == "texti"))
            continue;
        return child;
    }
    return nullptr;
}

void TQXMLComplexElement::GetChilds(ElementList& list) {
    for (TQXMLComplexElement* child : children)
        list.push_back(child);
}

// ---- attribute map ------------------------------------------------------------

bool TQXMLComplexElement::IdentAttribute(std::string name, std::string value) {
    auto entry = attributes.find(name);
    if (entry == attributes.end() || !entry->second)
        return false;
    return WithPrintedAttribute(*entry->second,
                                [&](std::string_view text) { return text == value; });
}

bool TQXMLComplexElement::ContainsAttribute(std::string const& name) {
    return attributes.find(name) != attributes.end();
}

std::string TQXMLComplexElement::GetAttributeText(std::string name, std::string def) {
    auto entry = attributes.find(name);
    if (entry == attributes.end())
        return def;
    if (!entry->second)
        return std::string();
    return WithPrintedAttribute(*entry->second,
                                [](std::string_view text) { return std::string(text); });
}

bool TQXMLComplexElement::ReplaceAttributeContent(std::string name,
                                                  TQXMLComplexAttribute2* attribute) {
    if (attributes.find(name) != attributes.end())
        throw 2;
    attributes.emplace(std::move(name), attribute);
    return true;
}

bool TQXMLComplexElement::ReplaceAttributeContent(std::string name,
                                                  TQXMLComplexAttribute2& member) {
    auto proxy = std::make_unique<TQXMLComplexAttributeProxy2>(member);
    ReplaceAttributeContent(std::move(name), proxy.get());
    proxy.release();
    return true;
}

bool TQXMLComplexElement::ReplaceAttributeContent(std::string name, std::string text) {
    auto entry = attributes.find(name);
    if (entry != attributes.end() && entry->second) {
        entry->second->operator=(text);
        return true;
    }
    auto generic = std::make_unique<TQXMLGenericAttribute>(std::move(text));
    if (entry != attributes.end())
        entry->second = generic.release();
    else if (attributes.emplace(std::move(name), generic.get()).second)
        generic.release();
    return true;
}

void TQXMLComplexElement::MergeAttributeContent(std::string name, std::string text) {
    std::string merged = GetAttributeText(name, std::string()) + text;
    ReplaceAttributeContent(std::move(name), std::move(merged));
}

bool TQXMLComplexElement::RemoveAttribute(std::string name) {
    auto entry = attributes.find(name);
    if (entry == attributes.end())
        return false;
    std::unique_ptr<TQXMLComplexAttribute2> owned(entry->second);
    attributes.erase(entry);
    return true;
}

// ---- other --------------------------------------------------------------------

void TQXMLComplexElement::MarkError(std::string text) {
    errorMark = true;
    errorText = std::move(text);
}

void TQXMLComplexElement::_incheck(TQXMLComplexElement* element) {
    if (!element)
        throw TQException("can't initialize from nullptr", __LINE__, "src");
}
