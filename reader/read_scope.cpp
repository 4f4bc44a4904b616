#include "reader/read_scope.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

namespace {

// Read identities are unique across threads, so a grammar handed from one
// thread to another never mistakes a stale table for a current one.
std::atomic<std::uint64_t> lastReadId{0};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kArenas = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kArenas = false;
#else
constexpr bool kArenas = true;
#endif
#else
constexpr bool kArenas = true;
#endif

// Chunks of finished reads, kept for the next read on the same thread: a
// server reads a template per request, and chunks handed back to the system
// fault in afresh every time. Linked through their first bytes, so that
// keeping one never allocates (it happens while a tree is deleted). Trivially
// destructible: a tree freed while its thread ends, after the keeper below is
// gone, still finds the cache (closed by then) and frees its chunks itself.
struct SpareChunk {
    SpareChunk* next;
    std::size_t size;
};

struct ChunkCache {
    static constexpr std::size_t kLimit = 4u << 20;
    SpareChunk* first = nullptr;
    std::size_t bytes = 0;
    bool open = false; // the keeper exists on this thread and frees the chunks at its end
};

thread_local ChunkCache spareChunks;

// Frees the thread's spare chunks when the thread ends.
struct ChunkKeeper {
    ChunkKeeper() { spareChunks.open = true; }
    ChunkKeeper(ChunkKeeper const&) = delete;
    ChunkKeeper& operator=(ChunkKeeper const&) = delete;
    ~ChunkKeeper() {
        spareChunks.open = false;
        while (SpareChunk* chunk = spareChunks.first) {
            spareChunks.first = chunk->next;
            ::operator delete(chunk);
        }
        spareChunks.bytes = 0;
    }
};

// Makes the keeper of this thread exist: called where a read begins, where
// registering its end with the thread may allocate.
void OpenChunkCache() {
    thread_local ChunkKeeper keeper;
    (void)keeper;
}

// The smallest spare chunk of at least size bytes (its size in size), or
// null. Taking the best fit makes a read use the same chunks whatever order
// earlier reads gave them back in, so repeated reads settle.
char* TakeSpareChunk(std::size_t& size) {
    SpareChunk** best = nullptr;
    for (SpareChunk** link = &spareChunks.first; *link != nullptr; link = &(*link)->next)
        if ((*link)->size >= size && (best == nullptr || (*link)->size < (*best)->size))
            best = link;
    if (best == nullptr)
        return nullptr;
    SpareChunk* chunk = *best;
    *best = chunk->next;
    spareChunks.bytes -= chunk->size;
    size = chunk->size;
    return reinterpret_cast<char*>(chunk);
}

// Keeps the chunk for a later read, or frees it when the cache is full or
// closed. Never allocates.
void GiveBackChunk(char* at, std::size_t size) noexcept {
    if (!spareChunks.open || spareChunks.bytes + size > ChunkCache::kLimit) {
        ::operator delete(at);
        return;
    }
    spareChunks.first = new (at) SpareChunk{spareChunks.first, size};
    spareChunks.bytes += size;
}

} // namespace

// The blocks of one read's nodes. Every node starts with a header that names
// its arena (null for a node of the global operator new). The arena lives as
// long as its scope is open or one of its nodes is alive; it is used by one
// thread at a time, like the tree its nodes form.
class TQNodeArena {
public:
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    static constexpr std::size_t kFirstChunk = 16 * 1024;
    static constexpr std::size_t kLargestChunk = 1024 * 1024;

    TQNodeArena() = default;
    TQNodeArena(TQNodeArena const&) = delete;
    TQNodeArena& operator=(TQNodeArena const&) = delete;
    ~TQNodeArena() {
        for (Chunk const& chunk : chunks_)
            GiveBackChunk(chunk.at, chunk.size);
    }

    // Null for a size other than the first one asked (every node has one size).
    void* Allocate(std::size_t size) {
        std::size_t const block = Round(kHeader + size);
        if (blockSize_ == 0)
            blockSize_ = block;
        if (block != blockSize_)
            return nullptr;
        char* at;
        if (free_ != nullptr) {
            at = free_;
            free_ = *reinterpret_cast<char**>(free_ + kHeader);
        } else {
            if (static_cast<std::size_t>(end_ - next_) < block)
                Grow(block);
            at = next_;
            next_ += block;
        }
        *reinterpret_cast<TQNodeArena**>(at) = this;
        ++live_;
        return at + kHeader;
    }

