#include "base/byte_buffer.h"

#include "base/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Checks the invariant every operation must keep: the byte after the held
// bytes is 0 and the held bytes are what we expect.
void ExpectHolds(TQInputStreamBinary& buffer, std::string const& content) {
    ASSERT_EQ(buffer.length(), content.size());
    EXPECT_EQ(std::string(buffer.GetStrBuffer(), buffer.length()), content);
    EXPECT_EQ(buffer.GetBuffer()[buffer.length()], 0) << "missing NUL terminator";
}

std::string Bytes(unsigned int n, char c = 'x') {
    return std::string(n, c);
}

} // namespace

TEST(TQInputStreamBinary, NewBufferHasOneIncrementFree) {
    TQInputStreamBinary zero(0);
    EXPECT_EQ(zero.Free(), 1u);
    ExpectHolds(zero, "");
    EXPECT_STREQ(zero.GetStrBuffer(), "");
    TQInputStreamBinary ten(10);
    EXPECT_EQ(ten.Free(), 10u);
}

TEST(TQInputStreamBinary, GrowthLeavesMoreThanOneIncrementFree) {
    // Appending to a buffer of increment 10; growth is 10 * ((n - free) / 10 + 2).
    struct Step {
        unsigned int add;
        unsigned int freeAfter;
    };
    const Step steps[] = {
        {25, 15}, // k = 1: grows by 30
        {10, 5},  // fits
        {5, 0},   // fits exactly
        {1, 19},  // k = 0: grows by 20
        {40, 19}, // k = 2: grows by 40
        {0, 19},  // nothing happens
    };
    TQInputStreamBinary buffer(10);
    std::string content;
    for (Step const& s : steps) {
        std::string bytes = Bytes(s.add, static_cast<char>('a' + content.size() % 26));
        EXPECT_EQ(buffer.AddChars(bytes.data(), s.add), s.add);
        content += bytes;
        EXPECT_EQ(buffer.Free(), s.freeAfter) << "after adding " << s.add;
        ExpectHolds(buffer, content);
    }
}

TEST(TQInputStreamBinary, AppendOperators) {
    TQInputStreamBinary buffer(4);
    buffer += 'a';
    buffer.AddChars("bc", 2);
    buffer.AddChars("ignored", 0);
    unsigned char bytes[] = {0, 'z'};
    buffer.AddBytes(bytes, 2);
    ExpectHolds(buffer, std::string("abc\0z", 5));
    EXPECT_TRUE(buffer.CompareLastByte('z'));
    EXPECT_FALSE(buffer.CompareLastByte('c'));
    TQInputStreamBinary empty(4);
    EXPECT_FALSE(empty.CompareLastByte(0));
}

TEST(TQInputStreamBinary, RemovalFromFrontShrinksOnlyBeyondFourIncrements) {
    struct Case {
        unsigned int remove;
        unsigned int heldAfter;
        unsigned int freeAfter;
    };
    // Start: increment 10, 100 bytes held, 15 free.
    const Case cases[] = {
        {60, 40, 20}, // 75 free > 40: re-allocated to 2 increments
        {25, 75, 40}, // exactly 4 increments free: moved in place
        {26, 74, 20}, // 41 free: re-allocated
        {1000, 0, 20}, {0, 100, 15},
    };
    for (Case const& c : cases) {
        TQInputStreamBinary buffer(10);
        std::string content;
        for (int i = 0; i < 100; ++i)
            content += static_cast<char>('0' + i % 10);
        // Reach 100 held and 15 free: grow, drain (shrinks to 95 + 20), append 5.
        buffer.AddChars(Bytes(55).data(), 55);
        buffer.AddChars(content.data(), 95);
        buffer.RemoveNBytes(55);
        buffer.AddChars(content.data() + 95, 5);
        ASSERT_EQ(buffer.Free(), 15u);
        unsigned int removed = buffer.RemoveNBytes(c.remove);
        EXPECT_EQ(removed, std::min(c.remove, 100u));
        EXPECT_EQ(buffer.Free(), c.freeAfter) << "removing " << c.remove;
        ExpectHolds(buffer, content.substr(removed));
    }
}

TEST(TQInputStreamBinary, RemovalFromBackAndClear) {
    TQInputStreamBinary buffer(10);
    buffer.AddChars("hello world", 11);
    unsigned int freeBefore = buffer.Free();
    EXPECT_EQ(buffer.RemoveNBytesFromBack(6), 6u);
    ExpectHolds(buffer, "hello");
    EXPECT_EQ(buffer.Free(), freeBefore + 6);
    EXPECT_EQ(buffer.RemoveNBytesFromBack(0), 0u);
    EXPECT_EQ(buffer.RemoveNBytesFromBack(99), 5u);
    ExpectHolds(buffer, "");

    TQInputStreamBinary small(10);
    small.AddChars("abcde", 5);
    EXPECT_EQ(small.RemoveNBytes(1000), 5u);
    ExpectHolds(small, "");
    small.clear();
    ExpectHolds(small, "");

    TQInputStreamBinary large(10);
    large.AddChars(Bytes(500).data(), 500);
    large.clear();
    ExpectHolds(large, "");
    EXPECT_EQ(large.Free(), 20u);
}

TEST(TQInputStreamBinary, AppendingItsOwnBytesSurvivesGrowth) {
    // The source lies in the allocation that growth replaces.
    struct Case {
        unsigned int increment, offset, count;
    };
    for (Case c : {Case{4, 0, 4}, Case{4, 1, 3}, Case{1, 0, 1}, Case{64, 10, 54}, Case{64, 0, 0}}) {
        TQInputStreamBinary buffer(c.increment);
        std::string content;
        for (unsigned int i = 0; i < c.increment; ++i)
            content += static_cast<char>('a' + i % 26);
        buffer.AddChars(content.data(), c.increment); // no room left
        buffer.AddChars(buffer.GetStrBuffer() + c.offset, c.count);
        ExpectHolds(buffer, content + content.substr(c.offset, c.count));
    }
}

