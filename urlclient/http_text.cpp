/*
 * Turns the bytes of an HTTP response into lines, fields, numbers and parameter texts. FindHeadEnd
 * and FindLineEnd search a buffer that may still be filling, and the two LengthAtLeast functions
 * bound a head or line whose end has not arrived. ParseFields cuts a head into fields with
 * LineContent, FieldValues picks values out by name, and ParseContentLength builds on FieldValues
 * and ParseDecimal. ParseDecimal, ParseContentLength and ParseChunkSize store a result after their
 * last check, while ParseStatusLine and ParseFields may already have written to their output when
 * they return false.
 */
#include "urlclient/http_text.h"

#include "base/text_bytes.h"

#include <cstring>

namespace pexo_detail {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A field name is a token: no blanks, no separators, no control bytes.
bool IsTokenByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && std::strchr("\"(),/:;<=>?@[\\]{}", c) == nullptr;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (TQAsciiLower(a[i]) != TQAsciiLower(b[i]))
            return false;
    }
    return true;
}

std::string_view LineContent(std::string_view line) {
    std::size_t lf = line.find('\n');
    if (lf != std::string_view::npos)
        line = line.substr(0, lf);
    // One CR at most comes off, so "a" CR CR LF yields "a" CR.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Looks for a line end directly followed by a second one. For "A" CR LF CR LF (n = 5) the first LF
// is at 2 and the second at 4, so it returns 5 and sets headLength to 1. A blank line at the very
// start does not count, since no line end stands before it.
std::size_t FindHeadEnd(char const* data, std::size_t n, std::size_t& headLength) {
    for (std::size_t i = 0; i < n; ++i) {
        auto const* lf = static_cast<char const*>(std::memchr(data + i, '\n', n - i));
        if (lf == nullptr)
            return 0;
        // Jumps to the LF just found; when no blank line follows, the loop's increment resumes the
        // search behind it, so no byte is scanned twice by memchr.
        i = static_cast<std::size_t>(lf - data);
        std::size_t blankEnd = 0;
        if (i + 1 < n && data[i + 1] == '\n')
            blankEnd = i + 2;
        else if (i + 2 < n && data[i + 1] == '\r' && data[i + 2] == '\n')
            blankEnd = i + 3;
        if (blankEnd != 0) {
            headLength = (i > 0 && data[i - 1] == '\r') ? i - 1 : i;
            return blankEnd;
        }
    }
    return 0;
}

std::size_t FindLineEnd(char const* data, std::size_t n, std::size_t from) {
    // Keeps n - from below from wrapping around to a huge length.
    if (from >= n)
        return std::string::npos;
    auto const* lf = static_cast<char const*>(std::memchr(data + from, '\n', n - from));
    return lf == nullptr ? std::string::npos : static_cast<std::size_t>(lf - data) + 1;
}

std::size_t HeadLengthAtLeast(char const* data, std::size_t n) {
    std::string_view const text(data, n);
    // The longest end of the text that may begin "\r\n\r\n" or "\n\n"
    // (either LF with a CR before it or not).
    for (std::string_view ending : {"\r\n\r", "\n\r", "\r\n", "\n", "\r"}) {
        // Longer endings are tried first because the shorter ones also match their tails: "AB" CR
        // LF CR must give 2, while testing the lone CR first would give 4.
        if (text.size() >= ending.size() &&
            text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
            return text.size() - ending.size();
    }
    return text.size();
}

std::size_t LineLengthAtLeast(char const* data, std::size_t n) {
    return n > 0 && data[n - 1] == '\r' ? n - 1 : n;
}

bool ParseStatusLine(std::string_view line, int& status) {
    // "HTTP/1." digit SP 3DIGIT, then the end or SP and a reason phrase.
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !IsDigit(line[7]) ||
        line[8] != ' ')
        return false;
    if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11]))
        return false;
    if (line.size() > 12 && line[12] != ' ')
        return false;
    status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Refuses codes such as 099, although status has been set to 99 by then.
    return status >= 100;
}

