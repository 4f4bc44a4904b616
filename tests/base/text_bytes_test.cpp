/*
 * Checks the byte-level text helpers against expectations written out independently: the two
 * single-character helpers run over all 256 byte values, and most string helpers run through
 * tables of input and wanted output. The tests share no state, so their order does not matter.
 * Strings with a NUL inside are built with an explicit length, because a plain literal would end
 * at the NUL. Failures inside a loop name the byte, range or text being tried.
 */
#include "base/text_bytes.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

TEST(TextBytes, LowerChangesOnlyAsciiCapitals) {
    // Every byte value: UTF-8 bytes and every non-letter stay as they are.
    for (int i = 0; i < 256; ++i) {
        // The counter is an int because a char could never reach 256. Where char is signed, values
        // from 128 up turn negative here, so the helper is tried with those too.
        char const c = static_cast<char>(i);
        char const expected = i >= 'A' && i <= 'Z' ? static_cast<char>(i + ('a' - 'A')) : c;
        EXPECT_EQ(TQAsciiLower(c), expected) << i;
    }
}

TEST(TextBytes, EqualsLowerIgnoresAsciiCaseOnly) {
    struct Case {
        char const* text;
        char const* lower;
        bool equal;
    };
    // The last pair is a capital and a small u-umlaut in UTF-8. Their final bytes 0x9C and 0xBC
    // differ by 0x20, just as 'A' and 'a' do, so a comparison that merely ignored that bit would
    // call them equal.
    Case const cases[] = {
        {"TRUE", "true", true},   {"True", "true", true},
        {"true", "true", true},   {"tru", "true", false},
        {"truee", "true", false}, {"", "", true},
        {"", "true", false},      {"tr\xC3\x9C", "tr\xC3\xBC", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TQAsciiEqualsLower(c.text, c.lower), c.equal) << c.text << " / " << c.lower;
}

TEST(TextBytes, ByteRangeIsEmptyBackwardsAndCutAtTheEnd) {
    std::string const text = "0123456789";
    struct Case {
        std::size_t from;
        std::size_t to;
        char const* expected;
    };
    // The end is exclusive: 2..5 gives bytes 2, 3 and 4. Starting at 10, exactly the size, is
    // still allowed and gives nothing; 11 is the first start that throws.
    Case const cases[] = {
        {2, 5, "234"}, {5, 5, ""}, {7, 3, ""}, {8, 99, "89"}, {10, 12, ""}, {0, 10, "0123456789"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TQByteRange(text, c.from, c.to), c.expected) << c.from << ".." << c.to;
    // A position past the end comes from another text: an error, not a guess.
    EXPECT_THROW(TQByteRange(text, 11, 12), std::out_of_range);
}

TEST(TextBytes, WriteTextWritesTheBytesWithoutPadding) {
    std::ostringstream os;
    // A width lasts until the next formatted output uses it up. The three bytes must leave it
    // untouched, so that 'c' is padded to eight with seven stars.
    os << std::setw(8) << std::setfill('*');
    TQWriteText(os, std::string("a\0b", 3));
    os << 'c';
    EXPECT_EQ(os.str(), std::string("a\0b", 3) + "*******c");
}

TEST(TextBytes, HexDigitValueKnowsBothCasesAndNothingElse) {
    for (int i = 0; i < 256; ++i) {
        char const c = static_cast<char>(i);
        int expected = -1;
        if (i >= '0' && i <= '9')
            expected = i - '0';
        else if (i >= 'a' && i <= 'f')
            expected = i - 'a' + 10;
        else if (i >= 'A' && i <= 'F')
            expected = i - 'A' + 10;
        EXPECT_EQ(TQHexDigitValue(c), expected) << i;
    }
}

// The two rules differ only in "+" and "%00"; a "%" without two hexadecimal
// digits stays in both.
TEST(TextBytes, PercentDecodingDecodesOnceAndKeepsAnIncompleteEscape) {
    struct Case {
        std::string text;
        std::string path;
        std::string field;
    };
    // In "%252e" the "%25" becomes "%" and the "2e" after it is not looked at again. In "%%41" the
    // first "%" is followed by "%4", so it stays, and decoding resumes at the next character.
    Case const cases[] = {
        {"a%2Fb%2fc", "a/b/c", "a/b/c"},
        {"%252e", "%2e", "%2e"},
        {"a+b", "a+b", "a b"},
        {"x%00y", std::string("x\0y", 3), "xy"},
        {"%", "%", "%"},
        {"%4", "%4", "%4"},
        {"50%", "50%", "50%"},
        {"%4g%g4", "%4g%g4", "%4g%g4"},
        {"%41", "A", "A"},
        {"%%41", "%A", "%A"},
        {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
        {"", "", ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(TQPercentDecoded(c.text, kTQPercentPath), c.path) << c.text;
        EXPECT_EQ(TQPercentDecoded(c.text, kTQPercentFormField), c.field) << c.text;
    }
}

// What a peer sends reaches a log or a terminal only as printable text: no
// line end, no escape sequence, no C1 control; UTF-8 stays readable.
TEST(TextBytes, ControlBytesOfAPeerAreEscapedForLogs) {
    std::string const utf8 = "Gr\u00FC\u00DFe \u20AC \U0001F600";
    struct Case {
        std::string text;
        std::string line; // one log line
        std::string dump; // a dump of many lines
    };
    // A backslash in the input is escaped as well, so typed text such as "\x1b" cannot pass for an
    // escaped control byte. Some literals are split before "31m" because a hex escape would
    // swallow the digits that follow it.
    Case const cases[] = {
        {"plain text /a?b=c", "plain text /a?b=c", "plain text /a?b=c"},
        {"x\nforged line", "x\\x0aforged line", "x\nforged line"},
        {"a\r\nb\rc\td", "a\\x0d\\x0ab\\x0dc\\x09d", "a\r\nb\\x0dc\td"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0byte", 8), "nul\\x00byte", "nul\\x00byte"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"back\\x1b", "back\\x5cx1b", "back\\x5cx1b"},
        {utf8, utf8, utf8},
        {std::string("csi\xC2\x9B") + "31m", "csi\\xc2\\x9b31m", "csi\\xc2\\x9b31m"}, // U+009B
        {std::string("raw\x9B") + "31m", "raw\\x9b31m", "raw\\x9b31m"},
        {"cut\xE2\x82", "cut\\xe2\\x82", "cut\\xe2\\x82"},
        {"overlong\xC0\xAF", "overlong\\xc0\\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80", "surrogate\\xed\\xa0\\x80"},
        {"", "", ""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(TQEscapeControls(c.text), c.line) << c.text;
        // Keep lets tabs, line feeds and a carriage return directly before a line feed through; a
        // lone carriage return is still escaped, as it could overwrite a terminal line.
        EXPECT_EQ(TQEscapeControls(c.text, TQLineBreaks::Keep), c.dump) << c.text;
    }
}

} // namespace
