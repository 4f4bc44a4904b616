/*
 * Turns a form submission into name and value entries. TQDecodeFormData picks a decoder by the
 * content type; the decoder cuts the input into views and hands each field to StoreField, which
 * copies it into both maps. Url-encoded names and values go through TQDecodeFormText, whereas
 * multipart names and contents are stored without percent decoding or conversion to UTF-8. The
 * functions keep no data between calls: the results are the two maps and the returned count.
 */
#include "server/form_decoding.h"

#include "base/byte_buffer.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"

#include <cstdint>

namespace {

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    // Twice the input is the worst case, so the appends below never have to reallocate.
    out.reserve(text.size() * 2);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // A Latin-1 byte is its own code point, and from 0x80 up UTF-8 needs two bytes for it:
            // 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Stores field number `index` the way the request record shows fields.
// The value is copied straight from the body into its two places, and the
// log line (with every control byte escaped, up to four bytes for one) is
// built only when the log is read: a file of megabytes in a form would
// otherwise be held several times over.
void StoreField(std::map<std::string, std::string>& headers,
                std::map<std::string, std::string>& form, unsigned int index,
                std::string const& name, std::string_view value, char const* marker) {
    // Index 2 gives the keys "#formulardata2lhv" for the name and "#formulardata2rhv" for the
    // value.
    std::string const key = "#formulardata" + std::to_string(index);
    headers[key + "lhv"] = name;
    headers[key + "rhv"].assign(value.data(), value.size());
    // A name that occurs twice keeps only its last value here, while the numbered entries above
    // keep both.
    form[name].assign(value.data(), value.size());
    if (!__logger.Discards(TQ_LOG_REQUEST))
        __logger.Debugstream(TQ_LOG_REQUEST)
            << TQEscapeControls(name) << marker << TQEscapeControls(value) << std::endl;
}

void ReportDropped(unsigned int maxFields) {
    __logger.Debugstream(TQ_LOG_FAILURE)
        << "form fields beyond " << maxFields << " dropped" << std::endl;
}

unsigned int DecodeUrlEncoded(std::map<std::string, std::string>& headers,
                              std::map<std::string, std::string>& form, std::string_view text,
                              unsigned int maxFields) {
    // Without "&" there is one field at most, and it needs a "=": "abc" alone gives no field,
    // while in "abc&d" the loop below accepts both pieces.
    if (text.find('&') == std::string_view::npos) {
        std::string_view::size_type const equals = text.find('=');
        if (equals == std::string_view::npos || maxFields == 0)
            return 0;
        StoreField(headers, form, 0, TQDecodeFormText(text.substr(0, equals)),
                   TQDecodeFormText(text.substr(equals + 1)), "<:3>");
        return 1;
    }
    unsigned int count = 0;
    std::string_view::size_type start = 0;
    while (true) {
        std::string_view::size_type const amp = text.find('&', start);
        bool const last = amp == std::string_view::npos;
        // Tested before the piece is decoded: with maxFields 2, "a=1&b=2&c=3" stores a and b, and
        // the rest is reported once without being looked at.
        if (count == maxFields) {
            ReportDropped(maxFields);
            break;
        }
        std::string_view const piece =
            text.substr(start, last ? std::string_view::npos : amp - start);
        std::string_view::size_type const equals = piece.find('=');
        // Without a "=" the position is npos, so the name is the whole piece and the value repeats
        // it: "a&b=1" gives a the value a, and b the value 1.
        std::string const name = TQDecodeFormText(piece.substr(0, equals));
        std::string const value =
            equals == std::string_view::npos ? name : TQDecodeFormText(piece.substr(equals + 1));
        StoreField(headers, form, count, name, value, last ? "<:2>" : "<:1>");
        ++count;
        if (last)
            break;
        // After a trailing "&" start equals the text's length, which substr still accepts: "a=1&"
        // yields a second field with an empty name and value.
        start = amp + 1;
    }
    return count;
}

// The value of a parameter in a header value such as
// `form-data; name="field"; filename="a.txt"`: quoted or a plain token.
// The name is matched without regard to case (`wanted` is written in lower
// case). False when absent.
bool Parameter(std::string_view value, std::string_view wanted, std::string& result) {
    // What stands before the first ";" is the value proper and is not searched. At the top of each
    // round `at` is on the ";" before a parameter.
    std::string_view::size_type at = value.find(';');
    while (at != std::string_view::npos) {
        ++at;
        while (at < value.size() && TQIsBlank(value[at]))
            ++at;
        std::string_view::size_type const equals = value.find('=', at);
        if (equals == std::string_view::npos)
            return false;
        std::string_view name = value.substr(at, equals - at);
        while (!name.empty() && TQIsBlank(name.back()))
            name.remove_suffix(1);
        std::string_view::size_type next;
        std::string text;
        at = equals + 1;
        while (at < value.size() && TQIsBlank(value[at]))
            ++at;
        if (at < value.size() && value[at] == '"') {
            // A quoted string; a backslash takes the next character as it is.
            std::string_view::size_type i = at + 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                // A backslash that is the last character has nothing to protect and is taken as
                // itself.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                text += value[i];
            }
            if (i >= value.size())
                return false; // no closing quote
            // Searching from behind the closing quote keeps a ";" inside the quotes from ending
            // the parameter: name="a;b" stays one parameter.
            next = value.find(';', i + 1);
        } else {
            next = value.find(';', at);
            std::string_view plain =
                value.substr(at, next == std::string_view::npos ? next : next - at);
            while (!plain.empty() && TQIsBlank(plain.back()))
                plain.remove_suffix(1);
            text.assign(plain);
        }
        // Compared only now, because the value has to be read to find where the next parameter
        // starts. The first match wins, and `result` is left alone unless there is one.
        if (TQAsciiEqualsLower(name, wanted)) {
            result = text;
            return true;
        }
        at = next;
    }
    return false;
}

