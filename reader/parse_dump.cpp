// The console dumps of a parse tree (TQDTDElementStruct::Debug, Debug2).
// Both walk the tree with an explicit stack: a parse tree may be deeper than
// the thread's stack would allow for recursion.
#include "reader/grammar.h"
#include "reader/node_text.h"

#include <iostream>
#include <stdexcept>
#include <vector>

namespace {

char const dashes[] = "-----------------------------------"; // 35

// Pre-order walk, children front to back, null entries skipped.
template <class Visit>
void Walk(TQDTDElementStruct* root, Visit visit) {
    std::vector<TQDTDElementStruct*> pending{root};
    while (!pending.empty()) {
        TQDTDElementStruct* node = pending.back();
        pending.pop_back();
        visit(*node);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            if (*child != nullptr)
                pending.push_back(*child);
    }
}

void WriteAddress(std::ostream& os, void const* address) {
    if (address == nullptr)
        os << '0';
    else
        os << address;
}

std::uint32_t Length(TQDTDElementStruct const& node) {
    return node.posend > node.posstart ? node.posend - node.posstart : 0;
}

// The node's range of the text, fewer bytes at its end; throws
// std::out_of_range when the range starts beyond the text.
void WriteRange(std::ostream& os, std::string const& text, TQDTDElementStruct const& node) {
    if (node.posstart > text.size())
        throw std::out_of_range("parse node starts beyond the text");
    TQWriteText(os, TQNodeText(text, node));
}

void DumpOne(std::string& text, TQDTDElementStruct& node) {
    std::ostream& os = std::cout;
    WriteAddress(os, &node);
    os << "  ";
    WriteAddress(os, node.parent);
    os << " (";
    if (node.parent != nullptr) {
        os << node.parent->posstart << "," << node.parent->posend;
    } else {
        WriteAddress(os, nullptr);
        os << ",";
        WriteAddress(os, nullptr);
    }
    os << ")" << dashes;
    os << (node.dtd != nullptr ? node.dtd->name : std::string()) << ":" << node.name
       << ": current: " << node.current << std::endl;
    os << "posstart: " << node.posstart << std::endl;
    os << "posend: " << node.posend << std::endl;
    os << "level: " << node.level << ", " << node.openclose << std::endl;
    try {
        WriteRange(os, text, node);
        os << std::endl;
    } catch (...) {
        os << "PROBLEM with writing substring: " << node.posstart << ", " << Length(node)
           << " and a string with length: " << text.size() << std::endl;
    }
    os << node.ReadContent(text) << std::endl;
    os << dashes;
}

} // namespace

void TQDTDElementStruct::Debug(std::string& text) {
    Walk(this, [&text](TQDTDElementStruct& node) { DumpOne(text, node); });
}

void TQDTDElementStruct::Debug2(std::string& text) {
    Walk(this, [&text](TQDTDElementStruct& node) { WriteRange(std::cout, text, node); });
}
