/*
 * Pins down the exact results of the string helpers, mostly through tables that pair an input with
 * its expected output and print the input in brackets when a row fails. The locale and time zone
 * tests change state shared by the whole process, so they reset it after the call. FillDateString
 * depends on the current time, so IsAsctimeForm checks only its form, after one call and after
 * eight threads have called it together.
 */
#include "base/string_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// True for asctime's form without the line end: "Tue Dec  8 22:49:22 2026".
bool IsAsctimeForm(std::string const& text) {
    static const std::string days = "MonTueWedThuFriSatSun";
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // 'd' digit, 'D' digit or blank, anything else literal; day and month checked apart.
    static const std::string shape = "xxx xxx Dd dd:dd:dd dddd";
    // Equal length comes first, since the loop and both substr calls rely on 24 characters being
    // there.
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool ok = shape[i] == 'x'   ? true
                  : shape[i] == 'd' ? std::isdigit(c) != 0
                  : shape[i] == 'D' ? (c == ' ' || std::isdigit(c))
                                    : c == static_cast<unsigned char>(shape[i]);
        if (!ok)
            return false;
    }
    // The names are packed three letters apiece, so a hit counts only at a multiple of 3: "Tue" is
    // found at 3, while "nTu" is found at 2 and rejected.
    auto listed = [](std::string const& list, std::string const& word) {
        std::size_t at = list.find(word);
        return at != std::string::npos && at % 3 == 0;
    };
    return listed(days, text.substr(0, 3)) && listed(months, text.substr(4, 3));
}

struct TextCase {
    std::string input;
    std::string expected;
};

// Sets a numeric locale whose decimal separator is "," for one test.
class CommaLocale {
public:
    // The first accepted name wins; a failed setlocale returns null and leaves the locale as it
    // was.
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                return;
            }
        }
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace

