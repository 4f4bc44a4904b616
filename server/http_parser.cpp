/*
 * Reads an HTTP/1.x request from raw bytes. TQFindHeadEnd tells where the head ends,
 * TQParseRequestHead fills the request record from it and returns a verdict, which is either an
 * error status or how the body is framed, and TQChunkedDecoder turns a chunked body into plain
 * bytes. The first error ends the parsing, so a refused request may leave its record partly
 * filled. Header fields, under lower-cased names, share one map with the parser's own "#" entries.
 */
#include "server/http_parser.h"

#include "base/byte_buffer.h"
#include "base/logger.h"
#include "base/text_bytes.h"
#include "contexts/request_record.h"
#include "server/form_decoding.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace {

// A request target: visible bytes, no blank, no control byte.
bool IsTarget(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so a target with raw UTF-8 in it is accepted.
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// A non-negative decimal that fits 64 bits, nothing else (no sign, no blank,
// no list).
bool ParseLength(std::string_view text, std::int64_t& value) {
    if (text.empty())
        return false;
    std::uint64_t total = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        std::uint64_t const digit = static_cast<std::uint64_t>(c - '0');
        // Asks whether total * 10 + digit would exceed INT64_MAX without computing it. With total
        // at 922337203685477580 a digit 7 still passes and an 8 is refused.
        if (total > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10)
            return false;
        total = total * 10 + digit;
    }
    value = static_cast<std::int64_t>(total);
    return true;
}

