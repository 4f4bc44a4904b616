// TQDatum, the library's calendar date: a point in time kept both as seconds
// since the epoch and as local calendar fields, with day, month and year
// arithmetic, comparison by calendar date, two text forms and a reader for the
// usual ways of writing a date. It is an attribute value too: it prints its
// machine form ("<seconds> <time2> <valid>") and reads it back. Dates built
// from day, month and year sit at 12:00 local time; arithmetic keeps the time
// of day. Years read from text must lie in 0..9999. A plain value; one thread
// at a time per object (local-time conversions are re-entrant).
#pragma once

#include "model/attributes.h"

#include <cstdint>
#include <ctime>
#include <string>

// The library is built with a 64-bit time_t on every target (_TIME_BITS=64 on
// 32-bit ones, given by the CMake package and pkg-config). An application
// built without it would see another layout of TQDatum: refuse to compile.
static_assert(sizeof(std::time_t) == 8,
              "libpexo needs a 64-bit time_t: build with -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64");

// Counts added by the date arithmetic.
struct TQDatumDiff {
    std::int32_t days;
    std::int32_t months;
    std::int32_t years;
};

class TQDatum : public TQXMLComplexAttribute2 {
public:
    // Now (whole seconds); valid.
    TQDatum();
    // The given time; valid. Both widths, so that a 64-bit time_t on a 32-bit
    // machine is never cut to a 32-bit long.
    explicit TQDatum(long seconds);
    explicit TQDatum(long long seconds);
    // Now, but not a date (NAD); the argument is not consulted.
    explicit TQDatum(int unused);
    // Noon of the day; day -1 is the month's last day. Out-of-range days and
    // months roll over (day 0 is the last day of the month before). Throws
    // std::out_of_range for a date the platform's time_t cannot hold.
    TQDatum(int day, int month, int year);
    // Reads the text (its exceptions pass) and is valid whatever it said.
    explicit TQDatum(std::string const& text);
    explicit TQDatum(char const* text);
    // Copies the moment and the validity; `assigned` starts false.
    TQDatum(TQDatum const& other);
    TQDatum& operator=(TQDatum const& other) = default;
    ~TQDatum() override;

    // Whether the last text assignment succeeded or the object holds a date.
    bool AttributeIsSet() const override;
    // The machine form: seconds, time2 and valid as decimal numbers.
    void print(std::ostream& os) const override;
    // Reads the text; a failure is swallowed and clears `assigned`.
    std::string const& operator=(std::string const& text) override;
    char const* operator=(char const* text) override;

    bool IsNAD() const { return valid == 0; }
    // Non-zero makes the object a date, zero makes it NAD.
    void SetNAD(int value) { valid = value != 0 ? 1 : 0; }

    int Tag() const { return tmdat.tm_mday; }
    int Monat() const { return tmdat.tm_mon + 1; }
    int Jahr() const { return tmdat.tm_year + 1900; }
    // 0 for Sunday to 6 for Saturday.
    int Wochentag() const { return tmdat.tm_wday; }
    // The day of the year (0 for 1 January) divided by 7.
    int Woche() const { return tmdat.tm_yday / 7; }
    // Gregorian leap year; 0 means this date's year.
    bool Schaltjahr(int year) const;

    // By calendar date only; the time of day is ignored.
    bool operator<(TQDatum const& other) const;
    bool operator>(TQDatum const& other) const;
    bool operator==(TQDatum const& other) const;
    bool operator<=(TQDatum const& other) const;
    bool operator>=(TQDatum const& other) const;

    // Adds days, months and years. Without days, a date on the 29th to 31st
    // stays inside the target month (31 January plus a month is the end of
    // February); otherwise the sum rolls over. std::out_of_range for a result
    // the platform cannot hold; the date is then unchanged.
    void plusgleich(TQDatumDiff const& diff);
    TQDatum& operator+=(TQDatumDiff const& diff);
    TQDatum& operator-=(TQDatumDiff const& diff);
    TQDatum operator+(TQDatumDiff const& diff) const;
    TQDatum& operator++();
    TQDatum& operator--();
    TQDatum operator++(int);
    TQDatum operator--(int);
    TQDatum& FirstDayOfMonth();
    TQDatum& LastDayOfMonth();
    TQDatum& FirstDayOfQuarter();

    // Whole days from other (null: today) to this date, positive when this
    // date is later; rounded to the nearest day, so a daylight-saving change
    // in between does not cost a day.
    int Differenz(TQDatum const* other) const;
    int operator-(TQDatum const& other) const { return Differenz(&other); }

    // YYYY-MM-DD.
    std::string AsString() const;
    std::string str() const { return AsString(); }
    // YYYY-MM-DD HH:MM:SS.
    std::string AsStringL() const;
    // AsString() and a line end on standard output.
    void ShortDump() const;
    // The raw fields on standard output, then the ShortDump() line.
    void Dump() const;

    // Reads "<seconds> <time2> [<valid>]", day.month.year, day/month/year,
    // day-month-year or year-month-day (a two-digit year below 50 is 20xx,
    // otherwise 19xx; a missing year is this year); text without any separator
    // gives now. A piece that is no number throws std::invalid_argument, one
    // out of range std::out_of_range; the date is then unchanged.
    void _eval_datestring(std::string const& text);

    std::time_t time = 0;
    long time2 = 0;
    std::tm tmdat{};
    int valid = 1;
    bool assigned = false;

private:
    // Calendar fields from `time`; time2 becomes 0.
    void Refresh();
    // `time` from the calendar fields (daylight-saving left to mktime, so the
    // wall-clock time stays), then Refresh(). On failure the old state stays
    // and std::out_of_range is thrown.
    void Normalise(std::tm fields);
};

// Writes dates in words, with Portuguese month names.
class TQDateFormater {
public:
    TQDateFormater();

    // The name of month 1 to 12; 0 gives the first, above 12 the last. The
    // language is not consulted.
    std::string VerboseMonth(unsigned int month, std::string language);
    // "8 de Dezembro de 2026". The language is not consulted.
    std::string VerboseDate(TQDatum& date, std::string language);

    // The twelve month names, separated by commas.
    std::string monthList;
};
