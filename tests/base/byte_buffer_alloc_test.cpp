// The byte buffer when memory runs out. The program replaces the array forms
// of operator new and delete with versions that fail on demand and otherwise
// hand on to the scalar forms, so it runs as a program of its own.
#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

bool refuse = false;
long arrays = 0; // array allocations so far

} // namespace

void* operator new[](std::size_t size) {
    if (refuse)
        throw std::bad_alloc();
    ++arrays;
    return ::operator new(size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    if (refuse)
        return nullptr;
    ++arrays;
    return ::operator new(size, std::nothrow);
}
void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::nothrow_t const&) noexcept {
    ::operator delete(p);
}

namespace {

class NoMemory {
public:
    NoMemory() { refuse = true; }
    ~NoMemory() { refuse = false; }
};

} // namespace

TEST(TQInputStreamBinary, DrainingWithoutMemoryForTheSmallerCopyKeepsTheBytesRight) {
    struct Case {
        unsigned int remove;
        unsigned int heldAfter;
    };
    for (Case c : {Case{400, 100}, Case{500, 0}, Case{1000, 0}}) {
        TQInputStreamBinary buffer(10);
        std::string content;
        for (int i = 0; i < 500; ++i)
            content += static_cast<char>('a' + i % 26);
        buffer.AddChars(content.data(), 500);
        unsigned int total = buffer.length() + buffer.Free();
        unsigned int removed = 0;
        {
            NoMemory refused;
            EXPECT_NO_THROW(removed = buffer.RemoveNBytes(c.remove)) << "removing " << c.remove;
        }
        EXPECT_EQ(removed, 500 - c.heldAfter);
        ASSERT_EQ(buffer.length(), c.heldAfter);
        EXPECT_EQ(std::string(buffer.GetStrBuffer(), buffer.length()), content.substr(removed));
        EXPECT_EQ(buffer.GetBuffer()[buffer.length()], 0) << "missing NUL terminator";
        EXPECT_EQ(buffer.length() + buffer.Free(), total) << "the allocation stays as it was";
        buffer.AddChars("z", 1); // and goes on working
        EXPECT_TRUE(buffer.CompareLastByte('z'));
    }
}

TEST(TQInputStreamBinary, GrowingWithoutMemoryThrowsAndKeepsTheBytes) {
    TQInputStreamBinary buffer(4);
    buffer.AddChars("abcd", 4);
    {
        NoMemory refused;
        EXPECT_THROW(buffer.AddChars("efgh", 4), std::bad_alloc);
    }
    EXPECT_STREQ(buffer.GetStrBuffer(), "abcd");
    EXPECT_EQ(buffer.length(), 4u);
    EXPECT_EQ(buffer.Free(), 0u);
}

// Bytes that accumulate in small pieces, each given room in proportion to
// what is held, are reallocated a number of times that grows with the
// logarithm of their count: by the increment alone, once every two
// increments (128 times here).
TEST(TQInputStreamBinary, RoomInProportionReallocatesLogarithmicallyOften) {
    unsigned int const increment = 1u << 16;
    unsigned int const total = 1u << 24;
    std::string const piece(4096, 'p');
    TQInputStreamBinary buffer(increment);
    long const before = arrays;
    for (unsigned int held = 0; held < total; held += piece.size()) {
        buffer.MakeRoomInProportion(static_cast<unsigned int>(piece.size()));
        buffer.AddChars(piece.data(), static_cast<unsigned int>(piece.size()));
    }
    long const reallocations = arrays - before;
    ASSERT_EQ(buffer.length(), total);
    // Each growth adds at least half the held bytes: fewer than two
    // reallocations per doubling from one increment to the total (8
    // doublings; 12 reallocations as it stands).
    EXPECT_LE(reallocations, 2 * 8);
}