TEST(TQInputStreamBinary, AssignmentCopiesContentAndKeepsOwnIncrement) {
    TQInputStreamBinary source(3);
    source.AddChars("payload", 7);
    TQInputStreamBinary target(50);
    target.AddChars("old", 3);
    target = source;
    ExpectHolds(target, "payload");
    EXPECT_EQ(target.Free(), 43u);
    source.clear();
    ExpectHolds(target, "payload"); // deep copy

    TQInputStreamBinary& alias = target;
    target = alias; // self-assignment leaves the buffer unchanged
    ExpectHolds(target, "payload");
}

TEST(TQInputStreamBinary, FindPatternAtItsBounds) {
    TQInputStreamBinary buffer(8);
    buffer.AddChars("xabc", 4);
    EXPECT_EQ(buffer.FindPattern("abc", 3, 1), 1);
    EXPECT_EQ(buffer.FindPattern("abc", 3, 0), 1); // ends at the last byte
    EXPECT_EQ(buffer.FindPattern("abc", 3, 2), buffer.notfound);
    EXPECT_EQ(buffer.FindPattern("c", 1, 3), 3);
    EXPECT_EQ(buffer.FindPattern("a", 1, -1), -1);
    EXPECT_EQ(buffer.FindPattern("", 0, 0), -1);
    EXPECT_EQ(buffer.FindPattern("abc", 0xFFFFFFFFu, 0), -1); // huge n must not wrap
    EXPECT_EQ(buffer.FindPattern("abc", 3, 0x7FFFFFFF), -1);

    TQInputStreamBinary partial(8);
    partial.AddChars("abcab", 5);
    EXPECT_EQ(partial.FindPattern("abc", 3, 1), -1); // the trailing "ab" is no match
    EXPECT_EQ(partial.FindPattern("ab", 2, 1), 3);

    TQInputStreamBinary binary(8);
    binary.AddChars("\r\n\0\r\n\r\n", 7);
    EXPECT_EQ(binary.FindPattern("\r\n\r\n", 4, 0), 3);
    EXPECT_EQ(binary.FindPattern("\0\r", 2, 0), 2);
}

TEST(TQInputStreamBinary, AddByReadAppendsOneRead) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "0123456789", 10), 10);
    TQInputStreamBinary buffer(4);
    buffer.AddChars("ab", 2);
    int got = buffer.AddByRead(fds[0], 16);
    EXPECT_EQ(got, 10);
    ExpectHolds(buffer, "ab0123456789");
    ::close(fds[1]);
    EXPECT_EQ(buffer.AddByRead(fds[0], 1), 0); // end of input adds nothing
    ExpectHolds(buffer, "ab0123456789");
    ::close(fds[0]);
    EXPECT_LT(buffer.AddByRead(fds[0], 1), 0); // closed descriptor: failure
    ExpectHolds(buffer, "ab0123456789");
}

TEST(TQInputStreamBinary, SizesBeyond32BitsThrowAndChangeNothing) {
    TQInputStreamBinary buffer(1u << 20);
    buffer.AddChars("keep", 4);
    unsigned char byte = 0;
    // The size check comes before any byte is read from the source.
    EXPECT_THROW(buffer.AddBytes(&byte, 0xFFFFFFFFu), TQException);
    ExpectHolds(buffer, "keep");
    EXPECT_THROW(TQInputStreamBinary(0xFFFFFFFFu), TQException);
}

TEST(TQInputStreamBinary, RoomInProportionGrowsWithTheHeldBytesUpToTheCallersBound) {
    struct Case {
        unsigned int held, n, most, freeAfter;
    } const cases[] = {
        {100, 20, ~0u, 20},  // fits: nothing changes
        {100, 21, ~0u, 71},  // n + half the held bytes beats the usual 40
        {100, 80, ~0u, 130}, // and the usual 100
        {100, 21, 30, 30},   // the caller's bound
        {100, 21, 5, 21},    // a bound below n gives n
        {0, 11, ~0u, 30},    // few bytes held: the usual rule
    };
    for (Case const& c : cases) {
        TQInputStreamBinary buffer(10);
        std::string const content = Bytes(c.held, 'h');
        buffer.AddChars(content.data(), c.held); // 100 held leave 20 free
        buffer.MakeRoomInProportion(c.n, c.most);
        EXPECT_EQ(buffer.Free(), c.freeAfter) << c.held << " held, room for " << c.n;
        ExpectHolds(buffer, content);
    }
    TQInputStreamBinary buffer(1u << 20);
    buffer.AddChars("keep", 4);
    EXPECT_THROW(buffer.MakeRoomInProportion(0xFFFFFFFFu), TQException);
    ExpectHolds(buffer, "keep");
}

TEST(TQInputStream, CountsNonOverlappingOccurrences) {
    TQInputStream stream(0);
    stream.AddString("aaaa", 4);
    EXPECT_EQ(stream.CountStr("aa"), 2);
    EXPECT_EQ(stream.CountStr(""), 0);
    stream.RemoveNBytes(1);
    EXPECT_EQ(stream.CountStr("aa"), 1);
    EXPECT_EQ(stream.BytesFilled(), 3);
    stream.RemoveNBytes(100);
    EXPECT_STREQ(stream.GetStrBuffer(), "");
    stream.RemoveNBytes(0);
    EXPECT_EQ(stream.BytesFilled(), 0);
}
