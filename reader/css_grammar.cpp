#include "reader/css_grammar.h"

#include "reader/parse_node.h"
#include "reader/read_scope.h"

TQDTD_CSS::TQDTD_CSS() {
    name = "CSS";
    start = "DocumentCSS";
    Add("DocumentCSS", new TQDTDElement_DocumentCSS());
}

TQDTD_CSS::~TQDTD_CSS() = default;

TQDTDElement_DocumentCSS::TQDTDElement_DocumentCSS() : TQDTDElement("DocumentCSS") {}
TQDTDElement_DocumentCSS::~TQDTDElement_DocumentCSS() = default;

TQDTDElementStruct* TQDTDElement_DocumentCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t const pos = root.node()->current;
    if (pos >= text.size())
        return nullptr;
    std::size_t end = scope.Find("</", pos);
    if (end == std::string::npos)
        end = text.size();
    if (end == pos)
        return nullptr;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}
