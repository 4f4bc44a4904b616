#include "reader/html_grammar.h"

#include "base/exception.h"
#include "reader/element_production.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using Key = TQProductionKey;

std::size_t const npos = std::string::npos;

std::string GrammarName(TQDTDElementStruct const& node) {
    return node.dtd != nullptr ? node.dtd->name : std::string();
}

// The grammar filed under filedName in the set of the grammar on top of the
// stack.
TQDTD& FiledGrammar(std::stack<TQDTD*>& dtds, std::string const& filedName) {
    TQDTDs* set = dtds.empty() || dtds.top() == nullptr ? nullptr : dtds.top()->owner;
    if (set == nullptr)
        throw TQException("ERROR: no grammar set to find the grammar \"" + filedName + "\" in",
                          __LINE__, "src");
    return set->Grammar(filedName);
}

bool StartsWith(std::string const& text, std::size_t pos, char const* opener) {
    for (std::size_t i = 0; opener[i] != '\0'; ++i)
        if (pos + i >= text.size() || text[pos + i] != opener[i])
            return false;
    return true;
}

// The end of a construct: one past its last byte, or one past the end of the
// text when it runs to there.
std::size_t EndOrPastText(std::size_t end, std::string const& text) {
    return end == npos ? text.size() + 1 : end;
}

// Where the raw content of an element that starts at pos ends: at its end
// tag, opener ("</script", "</textarea", ...) in any letter case; npos when
// there is none. Only an end tag the element production takes as the
// element's own ends the content. In a page that is the opener and a blank,
// "/" or ">", as in a browser ("</textarea x>" ends a textarea), and one that
// the end of the text cuts ends the content there too (the page ends before
// it); in XML the opener, blanks and ">" ("</script x>" is a wrong end tag
// there). The searches are remembered, so an element re-entered after every
// void tag inside it does not scan the rest of the page again each time.
std::size_t RawContentEnd(std::string const& text, TQReadScope& scope, std::size_t pos,
                          char const* opener, bool page) {
    std::size_t const length = std::strlen(opener);
    for (std::size_t at = scope.FindCaseless(opener, pos); at != npos;
         at = scope.FindCaseless(opener, at + 1)) {
        std::size_t const after = at + length;
        if (page) {
            char const next = after < text.size() ? text[after] : '>';
            if (TQIsTagBlank(next) || next == '/' || next == '>')
                return at;
            continue;
        }
        std::size_t const close = text.find_first_not_of(" \t\r\n", after);
        if (close != npos && text[close] == '>')
            return at;
    }
    return npos;
}

// The content of a style element ends at its end tag, or at the end of the
// text.
std::size_t StyleContentEnd(std::string const& text, TQReadScope& scope, std::size_t pos,
                            bool page) {
    std::size_t const end = RawContentEnd(text, scope, pos, "</style", page);
    return end == npos ? text.size() : end;
}

// Where a document type declaration ends, its ">" searched from `from`: one
// past the first ">", or, when an internal subset opens with "[" before that
// (outside the quoted identifiers) and ends, one past the ">" behind the
// subset's "]", so that the declarations inside it stay in the node. A subset
// that never ends gives the first ">" (a page drops what follows the "[", the
// XML document refuses such a declaration). Npos without a ">".
std::size_t DoctypeEnd(std::string const& text, TQReadScope& scope, std::size_t from) {
    std::size_t const close = scope.Find('>', from);
    if (close == npos)
        return npos;
    std::size_t const subset = TQDoctypeSubsetStart(text.data(), from, close);
    if (subset == npos)
        return close + 1;
    std::size_t const end = scope.ReadSubset(subset + 1).end;
    std::size_t const after = end == npos ? npos : text.find_first_not_of(" \t\r\n", end + 1);
    return after == npos ? close + 1 : after + 1;
}

