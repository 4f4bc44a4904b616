/*
 * Keeps a date both as seconds since the epoch and as local calendar fields, and converts between
 * the two. Day-month-year values, written dates and date arithmetic end as a std::tm handed to
 * Normalise, which lets mktime roll over excess days and months, stores the seconds and has
 * Refresh rebuild the fields. Machine text and plain seconds set the seconds directly and then
 * call Refresh. Comparison and arithmetic read the fields, so these must be rebuilt whenever the
 * seconds change. Bad text raises an exception, which only assignment from text swallows. A small
 * formatter writes dates in Portuguese words.
 */
#include "model/date.h"

#include "base/string_maps.h"
#include "base/text_bytes.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

constexpr long long kSecondsPerDay = 86400;
// Bounds only years read from text; the constructors and the arithmetic are limited by int and
// mktime instead.
constexpr long long kLastYear = 9999;

bool IsLeapYear(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, long long year) {
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    default:
        return 31;
    }
}

// A calendar field for std::tm; std::out_of_range when it does not fit.
int TmField(long long value) {
    if (value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("date field out of range");
    return static_cast<int>(value);
}

// A count read as an unsigned decimal number, as std::stoull does.
unsigned long long ReadUnsigned(std::string const& text) {
    // Reading stops at the first character that is no digit, so "05 12:30" gives 5. A leading
    // minus is accepted and wraps to a huge value, which the callers' range checks have to catch.
    return std::stoull(text, nullptr, 10);
}

// Seconds read signed first, so that a date before 1970 comes back; a count
// beyond the signed range is read unsigned and cut to 64 bits.
long long ReadSeconds(std::string const& text) {
    try {
        return std::stoll(text, nullptr, 10);
    } catch (std::out_of_range const&) {
        // "9223372036854775808", one past the signed maximum, comes back as the most negative
        // value. A count beyond 64 bits throws std::out_of_range again from here.
        return static_cast<long long>(ReadUnsigned(text));
    }
}

// Whether every "-" in the text starts a number at the start of a piece.
bool DashesAreSigns(std::string const& text) {
    for (std::string::size_type at = text.find('-'); at != std::string::npos;
         at = text.find('-', at + 1)) {
        // "-86400 0 1" passes because its dash opens the text, while "2024-03-05 12" fails at the
        // first dash, which follows a 4.
        bool startsPiece = at == 0 || text[at - 1] == ' ';
        bool digitFollows = at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
        if (!startsPiece || !digitFollows)
            return false;
    }
    return true;
}

std::tm LocalFields(std::time_t seconds) {
    // Every request takes the time of its arrival: the fields of the last
    // second read in this thread serve again without the C library's lock.
    thread_local std::time_t last = -1;
    thread_local std::tm lastFields{};
    if (seconds != last) {
        std::tm fields{};
        localtime_r(&seconds, &fields);
        lastFields = fields;
        last = seconds;
    }
    return lastFields;
}

} // namespace

// ---- construction -------------------------------------------------------------

TQDatum::TQDatum() : time(std::time(nullptr)) {
    Refresh();
}

TQDatum::TQDatum(long seconds) : time(static_cast<std::time_t>(seconds)) {
    Refresh();
}

TQDatum::TQDatum(long long seconds) : time(static_cast<std::time_t>(seconds)) {
    Refresh();
}

// The fields are still filled with the current time, so Tag(), Monat() and Jahr() give today even
// though IsNAD() is true.
TQDatum::TQDatum(int /*unused*/) : time(std::time(nullptr)), valid(0) {
    Refresh();
}

TQDatum::TQDatum(int day, int month, int year) {
    if (day == -1)
        day = DaysInMonth(month, year);
    std::tm fields{};
    fields.tm_mday = day;
    // Subtracted in 64 bits, so that the smallest int cannot overflow before TmField checks the
    // range. For day -1, month 2, year 2024 the fields become 29, 1 and 124.
    fields.tm_mon = TmField(static_cast<long long>(month) - 1);
    fields.tm_year = TmField(static_cast<long long>(year) - 1900);
    fields.tm_hour = 12;
    Normalise(fields);
}

TQDatum::TQDatum(std::string const& text) {
    Refresh();
    _eval_datestring(text);
    // Overrides the validity that the machine form may have stored: "1700000000 0 0" sets valid to
    // 0 in the reader and ends here as 1.
    valid = 1;
}

TQDatum::TQDatum(char const* text) {
    Refresh();
    _eval_datestring(text ? std::string(text) : std::string());
    valid = 1;
}

