// Internal to the library (not installed, not exported from libpexo.so.1):
// the small byte-string helpers that several layers need: ASCII letter case
// that no locale changes (a Turkish locale's lower case of "I" is no "i"; the
// whole-text form is TQAsciiLowerCase in base/string_helpers.h), byte ranges
// cut from a text, a text written to a stream as it stands, blanks, tokens
// and field values of a protocol line, hexadecimal digits, percent decoding,
// and the escaping of text from a peer before it goes to a log or a terminal.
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

// A blank of a protocol line: space or horizontal tab.
constexpr bool TQIsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text without the blanks at either end.
constexpr std::string_view TQTrimBlanks(std::string_view text) {
    while (!text.empty() && TQIsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && TQIsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A byte of an HTTP token (a method, a header field's name): a letter, a
// digit or one of !#$%&'*+-.^_`|~.
constexpr bool TQIsHttpTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An HTTP token: one byte or more, each TQIsHttpTokenChar. A blank before a
// field's colon, a line folded onto the one before, a "/" or an "@" make a
// name no token.
constexpr bool TQIsHttpToken(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!TQIsHttpTokenChar(c))
            return false;
    return true;
}

// An HTTP header field's value: control bytes other than the tab are not
// allowed (a CR or NUL could end the line early for one reader and not for
// another); bytes of 128 and more (UTF-8, Latin-1) are.
constexpr bool TQIsHttpFieldValue(std::string_view text) {
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

// The value of an ASCII hexadecimal digit in either letter case ("a" and "A"
// are 10), or -1 for any other byte.
constexpr int TQHexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = TQAsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// What a percent decoding makes of the two bytes on which a request path and
// a form field differ.
struct TQPercentRules {
    bool plusIsBlank; // "+" gives " ", rather than staying "+"
    bool dropNul;     // "%00" gives nothing, rather than a NUL byte
};
// A request path: "+" is a "+", and "%00" a NUL byte, which the path check
// must see in order to refuse it.
inline constexpr TQPercentRules kTQPercentPath{false, false};
// A form field's name or value: "+" is a blank, and "%00" gives nothing, so
// no field holds a NUL that would end it early wherever it is read as a C
// string.
inline constexpr TQPercentRules kTQPercentFormField{true, true};

// The text with every "%" and two hexadecimal digits replaced by the byte they
// name, once ("%252e" gives "%2e"); a "%" without two digits after it stays as
// it is. Never fails.
std::string TQPercentDecoded(std::string_view text, TQPercentRules rules);

// Which line ends a text for a log keeps as they are.
enum class TQLineBreaks {
    Escape, // one log line: every control byte is escaped
    Keep,   // a dump of many lines (a page, a header): LF, CR LF and tab stay
};
// The text as a log line or a terminal may show it, whatever a peer put in
// it: control bytes (below 0x20, 0x7F, the C1 controls U+0080 to U+009F),
// bytes that are no well-formed UTF-8 and the backslash become "\xNN" (two
// lower-case hexadecimal digits), so a peer can neither forge a line nor send
// a terminal's escape sequences, and an escape in the text cannot pass for
// one made here. Well-formed UTF-8 passes as it is. Never fails.
std::string TQEscapeControls(std::string_view text, TQLineBreaks breaks = TQLineBreaks::Escape);

#pragma GCC visibility pop
