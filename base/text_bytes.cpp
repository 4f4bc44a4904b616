#include "base/text_bytes.h"

std::string TQPercentDecoded(std::string_view text, TQPercentRules rules) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        int const high = c == '%' && i + 2 < text.size() ? TQHexDigitValue(text[i + 1]) : -1;
        int const low = high >= 0 ? TQHexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            int const value = high * 16 + low;
            if (value != 0 || !rules.dropNul)
                decoded += static_cast<char>(value);
            i += 2;
        } else if (c == '+' && rules.plusIsBlank) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}
