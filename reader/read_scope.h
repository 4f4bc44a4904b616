// Internal to the reader: the scratch state of one read, which keeps reading
// linear in the text's size. The outermost production of a read opens the
// scope on its own stack frame; nested productions reading the same text share
// it through a per-thread pointer. It holds a line index built on the first
// warning, remembered results of forward searches (a failed search for ">" or
// "</script>" is not repeated for every later tag), and the identity with which
// grammars stamp their resolved production tables. Per thread; never shared.
#pragma once

#include "base/exception.h"
#include "reader/grammar.h"
#include "reader/parse_node.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TQNodeArena;

// How the internal subset of a document type declaration reads from a
// position: it holds markup declarations, comments, processing instructions,
// parameter-entity references and blanks, and ends at a "]" outside all of
// them that only blanks separate from the next ">" or from the end of the
// data. end is that "]", or npos when the subset meets anything else (it never
// ended: a "]>" further on belongs to the page) or runs to the end of the
// data; stop is where the reading stopped, the "]" or what ended it.
struct TQSubsetReading {
    std::size_t end;
    std::size_t stop;
};

// Reads an internal subset in data[from, size) (from is one past its "[").
TQSubsetReading TQReadDoctypeSubset(char const* data, std::size_t from, std::size_t size);

// Where remembered readings of subsets paused (TQReadScope::ReadSubset):
// each place, a position and what was open there (a number below 8), with
// the result its reading came to. Places are found through the stretch of
// the text they lie in; a stretch holds a place for each reading that passed
// it before meeting another, mostly one. Part of a read scope.
class TQSubsetPauses {
public:
    // The result remembered at the place; false when there is none.
    bool Find(std::size_t at, unsigned char state, TQSubsetReading& result) const;
    // Keeps a reading's result for the places it paused at (Add), and
    // returns the number they give it.
    std::uint32_t AddResult(TQSubsetReading result);
    void Add(std::size_t at, unsigned char state, std::uint32_t result);

private:
    struct Place {
        std::uint32_t at;
        std::uint32_t result;   // in results_
        std::uint32_t previous; // 1 + the index of the stretch's place before; 0 for none
        unsigned char state;
    };
    std::vector<std::uint32_t> last_; // per stretch: 1 + the index of its last place; 0 for none
    std::vector<Place> places_;
    std::vector<TQSubsetReading> results_;
};

class TQReadScope {
public:
    // Joins the scope open for this text on this thread, or opens a new one.
    // Throws TQException for a text too long for 32-bit offsets. Every
    // production a read tries joins: that much is inline.
    explicit TQReadScope(std::string const& text) : state_(active_) {
        if (state_ == nullptr || state_->text != &text || state_->data != text.data() ||
            state_->size != text.size())
            Open(text);
    }
    TQReadScope(TQReadScope const&) = delete;
    TQReadScope& operator=(TQReadScope const&) = delete;
    ~TQReadScope() {
        if (own_)
            Close();
    }

    // The identity of the read open on this thread; 0 outside every read.
    static std::uint64_t CurrentId() { return activeId_; }

    // LineCount of the text for the offset: 1 plus the line feeds before it.
    unsigned int Line(std::size_t pos);
    // text.find(c, from) and text.find(needle, from), answered from the last
    // search for the same needle when that one already covers from.
    std::size_t Find(char c, std::size_t from);
    std::size_t Find(char const* needle, std::size_t from);
    // The same for a needle written in lower case that matches in any ASCII
    // letter case ("</style" finds "</STYLE").
    std::size_t FindCaseless(char const* needle, std::size_t from);

    // TQReadDoctypeSubset of the text from `from`, remembered: where a
    // reading stood at every 128 bytes answers a later reading that gets to
    // the same place, so the doctypes of a page are read in time linear in
    // its size.
    TQSubsetReading ReadSubset(std::size_t from);

    // Where the productions of a confined stretch must stop: the text's size,
    // or less while a TQReadLimit is in force (a style sheet ends where the
    // content of its style element ends).
    std::size_t Limit() const;
    // How deeply a recursive production has entered itself in this read.
    unsigned int& Depth();
    // Whether an svg or math element was opened in this read: only then can
    // an element stand in foreign content. The start tag production notes
    // each.
    bool MayHoldForeignContent() const { return state_->foreign; }
    void NoteForeignContent() { state_->foreign = true; }

private:
    friend class TQReadLimit;

    struct State {
        struct Memo {
            std::string needle;
            bool caseless;
            std::size_t from;
            std::size_t found;
        };

