// Replaces the global operator new and delete of a test program with ones that
// count allocations and refuse one of them on demand, and a driver that fails
// every allocation of a call in turn. Include it in exactly one source file
// of a program of its own: the replacement holds for the whole program.
// Allocations go to malloc, so the sanitizers still see every block.
#pragma once

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>

// The replacements hand malloc's blocks out as operator new's, which the
// compiler cannot see through once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace failing_new {

// Allocations counted since Arm, and their bytes; the one numbered failAt is
// refused (0: none).
inline std::atomic<long> counted{0};
inline std::atomic<unsigned long long> countedBytes{0};
inline std::atomic<long> failAt{0};
inline std::atomic<bool> counting{false};
inline std::atomic<bool> refused{false};
// Blocks allocated and not yet freed, over the program's whole life.
inline std::atomic<long> live{0};

inline void Arm(long failure) {
    counted = 0;
    countedBytes = 0;
    refused = false;
    failAt = failure;
    counting = true;
}

inline void Disarm() {
    counting = false;
}

inline void* Allocate(std::size_t size) {
    if (counting) {
        countedBytes += size;
        if (++counted == failAt) {
            refused = true;
            return nullptr;
        }
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++live;
    return block;
}

inline void Free(void* block) {
    if (block == nullptr)
        return;
    --live;
    std::free(block);
}

// Standard output without the reader's echo of every failure.
class Quiet {
public:
    Quiet() : old_(std::cout.rdbuf(nullptr)) {}
    Quiet(Quiet const&) = delete;
    Quiet& operator=(Quiet const&) = delete;
    ~Quiet() {
        std::cout.rdbuf(old_);
        std::cout.clear();
    }

private:
    std::streambuf* old_;
};

} // namespace failing_new

void* operator new(std::size_t size) {
    if (void* block = failing_new::Allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    return failing_new::Allocate(size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    return failing_new::Allocate(size);
}
void operator delete(void* block) noexcept {
    failing_new::Free(block);
}
void operator delete[](void* block) noexcept {
    failing_new::Free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    failing_new::Free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    failing_new::Free(block);
}
void operator delete(void* block, std::nothrow_t const&) noexcept {
    failing_new::Free(block);
}
void operator delete[](void* block, std::nothrow_t const&) noexcept {
    failing_new::Free(block);
}