// The leading decimal digits as a number, held at INT_MAX; 0 without digits.
int LeadingNumber(std::string const& text) {
    // "15, max=100" gives 15, and "timeout=5" gives 0 because it does not start with a digit.
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value cannot grow far enough to overflow a long long.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

// True when the comma-separated list holds the token (any letter case; the
// token is written in lower case).
bool HasToken(std::string const& list, std::string_view token) {
    std::string_view rest(list);
    while (!rest.empty()) {
        std::string_view::size_type const comma = rest.find(',');
        // Whole elements are compared: "keep-alive, close" holds "close", but "closed" does not.
        // Without a comma, substr takes all that is left.
        if (TQAsciiEqualsLower(TQTrimBlanks(rest.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// The next line from `at` without its line end (LF, or CR LF); false when no
// complete line is left.
bool NextLine(std::string_view head, std::size_t& at, std::string_view& line) {
    std::size_t const end = head.find('\n', at);
    if (end == std::string_view::npos)
        return false;
    line = head.substr(at, end - at);
    // Only one CR is taken off. A further one stays in the line, where the caller can refuse it.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    at = end + 1;
    return true;
}

bool KnownMethod(std::string const& method) {
    // Letter case counts: "get" is a well-formed method but not a known one, which leads to status
    // 501.
    return method == "GET" || method == "HEAD" || method == "POST" || method == "NARVO";
}

// The length of "http://" or "https://" (any letter case) at the start of
// the target, else 0.
std::size_t SchemeOfAbsoluteForm(std::string const& target) {
    for (std::string_view const scheme :
         {std::string_view("http://"), std::string_view("https://")})
        if (target.size() >= scheme.size() &&
            TQAsciiEqualsLower(std::string_view(target).substr(0, scheme.size()), scheme))
            return scheme.size();
    return 0;
}

// "method SP target SP HTTP/x.y". 0 when it is well formed, else the status.
int ParseRequestLine(std::string_view line, TQHTMLinHeader& request, TQHeadVerdict& verdict) {
    // Cutting at the first and the last blank leaves surplus blanks in the target, where IsTarget
    // refuses them: "GET /a b HTTP/1.1" gives 400. With a single blank both positions are equal
    // and a part is missing.
    std::string_view::size_type const first = line.find(' ');
    std::string_view::size_type const last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) {
        request.badLine = true;
        return 400;
    }
    std::string_view const method = line.substr(0, first);
    std::string_view const target = line.substr(first + 1, last - first - 1);
    std::string_view const protocol = line.substr(last + 1);
    // The size test has to come before the indexed ones, which read up to protocol[7].
    if (!TQIsHttpToken(method) || !IsTarget(target) || protocol.size() != 8 ||
        protocol.substr(0, 5) != "HTTP/" || protocol[6] != '.' || protocol[5] < '0' ||
        protocol[5] > '9' || protocol[7] < '0' || protocol[7] > '9') {
        request.badLine = true;
        return 400;
    }
    request.method.assign(method);
    request.target.assign(target);
    request.protocol.assign(protocol);
    request.extraPart.clear();
    request.headers["#first_line_0"] = request.method;
    request.headers["#first_line_1"] = request.target;
    request.headers["#first_line_2"] = request.protocol;
    // Another major version is refused only after the three parts are stored, so the record holds
    // them for a 505 too.
    if (protocol[5] != '1')
        return 505;
    // HTTP/1.0 closes after the answer unless the client asks otherwise.
    verdict.persistent = protocol[7] != '0';
    return 0;
}

// Path, directory part, last part, anchor and query from the target.
void SplitTarget(TQHTMLinHeader& request, TQHTTPLimits const& limits) {
    std::string rest = request.target;
    // The absolute form ("http://host/x?y", as proxies and some clients
    // send it) names the path after its authority.
    if (std::size_t const scheme = SchemeOfAbsoluteForm(rest)) {
        std::string::size_type const path = rest.find_first_of("/?#", scheme);
        rest.erase(0, path == std::string::npos ? rest.size() : path);
    }
    if (rest.empty() || rest[0] != '/')
        rest.insert(0, "/");
    std::string anchor;
    // The anchor is cut off before the query is looked for, so a "?" inside it is not mistaken for
    // a query: "/a?x=1#b?c" gives the anchor "b?c" and the query "x=1".
    std::string::size_type const hash = rest.rfind('#');
    if (hash != std::string::npos) {
        anchor = rest.substr(hash + 1);
        rest.erase(hash);
    }
    std::string query;
    std::string::size_type const question = rest.find('?');
    if (question != std::string::npos) {
        query = rest.substr(question + 1);
        rest.erase(question);
    }
    // rest still begins with "/", so rfind finds one. "/a/b.html" gives the directory "/a" and the
    // last part "b.html"; "/x" gives an empty directory. The parts stay percent-encoded.
    std::string::size_type const slash = rest.rfind('/');
    request.dirPart = rest.substr(0, slash);
    request.lastPart = rest.substr(slash + 1);
    request.path = std::move(rest);
    if (!anchor.empty()) {
        request.headers["#docanchor"] = anchor;
        request.headers["#hasanchor"] = "1";
        __logger.Debugstream(TQ_LOG_BODY) << TQEscapeControls(anchor) << std::endl;
    }
    if (!query.empty()) {
        request.headers["#allformdataget"] = query;
        // request.body is dereferenced here, so it has to be set before a head with a query is
        // parsed.
        TQDecodeFormData(request.headers, request.form, query, *request.body, limits.formFields);
    }
}

} // namespace

std::size_t TQFindHeadEnd(char const* data, std::size_t size, std::size_t from) {
    // Empty lines before the request line must not pass for the end of the head.
    // TQParseRequestHead skips them as well.
    std::size_t start = 0;
    while (true) {
        if (start < size && data[start] == '\n')
            start += 1;
        else if (start + 1 < size && data[start] == '\r' && data[start + 1] == '\n')
            start += 2;
        else
            break;
    }
    // `from` lets a caller go on where an earlier search stopped. Since the test below looks back
    // from each LF, an end split over two reads is still found: for "A", CR, LF, CR already
    // searched, from = 4 finds the LF at 4 and returns 5.
    std::size_t at = from > start ? from : start;
    while (at < size) {
        void const* found = std::memchr(data + at, '\n', size - at);
        if (!found)
            return std::string_view::npos;
        std::size_t const p = static_cast<std::size_t>(static_cast<char const*>(found) - data);
        // The lower bounds keep the look back within the bytes after the leading empty lines.
        if ((p >= start + 1 && data[p - 1] == '\n') ||
            (p >= start + 2 && data[p - 1] == '\r' && data[p - 2] == '\n'))
            return p + 1;
        at = p + 1;
    }
    return std::string_view::npos;
}

TQHeadVerdict TQParseRequestHead(std::string_view head, TQHTMLinHeader& request,
                                 TQHTTPLimits const& limits) {
    TQHeadVerdict verdict;
    auto& headers = request.headers;
    // Set before anything can fail, so both entries exist for a refused head too; SplitTarget may
    // replace them.
    headers["#formulardata"] = "0";
    headers["#hasanchor"] = "0";

    std::size_t at = 0;
    std::string_view line;
    do {
        if (!NextLine(head, at, line)) {
            verdict.status = 400;
            return verdict;
        }
    } while (line.empty());
    headers["#first_line"].assign(line);
    if (line.find('\r') != std::string_view::npos) {
        verdict.status = 400;
        return verdict;
    }
    if ((verdict.status = ParseRequestLine(line, request, verdict)) != 0)
        return verdict;

    unsigned int fields = 0;
    std::string name;
    // Repeated fields are counted because the map keeps only the last value of a name; a second
    // host or content-length could not be seen there afterwards.
    unsigned int lengths = 0;
    unsigned int hosts = 0;
    std::string codings;
    while (NextLine(head, at, line) && !line.empty()) {
        std::string_view::size_type const colon = line.find(':');
        // A lone CR, a folded line, a blank before the colon or a line
        // without one: a recipient that read such a field differently from
        // us could be led to see another request in this one.
        if (colon == std::string_view::npos || !TQIsHttpToken(line.substr(0, colon))) {
            request.badLine = true;
            verdict.status = 400;
            return verdict;
        }
        std::string_view const value = TQTrimBlanks(line.substr(colon + 1));
        if (!TQIsHttpFieldValue(value)) {
            verdict.status = 400;
            return verdict;
        }
        // The field that passes the limit is refused before it is stored.
        if (++fields > limits.headerFields) {
            verdict.status = 431;
            return verdict;
        }
        // One buffer for every name: a line costs no allocation of its own.
        name.assign(line.data(), colon);
        for (char& c : name)
            c = TQAsciiLower(c);
        if (name == "content-length") {
            ++lengths;
        } else if (name == "host") {
            ++hosts;
        } else if (name == "transfer-encoding") {
            if (!codings.empty())
                codings += ",";
            // Repeated lines are joined as if they were one list: "gzip" and "chunked" give
            // "gzip,chunked", which is not exactly "chunked" and ends in 501 below.
            codings.append(value);
        }
        headers[name].assign(value);
    }

    // Must follow the loop above: decoding the query looks up the stored content-type, which would
    // not be there earlier.
    SplitTarget(request, limits);
    // The names are stored lower-cased: look them up as they are stored.
    auto const field = [&headers](char const* key) -> std::string const* {
        auto const found = headers.find(key);
        return found == headers.end() ? nullptr : &found->second;
    };
    if (std::string const* value = field("content-type"))
        request.contentType = *value;
    if (std::string const* value = field("keep-alive"))
        request.keepAlive = LeadingNumber(*value);
    request.hasReferer = 0;
    if (std::string const* value = field("referer")) {
        request.referer = *value;
        request.hasReferer = 1;
    }
    if (std::string const* value = field("host"))
        request.host = *value;

    bool const http10 = request.protocol == "HTTP/1.0";
    // Each of these leaves the host or the end of the body open to two readings, for example a
    // content-length together with a transfer-encoding. HTTP/1.0 may omit the host but may not use
    // a transfer coding.
    if (hosts > 1 || (hosts == 0 && !http10) || lengths > 1 ||
        (!codings.empty() && (lengths > 0 || http10))) {
        verdict.status = 400;
        return verdict;
    }
    if (lengths == 1 && !ParseLength(headers["content-length"], verdict.bodyBytes)) {
        verdict.status = 400;
        return verdict;
    }
    // Comes after the framing checks, so a malformed request with an unknown method gets 400 and
    // not 501.
    if (!KnownMethod(request.method)) {
        verdict.status = 501;
        return verdict;
    }
    if (!codings.empty()) {
        if (!TQAsciiEqualsLower(TQTrimBlanks(codings), "chunked")) {
            verdict.status = 501;
            return verdict;
        }
        verdict.chunked = true;
    }
    // Concerns announced lengths. A chunked body announces none, so the decoder applies the same
    // limit chunk by chunk.
    if (verdict.bodyBytes > limits.bodyBytes) {
        verdict.status = 413;
        return verdict;
    }
    request.contentLength = verdict.bodyBytes;

    if (std::string const* value = field("connection")) {
        // "close" is asked for first and wins when both are present. With neither, the default
        // that ParseRequestLine took from the version stays.
        if (HasToken(*value, "close"))
            verdict.persistent = false;
        else if (HasToken(*value, "keep-alive"))
            verdict.persistent = true;
    }
    std::string const* expect = field("expect");
    // Any other expectation, or one from an HTTP/1.0 client, is ignored and not refused.
    if (!http10 && expect && TQAsciiEqualsLower(*expect, "100-continue"))
        verdict.expectContinue = true;
    return verdict;
}

TQChunkedDecoder::Result TQChunkedDecoder::Feed(char const* data, std::size_t size,
                                                std::size_t& consumed, TQInputStreamBinary& body,
                                                TQHTTPLimits const& limits) {
    // The position within the body is kept in members, so the data may break off at any byte and
    // the next call goes on from there. `consumed` is written only for More and Done; the error
    // returns leave it as it was.
    std::size_t i = 0;
    Result result = More;
    // A line end: LF, or CR LF; a CR before anything else is refused.
    auto lineEnd = [&](char c, bool& ended) {
        ended = false;
        // The flag outlives the call, so a CR at the end of one buffer and the LF that starts the
        // next still form one line end. A CR and an ordinary byte both return true with `ended`
        // false; callers tell them apart by the flag.
        if (carriageReturn_) {
            carriageReturn_ = false;
            if (c != '\n')
                return false;
            ended = true;
        } else if (c == '\r') {
            carriageReturn_ = true;
        } else if (c == '\n') {
            ended = true;
        }
        return true;
    };
    while (i < size && result == More) {
        char const c = data[i];
        bool ended = false;
        switch (state_) {
        case Size: {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit >= 0) {
                // Fifteen hexadecimal digits are 60 bits, so neither chunk_ nor its sum with
                // decoded_ below can overflow. Leading zeros count as digits too.
                if (++digits_ > 15)
                    return Bad;
                // "1A" gives 1, then 1 * 16 + 10 = 26. For a later chunk this starts from 0 again,
                // because Data has counted chunk_ down.
                chunk_ = chunk_ * 16 + static_cast<std::uint64_t>(digit);
                ++i;
                break;
            }
            if (digits_ == 0 || !(c == ';' || TQIsBlank(c) || c == '\r' || c == '\n'))
                return Bad;
            // The byte is not consumed: Extension reads it again, since it may already belong to
            // the line end.
            state_ = Extension;
            break;
        }
        case Extension:
            ++i;
            if (++lineBytes_ > limits.headBytes)
                return Bad;
            if (!lineEnd(c, ended) || (!ended && !carriageReturn_ && !TQIsHttpFieldValue({&c, 1})))
                return Bad;
            if (!ended)
                break;
            // Trailer uses this counter to recognise an empty line, so it has to start there at 0.
            lineBytes_ = 0;
            digits_ = 0;
            if (chunk_ == 0) {
                state_ = Trailer;
            } else if (static_cast<std::uint64_t>(decoded_) + chunk_ >
                       static_cast<std::uint64_t>(limits.bodyBytes)) {
                // Refused on the announced size, before any byte of the chunk is stored: with a
                // limit of 100 and 90 bytes decoded, a chunk of size "10" (16 bytes) would make
                // 106.
                return BodyTooLarge;
            } else {
                state_ = Data;
            }
            break;
        case Data: {
            // The smaller of what the chunk still lacks and what the buffer holds. With 4 bytes at
            // hand for a chunk of 10, chunk_ drops to 6 and the state stays Data.
            std::size_t const n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, size - i));
            // Room grows with what arrived, whatever the chunks' sizes, and
            // never beyond the limit.
            std::uint64_t const allowed =
                static_cast<std::uint64_t>(limits.bodyBytes) - static_cast<std::uint64_t>(decoded_);
            body.MakeRoomInProportion(static_cast<unsigned int>(n),
                                      static_cast<unsigned int>(std::min<std::uint64_t>(
                                          allowed, std::numeric_limits<unsigned int>::max())));
            body.AddChars(data + i, static_cast<unsigned int>(n));
            i += n;
            chunk_ -= n;
            decoded_ += static_cast<std::int64_t>(n);
            if (chunk_ == 0)
                state_ = DataEnd;
            break;
        }
        case DataEnd:
            ++i;
            // Nothing but a line end may follow the data; any other byte shows that the chunk's
            // size and its data do not agree.
            if (!lineEnd(c, ended) || (!ended && !carriageReturn_))
                return Bad;
            if (ended)
                state_ = Size;
            break;
        case Trailer:
            ++i;
            // Counts over all trailer lines and is not reset at a line end, so many short lines
            // meet the limit as well as one long line.
            if (++trailerBytes_ > limits.headBytes)
                return FieldsTooLarge;
            if (!lineEnd(c, ended))
                return Bad;
            if (ended) {
                // An empty line ends the body; "0" and two line ends are the shortest ending. The
                // CR is not counted, so CR LF alone is empty too. Trailer fields are read past and
                // not stored.
                if (lineBytes_ == 0)
                    result = Done;
                lineBytes_ = 0;
            } else if (!carriageReturn_) {
                ++lineBytes_;
            }
            break;
        }
    }
    // Less than size when Done came early: the bytes behind the body, such as a following request,
    // are left to the caller.
    consumed = i;
    return result;
}