        std::string const* text = nullptr;
        char const* data = nullptr;
        std::size_t size = 0;
        std::size_t limit = static_cast<std::size_t>(-1);
        unsigned int depth = 0;
        bool foreign = false; // MayHoldForeignContent
        std::uint64_t id = 0;
        State* outer = nullptr;
        bool indexed = false;
        std::vector<std::uint32_t> lineFeeds;
        // A handful of needles per read; a linear scan beats any map here.
        std::vector<Memo> memos;
        TQNodeArena* arena = nullptr; // made on the first node
        TQSubsetPauses subsetPauses;  // ReadSubset's answers
    };
    friend void* TQAllocateNode(std::size_t size);
    // Looked at by every production a read tries: initial-exec spares the
    // call that finds a shared library's thread storage each time (the
    // library is linked by its programs, so its storage is there from the
    // start).
    static thread_local State* active_ __attribute__((tls_model("initial-exec")));
    static thread_local std::uint64_t activeId_ __attribute__((tls_model("initial-exec")));

    std::size_t Search(char const* needle, std::size_t from, bool caseless);
    void Open(std::string const& text);
    void Close() noexcept;

    State* state_;
    std::unique_ptr<State> own_;
};

// Storage of parse nodes (TQDTDElementStruct's operator new and delete).
// The nodes made while a read scope is open come from blocks of one arena per
// outermost scope, which is freed when the scope has closed and its last node
// is deleted: a read costs a few large allocations instead of one per node.
// Outside every scope, and in AddressSanitizer builds (so that it still sees
// every node), nodes come from the global operator new.
void* TQAllocateNode(std::size_t size);
void TQFreeNode(void* node) noexcept;

// Confines the reading of the scope's text to [0, end) until destroyed;
// limits nest, and the narrower one holds.
class TQReadLimit {
public:
    TQReadLimit(TQReadScope& scope, std::size_t end);
    TQReadLimit(TQReadLimit const&) = delete;
    TQReadLimit& operator=(TQReadLimit const&) = delete;
    ~TQReadLimit();

private:
    TQReadScope& scope_;
    std::size_t saved_;
};

// The anchor that warnings use to point into the highlighted listing:
// ' <a href="#aroundlineN">around line N</a>'.
std::string TQLineAnchor(unsigned int line);

// The failure to throw when memory runs out during a read. Should even its
// message find no memory, a shorter one that needs none is used.
TQException TQOutOfMemory() noexcept;

// ASCII lower case of bytes [from, to) of the text.
std::string TQLowerBytes(std::string const& text, std::size_t from, std::size_t to);

