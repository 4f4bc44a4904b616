#include "reader/css_grammar.h"

#include "base/exception.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"

#include <memory>
#include <string>
#include <string_view>

namespace {

using Key = TQProductionKey;

std::size_t const npos = std::string::npos;

// Every search stops at the scope's limit: a style sheet ends with the
// content of its style element, so an unterminated string, comment or value
// cannot run on into the rest of the page.
std::string_view Confined(std::string const& text, TQReadScope& scope) {
    return std::string_view(text.data(), scope.Limit());
}

bool StartsWith(std::string_view text, std::size_t pos, std::string_view opener) {
    return pos <= text.size() && text.substr(pos, opener.size()) == opener;
}

std::string Around(TQReadScope& scope, std::size_t pos) {
    return "around line " + std::to_string(scope.Line(pos)) + ", ";
}

// The production that a node of this grammar calls by key: looked up in the
// grammar the node records.
TQDTDElement& Part(TQDTDElementStruct const& node, Key key) {
    if (node.dtd == nullptr)
        throw TQException("ERROR: a CSS node without a grammar", __LINE__, "src");
    return node.dtd->Production(key);
}

bool Reads(TQDTDElementStruct& node, Key key, std::string& text, std::stack<TQDTD*>& dtds) {
    return Part(node, key).Read(text, &node, dtds) != nullptr;
}

// What the end rule of a leaf production sees: the text up to the scope's
// limit, the position p the leaf starts at, the scope and the leaf's node. The
// rule answers where the leaf ends (one past its last byte), or npos when it
// does not match at p.
struct LeafAt {
    std::string_view css;
    std::size_t p;
    TQReadScope& scope;
    TQDTDElementStruct& node;
};

// The one body of every leaf production: a node from the current position to
// where end says the leaf ends, linked; null when end finds no match.
template <class End>
TQDTDElementStruct* ReadLeaf(TQDTDElement& production, std::string& text,
                             TQDTDElementStruct* parent, std::stack<TQDTD*>& dtds, End end) {
    TQReadScope scope(text);
    TQRootGuard root(production, parent, dtds, 0);
    std::size_t const to =
        end(LeafAt{Confined(text, scope), root.node()->current, scope, *root.node()});
    if (to == npos)
        return nullptr;
    return root.Keep(
        production._out_result_structure(root.node(), dtds, static_cast<unsigned int>(to), 0));
}

// A leaf that is one of up to two literals at the position, ending `past`
// bytes after its start (0 leaves the literal to the next production).
struct Literal {
    std::string_view text;
    std::size_t past;
};
struct Literals {
    Literal first;
    Literal second;
    std::size_t operator()(LeafAt const& at) const {
        for (Literal const& literal : {first, second})
            if (!literal.text.empty() && StartsWith(at.css, at.p, literal.text))
                return at.p + literal.past;
        return npos;
    }
};

// A leaf that runs to the first byte of `stops`, which must be `want`; it
// ends `past` bytes after that byte. Without `mayBeEmpty` the byte may not
// stand at the start.
struct UpTo {
    std::string_view stops;
    char want;
    std::size_t past;
    bool mayBeEmpty;
    std::size_t operator()(LeafAt const& at) const {
        std::size_t const q = at.css.find_first_of(stops, at.p);
        if (q == npos || at.css[q] != want || (!mayBeEmpty && q == at.p))
            return npos;
        return q + past;
    }
};

// The bytes that end a run of CSS text (Stop) and those that open or close
// what a run reads through (Group): one table per kind of run, so that a run
// costs one look-up per byte.
class RunBytes {
public:
    enum Kind : unsigned char { Plain, Stop, Group };

