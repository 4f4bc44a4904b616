#include "model/html_element.h"

#include "base/text_bytes.h"
#include "model/string_sink.h"

#include <cstddef>
#include <new>

namespace {

// The proxies of the three member attributes that every HTML element has,
// each word and blank of a page's text included, made in one allocation
// instead of three. The attribute map owns each proxy alone, as it owns any
// proxy: deleting one gives back its share, and the last one frees the block.
// Every proxy is preceded by a word, outside the proxy object, that points to
// its block, so that freeing needs nothing of the destroyed proxy.
class TQMemberProxy final : public TQXMLComplexAttributeProxy2 {
public:
    explicit TQMemberProxy(TQXMLComplexAttribute2& referred)
        : TQXMLComplexAttributeProxy2(referred) {}
    ~TQMemberProxy() override = default;
    using TQXMLComplexAttributeProxy2::operator=;

    // Only ever made in a block (placement), freed through the block.
    static void* operator new(std::size_t, void* at) noexcept { return at; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete(void* proxy) noexcept;
};

// Rounded up to the proxy's alignment (that of a pointer).
constexpr std::size_t RoundUp(std::size_t n) {
    return (n + alignof(TQMemberProxy) - 1) / alignof(TQMemberProxy) * alignof(TQMemberProxy);
}

struct TQMemberProxyBlock {
    static constexpr std::size_t kCount = 3;
    // A slot: the word that names the block, then the proxy.
    static constexpr std::size_t kTag = RoundUp(sizeof(TQMemberProxyBlock*));
    static constexpr std::size_t kSlot = kTag + RoundUp(sizeof(TQMemberProxy));
    static constexpr std::size_t kHeader = RoundUp(sizeof(std::size_t));
    static constexpr std::size_t kSize = kHeader + kCount * kSlot;

    std::size_t live;

    char* Slot(std::size_t i) { return reinterpret_cast<char*>(this) + kHeader + i * kSlot; }
};

void TQMemberProxy::operator delete(void* proxy) noexcept {
    char* tag = static_cast<char*>(proxy) - TQMemberProxyBlock::kTag;
    TQMemberProxyBlock* block = *std::launder(reinterpret_cast<TQMemberProxyBlock**>(tag));
    if (--block->live == 0) {
        block->~TQMemberProxyBlock();
        ::operator delete(block);
    }
}

} // namespace

// ---- base element ---------------------------------------------------------------

TQHTML_BaseElement2::TQHTML_BaseElement2(std::string tag, bool shortTagged)
    : TQXMLComplexElement(std::move(tag), shortTagged) {
    // The map is empty here and the names come in their order ("class" <
    // "id" < "style"): each entry goes in at the end without a search.
    TQXMLComplexAttribute2* const members[TQMemberProxyBlock::kCount] = {&cssClass, &id, &style};
    char const* const names[TQMemberProxyBlock::kCount] = {"class", "id", "style"};
    auto* block = new (::operator new(TQMemberProxyBlock::kSize)) TQMemberProxyBlock{0};
    TQXMLComplexAttribute2* proxies[TQMemberProxyBlock::kCount];
    for (std::size_t i = 0; i < TQMemberProxyBlock::kCount; ++i) {
        char* slot = block->Slot(i);
        new (slot) TQMemberProxyBlock*(block);
        proxies[i] = new (slot + TQMemberProxyBlock::kTag) TQMemberProxy(*members[i]);
        ++block->live;
    }
    std::size_t filed = 0;
    try {
        for (; filed < TQMemberProxyBlock::kCount; ++filed)
            attributes.emplace_hint(attributes.end(), names[filed], proxies[filed]);
    } catch (...) {
        // The filed ones go with the map when the unwinding deletes it.
        for (; filed < TQMemberProxyBlock::kCount; ++filed)
            delete proxies[filed];
        throw;
    }
}

TQHTML_BaseElement2::~TQHTML_BaseElement2() = default;

std::string TQHTML_BaseElement2::GetBuffer() {
    TQStringSink sink;
    print(sink);
    return sink.take();
}

// ---- text -----------------------------------------------------------------------

TQHTML_text2::TQHTML_text2() : TQHTML_BaseElement2("texti", true) {}

TQHTML_text2::TQHTML_text2(std::string initial)
    : TQHTML_BaseElement2("texti", true), text(std::move(initial)) {}

TQHTML_text2::~TQHTML_text2() = default;

void TQHTML_text2::AsText(std::ostream& os) const {
    TQWriteText(os, text);
}

void TQHTML_text2::print(std::ostream& os) const {
    _preprint();
    // Most of a page's elements are texts: no sentry for each.
    TQStreamWriter(os).write(text);
}

bool TQHTML_text2::IsXMLText() {
    return true;
}

std::string& TQHTML_text2::operator+=(std::string const& more) {
    text += more;
    return text;
}

// ---- doctype --------------------------------------------------------------------

TQHTML_Doctype2::TQHTML_Doctype2() : TQXMLComplexElement("HTMLDoctype", false) {}

TQHTML_Doctype2::~TQHTML_Doctype2() = default;

void TQHTML_Doctype2::print(std::ostream& os) const {
    _preprint();
    os.write("<!DOCTYPE ", 10);
    TQWriteText(os, doctype);
    os.put('>');
    if (EndsItsLine())
        os.put('\n');
    os.flush();
}

bool TQHTML_Doctype2::EndsItsLine() const {
    return !ParentKeepsLayout();
}

// ---- raw script and style sheet -------------------------------------------------

TQJavaScriptHandler::TQJavaScriptHandler(std::string initial)
    : TQXMLComplexElement("JavaScript", false), text(std::move(initial)) {
    keepsWhitespace = true;
    keepsText = true;
}

TQJavaScriptHandler::~TQJavaScriptHandler() = default;

void TQJavaScriptHandler::print(std::ostream& os) const {
    TQWriteText(os, text);
}

std::string const& TQJavaScriptHandler::operator=(std::string const& replacement) {
    text = replacement;
    return replacement;
}

TQCSSHandler::TQCSSHandler(std::string initial)
    : TQXMLComplexElement("CSS", false), text(std::move(initial)) {
    keepsWhitespace = true;
    keepsText = true;
}

TQCSSHandler::~TQCSSHandler() = default;

void TQCSSHandler::print(std::ostream& os) const {
    TQWriteText(os, text);
}

std::string const& TQCSSHandler::operator=(std::string const& replacement) {
    text = replacement;
    return replacement;
}