// The name of a part whose head has "Content-Disposition: form-data" with a
// name parameter; false for any other part.
bool PartName(std::string_view head, std::string& name) {
    std::string_view::size_type start = 0;
    while (start < head.size()) {
        // The caller cuts the head off before its blank line, so the last line has no line end and
        // runs to the end of the view.
        std::string_view::size_type end = head.find("\r\n", start);
        std::string_view const line =
            head.substr(start, end == std::string_view::npos ? end : end - start);
        std::string_view::size_type const colon = line.find(':');
        if (colon != std::string_view::npos &&
            TQAsciiEqualsLower(line.substr(0, colon), "content-disposition")) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && TQIsBlank(value.front()))
                value.remove_prefix(1);
            std::string_view const kind = value.substr(0, value.find(';'));
            // The first such line decides: if it is of another kind or has no name, later lines
            // are not consulted.
            if (!TQAsciiEqualsLower(kind, "form-data"))
                return false;
            return Parameter(value, "name", name);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return false;
}

// Parts between "--boundary" lines; every offset is checked against the end
// of the body, and a part that is cut short or has no blank line after its
// head is skipped.
unsigned int DecodeMultipart(std::map<std::string, std::string>& headers,
                             std::map<std::string, std::string>& form, std::string_view body,
                             std::string const& boundary, unsigned int maxFields) {
    if (boundary.empty())
        return 0;
    std::string const delimiter = "--" + boundary;
    // The line end before a delimiter belongs to the delimiter. Content that itself ends in CR LF
    // therefore keeps that pair and loses only the one after it.
    std::string const separator = "\r\n" + delimiter;
    std::string_view::size_type at;
    // The first delimiter may open the body without a line end before it. Otherwise everything up
    // to the first separator is skipped.
    if (body.substr(0, delimiter.size()) == delimiter)
        at = delimiter.size();
    else if ((at = body.find(separator)) != std::string_view::npos)
        at += separator.size();
    else
        return 0;

    unsigned int count = 0;
    while (true) {
        // After a delimiter: "--" closes the body; otherwise blanks and a line end.
        if (body.substr(at, 2) == "--")
            break;
        while (at < body.size() && TQIsBlank(body[at]))
            ++at;
        if (body.substr(at, 2) != "\r\n")
            break;
        at += 2;
        std::string_view::size_type const end = body.find(separator, at);
        if (end == std::string_view::npos)
            break;
        std::string_view const part = body.substr(at, end - at);
        // Moved on before the part is examined, so that each "continue" below goes to the next
        // part instead of repeating this one.
        at = end + separator.size();

        std::string_view head;
        std::string_view content;
        // A line end right at the start means the part has no head lines. The head stays empty,
        // PartName finds no name in it, and the part is skipped.
        if (part.substr(0, 2) == "\r\n") {
            content = part.substr(2);
        } else {
            std::string_view::size_type const blank = part.find("\r\n\r\n");
            if (blank == std::string_view::npos)
                continue;
            head = part.substr(0, blank);
            content = part.substr(blank + 4);
        }
        std::string name;
        if (!PartName(head, name))
            continue;
        // Only named parts reach this test, so skipped ones neither use up the limit nor cause the
        // report.
        if (count == maxFields) {
            ReportDropped(maxFields);
            break;
        }
        StoreField(headers, form, count, name, content, "<:m>");
        ++count;
    }
    return count;
}

} // namespace

bool TQIsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only code points
        // beyond U+10FFFF; a continuation byte cannot start a character either.
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        // Checks that the whole sequence is present before the loop reads it.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        // Two-byte forms need no test, since a lead from 0xC2 up gives at least 0x80.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

std::string TQDecodeFormText(std::string_view text) {
    std::string const bytes = TQPercentDecoded(text, kTQPercentFormField);
    // Judged on the decoded bytes, for each name and value by itself: "%C3%A9" is valid and stays,
    // while "%E9" is a cut-off sequence and becomes C3 A9.
    if (TQIsUtf8(bytes))
        return bytes;
    return Latin1ToUtf8(bytes);
}

std::string TQMultipartBoundary(std::string_view contentType) {
    std::string boundary;
    if (!Parameter(contentType, "boundary", boundary))
        return std::string();
    return boundary;
}

int TQDecodeFormData(std::map<std::string, std::string>& headers,
                     std::map<std::string, std::string>& form, std::string const& text,
                     TQInputStreamBinary const& body, unsigned int maxFields) {
    form.clear();
    auto const found = headers.find("content-type");
    std::string const type =
        TQAsciiLowerCase(found == headers.end() ? std::string() : found->second);
    unsigned int count;
    if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
        if (text.empty())
            return 0;
        count = DecodeUrlEncoded(headers, form, text, maxFields);
    } else if (type.find("multipart/form-data") != std::string::npos) {
        std::string_view const bytes(reinterpret_cast<char const*>(body.GetBuffer()),
                                     body.length());
        // The boundary is matched with its letter case, so it is read from the header itself and
        // not from the lower-cased copy. `found` cannot be end() here, as the type that matched
        // came from it.
        count =
            DecodeMultipart(headers, form, bytes, TQMultipartBoundary(found->second), maxFields);
    } else {
        return 0;
    }
    headers["#formulardata"] = std::to_string(count);
    return static_cast<int>(count);
}