    constexpr explicit RunBytes(char const* stops) : kinds_() {
        for (char const* group = "\\\"'/()"; *group != '\0'; ++group)
            kinds_[static_cast<unsigned char>(*group)] = Group;
        for (; *stops != '\0'; ++stops)
            kinds_[static_cast<unsigned char>(*stops)] = Stop;
    }
    constexpr Kind operator[](char c) const { return kinds_[static_cast<unsigned char>(c)]; }

private:
    Kind kinds_[256];
};

// One past the quote that closes the string opened at q; npos when a line
// end (CSS breaks the string there) or the end of the style sheet comes
// first. An escaped byte belongs to the string, an escaped line end too.
std::size_t StringEnd(std::string_view css, std::size_t q) {
    char const quote = css[q];
    for (std::size_t i = q + 1; i < css.size(); ++i) {
        char const c = css[i];
        if (c == quote)
            return i + 1;
        if (c == '\\')
            i += css.compare(i + 1, 2, "\r\n") == 0 ? 2 : 1;
        else if (c == '\n' || c == '\r' || c == '\f')
            return npos;
    }
    return npos;
}

// Where the first stop byte stands at or after p outside strings, comments,
// escapes and parentheses, which may hold any byte ("{" in a quoted
// attribute value, ";" in url(data:...;base64,...), "#x\{"); npos when the
// style sheet ends first, or inside one of them.
std::size_t RunEnd(std::string_view css, std::size_t p, RunBytes const& bytes) {
    std::size_t depth = 0;
    std::size_t i = p;
    while (i < css.size()) {
        char const c = css[i];
        RunBytes::Kind const kind = bytes[c];
        if (kind == RunBytes::Stop && depth == 0)
            return i;
        if (kind != RunBytes::Group) {
            ++i;
        } else if (c == '\\') {
            i += 2;
        } else if (c == '"' || c == '\'') {
            i = StringEnd(css, i);
            if (i == npos)
                return npos;
        } else if (c == '/' && StartsWith(css, i + 1, "*")) {
            std::size_t const close = css.find("*/", i + 2);
            if (close == npos)
                return npos;
            i = close + 2;
        } else {
            if (c == '(')
                ++depth;
            else if (c == ')' && depth > 0)
                --depth;
            ++i;
        }
    }
    return npos;
}

// The end rules of the leaves that differ only in their characters, one row
// each.
constexpr Literals kWhitespaceExt{{"<!--", 4}, {"-->", 3}};
constexpr Literals kEndDefinition{{"}", 1}, {}};
constexpr Literals kValueOr{{",", 1}, {}};
// The "}" after a last declaration stays for "enddefinition".
constexpr Literals kValueTerminator{{";", 1}, {"}", 0}};
constexpr UpTo kStartDefinition{"{:;}<", '{', 1, true};
// A ";" ends a name too: "a{b;c:d}" has no property "b;c".
constexpr UpTo kProperty{":;{}<", ':', 0, true};
constexpr UpTo kPropertyAssign{":};{<", ':', 1, true};
constexpr UpTo kEndElement{"};:{<", '}', 1, true};
constexpr RunBytes kSelectorStops("{}<");
constexpr RunBytes kAtRuleStops(";{}<");
// Any whitespace ends a value, so a line break never becomes part of it.
constexpr RunBytes kValueStops(";} ,\t\r\n");

// Each round reads every part in order; the sequence ends after a round in
// which none of them read anything.
void ReadRounds(TQDTDElementStruct& node, std::initializer_list<Key> parts, std::string& text,
                std::stack<TQDTD*>& dtds) {
    for (;;) {
        bool any = false;
        for (Key part : parts)
            any = Reads(node, part, text, dtds) || any;
        if (!any)
            return;
    }
}

// A sequence production: a node N at the current position, filled by body
// through its parts and linked only when they moved its position. N's range
// stays empty; its current marks where the sequence ended.
template <class Body>
TQDTDElementStruct* Sequence(TQDTDElement& production, std::string& text,
                             TQDTDElementStruct* parent, std::stack<TQDTD*>& dtds, Body body) {
    TQReadScope scope(text);
    TQRootGuard root(production, parent, dtds, 0);
    std::size_t const p = root.node()->current;
    if (p >= scope.Limit())
        return nullptr;
    std::unique_ptr<TQDTDElementStruct> node(
        production._out_result_structure_step0(root.node(), dtds, static_cast<unsigned int>(p)));
    body(*node, scope);
    if (node->current == node->posstart)
        return nullptr;
    TQDTDElementStruct* linked = node.release();
    return root.Keep(production._out_result_structure_step1(linked, linked->current, 0));
}

// Counts the rule blocks open inside each other for as long as it lives.
class BlockDepth {
public:
    BlockDepth(TQReadScope& scope, std::size_t pos) : depth_(scope.Depth()) {
        if (depth_ >= static_cast<unsigned int>(TQ_READER_MAX_NESTING))
            throw TQException1I(Around(scope, pos) + "CSS blocks nested deeper than " +
                                    std::to_string(TQ_READER_MAX_NESTING) + " levels",
                                static_cast<unsigned int>(pos), __LINE__, "src");
        ++depth_;
    }
    BlockDepth(BlockDepth const&) = delete;
    BlockDepth& operator=(BlockDepth const&) = delete;
    ~BlockDepth() { --depth_; }

private:
    unsigned int& depth_;
};

} // namespace

// ---- grammar -------------------------------------------------------------------

