#include "reader/parse_node.h"

#include "reader/grammar.h"
#include "reader/node_text.h"
#include "reader/read_scope.h"

#include <algorithm>
#include <iostream>

TQDTDElementStruct::TQDTDElementStruct()
    : createRTObject([](std::string&) -> TQXMLComplexElement* { return nullptr; }) {}

TQDTDElementStruct::~TQDTDElementStruct() {
    // A hostile text can nest nodes deeply, and a read that ran out of memory
    // frees its partial tree here: take the subtree apart without recursion
    // and without allocating, walking down to a last child and back up
    // through the parent links, so every node is deleted once it has no
    // children left. Each list is reversed once, so children go in order.
    TQDTDElementStruct* at = this;
    std::reverse(children.begin(), children.end());
    for (;;) {
        if (!at->children.empty()) {
            TQDTDElementStruct* child = at->children.back();
            at->children.pop_back();
            if (child == nullptr)
                continue;
            child->parent = at;
            std::reverse(child->children.begin(), child->children.end());
            at = child;
            continue;
        }
        if (at == this)
            return;
        TQDTDElementStruct* up = at->parent;
        delete at;
        at = up;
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
    // name and ">". Repair nodes have empty ranges. A page's "</br>" opens a
    // br: its node covers "</" and the name.
    bool const endTagOpens = openclose == 1 && posend > posstart + 1 &&
                             posstart + 1 < text.size() && text[posstart + 1] == '/';
    std::size_t const head = openclose == 1 && !endTagOpens ? 1 : 2;
    std::size_t const tail = openclose == 1 ? 0 : 1;
    std::size_t const length = posend > posstart ? posend - posstart : 0;
    if (length <= head + tail)
        return std::string();
    return TQNodeText(text, *this, head, tail);
}
