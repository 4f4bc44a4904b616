/*
 * Decodes percent escapes and rewrites text for logs, each in one pass that appends to a new
 * string. Where several bytes form one unit, the index moves past them together. TQEscapeControls
 * relies on PrintableSequence to tell which bytes from 0x80 up may pass.
 */
#include "base/text_bytes.h"

std::string TQPercentDecoded(std::string_view text, TQPercentRules rules) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        // The -1 of a failed test carries over to low, so text[i + 2] is read only after the
        // bounds check held.
        int const high = c == '%' && i + 2 < text.size() ? TQHexDigitValue(text[i + 1]) : -1;
        int const low = high >= 0 ? TQHexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            // "%2e" gives 2 * 16 + 14 = 46, the byte ".".
            int const value = high * 16 + low;
            if (value != 0 || !rules.dropNul)
                decoded += static_cast<char>(value);
            // Runs for a dropped NUL too, or its two digits would show up as text.
            i += 2;
        } else if (c == '+' && rules.plusIsBlank) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at] that encodes no
// C1 control, or 0 when it is none (a stray continuation byte, an overlong
// form, a surrogate, beyond U+10FFFF, cut short).
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2)
            low = 0xA0; // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a smaller second byte would be an overlong form; after 0xED a larger one
        // would be a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so no byte behind the end is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string TQEscapeControls(std::string_view text, TQLineBreaks breaks) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            if (std::size_t const n = PrintableSequence(text, i)) {
                out.append(text.substr(i, n));
                i += n - 1;
                continue;
            }
        } else if (c != '\\' && byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        } else if (breaks == TQLineBreaks::Keep &&
                   (c == '\n' || c == '\t' ||
                    (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
            out += c;
            continue;
        }
        // Only this one byte is escaped and the scan goes on at the next: 0xC2 0x85, a C1 control,
        // becomes "\xc2\x85".
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}