TQDTD_CSS::TQDTD_CSS() {
    name = "CSS";
    start = "DocumentCSS";
    Add("DocumentCSS", new TQDTDElement_DocumentCSS());
    Add("whitespacecss", new TQDTDElement_WhitespaceCSS());
    Add("S", new TQDTDElement_WhitespaceHTML());
    Add("whitespaceextcss", new TQDTDElement_WhitespaceExtCSS());
    Add("styledefinition", new TQDTDElement_StyledefinitionCSS());
    Add("comment", new TQDTDElement_CommentCSS());
    Add("selectorset", new TQDTDElement_AtSelectorsCSS());
    Add("selectors", new TQDTDElement_SelectorsCSS());
    Add("atrule", new TQDTDElement_AtRuleCSS());
    Add("definitions", new TQDTDElement_DefinitionsCSS());
    Add("startdefinition", new TQDTDElement_StartDefinitionCSS());
    Add("enddefinition", new TQDTDElement_EndDefinitionCSS());
    Add("property", new TQDTDElement_PropertyCSS());
    Add("value", new TQDTDElement_ValueCSS());
    Add("valueset", new TQDTDElement_ValueSetCSS());
    Add("valueor", new TQDTDElement_ValueORCSS());
    Add("propertyassign", new TQDTDElement_PropertyAssignCSS());
    Add("valueterminator", new TQDTDElement_ValueTerminatorCSS());
    Add("endelement", new TQDTDElement_EndElementCSS());
}

TQDTD_CSS::~TQDTD_CSS() = default;

TQDTDElement_TextOnly::TQDTDElement_TextOnly(std::string productionName)
    : TQDTDElement(std::move(productionName)) {}
TQDTDElement_TextOnly::~TQDTDElement_TextOnly() = default;

TQXMLComplexElement* TQDTDElement_TextOnly::CreateRTObject(std::string&, TQDTDElementStruct&) {
    return nullptr;
}

// ---- sequences -----------------------------------------------------------------

TQDTDElement_DocumentCSS::TQDTDElement_DocumentCSS() : TQDTDElement("DocumentCSS") {}
TQDTDElement_DocumentCSS::~TQDTDElement_DocumentCSS() = default;

TQDTDElementStruct* TQDTDElement_DocumentCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    return Sequence(*this, text, parent, dtds, [&](TQDTDElementStruct& sheet, TQReadScope&) {
        ReadRounds(sheet, {Key::WhitespaceCSS, Key::SelectorSet}, text, dtds);
    });
}

TQDTDElement_WhitespaceCSS::TQDTDElement_WhitespaceCSS() : TQDTDElement_TextOnly("whitespacecss") {}
TQDTDElement_WhitespaceCSS::~TQDTDElement_WhitespaceCSS() = default;

TQDTDElementStruct* TQDTDElement_WhitespaceCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                     std::stack<TQDTD*>& dtds) {
    return Sequence(*this, text, parent, dtds, [&](TQDTDElementStruct& run, TQReadScope&) {
        ReadRounds(run, {Key::WhitespaceExtCSS, Key::CommentCSS, Key::S}, text, dtds);
    });
}

TQDTDElement_AtSelectorsCSS::TQDTDElement_AtSelectorsCSS() : TQDTDElement_TextOnly("selectorset") {}
TQDTDElement_AtSelectorsCSS::~TQDTDElement_AtSelectorsCSS() = default;

TQDTDElementStruct* TQDTDElement_AtSelectorsCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                      std::stack<TQDTD*>& dtds) {
    return Sequence(*this, text, parent, dtds, [&](TQDTDElementStruct& set, TQReadScope& scope) {
        std::size_t const start = set.posstart;
        // A rule set may hold another selector set (a media block): bound the
        // recursion before a hostile text exhausts the stack.
        BlockDepth depth(scope, start);
        for (;;) {
            bool const before = Reads(set, Key::WhitespaceCSS, text, dtds);
            bool const statement = Reads(set, Key::AtRule, text, dtds);
            bool const rule = !statement && Reads(set, Key::Selectors, text, dtds);
            if (rule) {
                if (!Reads(set, Key::StartDefinition, text, dtds))
                    throw TQException1I(Around(scope, start) +
                                            "CSS selectors must be proceeded by {",
                                        static_cast<unsigned int>(start), __LINE__, "src");
                Reads(set, Key::WhitespaceCSS, text, dtds);
                if (!Reads(set, Key::SelectorSet, text, dtds))
                    Reads(set, Key::Definitions, text, dtds);
                if (!Reads(set, Key::EndDefinition, text, dtds)) {
                    std::size_t const e = set.current;
                    std::string const shown = e < text.size() ? text.substr(e, 5) : std::string();
                    throw TQException1I(Around(scope, e) + "CSS selectors must end by } " + shown +
                                            "  " + std::to_string(e),
                                        static_cast<unsigned int>(start), __LINE__, "src");
                }
            }
            bool const after = Reads(set, Key::WhitespaceCSS, text, dtds);
            if (!before && !statement && !rule && !after)
                return;
        }
    });
}