// With assigned cleared, a copy counts as set only through valid: a NAD date that reports set
// after a text assignment yields a copy that reports unset. The defaulted copy assignment does
// carry the flag over.
TQDatum::TQDatum(TQDatum const& other)
    : TQXMLComplexAttribute2(other), time(other.time), time2(other.time2), tmdat(other.tmdat),
      valid(other.valid), assigned(false) {}

TQDatum::~TQDatum() = default;

// Must follow every write to time, because the accessors, comparisons and arithmetic look only at
// tmdat.
void TQDatum::Refresh() {
    tmdat = LocalFields(time);
    time2 = 0;
}

// Takes the fields by value, so callers can pass an edited copy of tmdat. The members are written
// only after mktime has succeeded, which is what leaves the date unchanged on a throw.
void TQDatum::Normalise(std::tm fields) {
    fields.tm_isdst = -1;
    // mktime ignores the weekday it is given and fills it in on success, so -1 serves as the mark
    // of failure tested below.
    fields.tm_wday = -1;
    fields.tm_yday = -1;
    std::tm probe = fields;
    std::time_t seconds = mktime(&probe);
    // mktime answers -1 both for an error and for 23:59:59 on 31 December
    // 1969; only the second fills in the weekday.
    if (seconds == static_cast<std::time_t>(-1) && probe.tm_wday == -1)
        throw std::out_of_range("date out of range");
    time = seconds;
    Refresh();
}

// ---- attribute ----------------------------------------------------------------

bool TQDatum::AttributeIsSet() const {
    // TQXMLComplexElement::print leaves out an attribute that reports false here. A failed text
    // assignment does not hide a date that was valid before, since valid stays non-zero.
    return assigned || valid != 0;
}

void TQDatum::print(std::ostream& os) const {
    std::string text = std::to_string(static_cast<long long>(time)) + ' ' + std::to_string(time2) +
                       ' ' + std::to_string(valid);
    TQWriteText(os, text);
}

// Returns the argument rather than the date, so a chained assignment passes the text on. Callers
// learn of a failure only through the assigned flag.
std::string const& TQDatum::operator=(std::string const& text) {
    try {
        _eval_datestring(text);
        assigned = true;
    } catch (std::exception const&) {
        assigned = false;
    }
    return text;
}

char const* TQDatum::operator=(char const* text) {
    operator=(text ? std::string(text) : std::string());
    return text;
}

// ---- reading text -------------------------------------------------------------

void TQDatum::_eval_datestring(std::string const& text) {
    TQStringMap1 dots(text, ".");
    TQStringMap1 slashes(text, "/");
    TQStringMap1 dashes(text, "-");
    TQStringMap1 blanks(text, " ");
    // One piece means the separator is absent; the empty text gives none.
    auto present = [](TQStringMap1 const& pieces) { return pieces.size() != 1; };
    // Empty text has zero pieces and so counts as separated; it therefore does not fall into the
    // branch that yields the current time.
    bool separated = present(dots) || present(slashes) || present(dashes);
    // The machine form of a date before 1970 starts with a minus sign, which
    // is no separator.
    bool machine = blanks.size() >= 2 && !present(dots) && !present(slashes) &&
                   (!present(dashes) || DashesAreSigns(text));

    if (machine) {
        // Every piece is read before anything changes.
        long long seconds = ReadSeconds(blanks[0]);
        long long second = ReadSeconds(blanks[1]);
        unsigned long long validity = blanks.size() > 2 ? ReadUnsigned(blanks[2]) : 1;
        time = static_cast<std::time_t>(seconds);
        time2 = static_cast<long>(second);
        // Only this form writes valid; the other forms leave it as it was. A validity too large
        // for int, such as 3000000000, is stored as 1.
        valid = validity == 0 ? 0 : validity <= INT_MAX ? static_cast<int>(validity) : 1;
        Refresh();
        return;
    }
    if (!separated) {
        time = std::time(nullptr);
        Refresh();
        return;
    }

    // With mixed separators dots win over slashes and slashes over dashes. "2024-03-05 12:30:00"
    // is split at its dashes, and the time behind the day is ignored.
    TQStringMap1 const& pieces = present(dots) ? dots : present(slashes) ? slashes : dashes;
    unsigned long long first = ReadUnsigned(pieces.GetColumn(0));
    unsigned long long month = std::clamp(ReadUnsigned(pieces.GetColumn(1)), 1ULL, 12ULL);
    std::string third = pieces.GetColumn(2);
    unsigned long long day;
    unsigned long long year;
    if (third.empty()) {
        day = std::clamp(first, 1ULL, 31ULL);
        year = static_cast<unsigned long long>(LocalFields(std::time(nullptr)).tm_year) + 1900;
    } else {
        unsigned long long last = ReadUnsigned(third);
        // A first number above 31 cannot be a day, so "2024-03-05" is read year first. "31.12.99"
        // takes the other branch and gives day 31, year 99, which becomes 1999 below.
        if (first >= 32 && last <= 31) {
            year = first;
            day = std::max(last, 1ULL);
        } else {
            day = std::clamp(first, 1ULL, 31ULL);
            year = last;
        }
    }
    if (year < 100)
        year += year < 50 ? 2000 : 1900;
    // Checked before the casts to int, so an oversized or wrapped negative year is refused instead
    // of being cut.
    if (year > kLastYear)
        throw std::out_of_range("year out of range");

    std::tm fields{};
    fields.tm_mday = static_cast<int>(day);
    fields.tm_mon = static_cast<int>(month) - 1;
    fields.tm_year = static_cast<int>(year) - 1900;
    fields.tm_hour = 12;
    // The day was limited to 31 but not to the month's length: "31.2.2023" rolls over to 3 March
    // 2023.
    Normalise(fields);
}