bool ParseFields(std::string_view lines, std::vector<HttpField>& fields) {
    while (!lines.empty()) {
        std::size_t lf = lines.find('\n');
        std::string_view line = LineContent(lines);
        // The line is a view into the same bytes, so it stays usable after the prefix is dropped
        // here, ahead of the continue statements below.
        lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
        if (line.empty())
            continue;
        if (TQIsBlank(line.front())) {
            // An obsolete folded line continues the previous value.
            if (fields.empty())
                return false;
            std::string_view more = TQTrimBlanks(line);
            // A value "b" followed by the folded line "  c" becomes "b c"; a folded line of blanks
            // alone adds nothing.
            if (!more.empty()) {
                fields.back().value += ' ';
                fields.back().value.append(more.data(), more.size());
            }
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        std::string_view name = line.substr(0, colon);
        // A blank between name and colon fails here too, so "Name : x" makes the whole head
        // invalid.
        for (char c : name) {
            if (!IsTokenByte(c))
                return false;
        }
        std::string_view value = TQTrimBlanks(line.substr(colon + 1));
        fields.push_back({std::string(name), std::string(value)});
    }
    return true;
}

std::vector<std::string> FieldValues(std::vector<HttpField> const& fields, std::string_view name,
                                     bool splitLists) {
    std::vector<std::string> values;
    for (HttpField const& field : fields) {
        if (!EqualsNoCase(field.name, name))
            continue;
        if (!splitLists) {
            values.push_back(field.value);
            continue;
        }
        std::string_view rest = field.value;
        for (;;) {
            std::size_t comma = rest.find(',');
            // Without a comma the count is npos and substr takes the remainder. Empty members are
            // dropped: "a, ,b" gives "a" and "b".
            std::string_view member = TQTrimBlanks(rest.substr(0, comma));
            if (!member.empty())
                values.emplace_back(member);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return values;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty())
        return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since the product could wrap. With result 1844674407370955161
        // a next digit 5 still fits and reaches exactly UINT64_MAX, while a 6 is refused.
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool ParseContentLength(std::vector<HttpField> const& fields, std::uint64_t& length) {
    std::vector<std::string> values = FieldValues(fields, "content-length", true);
    if (values.empty())
        return false;
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t value = 0;
        // Comparing with the previous value is enough to prove them all equal: "5, 5" gives 5, "5,
        // 6" fails. The first value has nothing to be compared with.
        if (!ParseDecimal(values[i], value) || (i > 0 && value != first))
            return false;
        first = value;
    }
    length = first;
    return true;
}

bool ParseChunkSize(std::string_view line, std::uint64_t& size) {
    std::size_t i = 0;
    std::uint64_t result = 0;
    for (; i < line.size(); ++i) {
        int digit = TQHexDigitValue(line[i]);
        if (digit < 0)
            break;
        // The shift below would push out the top four bits, so they must be zero. Sixteen F digits
        // pass and a seventeenth is refused; leading zeros do no harm.
        if (result > (UINT64_MAX >> 4))
            return false;
        result = (result << 4) | static_cast<std::uint64_t>(digit);
    }
    if (i == 0)
        return false;
    // After the digits only blanks or an extension may follow: "1a;x=1" gives 26, "5 x" is
    // refused.
    std::string_view rest = TQTrimBlanks(line.substr(i));
    if (!rest.empty() && rest.front() != ';')
        return false;
    size = result;
    return true;
}

std::string MediaType(std::string_view contentType) {
    std::string_view type = TQTrimBlanks(contentType.substr(0, contentType.find(';')));
    std::string lower(type);
    for (char& c : lower)
        c = TQAsciiLower(c);
    return lower;
}

// Walks the parameters from semicolon to semicolon, with at and next as offsets into contentType.
// The first parameter named boundary wins, and a quoted value keeps its inner blanks while an
// unquoted one is trimmed.
std::string BoundaryParameter(std::string_view contentType) {
    std::size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = contentType.substr(at + 1);
        std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            return std::string();
        std::string_view name = TQTrimBlanks(rest.substr(0, equals));
        std::string_view value = rest.substr(equals + 1);
        while (!value.empty() && TQIsBlank(value.front()))
            value.remove_prefix(1);
        std::string text;
        std::size_t next;
        if (!value.empty() && value.front() == '"') {
            // A quoted string: a backslash takes the next byte as it is.
            std::size_t i = 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                text += value[i];
            }
            // Searching from the closing quote keeps a semicolon inside the quotes from ending the
            // parameter, as in a="p;q"; boundary=z.
            std::size_t semicolon = value.find(';', i);
            next = semicolon == std::string_view::npos
                       ? std::string_view::npos
                       : static_cast<std::size_t>(value.data() - contentType.data()) + semicolon;
        } else {
            std::size_t semicolon = value.find(';');
            text = std::string(TQTrimBlanks(value.substr(0, semicolon)));
            // The semicolon was found relative to value, which is a view into contentType; adding
            // the distance between the two data pointers makes it an offset into contentType.
            next = semicolon == std::string_view::npos
                       ? std::string_view::npos
                       : static_cast<std::size_t>(value.data() - contentType.data()) + semicolon;
        }
        if (EqualsNoCase(name, "boundary"))
            return text;
        at = next;
    }
    return std::string();
}

} // namespace pexo_detail