TQDTDElement_DefinitionsCSS::TQDTDElement_DefinitionsCSS() : TQDTDElement_TextOnly("definitions") {}
TQDTDElement_DefinitionsCSS::~TQDTDElement_DefinitionsCSS() = default;

TQDTDElementStruct* TQDTDElement_DefinitionsCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                      std::stack<TQDTD*>& dtds) {
    return Sequence(*this, text, parent, dtds, [&](TQDTDElementStruct& list, TQReadScope& scope) {
        for (;;) {
            bool const spaced = Reads(list, Key::WhitespaceCSS, text, dtds);
            // An empty declaration (";;", "{;}"): its ";" alone, which builds
            // nothing.
            if (list.current < scope.Limit() && text[list.current] == ';' &&
                Reads(list, Key::ValueTerminator, text, dtds))
                continue;
            if (!Reads(list, Key::Property, text, dtds)) {
                if (spaced)
                    continue;
                return;
            }
            Reads(list, Key::WhitespaceCSS, text, dtds);
            if (!Reads(list, Key::PropertyAssign, text, dtds))
                throw TQException("CSS property must be proceed by :", __LINE__, "src");
            Reads(list, Key::WhitespaceCSS, text, dtds);
            do {
                if (!Reads(list, Key::ValueSet, text, dtds))
                    throw TQException1I("CSS property must have at least one value " +
                                            std::to_string(list.current),
                                        list.posstart, __LINE__, "src");
            } while (!Reads(list, Key::ValueTerminator, text, dtds));
        }
    });
}

TQDTDElement_ValueSetCSS::TQDTDElement_ValueSetCSS() : TQDTDElement_TextOnly("valueset") {}
TQDTDElement_ValueSetCSS::~TQDTDElement_ValueSetCSS() = default;

TQDTDElementStruct* TQDTDElement_ValueSetCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    return Sequence(*this, text, parent, dtds, [&](TQDTDElementStruct& set, TQReadScope&) {
        for (;;) {
            Reads(set, Key::WhitespaceCSS, text, dtds);
            bool const value = Reads(set, Key::Value, text, dtds);
            Reads(set, Key::WhitespaceCSS, text, dtds);
            bool const comma = Reads(set, Key::ValueOr, text, dtds);
            Reads(set, Key::WhitespaceCSS, text, dtds);
            if (!value && !comma)
                return;
        }
    });
}

// ---- leaves --------------------------------------------------------------------

TQDTDElement_WhitespaceExtCSS::TQDTDElement_WhitespaceExtCSS()
    : TQDTDElement_TextOnly("whitespaceextcss") {}
TQDTDElement_WhitespaceExtCSS::~TQDTDElement_WhitespaceExtCSS() = default;

TQDTDElementStruct* TQDTDElement_WhitespaceExtCSS::Read(std::string& text,
                                                        TQDTDElementStruct* parent,
                                                        std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kWhitespaceExt);
}

TQDTDElement_StyledefinitionCSS::TQDTDElement_StyledefinitionCSS()
    : TQDTDElement_TextOnly("styledefinition") {}
TQDTDElement_StyledefinitionCSS::~TQDTDElement_StyledefinitionCSS() = default;

TQDTDElementStruct* TQDTDElement_StyledefinitionCSS::Read(std::string&, TQDTDElementStruct*,
                                                          std::stack<TQDTD*>&) {
    return nullptr;
}

TQDTDElement_CommentCSS::TQDTDElement_CommentCSS() : TQDTDElement_TextOnly("comment") {}
TQDTDElement_CommentCSS::~TQDTDElement_CommentCSS() = default;

TQDTDElementStruct* TQDTDElement_CommentCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                  std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, [](LeafAt const& at) {
        if (!StartsWith(at.css, at.p, "/*"))
            return npos;
        std::size_t const close = at.css.find("*/", at.p + 2);
        if (close == npos) {
            // The content of the style element ends inside the comment.
            at.node.error = "CSS comment does not terminate";
            throw TQException1I(Around(at.scope, at.p) + "CSS comment does not terminate",
                                static_cast<unsigned int>(at.p), __LINE__, "src");
        }
        return close + 2;
    });
}