    void Free(char* at) {
        *reinterpret_cast<char**>(at + kHeader) = free_;
        free_ = at;
        Release();
    }

    void Retain() { ++live_; }
    void Release() {
        if (--live_ == 0)
            delete this;
    }

private:
    static std::size_t Round(std::size_t n) { return (n + kHeader - 1) / kHeader * kHeader; }

    void Grow(std::size_t block) {
        std::size_t size = std::max(block, nextChunk_);
        nextChunk_ = std::min(nextChunk_ * 2, kLargestChunk);
        chunks_.reserve(chunks_.size() + 1);
        char* at = TakeSpareChunk(size);
        if (at == nullptr)
            at = static_cast<char*>(::operator new(size));
        next_ = at;
        end_ = next_ + size;
        chunks_.push_back(Chunk{at, size});
    }

    struct Chunk {
        char* at;
        std::size_t size;
    };

    std::vector<Chunk> chunks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    char* free_ = nullptr;      // freed blocks, linked through their bodies
    std::size_t blockSize_ = 0; // header and node, rounded
    std::size_t nextChunk_ = kFirstChunk;
    std::size_t live_ = 1; // the scope's reference, then one per node
};

thread_local TQReadScope::State* TQReadScope::active_ __attribute__((tls_model("initial-exec"))) =
    nullptr;
thread_local std::uint64_t TQReadScope::activeId_ __attribute__((tls_model("initial-exec"))) = 0;

void TQReadScope::Open(std::string const& text) {
    // Offsets are 32 bits and a construct may end one past the text's end.
    if (text.size() >= 0xFFFFFFFFu)
        throw TQException("ERROR: text too long to read: " + std::to_string(text.size()) + " bytes",
                          __LINE__, "src");
    if (kArenas)
        OpenChunkCache();
    own_ = std::make_unique<State>();
    own_->text = &text;
    own_->data = text.data();
    own_->size = text.size();
    own_->id = ++lastReadId;
    own_->outer = active_;
    active_ = own_.get();
    activeId_ = own_->id;
    state_ = own_.get();
}

void TQReadScope::Close() noexcept {
    active_ = own_->outer;
    activeId_ = active_ != nullptr ? active_->id : 0;
    if (own_->arena != nullptr)
        own_->arena->Release();
}

void* TQAllocateNode(std::size_t size) {
    TQReadScope::State* scope = TQReadScope::active_;
    if (kArenas && scope != nullptr) {
        if (scope->arena == nullptr)
            scope->arena = new TQNodeArena();
        if (void* node = scope->arena->Allocate(size))
            return node;
    }
    auto* at = static_cast<char*>(::operator new(TQNodeArena::kHeader + size));
    *reinterpret_cast<TQNodeArena**>(at) = nullptr;
    return at + TQNodeArena::kHeader;
}

void TQFreeNode(void* node) noexcept {
    if (node == nullptr)
        return;
    char* at = static_cast<char*>(node) - TQNodeArena::kHeader;
    TQNodeArena* arena = *reinterpret_cast<TQNodeArena**>(at);
    if (arena == nullptr)
        ::operator delete(at);
    else
        arena->Free(at);
}

