// Free functions that clean, escape, measure and look up texts. They keep no
// state and may be called from any thread. Texts are byte strings: every rule
// looks at single ASCII bytes, so UTF-8 passes through untouched. Each function
// takes its text by value and returns a new string; the caller's text is never
// changed.
#pragma once

#include <ctime>
#include <map>
#include <string>

// True exactly for the four characters "true".
bool tqstringbool(std::string const& text);

// The decimal number at the start of the text, written with "." whatever the
// current numeric locale uses; 0.0 for no number or a value out of range.
double atof_comma(std::string text);

// Fills the record with the local time of the time value (note: record first).
// Always returns 0. Re-entrant.
int localtime_s(std::tm* record, long const* time);

// Sets the text to the current local time in asctime's 24-character form
// ("Tue Dec  8 22:49:22 2026"), without a line end. Re-entrant.
std::string& FillDateString(std::string& text);

// The library's release number, "63".
std::string ReleaseNumber();

// The text without its leading (trailing, both) run of bytes from the set.
std::string TQStripLeadingWhitespaces(std::string text, std::string set);
std::string TQStripTrailingWhitespaces(std::string text, std::string set);
std::string TQStripWhitespaces(std::string text, std::string set);

// Removes every "/*"..."*/" comment; an unclosed opener and what follows stay.
std::string TQStripCSSComments(std::string text);
// Removes every "!important" (exact case).
std::string TQStripCSSimportant(std::string text);
// Removes every stretch from an "&" through the next ";" (both included); an
// "&" without a later ";" stays.
std::string RemoveEntities(std::string text);

// Replaces every blank by "%20"; nothing else is encoded.
std::string URLencode(std::string text);
// Escapes backspace, tab, line feed, form feed, carriage return, both quotes
// and the backslash for a JavaScript string literal.
std::string Utf8ToJavaScript(std::string text);
// Replaces "<" and ">" by "&lt;" and "&gt;".
std::string Utf8ToPre(std::string text);

// 1 plus the number of line feeds among the first n bytes (the 1-based line of
// byte position n).
unsigned int LineCount(std::string text, unsigned int n);
// Keeps the end of a text longer than limit: "..." and its last limit-3 bytes.
// Throws std::out_of_range when the text is longer and limit is below 3.
std::string StringLastPart(std::string text, unsigned int limit);
// Every byte through tolower of the current locale.
std::string TQLowerCase(std::string text);
// Only "A" to "Z" lowered, whatever the locale: for protocol words (HTTP
// header names, tokens), which a Turkish locale must not turn into others.
std::string TQAsciiLowerCase(std::string text);

// The value stored under the key (also when empty), else the default. Never
// inserts into the map.
template <class T>
T TQGetMappedValue(std::map<std::string, T>& map, std::string const& key, T fallback) {
    auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

// The value stored under the key when present and not empty, else the default.
std::string MapString(std::map<std::string, std::string>& map, std::string key,
                      std::string fallback);
