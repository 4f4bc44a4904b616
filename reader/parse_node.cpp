#include "reader/parse_node.h"

#include "reader/grammar.h"
#include "reader/node_text.h"
#include "reader/read_scope.h"

#include <iostream>

TQDTDElementStruct::TQDTDElementStruct()
    : createRTObject([](std::string&) -> TQXMLComplexElement* { return nullptr; }) {}

TQDTDElementStruct::~TQDTDElementStruct() {
    // A hostile text can nest nodes deeply: take the subtree apart with an
    // explicit list, so every node is deleted while it has no children left.
    std::vector<TQDTDElementStruct*> pending(children.rbegin(), children.rend());
    children.clear();
    while (!pending.empty()) {
        TQDTDElementStruct* node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
        node->children.clear();
        delete node;
    }
}

void* TQDTDElementStruct::operator new(std::size_t size) {
    return TQAllocateNode(size);
}

void TQDTDElementStruct::operator delete(void* node) noexcept {
    TQFreeNode(node);
}

std::string TQDTDElementStruct::ReadContent(std::string& text) {
    std::string const grammar = dtd != nullptr ? dtd->name : std::string();
    if (grammar != "XML" && grammar != "HTML" && grammar != "JavaScript" && grammar != "CSS") {
        std::cerr << "warning: unknown DTD" << std::endl;
        return TQNodeText(text, *this);
    }
    if (name != "Element")
        return TQNodeText(text, *this);
    // A start node ends after the tag name; an end tag node covers "</", the
    // name and ">". Repair nodes have empty ranges.
    std::size_t const head = openclose == 1 ? 1 : 2;
    std::size_t const tail = openclose == 1 ? 0 : 1;
    std::size_t const length = posend > posstart ? posend - posstart : 0;
    if (length <= head + tail)
        return std::string();
    return TQNodeText(text, *this, head, tail);
}