unsigned int TQReadScope::Line(std::size_t pos) {
    State& s = *state_;
    if (!s.indexed) {
        // A first attempt that ran out of memory may have left a part.
        s.lineFeeds.clear();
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
    return Search(needle, from, false);
}

std::size_t TQReadScope::FindCaseless(char const* needle, std::size_t from) {
    return Search(needle, from, true);
}

std::size_t TQReadScope::Search(char const* needle, std::size_t from, bool caseless) {
    State& s = *state_;
    std::string const& text = *s.text;
    std::size_t const n = std::strlen(needle);
    // The first occurrence starting in [begin, stop - n + 1), or npos.
    auto search = [&](std::size_t begin, std::size_t stop) -> std::size_t {
        if (!caseless && stop == text.size())
            return text.find(needle, begin, n);
        auto const first = text.begin() + static_cast<std::ptrdiff_t>(begin);
        auto const last = text.begin() + static_cast<std::ptrdiff_t>(stop);
        auto const hit = caseless ? std::search(first, last, needle, needle + n,
                                                [](char a, char b) { return TQAsciiLower(a) == b; })
                                  : std::search(first, last, needle, needle + n);
        return hit == last ? std::string::npos : static_cast<std::size_t>(hit - text.begin());
    };
    if (from >= text.size())
        return std::string::npos;
    for (State::Memo& m : s.memos) {
        if (m.needle != needle || m.caseless != caseless)
            continue;
        // No occurrence starts in [m.from, m.found), so any from in that range
        // has the same answer.
        if (m.from <= from && (m.found == std::string::npos || from <= m.found))
            return m.found;
        if (from < m.from) {
            // Only the bytes before the remembered stretch need a look.
            std::size_t const hit = search(from, std::min(text.size(), m.from + n - 1));
            if (hit != std::string::npos)
                m.found = hit;
            m.from = from;
            return m.found;
        }
        m.from = from;
        m.found = search(from, text.size());
        return m.found;
    }
    std::size_t const found = search(from, text.size());
    s.memos.push_back(State::Memo{needle, caseless, from, found});
    return found;
}

namespace {

// What is open at a position of an internal subset.
enum class SubsetState : unsigned char {
    Between,      // between declarations
    Declaration,  // inside "<!" ... ">", outside quotes
    DoubleQuoted, // inside a declaration's "..." literal
    SingleQuoted, // inside a declaration's '...' literal
    Comment,      // inside "<!--" ... "-->"
    Instruction,  // inside "<?" ... "?>"
    Reference,    // in the name of a parameter-entity reference, after its "%"
    Closing,      // in the blanks after a "]", before the ">" that ends the subset
};

// Where a reading stands: its state, and for Reference and Closing where the
// "%" or the "]" stands (the result of a reading that ends there names it).
// The mark follows from the position and the state, as only name bytes or
// blanks lie between the two, so a place is known by its position and state.
struct SubsetPlace {
    std::size_t at;
    SubsetState state;
    std::size_t mark;
};

bool IsNameStartByte(unsigned char c) {
    return TQIsAsciiLetter(static_cast<char>(c)) || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameByte(unsigned char c) {
    return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Reads a subset step by step. Every scan that can run far (blanks, a name,
// a declaration, a literal, a comment, a processing instruction) pauses at
// the position it is given, in the state it is in: a reading paused there
// goes on exactly as one that was not.
class SubsetReader {
public:
    SubsetReader(char const* data, std::size_t size) : data_(data), size_(size) {}

    // Takes the reading one step on, or to `pause` when a scan gets there
    // first; false when the reading has its result, which is then in result.
    bool Step(SubsetPlace& place, std::size_t pause, TQSubsetReading& result) const {
        std::size_t const stop = std::min(pause, size_);
        switch (place.state) {
        case SubsetState::Between:
            return Between(place, stop, result);
        case SubsetState::Declaration:
            return Declaration(place, stop, result);
        case SubsetState::DoubleQuoted:
            return Through(place, stop, "\"", SubsetState::Declaration, result);
        case SubsetState::SingleQuoted:
            return Through(place, stop, "'", SubsetState::Declaration, result);
        case SubsetState::Comment:
            return Through(place, stop, "-->", SubsetState::Between, result);
        case SubsetState::Instruction:
            return Through(place, stop, "?>", SubsetState::Between, result);
        case SubsetState::Reference:
            return Reference(place, stop, result);
        case SubsetState::Closing:
            return Closing(place, stop, result);
        }
        return Ended(size_, result);
    }

private:
    unsigned char Byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }

    bool Starts(std::size_t at, char const* opener) const {
        std::size_t const n = std::strlen(opener);
        return size_ - at >= n && std::memcmp(data_ + at, opener, n) == 0;
    }

    static bool Ended(std::size_t stop, TQSubsetReading& result) {
        result = TQSubsetReading{std::string::npos, stop};
        return false;
    }

    // A scan that reached stop: at the end of the data the reading's result
    // is atEnd; elsewhere the reading pauses there.
    bool Paused(SubsetPlace& place, std::size_t stop, TQSubsetReading const& atEnd,
                TQSubsetReading& result) const {
        if (stop >= size_) {
            result = atEnd;
            return false;
        }
        place.at = stop;
        return true;
    }

    static void Enter(SubsetPlace& place, std::size_t at, SubsetState state) {
        place.at = at;
        place.state = state;
    }

    bool Between(SubsetPlace& place, std::size_t stop, TQSubsetReading& result) const {
        std::size_t at = place.at;
        while (at < stop && TQIsSpaceByte(data_[at]))
            ++at;
        if (at >= stop)
            return Paused(place, stop, {std::string::npos, size_}, result);
        if (data_[at] == ']') {
            place.mark = at;
            Enter(place, at + 1, SubsetState::Closing);
        } else if (data_[at] == '%') {
            // A parameter-entity reference: "%" name ";".
            if (at + 1 >= size_ || !IsNameStartByte(Byte(at + 1)))
                return Ended(at, result);
            place.mark = at;
            Enter(place, at + 2, SubsetState::Reference);
        } else if (Starts(at, "<!--")) {
            Enter(place, at + 4, SubsetState::Comment);
        } else if (Starts(at, "<?")) {
            Enter(place, at + 2, SubsetState::Instruction);
        } else if (Starts(at, "<!") && at + 2 < size_ && TQIsAsciiLetter(data_[at + 2])) {
            Enter(place, at + 2, SubsetState::Declaration);
        } else {
            return Ended(at, result);
        }
        return true;
    }

    bool Declaration(SubsetPlace& place, std::size_t stop, TQSubsetReading& result) const {
        for (std::size_t at = place.at; at < stop; ++at) {
            char const c = data_[at];
            if (c == '>' || c == '"' || c == '\'') {
                Enter(place, at + 1,
                      c == '>'   ? SubsetState::Between
                      : c == '"' ? SubsetState::DoubleQuoted
                                 : SubsetState::SingleQuoted);
                return true;
            }
        }
        return Paused(place, stop, {std::string::npos, size_}, result);
    }

    // Through the first closer that starts before stop.
    bool Through(SubsetPlace& place, std::size_t stop, char const* closer, SubsetState next,
                 TQSubsetReading& result) const {
        std::size_t const n = std::strlen(closer);
        std::size_t const end = size_ - stop < n - 1 ? size_ : stop + n - 1;
        std::string_view const stretch(data_ + place.at, end - place.at);
        std::size_t const found = stretch.find(closer, 0, n);
        if (found == std::string_view::npos)
            return Paused(place, stop, {std::string::npos, size_}, result);
        Enter(place, place.at + found + n, next);
        return true;
    }

    bool Reference(SubsetPlace& place, std::size_t stop, TQSubsetReading& result) const {
        std::size_t at = place.at;
        while (at < stop && IsNameByte(Byte(at)))
            ++at;
        if (at >= stop)
            return Paused(place, stop, {std::string::npos, place.mark}, result);
        if (data_[at] != ';')
            return Ended(place.mark, result);
        Enter(place, at + 1, SubsetState::Between);
        return true;
    }

    // The subset ends at its "]" when only blanks stand between it and the
    // next ">" or the end of the data.
    bool Closing(SubsetPlace& place, std::size_t stop, TQSubsetReading& result) const {
        std::size_t at = place.at;
        while (at < stop && TQIsSpaceByte(data_[at]))
            ++at;
        if (at >= stop)
            return Paused(place, stop, {place.mark, place.mark}, result);
        if (data_[at] != '>')
            return Ended(place.mark, result);
        result = TQSubsetReading{place.mark, place.mark};
        return false;
    }

    char const* data_;
    std::size_t size_;
};

// A remembered reading pauses at every multiple of this many bytes. A
// reading that has met another (in the same state at the same position)
// goes on at most this far before it finds the other's result; a long
// reading remembers one place per stride, a cost small beside the scan.
constexpr std::size_t kSubsetStride = 128;

} // namespace

bool TQSubsetPauses::Find(std::size_t at, unsigned char state, TQSubsetReading& result) const {
    std::size_t const stretch = at / kSubsetStride;
    if (stretch >= last_.size())
        return false;
    for (std::uint32_t i = last_[stretch]; i != 0; i = places_[i - 1].previous) {
        Place const& place = places_[i - 1];
        if (place.at == at && place.state == state) {
            result = results_[place.result];
            return true;
        }
    }
    return false;
}

std::uint32_t TQSubsetPauses::AddResult(TQSubsetReading result) {
    results_.push_back(result);
    return static_cast<std::uint32_t>(results_.size() - 1);
}

void TQSubsetPauses::Add(std::size_t at, unsigned char state, std::uint32_t result) {
    // Positions fit in 32 bits: a read scope takes no longer text.
    std::size_t const stretch = at / kSubsetStride;
    if (stretch >= last_.size())
        last_.resize(stretch + 1, 0);
    places_.push_back(Place{static_cast<std::uint32_t>(at), result, last_[stretch], state});
    last_[stretch] = static_cast<std::uint32_t>(places_.size());
}

TQSubsetReading TQReadDoctypeSubset(char const* data, std::size_t from, std::size_t size) {
    SubsetReader const reader(data, size);
    SubsetPlace place{from, SubsetState::Between, 0};
    TQSubsetReading result{};
    while (reader.Step(place, std::string::npos, result)) {
    }
    return result;
}

TQSubsetReading TQReadScope::ReadSubset(std::size_t from) {
    State& s = *state_;
    SubsetReader const reader(s.data, s.size);
    // Two readings in the same state at the same position go on alike. Each
    // reading remembers where it stands at the first step that reaches each
    // multiple of the stride, and meeting a place remembered there gives that
    // place's result. Readings that have met pass the next multiple at the
    // same place; readings in a comment, a processing instruction, a literal,
    // a declaration, a name or blanks pause at the multiple itself, so two
    // that scan the same comment from different starts meet there too. So
    // every stretch of the text is walked by one reading per state, plus at
    // most a stride for each reading, whatever the number of doctypes.
    std::vector<std::uint64_t> passed; // where it paused: position << 8 | state
    SubsetPlace place{from, SubsetState::Between, 0};
    TQSubsetReading result{};
    for (;;) {
        std::size_t const pause = place.at < std::string::npos - kSubsetStride
                                      ? place.at - place.at % kSubsetStride + kSubsetStride
                                      : std::string::npos;
        bool going = true;
        while (place.at < pause && (going = reader.Step(place, pause, result))) {
        }
        if (!going)
            break;
        if (s.subsetPauses.Find(place.at, static_cast<unsigned char>(place.state), result))
            break;
        passed.push_back(std::uint64_t{place.at} << 8 | static_cast<std::uint64_t>(place.state));
    }
    if (!passed.empty()) {
        std::uint32_t const index = s.subsetPauses.AddResult(result);
        for (std::uint64_t paused : passed)
            s.subsetPauses.Add(static_cast<std::size_t>(paused >> 8),
                               static_cast<unsigned char>(paused & 0xFF), index);
    }
    return result;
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

std::vector<TQDTDElementStruct*> TQForeignElements(TQDTDElementStruct* element) {
    static char const* const holdHtml[] = {
        "annotation-xml", "desc", "foreignobject", "mi", "mn", "mo", "ms", "mtext", "title"};
    std::vector<TQDTDElementStruct*> walked;
    std::size_t foreign = 0;
    for (TQDTDElementStruct* at = element;
         at != nullptr && at->openclose == 1 && at->parent != nullptr && !at->tagname.empty();
         at = at->parent) {
        if (std::find(std::begin(holdHtml), std::end(holdHtml), at->tagname) != std::end(holdHtml))
            break;
        walked.push_back(at);
        if (at->tagname == "svg" || at->tagname == "math")
            foreign = walked.size();
    }
    walked.resize(foreign);
    return walked;
}

std::string TQLineAnchor(unsigned int line) {
    std::string number = std::to_string(line);
    return " <a href=\"#aroundline" + number + "\">around line " + number + "</a>";
}

TQException TQOutOfMemory() noexcept {
    try {
        return TQException("ERROR: out of memory while reading", __LINE__, "src");
    } catch (...) {
        // Both texts fit in the strings' own storage: nothing is allocated.
        return TQException("out of memory", __LINE__, "src");
    }
}

std::string TQLowerBytes(std::string const& text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size());
    return TQAsciiLowerCase(TQByteRange(text, std::min(from, to), to));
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
