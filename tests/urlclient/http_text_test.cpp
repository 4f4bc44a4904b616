/*
 * Feeds the HTTP text parsers literal input: decimal and chunk sizes, header fields, heads, status
 * lines and content types. Tables of accepted and refused texts drive much of it, with
 * SCOPED_TRACE naming the entry that failed. Data arriving in pieces is imitated by passing ever
 * longer prefixes of one text. The tests share no state.
 */
#include "urlclient/http_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pexo_detail;

namespace {

TEST(HttpText, ReadsLengthsStrictlyWithin64Bits) {
    struct Case {
        char const* text;
        bool valid;
        std::uint64_t value;
    };
    // UINT64_MAX and the number just above it both have 20 digits, so counting digits cannot tell
    // them apart. The signed forms are refused here although strtoull would take them.
    std::vector<Case> const cases = {
        {"0", true, 0},
        {"10", true, 10},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"+5", false, 0},
        {"-5", false, 0},
        {"5 ", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // No valid case expects 7, so a parser that returns true without storing a result fails
        // the comparison below.
        std::uint64_t value = 7;
        EXPECT_EQ(ParseDecimal(c.text, value), c.valid);
        if (c.valid) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(HttpText, ReadsChunkSizesWithOverflowChecks) {
    struct Case {
        char const* line;
        bool valid;
        std::uint64_t value;
    };
    // Sizes are hexadecimal: 1a is 1 * 16 + 10 = 26. Leading zeros do not count towards overflow,
    // but a 1 followed by 16 zeros is 2^64 and does not fit. After the digits only a semicolon,
    // with or without a blank before it, may start further text.
    std::vector<Case> const cases = {
        {"0", true, 0},
        {"1a", true, 26},
        {"FFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"00000000000000000000010", true, 16},
        {"10000000000000000", false, 0},
        {"4;name=value", true, 4},
        {"4 ; ext", true, 4},
        {"", false, 0},
        {";x", false, 0},
        {"4x", false, 0},
        {"-4", false, 0},
        {"0x4", false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        std::uint64_t value = 7;
        EXPECT_EQ(ParseChunkSize(c.line, value), c.valid);
        if (c.valid) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(HttpText, MatchesFieldsByTheirWholeName) {
    std::vector<HttpField> fields;
    // The block mixes \r\n with a bare \n. LOCATION must be found in lower case and lose the
    // blanks around its value, the folded X-Long joins into "a b", and three lengths that all say
    // 5 count as one.
    ASSERT_TRUE(ParseFields("Content-Location: /wrong\r\nX-Location: /no\r\n"
                            "LOCATION:  /right \r\nContent-Length: 5, 5\nContent-Length: 5\r\n"
                            "X-Long: a\r\n  b\r\n",
                            fields));
    EXPECT_EQ(FieldValues(fields, "location", false), std::vector<std::string>{"/right"});
    EXPECT_EQ(FieldValues(fields, "x-long", false), std::vector<std::string>{"a b"});
    std::uint64_t length = 0;
    EXPECT_TRUE(ParseContentLength(fields, length));
    EXPECT_EQ(length, 5u);

    std::vector<HttpField> conflicting;
    // Conflicting lengths are still well-formed fields, so parsing succeeds and it is
    // ParseContentLength that refuses them.
    ASSERT_TRUE(ParseFields("Content-Length: 5\r\nContent-Length: 6\r\n", conflicting));
    EXPECT_FALSE(ParseContentLength(conflicting, length));

    // The last entry is a continuation line with no field before it to continue.
    for (char const* bad : {"no colon here", ": empty name", "Bad Name: x", " folded first"}) {
        std::vector<HttpField> ignored;
        EXPECT_FALSE(ParseFields(bad, ignored)) << bad;
    }
}

TEST(HttpText, FindsTheEndOfAHeadWithEitherLineEnd) {
    struct Case {
        std::string text;
        std::size_t end;
        std::size_t head;
    };
    // The end includes the blank line; the head stops before the line end of the last field. In
    // the first case the head is 15 + 2 + 4 = 21 bytes, and \r\n\r\n brings the end to 25, leaving
    // out the body. An unfinished head gives 0.
    std::vector<Case> const cases = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 25, 21}, {"HTTP/1.1 200 OK\nA: b\n\nbody", 22, 20},
        {"HTTP/1.1 200 OK\nA: b\r\n\r\n", 24, 20},       {"HTTP/1.1 200 OK\r\nA: b\r\n\r", 0, 0},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t head = 0;
        EXPECT_EQ(FindHeadEnd(c.text.data(), c.text.size(), head), c.end);
        if (c.end != 0) {
            EXPECT_EQ(head, c.head);
        }
    }
}

// The least length of an unfinished head or line never exceeds the length
// that the whole one has, and reaches it once nothing of the end can be
// missing: a limit judged on it fails a head or a line however it is cut.
TEST(HttpText, TheLeastLengthOfAnUnfinishedHeadOrLineIsNeverMoreThanItsLength) {
    std::string const heads[] = {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "HTTP/1.1 200 OK\nA: b\n\n",
                                 "A: b\r\n\n", "A: \rb\n\r\n", "\r\r\r\n\n"};
    for (std::string const& text : heads) {
        SCOPED_TRACE(text);
        std::size_t length = 0;
        std::size_t const end = FindHeadEnd(text.data(), text.size(), length);
        ASSERT_EQ(end, text.size());
        std::size_t most = 0;
        for (std::size_t cut = 0; cut < end; ++cut) {
            std::size_t ignored = 0;
            ASSERT_EQ(FindHeadEnd(text.data(), cut, ignored), 0u) << cut;
            std::size_t const least = HeadLengthAtLeast(text.data(), cut);
            EXPECT_LE(least, length) << cut;
            EXPECT_GE(least, most) << cut; // it grows with what arrives
            most = least;
        }
        // The last cut lacks only the final \n, so by then the bound must have reached the real
        // length.
        EXPECT_EQ(most, length);
    }
    std::string const lines[] = {"a line\r\n", "a line\n", "a line\r\r\n", "\r\n"};
    for (std::string const& line : lines) {
        SCOPED_TRACE(line);
        std::size_t const length = LineContent(line).size();
        for (std::size_t cut = 0; cut < line.size(); ++cut)
            EXPECT_LE(LineLengthAtLeast(line.data(), cut), length) << cut;
        // For "a line\r\n" this passes the first 7 bytes, \r included: with only the \n
        // outstanding, the bound must be exact.
        EXPECT_EQ(LineLengthAtLeast(line.data(), line.find('\n')), length);
    }
}
TEST(HttpText, ReadsStatusLinesAndContentTypes) {
    int status = 0;
    EXPECT_TRUE(ParseStatusLine("HTTP/1.1 206 Partial Content", status));
    EXPECT_EQ(status, 206);
    EXPECT_TRUE(ParseStatusLine("HTTP/1.0 200", status));
    for (char const* bad : {"HTTP/1.1 2000 OK", "HTTP/1.1  200 OK", "HTTP/2 200 OK", "ICY 200 OK",
                            "HTTP/1.1 20x OK", "HTTP/1.1 099 x"})
        EXPECT_FALSE(ParseStatusLine(bad, status)) << bad;

    EXPECT_EQ(MediaType(" Multipart/X-Mixed-Replace ; boundary=x"), "multipart/x-mixed-replace");
    EXPECT_EQ(BoundaryParameter("multipart/x-mixed-replace; boundary=--myframe"), "--myframe");
    // Inside quotes the blank is kept and the backslash before the inner quote is dropped; the
    // parameter after the closing quote is no part of the value.
    EXPECT_EQ(BoundaryParameter("multipart/x-mixed-replace;boundary=\"a b\\\"c\"; x=1"), "a b\"c");
    EXPECT_EQ(BoundaryParameter("multipart/x-mixed-replace; charset=x; BOUNDARY=Frame ; q=1"),
              "Frame");
    EXPECT_EQ(BoundaryParameter("multipart/x-mixed-replace; charset=x"), "");
}

} // namespace