// Where a comment or other declaration at pos ends in XML: a comment at the
// "-->" after its opener ("<!-->" is no comment), a CDATA section at its
// "]]>", a document type declaration behind its internal subset, any other
// "<!" declaration (an entity, say) at its ">". Npos when it does not end.
std::size_t XmlDeclarationEnd(std::string const& text, TQReadScope& scope, std::size_t pos) {
    auto const after = [](std::size_t close, std::size_t length) {
        return close == npos ? npos : close + length;
    };
    if (StartsWith(text, pos, "<!--"))
        return after(scope.Find("-->", pos + 4), 3);
    if (StartsWith(text, pos, "<![CDATA["))
        return after(scope.Find("]]>", pos + 9), 3);
    if (TQIsDoctypeAt(text, pos))
        return DoctypeEnd(text, scope, pos + 10);
    if (StartsWith(text, pos, "<!"))
        return after(scope.Find('>', pos + 2), 1);
    return npos;
}

// The same in a page, where a browser's reading decides: "<!-->" and
// "<!--->" are empty comments and "--!>" ends a comment too; a CDATA section
// without its "]]>", a second doctype, any other "<!" and a "</" that no
// letter follows ("</>", "</3 x>", which a browser takes for a comment) end
// at their first ">". Npos only for a declaration that runs to the end of the
// text.
std::size_t PageDeclarationEnd(std::string const& text, TQReadScope& scope, std::size_t pos) {
    if (StartsWith(text, pos, "<!--")) {
        if (StartsWith(text, pos + 4, ">"))
            return pos + 5;
        if (StartsWith(text, pos + 4, "->"))
            return pos + 6;
        std::size_t const dashes = scope.Find("-->", pos + 4);
        std::size_t const bang = scope.Find("--!>", pos + 4);
        if (bang < dashes)
            return bang + 4;
        return dashes == npos ? npos : dashes + 3;
    }
    bool const bogusEnd =
        StartsWith(text, pos, "</") && pos + 2 < text.size() && !TQIsAsciiLetter(text[pos + 2]);
    if (!bogusEnd && !StartsWith(text, pos, "<!"))
        return npos;
    // A doctype that is not the page's first is dropped: it ends at its first
    // ">", as in a browser, so that what stands behind it stays text.
    std::size_t const end =
        bogusEnd || TQIsDoctypeAt(text, pos) ? npos : XmlDeclarationEnd(text, scope, pos);
    if (end != npos)
        return end;
    std::size_t const close = scope.Find('>', pos + 2);
    return close == npos ? npos : close + 1;
}

// Whether the markup at pos runs to the end of the text: a tag without its
// ">" (a quoted value that never closes takes in the rest), a comment
// without its end, a "<!" or "<?" without a ">".
bool MarkupRunsToTheEnd(std::string const& text, TQReadScope& scope, std::size_t pos) {
    if (!TQOpensMarkup(text, pos))
        return false;
    if (TQIsAsciiLetter(text[pos + 1]) || (text[pos + 1] == '/' && TQIsAsciiLetter(text[pos + 2])))
        return TQTagEnd(text, pos) == npos;
    if (text[pos + 1] == '!' || text[pos + 1] == '/')
        return PageDeclarationEnd(text, scope, pos) == npos;
    return scope.Find('>', pos + 2) == npos;
}

// What the listing says of a style sheet kept as it stands: the CSS grammar's
// message (none when it stopped short without one) and the line where it
// stopped.
std::string KeptSheetWarning(std::string const& refusal, unsigned int line) {
    return "WARNING: the style sheet is kept as it stands, as the CSS grammar cannot read it: " +
           (refusal.empty() ? std::string("no rule or at-rule starts") : refusal) +
           TQLineAnchor(line) + "\n";
}

std::string UnknownObject(char const* head, TQDTDElementStruct const& node, TQReadScope& scope,
                          std::size_t pos, std::size_t length) {
    return head + GrammarName(node) + " object around line " + std::to_string(scope.Line(pos)) +
           "/" + std::to_string(length);
}

} // namespace

// ---- grammars ------------------------------------------------------------------