// ---- calendar -----------------------------------------------------------------

bool TQDatum::Schaltjahr(int year) const {
    return IsLeapYear(year == 0 ? Jahr() : year);
}

namespace {

long long CalendarKey(TQDatum const& date) {
    // Month stays below 16 and day below 32, so neither spills into the next part and the keys
    // sort like the dates: 31 January 2024 gives 1036351, 1 February 1036353.
    return (static_cast<long long>(date.Jahr()) * 16 + date.Monat()) * 32 + date.Tag();
}

} // namespace

bool TQDatum::operator<(TQDatum const& other) const {
    return CalendarKey(*this) < CalendarKey(other);
}
bool TQDatum::operator>(TQDatum const& other) const {
    return CalendarKey(*this) > CalendarKey(other);
}
bool TQDatum::operator==(TQDatum const& other) const {
    return CalendarKey(*this) == CalendarKey(other);
}
bool TQDatum::operator<=(TQDatum const& other) const {
    return CalendarKey(*this) <= CalendarKey(other);
}
bool TQDatum::operator>=(TQDatum const& other) const {
    return CalendarKey(*this) >= CalendarKey(other);
}

// ---- arithmetic ---------------------------------------------------------------

void TQDatum::plusgleich(TQDatumDiff const& diff) {
    std::tm fields = tmdat;
    // Any day count takes this rolling path, even from a month's end: 31 January 2023 plus one
    // month and one day is 32 February, hence 4 March.
    if (diff.days != 0 || fields.tm_mday < 29) {
        fields.tm_mday = TmField(static_cast<long long>(fields.tm_mday) + diff.days);
        fields.tm_mon = TmField(static_cast<long long>(fields.tm_mon) + diff.months);
        fields.tm_year = TmField(static_cast<long long>(fields.tm_year) + diff.years);
        Normalise(fields);
        return;
    }
    // Month arithmetic on the 29th to 31st: stay inside the target month.
    long long month = fields.tm_mon + diff.months % 12;
    long long year = static_cast<long long>(fields.tm_year) + 1900 + diff.months / 12 + diff.years;
    // The remainder lies in -11..11 and has the sign of the quotient, so one correction is enough.
    // 31 March minus 4 months gives index -2, hence 10 in the year before, and the day is cut to
    // 30 November.
    if (month > 11) {
        month -= 12;
        ++year;
    } else if (month < 0) {
        month += 12;
        --year;
    }
    int last = DaysInMonth(static_cast<int>(month) + 1, year);
    fields.tm_mday = std::min(fields.tm_mday, last);
    fields.tm_mon = static_cast<int>(month);
    fields.tm_year = TmField(year - 1900);
    Normalise(fields);
}

TQDatum& TQDatum::operator+=(TQDatumDiff const& diff) {
    plusgleich(diff);
    return *this;
}

// Does not always undo operator+=: 31 March 2024 minus a month is 29 February, and adding the
// month again gives 29 March.
TQDatum& TQDatum::operator-=(TQDatumDiff const& diff) {
    // Negated in 64 bits: the smallest count has no 32-bit negation.
    auto negate = [](std::int32_t count) {
        return static_cast<std::int32_t>(std::clamp(-static_cast<long long>(count),
                                                    static_cast<long long>(INT32_MIN),
                                                    static_cast<long long>(INT32_MAX)));
    };
    plusgleich(TQDatumDiff{negate(diff.days), negate(diff.months), negate(diff.years)});
    return *this;
}

