// Internal to the library (not installed, not exported from libpexo.so.1):
// the small byte-string helpers that several layers need: ASCII letter case
// that no locale changes (a Turkish locale's lower case of "I" is no "i"; the
// whole-text form is TQAsciiLowerCase in base/string_helpers.h), byte ranges
// cut from a text, and a text written to a stream as it stands.
// They keep no state; any thread may call them.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#pragma GCC visibility push(hidden)

// The byte in lower case when it is an ASCII capital, else the byte itself.
constexpr char TQAsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the text equals `lower` (written in lower case) in any ASCII
// letter case: "TRUE" and "True" equal "true".
inline bool TQAsciiEqualsLower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (TQAsciiLower(text[i]) != lower[i])
            return false;
    return true;
}

// text[from, to) as a new string: empty when `to` lies at or before `from`,
// cut short at the end of the text. Throws std::out_of_range when `from`
// lies beyond the end of the text (a position from another text).
inline std::string TQByteRange(std::string const& text, std::size_t from, std::size_t to) {
    return text.substr(from, to > from ? to - from : 0);
}

// Writes the text's bytes as they are, without the padding and width that
// operator<< applies.
inline void TQWriteText(std::ostream& os, std::string_view text) {
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

#pragma GCC visibility pop