TEST(StringHelpers, StripSetsOfCharacters) {
    struct Case {
        std::string text, set, leading, trailing, both;
    };
    // The set is a list of single characters, not a sequence, so both quote kinds go in either
    // order; an empty set strips nothing.
    const Case cases[] = {
        {"  a b  ", " ", "a b  ", "  a b", "a b"},
        {"   ", " ", "", "", ""},
        {"", " ", "", "", ""},
        {"  x ", "", "  x ", "  x ", "  x "},
        {"\"'v'\"", "\"'", "v'\"", "\"'v", "v"},
        {"\xc3\xa9 ", " ", "\xc3\xa9 ", "\xc3\xa9", "\xc3\xa9"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(TQStripLeadingWhitespaces(c.text, c.set), c.leading) << "[" << c.text << "]";
        EXPECT_EQ(TQStripTrailingWhitespaces(c.text, c.set), c.trailing) << "[" << c.text << "]";
        EXPECT_EQ(TQStripWhitespaces(c.text, c.set), c.both) << "[" << c.text << "]";
    }
}

TEST(StringHelpers, StripCSSComments) {
    const TextCase cases[] = {
        {"a/* x */b/**/c", "abc"},
        {"x/**/y", "xy"},
        {"x /* a */ y /* b */ z", "x  y  z"},
        {"x /* a", "x /* a"},
        {"a */ b", "a */ b"},
        {"/*/ still open */x", "x"},
        {"a/* 1 */b/* 2", "ab/* 2"},
        {"//**/*x*/", "/*x*/"}, // no opener forms across a removed comment
        {"", ""},
    };
    for (TextCase const& c : cases)
        EXPECT_EQ(TQStripCSSComments(c.input), c.expected) << "[" << c.input << "]";
}

TEST(StringHelpers, StripImportantAndEntities) {
    EXPECT_EQ(TQStripCSSimportant("color: red!important !important"), "color: red ");
    EXPECT_EQ(TQStripCSSimportant("red !important"), "red ");
    EXPECT_EQ(TQStripCSSimportant("red ! important !IMPORTANT"), "red ! important !IMPORTANT");
    // Taking out the inner mark leaves "!" and "important", which join to a new mark that is not
    // removed in turn.
    EXPECT_EQ(TQStripCSSimportant("!!importantimportant"), "!important");

    // Everything from "&" to the next ";" goes, entity or not: "a & b; c" loses "& b;". In
    // "&x&y;;" the first "&" pairs with the first ";".
    const TextCase entities[] = {
        {"a &amp; b", "a  b"},    {"a & b; c", "a  c"},
        {"x &lt;&gt; y", "x  y"}, {"tail & no semicolon", "tail & no semicolon"},
        {"&a;&b", "&b"},          {"", ""},
        {"&x&y;;", ";"},
    };
    for (TextCase const& c : entities)
        EXPECT_EQ(RemoveEntities(c.input), c.expected) << "[" << c.input << "]";
}

TEST(StringHelpers, Escaping) {
    EXPECT_EQ(URLencode("a+b&c d"), "a+b&c%20d");
    EXPECT_EQ(URLencode("a  b"), "a%20%20b");

    // The row with a zero byte gives the length 3, because building a string from the bare literal
    // would stop after "a".
    const TextCase js[] = {
        {"\\n", "\\\\n"}, // backslash and n stay two characters
        {"\n", "\\n"},
        {"\b\t\f\r", "\\b\\t\\f\\r"},
        {"say \"hi\" 'now'", "say \\\"hi\\\" \\'now\\'"},
        {"\xc3\xa9\x01\x7f", "\xc3\xa9\x01\x7f"}, // everything else stays
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (TextCase const& c : js)
        EXPECT_EQ(Utf8ToJavaScript(c.input), c.expected) << "[" << c.input << "]";

    EXPECT_EQ(Utf8ToPre("a<b>&c\"'"), "a&lt;b&gt;&c\"'");
}

TEST(StringHelpers, LineCountCountsLineFeedsBeforePosition) {
    const std::string text = "a\nb\nc";
    struct Case {
        unsigned int n, lines;
    };
    // The result is one plus the line feeds at indexes below n: the feed at index 1 counts from n
    // = 2. A position past the end counts the whole text.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{5, 3},
                   Case{0xFFFFFFFFu, 3}})
        EXPECT_EQ(LineCount(text, c.n), c.lines) << "n = " << c.n;
    EXPECT_EQ(LineCount("", 100), 1u);
    EXPECT_EQ(LineCount("a\r\nb", 10), 2u);
}

TEST(StringHelpers, StringLastPartKeepsTheEnd) {
    // The limit includes the three dots, so 6 leaves room for three characters of the text.
    EXPECT_EQ(StringLastPart("abcdefgh", 6), "...fgh");
    EXPECT_EQ(StringLastPart("abcdefgh", 3), "...");
    EXPECT_EQ(StringLastPart("abc", 3), "abc");
    EXPECT_EQ(StringLastPart("abcd", 3), "...");
    EXPECT_EQ(StringLastPart("ab", 2), "ab");
    // A limit below 3 cannot hold the dots and throws, but only when the text has to be shortened:
    // "ab" fits 2 and "" fits 0.
    EXPECT_THROW(StringLastPart("ab", 0), std::out_of_range);
    EXPECT_EQ(StringLastPart("", 0), "");
    EXPECT_THROW(StringLastPart("abcd", 2), std::out_of_range);
}

TEST(StringHelpers, LowerCaseTouchesOnlyAsciiLettersInTheDefaultLocale) {
    EXPECT_EQ(TQLowerCase("ABC xyZ 09"), "abc xyz 09");
    // UTF-8 bytes above 127 pass unchanged (and must not reach tolower signed).
    EXPECT_EQ(TQLowerCase("\xc3\x89T\xc3\xa9"), "\xc3\x89t\xc3\xa9");
}