TQDTD_HTML::TQDTD_HTML() {
    name = "HTML";
    start = "Document";
    Add("Document", new TQDTDElement_DocumentHTML());
    Add("S", new TQDTDElement_WhitespaceHTML());
    Add("WS", new TQDTDElement_Whitespace20HTML());
    Add("T", new TQDTDElement_TextHTML());
    Add("Error", new TQDTDElement_TextHTML());
    Add("TagClose", new TQDTDElement_TagCloseHTML());
    Add("Element", new TQDTDElement_ElementHTML());
    Add("Attribute", new TQDTDElement_AttributeHTML());
    Add("AttributeName", new TQDTDElement_AttributeNameHTML());
    Add("AttributeValue", new TQDTDElement_AttributeValueHTML());
    Add("JSscript", new TQDTDElement_JSscriptHTML());
    Add("CSSstyle", new TQDTDElement_CSSstyleHTML());
    Add("Doctype", new TQDTDElement_DoctypeHTML());
    Add("Comment", new TQDTDElement_CommentXML());
    Add("ProcInst", new TQDTDElement_ProcInstXML());
}

TQDTD_HTML::~TQDTD_HTML() = default;

TQDTD_XML::TQDTD_XML() {
    name = "XML";
    start = "Document";
    Add("Document", new TQDTDElement_DocumentXML());
    Add("S", new TQDTDElement_WhitespaceHTML());
    Add("WS", new TQDTDElement_Whitespace20HTML());
    Add("T", new TQDTDElement_TextHTML());
    Add("Error", new TQDTDElement_TextHTML());
    Add("TagClose", new TQDTDElement_TagCloseHTML());
    Add("Element", new TQDTDElement_ElementXML());
    Add("Attribute", new TQDTDElement_AttributeHTML());
    Add("AttributeName", new TQDTDElement_AttributeNameHTML());
    Add("AttributeValue", new TQDTDElement_AttributeValueHTML());
    Add("JSscript", new TQDTDElement_JSscriptHTML());
    Add("CSSstyle", new TQDTDElement_CSSstyleHTML());
    Add("Comment", new TQDTDElement_CommentXML());
    Add("ProcInst", new TQDTDElement_ProcInstXML());
}

TQDTD_XML::~TQDTD_XML() = default;

// ---- documents -----------------------------------------------------------------

TQDTDElement_DocumentHTML::TQDTDElement_DocumentHTML() : TQDTDElement("Document") {}
TQDTDElement_DocumentHTML::~TQDTDElement_DocumentHTML() = default;