TQDatum TQDatum::operator+(TQDatumDiff const& diff) const {
    TQDatum result(*this);
    result.plusgleich(diff);
    return result;
}

TQDatum& TQDatum::operator++() {
    plusgleich(TQDatumDiff{1, 0, 0});
    return *this;
}

TQDatum& TQDatum::operator--() {
    plusgleich(TQDatumDiff{-1, 0, 0});
    return *this;
}

TQDatum TQDatum::operator++(int) {
    TQDatum before(*this);
    ++*this;
    return before;
}

TQDatum TQDatum::operator--(int) {
    TQDatum before(*this);
    --*this;
    return before;
}

TQDatum& TQDatum::FirstDayOfMonth() {
    std::tm fields = tmdat;
    fields.tm_mday = 1;
    Normalise(fields);
    return *this;
}

TQDatum& TQDatum::LastDayOfMonth() {
    std::tm fields = tmdat;
    fields.tm_mday = DaysInMonth(Monat(), Jahr());
    Normalise(fields);
    return *this;
}

TQDatum& TQDatum::FirstDayOfQuarter() {
    std::tm fields = tmdat;
    // The day has to change along with the month: 31 May moved to April with its day kept would
    // roll over to 1 May.
    fields.tm_mday = 1;
    // Integer division drops to the quarter's first month: August, index 7, becomes 6, July.
    fields.tm_mon = fields.tm_mon / 3 * 3;
    Normalise(fields);
    return *this;
}

int TQDatum::Differenz(TQDatum const* other) const {
    TQDatum today;
    TQDatum const& from = other ? *other : today;
    // Both dates are rebuilt at noon, so their times of day do not count.
    TQDatum mine(Tag(), Monat(), Jahr());
    TQDatum theirs(from.Tag(), from.Monat(), from.Jahr());
    // Adding half a day before dividing turns 82800 or 90000 seconds into one day. The sign is
    // handled apart because integer division truncates towards zero.
    long long seconds = static_cast<long long>(mine.time) - static_cast<long long>(theirs.time);
    // Noon to noon across a daylight-saving change is 23 or 25 hours.
    long long days = seconds >= 0 ? (seconds + kSecondsPerDay / 2) / kSecondsPerDay
                                  : -((-seconds + kSecondsPerDay / 2) / kSecondsPerDay);
    return static_cast<int>(days);
}

// ---- text forms ---------------------------------------------------------------

std::string TQDatum::AsString() const {
    char text[64];
    // The year is not padded to four digits, so year 987 prints with three.
    std::snprintf(text, sizeof text, "%d-%02d-%02d", Jahr(), Monat(), Tag());
    return text;
}

std::string TQDatum::AsStringL() const {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", Jahr(), Monat(), Tag(),
                  tmdat.tm_hour, tmdat.tm_min, tmdat.tm_sec);
    return text;
}

void TQDatum::ShortDump() const {
    std::cout << AsString() << std::endl;
}

void TQDatum::Dump() const {
    std::cout << static_cast<long long>(time) << "   " << time2 << "   " << 4 << std::endl;
    // These are raw std::tm values: 5 March 2024 shows day 5, month 2 and year 124.
    std::cout << tmdat.tm_sec << "   " << tmdat.tm_min << "   " << tmdat.tm_hour << "   "
              << tmdat.tm_mday << "   " << tmdat.tm_mon << "   " << tmdat.tm_year << "   "
              << tmdat.tm_wday << "   " << tmdat.tm_yday << "   " << tmdat.tm_yday / 7 << std::endl;
    ShortDump();
}

// ---- words --------------------------------------------------------------------

TQDateFormater::TQDateFormater()
    : monthList("Janeiro,Fevereiro,Mar\xc3\xa7o,Abril,Maio,Junho,Julho,Agosto,Setembro,"
                "Outubro,Novembro,Dezembro") {}

std::string TQDateFormater::VerboseMonth(unsigned int month, std::string /*language*/) {
    // Split on each call, so a changed monthList takes effect at once, and the bounds follow its
    // actual length.
    TQStringMap1 names(monthList, ",");
    // Must come first: with no names, size() - 1 further down would wrap around.
    if (names.size() == 0)
        return std::string();
    if (month == 0)
        return names[0];
    if (month > names.size())
        return names[names.size() - 1];
    return names[month - 1];
}

std::string TQDateFormater::VerboseDate(TQDatum& date, std::string /*language*/) {
    return std::to_string(date.Tag()) + " de " +
           VerboseMonth(static_cast<unsigned int>(date.Monat()), "en") + " de " +
           std::to_string(date.Jahr());
}
