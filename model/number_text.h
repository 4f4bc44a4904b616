// Number text for the element model, independent of the program's locale: a
// page printed after the program chose a locale with digit grouping or a
// decimal comma still reads "1234.5". Stateless apart from a per-thread
// scratch stream; any thread may call these. Private to the library.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// Writes the value with the stream's flags, precision, width and fill, in the
// classic "C" form whatever locale the stream carries; resets the width. The
// common case of a double (default flags, no width) builds no stream.
void TQWriteNumber(std::ostream& os, double value);
void TQWriteNumber(std::ostream& os, long long value);
void TQWriteNumber(std::ostream& os, unsigned long long value);
void TQWriteNumber(std::ostream& os, bool value);

// Read like std::stod, std::stoll and std::stoull (base 10): leading white
// space skipped, the longest valid prefix taken, the rest ignored; "." is the
// decimal point in every locale. No number throws std::invalid_argument, a
// value out of range std::out_of_range, with the conversion's name as text.
double TQTextToDouble(std::string const& text);
long long TQTextToInt64(std::string const& text);
unsigned long long TQTextToUint64(std::string const& text);
// Reads a number from the start of the text by the rules of strtod ("." as
// the decimal point in every locale); false when the text does not start with
// a number or the number is out of range. used: the characters it took.
bool TQReadNumberPrefix(std::string const& text, double& value, std::size_t& used);
