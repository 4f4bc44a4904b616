// Elements take their content from the reader's parse nodes: the attribute
// of an element from an attribute node, texts, doctypes, processing
// instructions and comments from their node's range of the source. These
// are members of the model's classes, defined here so that the model never
// reads a parse node itself; tree building calls them.
#include "model/element.h"
#include "model/html_element.h"
#include "model/xml_nodes.h"

#include "base/exception.h"
#include "reader/parse_node.h"

#include <string>

namespace {

// source[from, to), empty when to lies before from; std::out_of_range when
// from lies beyond the end of the source.
std::string Cut(std::string const& source, unsigned int from, unsigned int to) {
    return source.substr(from, to > from ? to - from : 0);
}

// The node's text with `head` bytes cut from its front and `tail` from its
// back; empty when the node is shorter than both (a broken node must not pull
// in the rest of the source). std::out_of_range when it starts beyond it.
std::string Inner(std::string const& source, TQDTDElementStruct const& node, unsigned int head,
                  unsigned int tail) {
    std::string::size_type from = std::string::size_type(node.posstart) + head;
    std::string::size_type end = node.posend;
    std::string::size_type to = end >= tail ? end - tail : 0;
    return source.substr(from, to > from ? to - from : 0);
}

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
        if (child->name == "WS" || child->name == "S")
            continue;
        if (child->name == "AttributeName") {
            name = Cut(source, child->posstart, child->posend);
            continue;
        }
        if (child->name == "AttributeValue") {
            std::string text = Cut(source, child->posstart, child->posend);
            std::string::size_type at = text.find_first_not_of("= \t\r\n");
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
    if (!keepWhitespace && node.name == "S") {
        text = " ";
        return;
    }
    std::string::size_type from = node.posstart;
    std::string::size_type to = node.posend;
    text = source.substr(from, to > from ? to - from : 0);
}

void TQHTML_Doctype2::SetContent(std::string& source, TQDTDElementStruct& node) {
    // A node too short for "<!DOCTYPE " and ">" gives an empty doctype rather
    // than the rest of the source.
    std::string::size_type from = std::string::size_type(node.posstart) + 10;
    std::string::size_type to = node.posend > 0 ? node.posend - 1 : 0;
    doctype = source.substr(from, to > from ? to - from : 0);
}

void TQXML_ProcInst2::SetContent(std::string& source, TQDTDElementStruct& node, bool) {
    content = Inner(source, node, 2, 2);
}

void TQXML_Comment2::SetContent(std::string& source, TQDTDElementStruct& node, bool) {
    content = Inner(source, node, 4, 3);
}
