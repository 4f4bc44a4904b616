#include "base/string_helpers.h"

#include "base/text_bytes.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

bool tqstringbool(std::string const& text) {
    return text == "true";
}

double atof_comma(std::string text) {
    if (text.empty())
        return 0.0;
    // A locale whose decimal separator is "," stops at the "." and reads 0.
    if (std::strtod("0.02", nullptr) < 0.01) {
        std::string::size_type dot = text.find('.');
        if (dot != std::string::npos)
            text[dot] = ',';
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE)
        return 0.0;
    return value;
}

int localtime_s(std::tm* record, long const* time) {
    std::time_t t = static_cast<std::time_t>(*time);
    localtime_r(&t, record);
    return 0;
}

std::string& FillDateString(std::string& text) {
    // Every answer reads the time twice; the text changes once a second, and
    // the local time takes a lock of the C library that all threads share.
    thread_local std::time_t shown = -1;
    thread_local std::string cached;
    std::time_t now = std::time(nullptr);
    if (now != shown) {
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[64]; // asctime_r needs 26 bytes
        cached = asctime_r(&local, buffer) ? buffer : "";
        std::string::size_type newline = cached.find('\n');
        if (newline != std::string::npos)
            cached.erase(newline, 1);
        shown = now;
    }
    text = cached;
    return text;
}

std::string ReleaseNumber() {
    return "63";
}

std::string TQStripLeadingWhitespaces(std::string text, std::string set) {
    if (set.empty())
        return text;
    std::string::size_type first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first);
}

std::string TQStripTrailingWhitespaces(std::string text, std::string set) {
    if (set.empty())
        return text;
    std::string::size_type last = text.find_last_not_of(set);
    if (last == std::string::npos)
        return std::string();
    text.erase(last + 1);
    return text;
}

std::string TQStripWhitespaces(std::string text, std::string set) {
    return TQStripLeadingWhitespaces(TQStripTrailingWhitespaces(std::move(text), set), set);
}

// The three removers below copy the kept stretches into a new string in one
// pass: erasing each match in place moved the whole tail once per match, so a
// value made of many comments or entities took quadratic time. Scanning on in
// the original text after a match is the same as scanning the shortened text
// from the place of the removal.

std::string TQStripCSSComments(std::string text) {
    std::string out;
    std::string::size_type kept = 0;
    std::string::size_type open = text.find("/*");
    while (open != std::string::npos) {
        // The closer must follow the opener's two bytes: "/*/" is no comment.
        std::string::size_type close = text.find("*/", open + 2);
        if (close == std::string::npos)
            break;
        out.append(text, kept, open - kept);
        kept = close + 2;
        open = text.find("/*", kept);
    }
    if (kept == 0)
        return text;
    out.append(text, kept, std::string::npos);
    return out;
}

std::string TQStripCSSimportant(std::string text) {
    static const std::string word = "!important";
    std::string out;
    std::string::size_type kept = 0;
    for (std::string::size_type at = text.find(word); at != std::string::npos;
         at = text.find(word, kept)) {
        out.append(text, kept, at - kept);
        kept = at + word.size();
    }
    if (kept == 0)
        return text;
    out.append(text, kept, std::string::npos);
    return out;
}

std::string RemoveEntities(std::string text) {
    std::string out;
    std::string::size_type kept = 0;
    std::string::size_type amp = text.find('&');
    while (amp != std::string::npos) {
        std::string::size_type semicolon = text.find(';', amp);
        if (semicolon == std::string::npos)
            break; // no ";" after this "&", so none after any later one either
        out.append(text, kept, amp - kept);
        kept = semicolon + 1;
        amp = text.find('&', kept);
    }
    if (kept == 0)
        return text;
    out.append(text, kept, std::string::npos);
    return out;
}

std::string URLencode(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

std::string Utf8ToJavaScript(std::string text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        char escaped = 0;
        switch (c) {
        case '\b':
            escaped = 'b';
            break;
        case '\t':
            escaped = 't';
            break;
        case '\n':
            escaped = 'n';
            break;
        case '\f':
            escaped = 'f';
            break;
        case '\r':
            escaped = 'r';
            break;
        case '"':
            escaped = '"';
            break;
        case '\'':
            escaped = '\'';
            break;
        case '\\':
            escaped = '\\';
            break;
        default:
            break;
        }
        if (escaped) {
            out += '\\';
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Utf8ToPre(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

unsigned int LineCount(std::string text, unsigned int n) {
    std::string::size_type end = n < text.size() ? n : text.size();
    unsigned int lines = 1;
    for (std::string::size_type i = 0; i < end; ++i)
        if (text[i] == '\n')
            ++lines;
    return lines;
}

std::string StringLastPart(std::string text, unsigned int limit) {
    if (text.size() <= limit)
        return text;
    if (limit < 3)
        throw std::out_of_range("StringLastPart: limit below 3");
    return "..." + text.substr(text.size() - (limit - 3));
}

std::string TQLowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TQAsciiLowerCase(std::string text) {
    for (char& c : text)
        c = TQAsciiLower(c);
    return text;
}

std::string MapString(std::map<std::string, std::string>& map, std::string key,
                      std::string fallback) {
    auto found = map.find(key);
    if (found == map.end() || found->second.empty())
        return fallback;
    return found->second;
}
