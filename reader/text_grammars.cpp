/*
 * Builds one grammar whose start production matches nothing and another that cuts a text into
 * alternating whitespace runs and words. In the second, the start production makes a root and then
 * keeps trying both productions, handing each match on as the parent of the next read, so that the
 * position moves forward through the nodes. Reading ends at the first place where neither matches.
 */
#include "reader/text_grammars.h"

#include "reader/parse_node.h"
#include "reader/read_scope.h"

TQDTD_JS::TQDTD_JS() {
    name = "JavaScript";
    start = "Document";
    Add("Document", new TQDTDElement_DocumentJS());
}

TQDTD_JS::~TQDTD_JS() = default;

TQDTD_Text::TQDTD_Text() {
    start = "Document";
    Add("Document", new TQDTDElement_DocumentText());
    // The start production looks up both of these in its grammar while reading.
    Add("S", new TQDTDElement_WhitespaceText());
    Add("T", new TQDTDElement_TextText());
}

TQDTD_Text::~TQDTD_Text() = default;

TQDTDElement_DocumentJS::TQDTDElement_DocumentJS() : TQDTDElement("DocumentJS") {}
TQDTDElement_DocumentJS::~TQDTDElement_DocumentJS() = default;

TQDTDElementStruct* TQDTDElement_DocumentJS::Read(std::string&, TQDTDElementStruct*,
                                                  std::stack<TQDTD*>&) {
    return nullptr;
}

TQDTDElement_DocumentText::TQDTDElement_DocumentText() : TQDTDElement("Document") {}
TQDTDElement_DocumentText::~TQDTDElement_DocumentText() = default;

TQDTDElementStruct* TQDTDElement_DocumentText::Read(std::string& text, TQDTDElementStruct* parent,
                                                    std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    return TQReadDocument(*this, parent, dtds, 0, [&](TQDTDElementStruct* root) {
        TQDTD& grammar = TQDocumentGrammar(*root);
        std::initializer_list<TQDTDElement*> const alternatives = {
            &grammar.Production(TQProductionKey::S), &grammar.Production(TQProductionKey::T)};
        TQDTDElementStruct* node = root;
        // This ends because both productions refuse an empty run, so each match advances by at
        // least one byte. "ab cd" gives T, S, T.
        while (TQDTDElementStruct* next = TQReadFirst(alternatives, text, node, dtds))
            node = next;
        // An empty or blank text still returns the root, without children.
        return root;
    });
}

TQDTDElement_WhitespaceText::TQDTDElement_WhitespaceText() : TQDTDElement("S") {}
TQDTDElement_WhitespaceText::~TQDTDElement_WhitespaceText() = default;

TQDTDElementStruct* TQDTDElement_WhitespaceText::Read(std::string& text, TQDTDElementStruct* parent,
                                                      std::stack<TQDTD*>& dtds) {
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t const pos = root.node()->current;
    std::size_t end = pos;
    while (end < text.size() && TQIsSpaceByte(text[end]))
        ++end;
    // In "ab " the run from 2 reaches the end and is refused; T then finds a blank at 2 and
    // refuses too, which stops the loop there.
    if (end == pos || end >= text.size())
        return nullptr;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

TQDTDElement_TextText::TQDTDElement_TextText() : TQDTDElement("T") {}
TQDTDElement_TextText::~TQDTDElement_TextText() = default;

TQDTDElementStruct* TQDTDElement_TextText::Read(std::string& text, TQDTDElementStruct* parent,
                                                std::stack<TQDTD*>& dtds) {
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t const pos = root.node()->current;
    if (pos >= text.size())
        return nullptr;
    std::size_t end = pos;
    while (end < text.size() && !TQIsSpaceByte(text[end]))
        ++end;
    if (end == pos)
        return nullptr;
    // For "ab" the end becomes 3, so a node's end can exceed the text's size.
    if (end == text.size())
        end = text.size() + 1;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}