TQDTDElement_SelectorsCSS::TQDTDElement_SelectorsCSS() : TQDTDElement_TextOnly("selectors") {}
TQDTDElement_SelectorsCSS::~TQDTDElement_SelectorsCSS() = default;

TQDTDElementStruct* TQDTDElement_SelectorsCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                    std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, [](LeafAt const& at) {
        std::size_t const q = RunEnd(at.css, at.p, kSelectorStops);
        return q == npos || q == at.p || at.css[q] != '{' ? npos : q;
    });
}

TQDTDElement_AtRuleCSS::TQDTDElement_AtRuleCSS() : TQDTDElement_TextOnly("atrule") {}
TQDTDElement_AtRuleCSS::~TQDTDElement_AtRuleCSS() = default;

TQDTDElementStruct* TQDTDElement_AtRuleCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                 std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, [](LeafAt const& at) {
        // A "{" first makes a block at-rule, which "selectors" reads.
        if (!StartsWith(at.css, at.p, "@"))
            return npos;
        std::size_t const q = RunEnd(at.css, at.p, kAtRuleStops);
        return q == npos || at.css[q] != ';' ? npos : q + 1;
    });
}

TQDTDElement_StartDefinitionCSS::TQDTDElement_StartDefinitionCSS()
    : TQDTDElement_TextOnly("startdefinition") {}
TQDTDElement_StartDefinitionCSS::~TQDTDElement_StartDefinitionCSS() = default;

TQDTDElementStruct* TQDTDElement_StartDefinitionCSS::Read(std::string& text,
                                                          TQDTDElementStruct* parent,
                                                          std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kStartDefinition);
}

TQDTDElement_EndDefinitionCSS::TQDTDElement_EndDefinitionCSS()
    : TQDTDElement_TextOnly("enddefinition") {}
TQDTDElement_EndDefinitionCSS::~TQDTDElement_EndDefinitionCSS() = default;

TQDTDElementStruct* TQDTDElement_EndDefinitionCSS::Read(std::string& text,
                                                        TQDTDElementStruct* parent,
                                                        std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kEndDefinition);
}

TQDTDElement_PropertyCSS::TQDTDElement_PropertyCSS() : TQDTDElement_TextOnly("property") {}
TQDTDElement_PropertyCSS::~TQDTDElement_PropertyCSS() = default;

TQDTDElementStruct* TQDTDElement_PropertyCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                   std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kProperty);
}

TQDTDElement_PropertyAssignCSS::TQDTDElement_PropertyAssignCSS()
    : TQDTDElement_TextOnly("propertyassign") {}
TQDTDElement_PropertyAssignCSS::~TQDTDElement_PropertyAssignCSS() = default;

TQDTDElementStruct* TQDTDElement_PropertyAssignCSS::Read(std::string& text,
                                                         TQDTDElementStruct* parent,
                                                         std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kPropertyAssign);
}

TQDTDElement_ValueCSS::TQDTDElement_ValueCSS() : TQDTDElement_TextOnly("value") {}
TQDTDElement_ValueCSS::~TQDTDElement_ValueCSS() = default;

TQDTDElementStruct* TQDTDElement_ValueCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, [](LeafAt const& at) {
        // Without a terminator before the style sheet ends there is no value.
        std::size_t const q = RunEnd(at.css, at.p, kValueStops);
        return q == at.p ? npos : q;
    });
}

TQDTDElement_ValueORCSS::TQDTDElement_ValueORCSS() : TQDTDElement_TextOnly("valueor") {}
TQDTDElement_ValueORCSS::~TQDTDElement_ValueORCSS() = default;

TQDTDElementStruct* TQDTDElement_ValueORCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                  std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kValueOr);
}

TQDTDElement_ValueTerminatorCSS::TQDTDElement_ValueTerminatorCSS()
    : TQDTDElement_TextOnly("valueterminator") {}
TQDTDElement_ValueTerminatorCSS::~TQDTDElement_ValueTerminatorCSS() = default;

TQDTDElementStruct* TQDTDElement_ValueTerminatorCSS::Read(std::string& text,
                                                          TQDTDElementStruct* parent,
                                                          std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kValueTerminator);
}

TQDTDElement_EndElementCSS::TQDTDElement_EndElementCSS() : TQDTDElement_TextOnly("endelement") {}
TQDTDElement_EndElementCSS::~TQDTDElement_EndElementCSS() = default;

TQDTDElementStruct* TQDTDElement_EndElementCSS::Read(std::string& text, TQDTDElementStruct* parent,
                                                     std::stack<TQDTD*>& dtds) {
    return ReadLeaf(*this, text, parent, dtds, kEndElement);
}
