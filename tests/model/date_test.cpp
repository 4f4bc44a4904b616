/*
 * Tests the date type TQDatum: reading and printing, construction from day, month and year,
 * calendar arithmetic, comparison and the wording of dates. The fixture fixes the time zone for
 * the length of a test, since the results depend on local time and on the changes between winter
 * and summer time. Dates built from a calendar day stand at noon, and many cases rely on that. Two
 * text forms appear throughout: AsString gives the calendar date, while print gives the machine
 * form of seconds and two further numbers, which can be assigned back.
 */
#include "model/date.h"
#include "model/element.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Central European time with its daylight-saving rules, written out so that
// the test needs no time-zone database: summer time from the last Sunday of
// March to the last Sunday of October.
class Date : public ::testing::Test {
protected:
    // Remembers whether TZ existed at all as well as its value, because an unset variable and an
    // empty one are different states to restore. The text is copied since setenv may invalidate
    // the pointer from getenv.
    void SetUp() override {
        char const* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (old)
            oldTz_ = old;
        // POSIX counts the offset westwards, so CET-1 lies one hour east of UTC. M3.5.0 means
        // month 3, last week, Sunday; "/3" puts the autumn change at three o'clock. The final 1
        // overwrites an existing value.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // The C library caches the zone, and localtime_r need not look at TZ again by itself.
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the restored zone take effect for tests that run later in the same process.
        tzset();
    }

    // Supplies the expected year for texts that leave it out, such as "24.12.".
    static int ThisYear() {
        std::time_t now = std::time(nullptr);
        std::tm fields{};
        localtime_r(&now, &fields);
        // tm_year counts from 1900, so 126 stands for 2026.
        return fields.tm_year + 1900;
    }

