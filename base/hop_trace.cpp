/*
 * Two fixed tables live in one process-wide object: slots for open records, found by hashing the
 * key, and finished records, appended through an atomic counter. Hooks that record the present
 * moment read the clock before the slot search, so the search does not delay the time they store.
 * Begin clears a slot, the marks fill it and End copies it out. A slot is not given back: its key
 * stays, and the next Begin for that key reuses it.
 */
#include "base/hop_trace.h"

#ifdef PEXO_TRACE_HOPS

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kHops = static_cast<std::size_t>(TQHop::Count);
constexpr std::size_t kSlots = 1 << 14; // open connections' records
constexpr std::size_t kKept = 1 << 18;  // finished requests

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A null key means free. Once claimed, a slot's key does not change, which lets Find search
// without a lock.
struct Slot {
    std::atomic<void const*> key{nullptr};
    std::atomic<std::int64_t> at[kHops];
};

struct Kept {
    unsigned int port;
    std::int64_t at[kHops];
};

// Written at exit: the records are kept until then.
class Trace {
public:
    // The trailing parentheses zero the tables, so hops not yet marked read as 0.
    Trace() : slots_(new Slot[kSlots]()), kept_(new Kept[kKept]()) {}
    ~Trace() {
        char const* name = std::getenv("PEXO_TRACE_HOPS_FILE");
        if (!name)
            return;
        std::FILE* file = std::fopen(name, "w");
        if (!file)
            return;
        // count_ also counts requests that found the table full, so it can exceed kKept.
        std::size_t const n = std::min(count_.load(), kKept);
        for (std::size_t i = 0; i < n; ++i) {
            std::fprintf(file, "%u", kept_[i].port);
            for (std::int64_t at : kept_[i].at)
                std::fprintf(file, " %lld", static_cast<long long>(at));
            std::fputc('\n', file);
        }
        std::fclose(file);
    }

    // The key's slot, claimed when the key has none; null when all are taken.
    Slot* Find(void const* key) {
        // The shift drops the low four bits, which are equal for keys aligned to 16 bytes. Key
        // address 4096 gives 256, and after the multiplication probing starts at slot 12544.
        std::size_t const start =
            static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) >> 4) * 2654435761u);
        for (std::size_t probe = 0; probe < kSlots; ++probe) {
            Slot& slot = slots_[(start + probe) % kSlots];
            void const* held = slot.key.load(std::memory_order_acquire);
            if (held == key)
                return &slot;
            if (!held && slot.key.compare_exchange_strong(held, key))
                return &slot;
            // A failed exchange loads the winner's key into held; another thread may just have
            // claimed the slot for this same key.
            if (held == key)
                return &slot;
        }
        return nullptr;
    }

    void Keep(Slot& slot, unsigned int port) {
        // The increment gives each caller its own index, so two threads never fill the same entry.
        std::size_t const i = count_.fetch_add(1);
        if (i >= kKept)
            return;
        kept_[i].port = port;
        for (std::size_t h = 0; h < kHops; ++h)
            kept_[i].at[h] = slot.at[h].load(std::memory_order_relaxed);
    }

private:
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<Kept[]> kept_;
    std::atomic<std::size_t> count_{0};
};

Trace& TheTrace() {
    static Trace trace;
    return trace;
}

thread_local std::int64_t tStamp = 0;

} // namespace

void TQHopTrace::Begin(void const* key) {
    std::int64_t const now = Now();
    if (Slot* slot = TheTrace().Find(key)) {
        for (auto& at : slot->at)
            at.store(0, std::memory_order_relaxed);
        slot->at[static_cast<std::size_t>(TQHop::Begin)].store(now, std::memory_order_relaxed);
    }
}

void TQHopTrace::Mark(void const* key, TQHop hop) {
    std::int64_t const now = Now();
    if (Slot* slot = TheTrace().Find(key))
        slot->at[static_cast<std::size_t>(hop)].store(now, std::memory_order_relaxed);
}

void TQHopTrace::MarkFirst(void const* key, TQHop hop) {
    std::int64_t const now = Now();
    if (Slot* slot = TheTrace().Find(key)) {
        std::int64_t none = 0;
        // Succeeds only while the time is still 0; a later call leaves the first time in place.
        slot->at[static_cast<std::size_t>(hop)].compare_exchange_strong(none, now);
    }
}

void TQHopTrace::Stamp() {
    tStamp = Now();
}

void TQHopTrace::Stamped(void const* key, TQHop hop) {
    if (Slot* slot = TheTrace().Find(key))
        slot->at[static_cast<std::size_t>(hop)].store(tStamp, std::memory_order_relaxed);
}

void TQHopTrace::End(void const* key, std::string const& port) {
    std::int64_t const now = Now();
    if (Slot* slot = TheTrace().Find(key)) {
        slot->at[static_cast<std::size_t>(TQHop::Sent)].store(now, std::memory_order_relaxed);
        TheTrace().Keep(*slot, static_cast<unsigned int>(std::strtoul(port.c_str(), nullptr, 10)));
    }
}

#endif