TQDTDElementStruct* TQDTDElement_DocumentHTML::Read(std::string& text, TQDTDElementStruct* parent,
                                                    std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    return TQReadDocument(*this, parent, dtds, 1, [&](TQDTDElementStruct* root) {
        TQDTD& grammar = TQDocumentGrammar(*root);
        TQDTDElement& whitespace = grammar.Production(Key::S);
        TQDTDElement& procInst = grammar.Production(Key::ProcInst);
        TQDTDElement& doctype = grammar.Production(Key::Doctype);
        TQDTDElement& comment = grammar.Production(Key::Comment);
        TQDTDElement& element = grammar.Production(Key::Element);
        TQDTDElement& word = grammar.Production(Key::T);
        std::size_t const length = text.size();
        std::size_t pos = root->current;
        // A byte order mark says how the page is encoded; it is no text, and
        // its node builds nothing.
        if (pos == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            pos = LinkLeaf(*root, dtds, 3, "BOM")->current;
        TQDTDElementStruct* node = root;
        TQDTDElement* first = &whitespace;
        bool doctypeRead = false;
        for (;;) {
            TQDTDElementStruct* next = first->Read(text, node, dtds);
            first = &whitespace;
            if (next == nullptr)
                next = procInst.Read(text, node, dtds);
            if (next == nullptr && !doctypeRead) {
                next = doctype.Read(text, node, dtds);
                doctypeRead = next != nullptr;
            }
            if (next == nullptr)
                next = comment.Read(text, node, dtds);
            if (next == nullptr) {
                next = element.Read(text, node, dtds);
                // After a script or style start tag its content is read
                // first, and the text of the elements that hold it; in svg
                // and math, as in a browser, their content is markup.
                bool const html = next != nullptr && TQForeignElements(scope, next->parent).empty();
                std::string_view const tag = html ? next->lasttag : std::string_view();
                if (tag == "script")
                    first = &grammar.Production(Key::JSscript);
                else if (tag == "style")
                    first = &grammar.Production(Key::CSSstyle);
                else if (html && TQHoldsRawText(next->lasttag))
                    ReadRawText(text, *next, dtds, scope);
            }
            if (next == nullptr)
                next = word.Read(text, node, dtds);
            if (next == nullptr) {
                if (pos >= length)
                    return root;
                // Markup that the end of the text does not cut never ends the
                // page: a "<" that nothing reads is text.
                if (text[pos] == '<' && !MarkupRunsToTheEnd(text, scope, pos)) {
                    next = LinkLeaf(*node, dtds, static_cast<unsigned int>(pos + 1), "T");
                } else {
                    // Markup that the end of the text cuts ends the page
                    // before it, as in a browser: the rest is inside a tag or
                    // comment.
                    EndCut(text, *node, dtds, scope, pos);
                    return root;
                }
            }
            node = next;
            pos = next->current;
            if (pos >= length)
                return root;
        }
    });
}

// The content of an element that a browser reads as text (TQHoldsRawText),
// whose start tag was just read: text up to its end tag, markup and all;
// words and blanks as the text and whitespace productions would leave them.
// Without an end tag the content runs to the end of the text.
void TQDTDElement_DocumentHTML::ReadRawText(std::string& text, TQDTDElementStruct& element,
                                            std::stack<TQDTD*>& dtds, TQReadScope& scope) {
    std::string const closer = "</" + element.lasttag;
    std::size_t end = RawContentEnd(text, scope, element.current, closer.c_str(), true);
    if (end == npos)
        end = text.size();
    for (std::size_t at = element.current; at < end;) {
        bool const blank = TQIsSpaceByte(text[at]);
        std::size_t next = at + 1;
        while (next < end && TQIsSpaceByte(text[next]) == blank)
            ++next;
        LinkLeaf(element, dtds, static_cast<unsigned int>(next == text.size() ? next + 1 : next),
                 blank ? "S" : "T");
        at = next;
    }
}

// Marks the markup at pos that the end of the text cuts: an "Error" leaf, which
// builds nothing, covers it, with the warning the listing shows.
void TQDTDElement_DocumentHTML::EndCut(std::string& text, TQDTDElementStruct& node,
                                       std::stack<TQDTD*>& dtds, TQReadScope& scope,
                                       std::size_t pos) {
    std::string warning = "WARNING: the text ends inside a tag or comment, which is left out" +
                          TQLineAnchor(scope.Line(pos)) + "\n";
    LinkLeaf(node, dtds, static_cast<unsigned int>(text.size()), "Error")->warning =
        std::move(warning);
}

// Links a leaf of the given name under node, from its current to end, and
// returns the leaf.
TQDTDElementStruct* TQDTDElement_DocumentHTML::LinkLeaf(TQDTDElementStruct& node,
                                                        std::stack<TQDTD*>& dtds, unsigned int end,
                                                        char const* leafName) {
    std::unique_ptr<TQDTDElementStruct> leaf(_out_result_structure_step0(&node, dtds, end));
    leaf->name = leafName;
    TQDTDElementStruct* const linked = leaf.get();
    _out_result_structure_step1(leaf.release(), end, 0);
    return linked;
}

TQDTDElement_DocumentXML::TQDTDElement_DocumentXML() : TQDTDElement("Document") {}
TQDTDElement_DocumentXML::~TQDTDElement_DocumentXML() = default;

TQDTDElementStruct* TQDTDElement_DocumentXML::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    return TQReadDocument(*this, parent, dtds, 0, [&](TQDTDElementStruct* root) {
        TQDTD& grammar = TQDocumentGrammar(*root);
        std::initializer_list<TQDTDElement*> const alternatives = {
            &grammar.Production(Key::S), &grammar.Production(Key::ProcInst),
            &grammar.Production(Key::Comment), &grammar.Production(Key::Element),
            &grammar.Production(Key::T)};
        std::size_t const length = text.size();
        std::size_t pos = root->current;
        TQDTDElementStruct* node = root;
        for (;;) {
            TQDTDElementStruct* next = TQReadFirst(alternatives, text, node, dtds);
            if (next == nullptr) {
                if (pos >= length)
                    return root;
                throw TQException(
                    UnknownObject("ERROR: found an unknown ", *node, scope, pos, length), __LINE__,
                    "src");
            }
            node = next;
            pos = next->current;
        }
    });
}

// ---- whitespace and words --------------------------------------------------------

