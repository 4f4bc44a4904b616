// Elements take their content from the reader's parse nodes: the attribute
// of an element from an attribute node, texts, doctypes, processing
// instructions and comments from their node's range of the source. These
// are members of the model's classes, defined here so that the model never
// reads a parse node itself; tree building calls them.
#include "model/element.h"
#include "model/html_element.h"
#include "model/xml_nodes.h"

#include "base/exception.h"
#include "reader/node_text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The blanks around the "=" of an attribute; a page's include the form feed.
char const kBlanks[] = " \t\r\n\f";

} // namespace

void TQXMLComplexElement::SetAttribute(std::string& source, TQDTDElementStruct& node) {
    std::string name;
    std::string value;
    bool hasValue = false;
    unsigned int lastStart = 0;
    for (TQDTDElementStruct* child : node.children) {
        if (!child)
            continue;
        lastStart = child->posstart;
        if (TQNamed(child->name, "WS") || TQNamed(child->name, "S"))
            continue;
        if (TQNamed(child->name, "AttributeName")) {
            name = TQNodeText(source, *child);
            continue;
        }
        if (TQNamed(child->name, "AttributeValue")) {
            // Blanks, "=", blanks, then the value: a second "=" is the
            // value's own ("b==c" gives "=c", as a browser reads it).
            std::string text = TQNodeText(source, *child);
            std::string::size_type at = text.find_first_not_of(kBlanks);
            if (at != std::string::npos && text[at] == '=')
                at = text.find_first_not_of(kBlanks, at + 1);
            if (at == std::string::npos)
                continue;
            char quote = text[at];
            if (quote == '"' || quote == '\'') {
                std::string::size_type close = text.find(quote, at + 1);
                value = text.substr(at + 1, close == std::string::npos ? std::string::npos
                                                                       : close - at - 1);
            } else {
                value = text.substr(at);
            }
            hasValue = true;
            continue;
        }
        throw TQException("found more than an attribute definition, @character#" +
                              std::to_string(child->posstart),
                          __LINE__, "src");
    }
    if (name.empty())
        throw TQException("the attribute definition can't be an empty string, @character#" +
                              std::to_string(lastStart),
                          __LINE__, "src");
    if (hasValue) {
        // A page's style attribute skips the declarations it cannot read, as
        // a browser does, instead of refusing the whole page.
        auto* html = node.htmlmode == 1 && name == "style"
                         ? dynamic_cast<TQHTML_BaseElement2*>(this)
                         : nullptr;
        if (html != nullptr)
            html->style.AppendAsABrowserReads(value);
        else
            ReplaceAttributeContent(name, value);
        return;
    }
    auto existing = attributes.find(name);
    if (existing == attributes.end()) {
        ReplaceAttributeContent(name, static_cast<TQXMLComplexAttribute2*>(nullptr));
        return;
    }
    // Every HTML element already has id, class and style: "<div class>" gives
    // its class the empty text instead of failing the whole read. A repeated
    // valueless attribute stays valueless.
    if (existing->second)
        existing->second->operator=(std::string());
}

void TQHTML_text2::SetContent(std::string& source, TQDTDElementStruct& node, bool keepWhitespace) {
    if (!keepWhitespace && TQNamed(node.name, "S")) {
        text = " ";
        return;
    }
    text = TQNodeText(source, node);
}

void TQHTML_Doctype2::SetContent(std::string& source, TQDTDElementStruct& node) {
    // A node too short for "<!DOCTYPE " and ">" gives an empty doctype rather
    // than the rest of the source.
    doctype = TQNodeText(source, node, 10, 1);
}

namespace {

// Whether the node's text ends with the closer.
bool EndsWith(std::string const& source, TQDTDElementStruct const& node, char const* closer) {
    std::size_t const n = std::strlen(closer);
    std::size_t const end = std::min<std::size_t>(node.posend, source.size());
    return end >= std::size_t(node.posstart) + n && source.compare(end - n, n, closer) == 0;
}

} // namespace

void TQXML_ProcInst2::SetContent(std::string& source, TQDTDElementStruct& node, bool) {
    // A page's "<?" may end at a plain ">", as in a browser; printed with
    // "?>", it reads back the same.
    content = TQNodeText(source, node, 2, EndsWith(source, node, "?>") ? 2 : 1);
}

void TQXML_Comment2::SetContent(std::string& source, TQDTDElementStruct& node, bool) {
    // A page's comment may end with "--!>", and "<!-->" is an empty one.
    content = TQNodeText(source, node, 4, EndsWith(source, node, "--!>") ? 4 : 3);
}
