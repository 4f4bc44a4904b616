/*
 * Checks two ways of cutting text at separators: TQStringMap1 gives a list of pieces, and
 * TQStringMap2 cuts rows and then each row into a key and a value. An empty piece at the end is
 * dropped, which also decides which rows count as pairs.
 */
#include "base/string_maps.h"

#include <gtest/gtest.h>

#include <vector>

using Pieces = std::vector<std::string>;

TEST(TQStringMap1, SplitsKeepingInnerEmptyPiecesAndDroppingTheTrailingOne) {
    struct Case {
        std::string text, separator;
        Pieces pieces;
    };
    // Separators are matched from the left, so ":::" cut at "::" gives "" and ":". A lone ","
    // gives one empty piece, the one after it being dropped.
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,b,", ",", {"a", "b"}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {":::", "::", {"", ":"}},
        {"a;b;", ";", {"a", "b"}},
        {"k1 = v1 = v2", " = ", {"k1", "v1", "v2"}},
        {"\xc3\xa9|\xc3\xa8", "|", {"\xc3\xa9", "\xc3\xa8"}},
        // An empty separator does not split (and must not loop).
        {"abc", "", {"abc"}},
        {"", "", {}},
    };
    for (Case const& c : cases) {
        TQStringMap1 map(c.text, c.separator, false);
        EXPECT_EQ(map.GetTheStrings(), c.pieces) << "[" << c.text << "] at [" << c.separator << "]";
        EXPECT_EQ(map.size(), c.pieces.size());
        EXPECT_EQ(map.NumberOfColumns(), c.pieces.size());
    }
}

TEST(TQStringMap1, GetColumnChecksTheIndex) {
    TQStringMap1 map("a;b;", ";", false);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.GetColumn(0), "a");
    EXPECT_EQ(map[1], "b");
    EXPECT_EQ(map.GetColumn(2), "");
    EXPECT_EQ(map.GetColumn(0xFFFFFFFFu), "");
}

TEST(TQStringMap2, BuildsPairsFromRowsWithExactlyTwoPieces) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string text, row, keyValue;
        Map expected;
    };
    // "a=" yields one piece and "a=b=c" three, so neither becomes a pair, while "=x" gives an
    // empty key. A repeated key keeps its last value. With no row separator, "a=1&b=2" is a single
    // row of three pieces.
    const Case cases[] = {
        {"a=1&b=2&a=3", "&", "=", {{"a", "3"}, {"b", "2"}}},
        {"a=&b=2", "&", "=", {{"b", "2"}}},
        {"=x", "&", "=", {{"", "x"}}},
        {"a=b=c&d=e", "&", "=", {{"d", "e"}}},
        {"noseparator&&x=1&", "&", "=", {{"x", "1"}}},
        {"", "&", "=", {}},
        {"k: v;;w: z", ";", ": ", {{"k", "v"}, {"w", "z"}}},
        // Empty separators must not hang.
        {"a=1&b=2", "", "=", {}},
        {"a=1", "", "=", {{"a", "1"}}},
        {"a=1&b=2", "&", "", {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TQStringMap2(c.text, c.row, c.keyValue).GetMap(), c.expected)
            << "[" << c.text << "]";
}

TEST(TQStringMap2, DumpWritesKeyOrderedLines) {
    TQStringMap2 map("b=2&a=1", "&", "=");
    ::testing::internal::CaptureStdout();
    map.Dump();
    // Reading the captured text also ends the capture, which must happen before the next one
    // starts.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[a] = 1\n[b] = 2\n");

    TQStringMap2 empty("", "&", "=");
    ::testing::internal::CaptureStdout();
    empty.Dump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}