TQDTDElement_WhitespaceHTML::TQDTDElement_WhitespaceHTML() : TQDTDElement("S") {}
TQDTDElement_WhitespaceHTML::~TQDTDElement_WhitespaceHTML() = default;

TQDTDElementStruct* TQDTDElement_WhitespaceHTML::Read(std::string& text, TQDTDElementStruct* parent,
                                                      std::stack<TQDTD*>& dtds) {
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t pos = root.node()->current;
    if (pos >= text.size() || !TQIsSpaceByte(text[pos]))
        return nullptr;
    std::size_t end = pos + 1;
    while (end < text.size() && TQIsSpaceByte(text[end]))
        ++end;
    if (end == text.size())
        end = text.size() + 1;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

TQDTDElement_Whitespace20HTML::TQDTDElement_Whitespace20HTML() : TQDTDElement("WS") {}
TQDTDElement_Whitespace20HTML::~TQDTDElement_Whitespace20HTML() = default;

TQDTDElementStruct* TQDTDElement_Whitespace20HTML::Read(std::string& text,
                                                        TQDTDElementStruct* parent,
                                                        std::stack<TQDTD*>& dtds) {
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t pos = root.node()->current;
    if (pos >= text.size() || text[pos] != ' ')
        return nullptr;
    std::size_t end = EndOrPastText(text.find_first_not_of(' ', pos), text);
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

TQDTDElement_TextHTML::TQDTDElement_TextHTML() : TQDTDElement("T") {}
TQDTDElement_TextHTML::~TQDTDElement_TextHTML() = default;

TQDTDElementStruct* TQDTDElement_TextHTML::Read(std::string& text, TQDTDElementStruct* parent,
                                                std::stack<TQDTD*>& dtds) {
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t pos = root.node()->current;
    if (pos >= text.size())
        return nullptr;
    // In a page, as in a browser, a "<" that opens no markup is text
    // ("a < b", "1<2"); XML has no such "<".
    bool const page = root.node()->htmlmode == 1;
    std::size_t end = pos;
    while (end < text.size() && !TQIsSpaceByte(text[end]) &&
           (text[end] != '<' || (page && !TQOpensMarkup(text, end))))
        ++end;
    if (end == pos)
        return nullptr;
    if (end == text.size())
        end = text.size() + 1;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

// ---- declarations ----------------------------------------------------------------

TQDTDElement_DoctypeHTML::TQDTDElement_DoctypeHTML() : TQDTDElement("Doctype") {}
TQDTDElement_DoctypeHTML::~TQDTDElement_DoctypeHTML() = default;

TQDTDElementStruct* TQDTDElement_DoctypeHTML::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 1);
    std::size_t pos = root.node()->current;
    if (!StartsWith(text, pos, "<!DOCTYPE ") && !StartsWith(text, pos, "<!doctype "))
        return nullptr;
    // Only a doctype at the top before the first element is the page's own,
    // which keeps its internal subset; any other is dropped, and ends at its
    // first ">" as in a browser, so that what stands behind it stays text.
    TQDTDElementStruct const& at = *root.node();
    bool const own =
        at.parent == nullptr &&
        std::none_of(at.children.begin(), at.children.end(), [](TQDTDElementStruct const* child) {
            return child != nullptr && child->name == "Element";
        });
    std::size_t end = npos;
    if (own) {
        end = DoctypeEnd(text, scope, pos + 10);
    } else if (std::size_t const close = scope.Find('>', pos + 10); close != npos) {
        end = close + 1;
    }
    if (end == npos)
        return nullptr;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

TQDTDElement_CommentXML::TQDTDElement_CommentXML() : TQDTDElement("Comment") {}
TQDTDElement_CommentXML::~TQDTDElement_CommentXML() = default;

TQDTDElementStruct* TQDTDElement_CommentXML::Read(std::string& text, TQDTDElementStruct* parent,
                                                  std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t pos = root.node()->current;
    std::size_t const end = root.node()->htmlmode == 1 ? PageDeclarationEnd(text, scope, pos)
                                                       : XmlDeclarationEnd(text, scope, pos);
    if (end == npos)
        return nullptr;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

TQDTDElement_ProcInstXML::TQDTDElement_ProcInstXML() : TQDTDElement("ProcInst") {}
TQDTDElement_ProcInstXML::~TQDTDElement_ProcInstXML() = default;

TQDTDElementStruct* TQDTDElement_ProcInstXML::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t pos = root.node()->current;
    if (!StartsWith(text, pos, "<?"))
        return nullptr;
    // Searched after the opener: "<?>" is no processing instruction in XML.
    // In a page a "<?" ends at its first ">", as a browser ends it: an
    // instruction of a template ("<?php echo $x; ?>") stays whole, and one
    // whose "?>" never comes shows what follows it ("a <?x> b <?y?> c" shows
    // "b"). Read through a later "?>", an instruction would hide markup that a
    // browser reads, and the line end printed after it would land inside.
    bool const page = root.node()->htmlmode == 1;
    std::size_t const close = scope.Find(page ? ">" : "?>", pos + 2);
    std::size_t const end = close == npos ? npos : close + (page ? 1 : 2);
    if (end == npos)
        return nullptr;
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

// ---- script and style contents ---------------------------------------------------

TQDTDElement_JSscriptHTML::TQDTDElement_JSscriptHTML() : TQDTDElement("JSscript") {}
TQDTDElement_JSscriptHTML::~TQDTDElement_JSscriptHTML() = default;

TQDTDElementStruct* TQDTDElement_JSscriptHTML::Read(std::string& text, TQDTDElementStruct* parent,
                                                    std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t pos = root.node()->current;
    if (pos >= text.size())
        return nullptr;
    std::size_t end;
    {
        TQGrammarPush script(dtds, &FiledGrammar(dtds, "JSdocument"));
        end = RawContentEnd(text, scope, pos, "</script", root.node()->htmlmode == 1);
    }
    // Without an end tag the script runs to the end of the text, as a browser
    // reads it: read as markup, it would print as script text and read back
    // as something else.
    if (end == npos)
        end = text.size();
    // Made after the pop: the node belongs to the grammar that holds this
    // production, which is the one that can build it later.
    return root.Keep(_out_result_structure(root.node(), dtds, static_cast<unsigned int>(end), 0));
}

TQDTDElement_CSSstyleHTML::TQDTDElement_CSSstyleHTML() : TQDTDElement("CSSstyle") {}
TQDTDElement_CSSstyleHTML::~TQDTDElement_CSSstyleHTML() = default;

TQDTDElementStruct* TQDTDElement_CSSstyleHTML::Read(std::string& text, TQDTDElementStruct* parent,
                                                    std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 0);
    std::size_t const pos = root.node()->current;
    if (pos >= text.size())
        return nullptr;
    TQDTDElementStruct* const element = root.node();
    std::size_t const end = StyleContentEnd(text, scope, pos, element->htmlmode == 1);
    std::size_t const had = element->children.size();
    TQDTDElementStruct* sheet = nullptr;
    std::string refusal;
    std::size_t stop = pos;
    TQDTD& css = FiledGrammar(dtds, "CSSdocument");
    try {
        TQGrammarPush style(dtds, &css);
        // The style sheet ends with the element's content: whatever the CSS
        // grammar cannot finish there is its error, not a reason to read the
        // page.
        TQReadLimit content(scope, end);
        sheet = css.Production(css.start).Read(text, element, dtds);
        stop = element->current;
    } catch (TQException1I& e) {
        refusal = e.what();
        stop = e.GetI1();
    } catch (TQException const& e) {
        refusal = e.what();
    }
    if (pos >= end || (refusal.empty() && sheet != nullptr && element->current >= end))
        return root.Keep(sheet);
    // The grammar refused the style sheet or stopped short of the end tag:
    // the content is kept as it stands, as a browser takes it, and the page
    // goes on (its rest read as markup would print into the style sheet and
    // read back as something else).
    while (element->children.size() > had) {
        delete element->children.back();
        element->children.pop_back();
    }
    element->current = static_cast<std::uint32_t>(pos);
    TQDTDElementStruct* const next =
        _out_result_structure(element, dtds, static_cast<unsigned int>(end), 0);
    element->children.back()->warning =
        KeptSheetWarning(refusal, scope.Line(std::min(std::max(stop, pos), end)));
    return root.Keep(next);
}
