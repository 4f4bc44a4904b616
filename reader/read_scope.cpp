#include "reader/read_scope.h"

#include "base/exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

namespace {

// Read identities are unique across threads, so a grammar handed from one
// thread to another never mistakes a stale table for a current one.
std::atomic<std::uint64_t> lastReadId{0};

} // namespace

struct TQReadScope::State {
    struct Memo {
        std::string needle;
        std::size_t from;
        std::size_t found;
    };

    std::string const* text = nullptr;
    char const* data = nullptr;
    std::size_t size = 0;
    std::size_t limit = static_cast<std::size_t>(-1);
    unsigned int depth = 0;
    std::uint64_t id = 0;
    State* outer = nullptr;
    bool indexed = false;
    std::vector<std::uint32_t> lineFeeds;
    // A handful of needles per read; a linear scan beats any map here.
    std::vector<Memo> memos;
};

thread_local TQReadScope::State* TQReadScope::active_ = nullptr;

TQReadScope::TQReadScope(std::string const& text) : state_(active_) {
    if (state_ != nullptr && state_->text == &text && state_->data == text.data() &&
        state_->size == text.size())
        return;
    // Offsets are 32 bits and a construct may end one past the text's end.
    if (text.size() >= 0xFFFFFFFFu)
        throw TQException("ERROR: text too long to read: " + std::to_string(text.size()) + " bytes",
                          __LINE__, "src");
    own_ = std::make_unique<State>();
    own_->text = &text;
    own_->data = text.data();
    own_->size = text.size();
    own_->id = ++lastReadId;
    own_->outer = active_;
    active_ = own_.get();
    state_ = own_.get();
}

TQReadScope::~TQReadScope() {
    if (own_)
        active_ = own_->outer;
}

std::uint64_t TQReadScope::CurrentId() {
    return active_ != nullptr ? active_->id : 0;
}

unsigned int TQReadScope::Line(std::size_t pos) {
    State& s = *state_;
    if (!s.indexed) {
        char const* begin = s.data;
        char const* end = begin + s.size;
        for (char const* at = begin; at < end;) {
            auto const* lf = static_cast<char const*>(std::memchr(at, '\n', end - at));
            if (lf == nullptr)
                break;
            s.lineFeeds.push_back(static_cast<std::uint32_t>(lf - begin));
            at = lf + 1;
        }
        s.indexed = true;
    }
    std::size_t limit = std::min(pos, s.size);
    auto before = std::lower_bound(s.lineFeeds.begin(), s.lineFeeds.end(), limit);
    return 1u + static_cast<unsigned int>(before - s.lineFeeds.begin());
}

std::size_t TQReadScope::Find(char c, std::size_t from) {
    char needle[2] = {c, '\0'};
    return Find(needle, from);
}

std::size_t TQReadScope::Find(char const* needle, std::size_t from) {
    State& s = *state_;
    std::string const& text = *s.text;
    std::size_t const n = std::strlen(needle);
    for (State::Memo& m : s.memos) {
        if (m.needle != needle)
            continue;
        // No occurrence starts in [m.from, m.found), so any from in that range
        // has the same answer.
        if (m.from <= from && (m.found == std::string::npos || from <= m.found))
            return m.found;
        if (from < m.from) {
            // Only the bytes before the remembered stretch need a look.
            std::size_t stop = std::min(text.size(), m.from + n - 1);
            auto hit =
                std::search(text.begin() + static_cast<std::ptrdiff_t>(from),
                            text.begin() + static_cast<std::ptrdiff_t>(stop), needle, needle + n);
            if (hit != text.begin() + static_cast<std::ptrdiff_t>(stop))
                m.found = static_cast<std::size_t>(hit - text.begin());
            m.from = from;
            return m.found;
        }
        m.from = from;
        m.found = text.find(needle, from, n);
        return m.found;
    }
    std::size_t found = text.find(needle, from, n);
    s.memos.push_back(State::Memo{needle, from, found});
    return found;
}

std::size_t TQReadScope::Limit() const {
    return std::min(state_->limit, state_->size);
}

unsigned int& TQReadScope::Depth() {
    return state_->depth;
}

TQReadLimit::TQReadLimit(TQReadScope& scope, std::size_t end)
    : scope_(scope), saved_(scope.state_->limit) {
    scope_.state_->limit = std::min(saved_, end);
}

TQReadLimit::~TQReadLimit() {
    scope_.state_->limit = saved_;
}

std::string TQLineAnchor(unsigned int line) {
    std::string number = std::to_string(line);
    return " <a href=\"#aroundline" + number + "\">around line " + number + "</a>";
}

std::string TQLowerBytes(std::string const& text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size());
    std::string lower = from < to ? text.substr(from, to - from) : std::string();
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

TQDTDElementStruct* TQReadDocument(TQDTDElement& production, TQDTDElementStruct* parent,
                                   std::stack<TQDTD*>& dtds, int htmlmode,
                                   std::function<TQDTDElementStruct*(TQDTDElementStruct*)> body) {
    // Declared outside the try block: it deletes a partial tree while the
    // failure leaves this function.
    std::unique_ptr<TQDTDElementStruct> owned;
    try {
        TQDTDElementStruct* root = production._enter_in_structure(parent, dtds, htmlmode);
        if (parent == nullptr)
            owned.reset(root);
        TQDTDElementStruct* result = body(root);
        if (result != nullptr)
            owned.release();
        return result;
    } catch (TQException const&) {
        throw;
    } catch (std::exception const& e) {
        throw TQException(std::string("ERROR: reading stopped: ") + e.what(), __LINE__, "src");
    } catch (...) {
        throw TQException("an unknown exception was caught.", __LINE__, "src");
    }
}