    // The machine form, for example "1700000000 0 1"; the third number tells whether the date is
    // valid.
    static std::string Printed(TQDatum const& date) {
        std::ostringstream out;
        date.print(out);
        return out.str();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

struct Ymd {
    int day, month, year;
};

// Two overloads with one output form, so an actual date and an expected triple can be compared as
// text.
std::string Show(TQDatum const& date) {
    return date.AsString();
}

// Expected dates pass through the three-number constructor, which DayMonthYearConstruction checks
// against literal texts.
std::string Show(Ymd const& d) {
    return TQDatum(d.day, d.month, d.year).AsString();
}

} // namespace

// A first number of four digits is the year; otherwise the day comes first. Two-digit years split
// at 50: "1.1.49" is 2049, "1.1.50" is 1950. Day and month are first limited to 1 to 31 and 1 to
// 12, so "40.13.2024" becomes 31 December. A day that the month lacks then runs on: 31 February
// 2023 is three days past the 28th, hence 3 March.
TEST_F(Date, ReadsTheUsualForms) {
    const int year = ThisYear();
    struct Case {
        std::string text;
        Ymd expected;
    };
    const Case cases[] = {
        {"24.12.2024", {24, 12, 2024}},
        {"24/12/2024", {24, 12, 2024}},
        {"24-12-2024", {24, 12, 2024}},
        {"2024-12-24", {24, 12, 2024}},
        {"2024-03-12 10:30:00", {12, 3, 2024}},
        {"24.12.", {24, 12, year}},
        {"12/03/24", {12, 3, 2024}},
        {"1.1.49", {1, 1, 2049}},
        {"1.1.50", {1, 1, 1950}},
        {"1.1.99", {1, 1, 1999}},
        {"1.1.05", {1, 1, 2005}},
        {"40.13.2024", {31, 12, 2024}},
        {"0.0.2024", {1, 1, 2024}},
        {"31.2.2023", {3, 3, 2023}},
        {"2024.2.0", {1, 2, 2024}},
        {"24.12.20x", {24, 12, 2020}},
        {"24.12.2024.", {24, 12, 2024}},
        {"1.2.1960", {1, 2, 1960}},
    };
    for (Case const& c : cases) {
        TQDatum date(c.text);
        EXPECT_EQ(Show(date), Show(c.expected)) << c.text;
        // AsStringL puts ten characters of date and one blank before the time, so position 11
        // starts the time. It is noon even for "2024-03-12 10:30:00": the time in the text is not
        // taken over.
        EXPECT_EQ(date.AsStringL().substr(11), "12:00:00") << c.text;
        EXPECT_FALSE(date.IsNAD()) << c.text;
    }
}

// Bad text is reported in two ways. The constructor throws, with out_of_range for numbers too
// large and invalid_argument for text that is no number. Assignment does not throw but clears the
// assigned flag and keeps the old date.
TEST_F(Date, RejectsTextsItCannotRead) {
    struct Case {
        std::string text;
        bool outOfRange;
    };
    const Case cases[] = {
        {"", false},
        {"abc def", false},
        {"x.12.2024", false},
        {"24.x.2024", false},
        {"24", false},
        {"1.1.10000", true},
        {"99999999999999999999.1.2024", true},
    };
    for (Case const& c : cases) {
        if (c.text == "24") {
            // One number alone has no separator: it means now, no error.
            EXPECT_NO_THROW(TQDatum{c.text});
            // Skips the checks below, which expect a failed read.
            continue;
        }
        if (c.outOfRange)
            EXPECT_THROW(TQDatum{c.text}, std::out_of_range) << c.text;
        else
            EXPECT_THROW(TQDatum{c.text}, std::invalid_argument) << c.text;

        // Printed before and after, so a change to any of the three machine numbers would show.
        TQDatum kept(3, 4, 2025);
        std::string before = Printed(kept);
        kept = c.text;
        EXPECT_FALSE(kept.assigned) << c.text;
        EXPECT_EQ(Printed(kept), before) << c.text << ": a failed read changes nothing";
    }
}

// The values cover an ordinary time, zero, a negative time (-946080007, before 1970) and
// 4102444800, which does not fit into a signed 32-bit number.
TEST_F(Date, MachineFormRoundTrips) {
    for (long long seconds : {1700000000LL, 0LL, -86400LL * 365 * 30 - 7, 4102444800LL}) {
        TQDatum original(seconds);
        // Starts as not a date, so the IsNAD check below shows that the validity is read from the
        // text too.
        TQDatum copy(5);
        copy = Printed(original);
        EXPECT_TRUE(copy.assigned) << seconds;
        EXPECT_EQ(static_cast<long long>(copy.time), seconds);
        EXPECT_EQ(copy.AsStringL(), original.AsStringL());
        EXPECT_FALSE(copy.IsNAD());
    }

    TQDatum date(5);
    // The third number may be left out; the date then counts as valid, and printing writes the
    // missing 1.
    date = "1700000000 0";
    EXPECT_EQ(static_cast<long long>(date.time), 1700000000LL);
    EXPECT_EQ(date.valid, 1);
    EXPECT_EQ(Printed(date), "1700000000 0 1");
    // An explicit 0 in third place marks the result as not a date, though the seconds are fine.
    date = "1700000000 0 0";
    EXPECT_TRUE(date.IsNAD());

    // A bad later piece leaves the whole date as it was.
    TQDatum kept(1000000000L);
    // The first number is readable and differs from the stored one, so this would catch a reader
    // that stores pieces before it has parsed the rest.
    kept = "1700000000 x";
    EXPECT_FALSE(kept.assigned);
    EXPECT_EQ(static_cast<long long>(kept.time), 1000000000LL);
    EXPECT_EQ(kept.AsStringL(), TQDatum(1000000000L).AsStringL());
}

// Being set and being a valid date are two separate states. Assigning "01.01.2025" sets the
// attribute, but the object stays not a date until SetNAD is called.
TEST_F(Date, NotADateUntilAssigned) {
    TQDatum none(5);
    EXPECT_TRUE(none.IsNAD());
    EXPECT_FALSE(none.AttributeIsSet());
    none = "01.01.2025";
    EXPECT_TRUE(none.AttributeIsSet());
    EXPECT_TRUE(none.IsNAD());
    // The argument is the validity and not the "not a date" state: a non-zero number such as 7
    // makes the date valid, 0 makes it invalid.
    none.SetNAD(7);
    EXPECT_FALSE(none.IsNAD());
    none.SetNAD(0);
    EXPECT_TRUE(none.IsNAD());

    TQDatum fromText("today");
    EXPECT_FALSE(fromText.IsNAD()) << "text without separators is now, and valid";

    // As an attribute value: prints its machine form and parses assigned text.
    TQXMLComplexElement entry("entry", false);
    TQDatum stamp(1700000000L);
    // Registers the object itself under the name "at"; the element refers to it and holds no copy.
    entry.ReplaceAttributeContent("at", stamp);
    // Assigning text under the same name goes into the registered object, which is why stamp
    // changes on the next line.
    entry.ReplaceAttributeContent("at", "05.03.2026");
    EXPECT_EQ(stamp.AsString(), "2026-03-05");
    std::ostringstream out;
    entry.print(out);
    EXPECT_EQ(out.str(), "<entry at=\"" + Printed(TQDatum(5, 3, 2026)) + "\"></entry>");
}

// Day -1 asks for the last day of the month, with the full leap-year rule: 29 in 2000, 28 in 1900.
// Other values outside the month carry over: day 0 of March is the last of February, 32 January is
// 1 February, and month 13 is January of the next year.
TEST_F(Date, DayMonthYearConstruction) {
    struct Case {
        Ymd given;
        std::string expected;
    };
    const Case cases[] = {
        {{-1, 2, 2024}, "2024-02-29"}, {{-1, 2, 2023}, "2023-02-28"},
        {{-1, 2, 2000}, "2000-02-29"}, {{-1, 2, 1900}, "1900-02-28"},
        {{-1, 4, 2025}, "2025-04-30"}, {{-1, 12, 2025}, "2025-12-31"},
        {{0, 3, 2025}, "2025-02-28"},  {{32, 1, 2025}, "2025-02-01"},
        {{1, 13, 2025}, "2026-01-01"}, {{5, 3, 2026}, "2026-03-05"},
    };
    for (Case const& c : cases) {
        TQDatum date(c.given.day, c.given.month, c.given.year);
        EXPECT_EQ(date.AsString(), c.expected);
        EXPECT_EQ(date.AsStringL().substr(11), "12:00:00") << c.expected;
    }
    // The added 423 seconds make minutes and seconds single digits, so the padding with zeros is
    // tested too.
    TQDatum stamp(1772697600L + 7 * 60 + 3); // 2026-03-05 09:07:03 CET
    EXPECT_EQ(stamp.AsStringL(), "2026-03-05 09:07:03");
    // 5 March 2026 is a Thursday, which counts as 4.
    EXPECT_EQ(TQDatum(5, 3, 2026).Wochentag(), 4);
    // The week follows from the days gone by since 1 January and starts at 0: six days before the
    // 7th give 0, seven before the 8th give 1. The weekday of 1 January plays no part.
    EXPECT_EQ(TQDatum(7, 1, 2026).Woche(), 0);
    EXPECT_EQ(TQDatum(8, 1, 2026).Woche(), 1);
    // An argument of 0 means the date's own year, here 2024. Any other year is tested in its
    // place; 2100 is no leap year, being divisible by 100 but not by 400.
    EXPECT_TRUE(TQDatum(1, 1, 2024).Schaltjahr(0));
    EXPECT_FALSE(TQDatum(1, 1, 2024).Schaltjahr(2100));
}

// When only months or years are added, a day too large for the target month becomes its last day:
// 31 March plus one month is 30 April. Months carry into years in both directions: January 2025
// minus 14 is November 2023. With a day in the difference as well, 30 January 2025 plus one month
// and one day gives 3 March, as day 31 of a 28-day February runs on by three.
TEST_F(Date, AddingMonthsStaysInsideTheTargetMonth) {
    struct Case {
        Ymd start;
        TQDatumDiff diff;
        Ymd expected;
    };
    const Case cases[] = {
        {{31, 3, 2025}, {0, 1, 0}, {30, 4, 2025}},   {{31, 1, 2025}, {0, -2, 0}, {30, 11, 2024}},
        {{30, 1, 2025}, {1, 1, 0}, {3, 3, 2025}},    {{31, 1, 2025}, {0, 1, 0}, {28, 2, 2025}},
        {{31, 1, 2024}, {0, 1, 0}, {29, 2, 2024}},   {{29, 2, 2024}, {0, 0, 1}, {28, 2, 2025}},
        {{31, 12, 2024}, {0, 13, 0}, {31, 1, 2026}}, {{31, 1, 2025}, {0, -14, 0}, {30, 11, 2023}},
        {{30, 5, 2025}, {0, 9, 0}, {28, 2, 2026}},   {{15, 1, 2025}, {0, 1, 0}, {15, 2, 2025}},
        {{31, 1, 2025}, {0, 1, 1}, {28, 2, 2026}},   {{28, 2, 2025}, {1, 0, 0}, {1, 3, 2025}},
    };
    for (Case const& c : cases) {
        TQDatum date(c.start.day, c.start.month, c.start.year);
        date += c.diff;
        EXPECT_EQ(Show(date), Show(c.expected)) << Show(c.start) << " + {" << c.diff.days << ","
                                                << c.diff.months << "," << c.diff.years << "}";
        // 30 May plus nine months goes from summer to winter time; adding a fixed number of
        // seconds would land an hour off.
        EXPECT_EQ(date.AsStringL().substr(11), "12:00:00") << "the time of day stays";
    }

    TQDatum date(31, 3, 2025);
    date -= TQDatumDiff{0, 1, 0};
    EXPECT_EQ(date.AsString(), "2025-02-28");
    EXPECT_EQ((TQDatum(1, 3, 2025) + TQDatumDiff{-1, 0, 0}).AsString(), "2025-02-28");
    TQDatum day(28, 2, 2024);
    // The postfix form returns the date before the step and the prefix form the one after it; both
    // cross the leap day of 2024 here.
    EXPECT_EQ((day++).AsString(), "2024-02-28");
    EXPECT_EQ(day.AsString(), "2024-02-29");
    EXPECT_EQ((--day).AsString(), "2024-02-28");
}

TEST_F(Date, MonthAndQuarterBoundaries) {
    EXPECT_EQ(TQDatum(15, 2, 2000).LastDayOfMonth().AsString(), "2000-02-29");
    EXPECT_EQ(TQDatum(15, 2, 2025).FirstDayOfMonth().AsString(), "2025-02-01");
    TQDatum august(17, 8, 2025);
    // The call changes the object itself, so its result may be ignored. August belongs to the
    // quarter that starts in July.
    august.FirstDayOfQuarter();
    EXPECT_EQ(august.AsString(), "2025-07-01");
    // The seconds are compared as well, because AsString would hide a wrong time of day.
    EXPECT_EQ(static_cast<long long>(august.time),
              static_cast<long long>(TQDatum(1, 7, 2025).time));
    EXPECT_EQ(TQDatum(31, 12, 2025).FirstDayOfQuarter().AsString(), "2025-10-01");
}

// Days are counted on the calendar. From noon on 29 March 2025 to noon on 30 March only 23 hours
// pass, so dividing seconds by 86400 would give 0 and not 1. The sign follows the order of the two
// dates, and the last row crosses zero seconds.
TEST_F(Date, DifferenzCountsWholeDaysAcrossDaylightSaving) {
    struct Case {
        Ymd later, earlier;
        int days;
    };
    const Case cases[] = {
        {{1, 3, 2023}, {28, 2, 2023}, 1},  {{28, 2, 2023}, {1, 3, 2023}, -1},
        {{1, 3, 2024}, {28, 2, 2024}, 2},  {{1, 4, 2025}, {1, 3, 2025}, 31},
        {{1, 3, 2025}, {1, 4, 2025}, -31}, {{1, 11, 2025}, {1, 10, 2025}, 31},
        {{1, 1, 2026}, {1, 1, 2025}, 365}, {{30, 3, 2025}, {29, 3, 2025}, 1},
        {{1, 1, 1970}, {31, 12, 1969}, 1},
    };
    for (Case const& c : cases) {
        TQDatum later(c.later.day, c.later.month, c.later.year);
        TQDatum earlier(c.earlier.day, c.earlier.month, c.earlier.year);
        EXPECT_EQ(later.Differenz(&earlier), c.days) << Show(c.later) << " - " << Show(c.earlier);
        EXPECT_EQ(later - earlier, c.days);
    }
    // The time of day plays no part: late in summer against early in winter.
    TQDatum summerNight("1751320800 0");   // 2025-07-01 00:00:00 CEST
    TQDatum winterEvening("1735768800 0"); // 2025-01-01 23:00:00 CET
    // The two times lie exactly 15552000 seconds apart, which is 180 days, but the calendar dates
    // differ by 181.
    EXPECT_EQ(summerNight.Differenz(&winterEvening), 181);
    // A null pointer gives 0 and is not dereferenced.
    EXPECT_EQ(TQDatum().Differenz(nullptr), 0);
}

// The first two times are 82800 seconds apart, 23 hours within one day, and must count as equal in
// every operator.
TEST_F(Date, ComparesCalendarDatesOnly) {
    TQDatum morning("1751320800 0"); // 2025-07-01 00:00
    TQDatum evening("1751403600 0"); // 2025-07-01 23:00
    TQDatum next(2, 7, 2025);
    EXPECT_TRUE(morning == evening);
    EXPECT_TRUE(morning <= evening && morning >= evening);
    EXPECT_FALSE(morning < evening || morning > evening);
    EXPECT_TRUE(evening < next && next > morning);
    // The year weighs more than the month and day, although 31 and 12 are the larger numbers.
    EXPECT_TRUE(TQDatum(31, 12, 2024) < TQDatum(1, 1, 2025));
}

// The language argument has no effect on these results: "de", "en" and an empty text all give
// Portuguese. Month numbers outside 1 to 12 take the nearest end, so 0 is January and 13 is
// December.
TEST_F(Date, WordsInPortuguese) {
    TQDateFormater words;
    EXPECT_EQ(words.VerboseMonth(0, "de"), "Janeiro");
    EXPECT_EQ(words.VerboseMonth(3, ""), "Mar\xc3\xa7o");
    EXPECT_EQ(words.VerboseMonth(13, "en"), "Dezembro");
    EXPECT_EQ(words.monthList.size(), 89u);
    TQDatum date(8, 12, 2026);
    EXPECT_EQ(words.VerboseDate(date, "pt"), "8 de Dezembro de 2026");
}