inline bool TQIsSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool TQIsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the "<" at pos opens markup in a page: a start tag ("<" and a
// letter), an end tag or what a browser takes for a comment ("</" and any
// byte: "</>" and "</3>" show nothing), a comment or declaration ("<!") or a
// processing instruction ("<?"). Any other "<" is text, as in a browser, and
// so is a "</" that ends the text.
inline bool TQOpensMarkup(std::string const& text, std::size_t pos) {
    if (pos + 1 >= text.size())
        return false;
    char const next = text[pos + 1];
    if (TQIsAsciiLetter(next) || next == '!' || next == '?')
        return true;
    return next == '/' && pos + 2 < text.size();
}

// The blanks a browser takes in a tag: the space bytes and the form feed.
inline bool TQIsTagBlank(char c) {
    return TQIsSpaceByte(c) || c == '\f';
}

// Where the tag at pos ("<" and a name, or "</" and a name) ends as a
// browser reads it: one past its ">", which ends the tag's name or stands
// between its attributes, never inside a quoted value; npos when the tag runs
// to the end of the text. A quote opens a value only where one begins after
// an attribute's name and "="; in a name it is a byte like any other.
inline std::size_t TQTagEnd(std::string const& text, std::size_t pos) {
    std::size_t const size = text.size();
    std::size_t at = pos + 1 < size && text[pos + 1] == '/' ? pos + 2 : pos + 1;
    // The tag's name.
    while (at < size && !TQIsTagBlank(text[at]) && text[at] != '/' && text[at] != '>')
        ++at;
    while (at < size) {
        // Between attributes: blanks and "/".
        while (at < size && (TQIsTagBlank(text[at]) || text[at] == '/'))
            ++at;
        if (at >= size)
            break;
        if (text[at] == '>')
            return at + 1;
        // A name, whose first byte may be "=".
        ++at;
        while (at < size && !TQIsTagBlank(text[at]) && text[at] != '/' && text[at] != '>' &&
               text[at] != '=')
            ++at;
        std::size_t value = at;
        while (value < size && TQIsTagBlank(text[value]))
            ++value;
        if (value >= size || text[value] != '=')
            continue;
        // "=" and the value.
        at = value + 1;
        while (at < size && TQIsTagBlank(text[at]))
            ++at;
        if (at >= size)
            break;
        char const c = text[at];
        if (c == '"' || c == '\'') {
            at = text.find(c, at + 1);
            if (at == std::string::npos)
                return std::string::npos;
            ++at;
        } else {
            while (at < size && !TQIsTagBlank(text[at]) && text[at] != '>')
                ++at;
        }
    }
    return std::string::npos;
}

// Whether name is one of names. The reader asks this of every tag it reads:
// views compare lengths first, and call nothing for most names.
inline bool TQIsOneOf(std::string const& name, std::initializer_list<std::string_view> names) {
    std::string_view const view(name);
    for (std::string_view const candidate : names)
        if (view == candidate)
            return true;
    return false;
}

// Whether a page's element of this tag (lower case) holds text up to its end
// tag, as a browser reads it: a textarea, a title, an xmp, an iframe, a
// noembed, a noframes, and a noscript as a browser that runs scripts reads
// it. (A plaintext, whose text never ends in a browser, is left out: its
// print, which ends it, could not read back the same.)
inline bool TQHoldsRawText(std::string const& tag) {
    return TQIsOneOf(tag,
                     {"textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

// The open elements of svg or math around a page's element, innermost first
// and the element itself included, up to the outermost svg or math element:
// none when the element stands in HTML (outside both, or in an element of
// theirs that holds HTML: foreignObject, desc, title, mi, ...). There a
// browser reads tags as XML does.
std::vector<TQDTDElementStruct*> TQForeignElements(TQDTDElementStruct* element);

// The same during a read, at once none in a read that opened no svg and no
// math, as most pages.
inline std::vector<TQDTDElementStruct*> TQForeignElements(TQReadScope& scope,
                                                          TQDTDElementStruct* element) {
    if (!scope.MayHoldForeignContent())
        return {};
    return TQForeignElements(element);
}

// Whether a document type declaration starts at pos: "<!DOCTYPE" or
// "<!doctype" and a blank.
inline bool TQIsDoctypeAt(std::string const& text, std::size_t pos) {
    return pos < text.size() && text.size() - pos > 9 &&
           (text.compare(pos, 9, "<!DOCTYPE") == 0 || text.compare(pos, 9, "<!doctype") == 0) &&
           TQIsSpaceByte(text[pos + 9]);
}

// Where the internal subset of a document type declaration may open in
// data[from, to): the first "[" outside a quoted literal (a public or system
// identifier may hold one); npos when there is none.
inline std::size_t TQDoctypeSubsetStart(char const* data, std::size_t from, std::size_t to) {
    char quote = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (quote != 0) {
            if (data[i] == quote)
                quote = 0;
        } else if (data[i] == '"' || data[i] == '\'') {
            quote = data[i];
        } else if (data[i] == '[') {
            return i;
        }
    }
    return std::string::npos;
}

// Makes the root for a production called without a parent and deletes it again
// unless the production matched, so that no match leaves nothing behind.
class TQRootGuard {
public:
    TQRootGuard(TQDTDElement& production, TQDTDElementStruct* parent, std::stack<TQDTD*>& dtds,
                int htmlmode)
        : node_(production._enter_in_structure(parent, dtds, htmlmode)) {
        if (parent == nullptr)
            owned_.reset(node_);
    }
    TQDTDElementStruct* node() const { return node_; }
    // Hands the root to the caller when result is a match.
    TQDTDElementStruct* Keep(TQDTDElementStruct* result) {
        if (result != nullptr)
            owned_.release();
        return result;
    }

private:
    TQDTDElementStruct* node_;
    std::unique_ptr<TQDTDElementStruct> owned_;
};

// Pushes a grammar for a stretch of text and pops it on every way out.
class TQGrammarPush {
public:
    TQGrammarPush(std::stack<TQDTD*>& dtds, TQDTD* grammar) : dtds_(dtds) { dtds_.push(grammar); }
    TQGrammarPush(TQGrammarPush const&) = delete;
    TQGrammarPush& operator=(TQGrammarPush const&) = delete;
    ~TQGrammarPush() { dtds_.pop(); }

private:
    std::stack<TQDTD*>& dtds_;
};

#pragma GCC visibility push(hidden)

// The grammar a document production looks its alternatives up in: its root's.
// Throws TQException when the root has none.
inline TQDTD& TQDocumentGrammar(TQDTDElementStruct const& root) {
    if (root.dtd == nullptr)
        throw TQException("ERROR: a document read needs a grammar on the grammar stack", __LINE__,
                          "src");
    return *root.dtd;
}

// The node the first of the alternatives (tried in order, nulls skipped)
// reads at the node; null when none of them reads.
inline TQDTDElementStruct* TQReadFirst(std::initializer_list<TQDTDElement*> alternatives,
                                       std::string& text, TQDTDElementStruct* node,
                                       std::stack<TQDTD*>& dtds) {
    for (TQDTDElement* alternative : alternatives)
        if (alternative != nullptr)
            if (TQDTDElementStruct* next = alternative->Read(text, node, dtds))
                return next;
    return nullptr;
}

#pragma GCC visibility pop

// Runs the body of a document production. When the production made the root,
// a failure deletes the partial tree. Every failure leaves as TQException (or
// TQException1I): standard exceptions are turned into one with their text.
TQDTDElementStruct* TQReadDocument(TQDTDElement& production, TQDTDElementStruct* parent,
                                   std::stack<TQDTD*>& dtds, int htmlmode,
                                   std::function<TQDTDElementStruct*(TQDTDElementStruct*)> body);