TEST(StringHelpers, AsciiLowerCaseIgnoresTheLocale) {
    char const* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // Its lower case of "I" is a dotless i, not "i".
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8"))
        GTEST_SKIP() << "tr_TR.UTF-8 is not installed (scripts/deps generates it)";
    std::string const lowered = TQAsciiLowerCase("Content-TYPE If-Match \xc3\x89");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(lowered, "content-type if-match \xc3\x89");
}

TEST(StringHelpers, PredicatesAndLookups) {
    EXPECT_TRUE(tqstringbool("true"));
    for (const char* no : {"True", "TRUE", "1", " true", "true ", ""})
        EXPECT_FALSE(tqstringbool(no)) << no;

    std::map<std::string, std::string> map{{"empty", ""}, {"full", "v"}};
    // MapString treats an empty value like a missing key, while TQGetMappedValue returns the
    // stored empty string.
    EXPECT_EQ(MapString(map, "empty", "dflt"), "dflt");
    EXPECT_EQ(MapString(map, "full", "dflt"), "v");
    EXPECT_EQ(MapString(map, "absent", "dflt"), "dflt");
    EXPECT_EQ(TQGetMappedValue<std::string>(map, "empty", "dflt"), "");
    EXPECT_EQ(TQGetMappedValue<std::string>(map, "absent", "dflt"), "dflt");
    EXPECT_EQ(map.size(), 2u) << "lookups must not insert";
    EXPECT_EQ(ReleaseNumber(), "63");
}

TEST(StringHelpers, AtofCommaReadsDotDecimals) {
    struct Case {
        std::string text;
        double value;
    };
    // Reading skips the leading blank and stops where the number cannot continue, so "1.5.3" gives
    // 1.5. Text without a number gives 0, and so does 1e999, which is too large for a double.
    const Case cases[] = {
        {"", 0.0},        {"abc", 0.0},   {"1e999", 0.0}, {" 3.25 m", 3.25},
        {"12.5px", 12.5}, {"-0.5", -0.5}, {"7", 7.0},     {"1.5.3", 1.5},
    };
    for (Case const& c : cases)
        EXPECT_DOUBLE_EQ(atof_comma(c.text), c.value) << "[" << c.text << "]";
}

TEST(StringHelpers, AtofCommaReadsDotDecimalsInACommaLocale) {
    CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // A reader that followed the locale would stop at the dot and return 3.
    EXPECT_DOUBLE_EQ(atof_comma(" 3.25 m"), 3.25);
    EXPECT_DOUBLE_EQ(atof_comma("1.5.3"), 1.5);
    EXPECT_DOUBLE_EQ(atof_comma("abc"), 0.0);
}

TEST(StringHelpers, LocaltimeSTakesRecordFirst) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm record{};
    long when = 86400L * 365; // 1971-01-01 00:00:00 UTC
    EXPECT_EQ(localtime_s(&record, &when), 0);
    // tm_year counts from 1900 and tm_yday from 0; 1970 has 365 days, so the time is the first day
    // of 1971.
    EXPECT_EQ(record.tm_year, 71);
    EXPECT_EQ(record.tm_yday, 0);
    unsetenv("TZ");
    tzset();
}

TEST(StringHelpers, FillDateStringHasAsctimeFormWithoutLineEnd) {
    std::string text = "previous";
    std::string& same = FillDateString(text);
    EXPECT_EQ(&same, &text);
    EXPECT_EQ(text.size(), 24u);
    EXPECT_TRUE(IsAsctimeForm(text)) << text;

    // Job threads call it at once; it must not share a static buffer.
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized while they run, so each thread writes its own
    // element through a stable reference without a lock.
    std::vector<std::string> results(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 200; ++i)
                FillDateString(results[t]);
        });
    for (auto& t : threads)
        t.join();
    for (auto const& r : results)
        EXPECT_TRUE(IsAsctimeForm(r)) << r;
}
