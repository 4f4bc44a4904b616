/*
 * Checks the HTTP request parser on bytes in memory, without a socket: where a head ends, what it
 * puts into the request record and the verdict, and how a chunked body is decoded. Small helpers
 * wrap the calls under test, and most tests run a table of cases through one of them, naming the
 * failing case in the message. A verdict status of 0 means the head is accepted; otherwise it is
 * the HTTP status of the refusal. Heads and chunked bodies are measured against a TQHTTPLimits,
 * which has its default values unless a test changes them. Each parse gets a fresh record and each
 * decoding a fresh decoder, so no case depends on an earlier one.
 */
#include "server/http_parser.h"

#include "base/byte_buffer.h"
#include "contexts/request_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the offset just past the empty line that ends the head, or npos while there is none;
// `from` is where the search starts.
std::size_t HeadEnd(std::string const& bytes, std::size_t from = 0) {
    return TQFindHeadEnd(bytes.data(), bytes.size(), from);
}

TEST(HttpParser, TheHeadEndsAtItsFirstEmptyLine) {
    std::size_t const npos = std::string::npos;
    // The end counts the empty line itself: 14 bytes of request line + 2, 7 of Host + 2, and 2 for
    // the empty line make 27. Bare LF ends a line as well, also mixed with CRLF, giving 24 and 26.
    // Empty lines alone are not a head, so they give npos. In the last case the extra CR belongs
    // to the value and doesn't end the line.
    struct Case {
        std::string bytes;
        std::size_t end;
    } const cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27},
        {"GET / HTTP/1.1\nHost: a\n\nbody", 24},
        {"GET / HTTP/1.1\r\nHost: a\n\r\n", 26},
        {"GET / HTTP/1.1\r\n\r\n", 18},
        {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 22}, // empty lines before a request are skipped
        {"\n\nGET / HTTP/1.1\n\n", 18},
        {"GET / HTTP/1.1\r\nHost: a\r\n", npos},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", npos},
        {"\r\n\r\n", npos},
        {"", npos},
        {"GET / HTTP/1.1\r\nX: \r\r\n\r\n", 24},
    };
    for (auto const& c : cases)
        EXPECT_EQ(HeadEnd(c.bytes), c.end) << c.bytes;
}

TEST(HttpParser, ASearchResumesWhereTheLastOneStopped) {
    std::string const head = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    // Each cut stands for a first read that stopped there. At the last cut only the final LF is
    // new, so the resumed search has to take account of the bytes before `from` to recognise the
    // empty line; one that looked at the new bytes alone would miss it.
    for (std::size_t cut = 1; cut < head.size(); ++cut) {
        std::string const first = head.substr(0, cut);
        EXPECT_EQ(HeadEnd(first), std::string::npos) << cut;
        EXPECT_EQ(HeadEnd(head, cut), head.size()) << cut;
    }
}

struct Parsed {
    TQHeadVerdict verdict;
    TQHTMLinHeader request;
};

// Fills a Parsed owned by the caller, so a test can go on working with the record, as the one that
// calls MapURLGEToptions does.
void Parse(std::string const& head, Parsed& parsed, TQHTTPLimits const& limits = TQHTTPLimits()) {
    parsed.verdict = TQParseRequestHead(head, parsed.request, limits);
}

TEST(HttpParser, ARequestFillsTheRecord) {
    Parsed p;
    Parse("GET /a/b.html?narvoid=X&y=%41#top HTTP/1.1\r\n"
          "Host: device:8080\r\n"
          "User-Agent:  client \t\r\n"
          "Referer: http://device/\r\n"
          "Keep-Alive: 300\r\n"
          "Content-Type: application/x-www-form-urlencoded\r\n"
          "X-Empty:\r\n"
          "\r\n",
          p);
    // The record keeps both raw and cut forms: `target` is as sent, `path` stops at the question
    // mark, and the anchor is split from the query. Header keys are in lower case and values lose
    // the blanks around them, while an empty value still gets an entry.
    TQHTMLinHeader const& r = p.request;
    EXPECT_EQ(p.verdict.status, 0);
    EXPECT_TRUE(p.verdict.persistent);
    EXPECT_FALSE(p.verdict.chunked);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/a/b.html?narvoid=X&y=%41#top");
    EXPECT_EQ(r.protocol, "HTTP/1.1");
    EXPECT_EQ(r.path, "/a/b.html");
    EXPECT_EQ(r.dirPart, "/a");
    EXPECT_EQ(r.lastPart, "b.html");
    EXPECT_EQ(r.host, "device:8080");
    EXPECT_EQ(r.referer, "http://device/");
    EXPECT_EQ(r.hasReferer, 1);
    EXPECT_EQ(r.keepAlive, 300);
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(r.headers.at("user-agent"), "client");
    EXPECT_EQ(r.headers.at("x-empty"), "");
    EXPECT_EQ(r.headers.at("#first_line"), "GET /a/b.html?narvoid=X&y=%41#top HTTP/1.1");
    EXPECT_EQ(r.headers.at("#first_line_0"), "GET");
    EXPECT_EQ(r.headers.at("#first_line_1"), "/a/b.html?narvoid=X&y=%41#top");
    EXPECT_EQ(r.headers.at("#first_line_2"), "HTTP/1.1");
    EXPECT_EQ(r.headers.at("#hasanchor"), "1");
    EXPECT_EQ(r.headers.at("#docanchor"), "top");
    EXPECT_EQ(r.headers.at("#allformdataget"), "narvoid=X&y=%41");
    EXPECT_EQ(r.headers.at("#formulardata"), "2");
    // #allformdataget keeps %41 as sent, while the form holds the decoded A. No mapping call is
    // needed here, unlike in the test of the absolute form, whose request has no form content
    // type.
    EXPECT_EQ(r.form.at("y"), "A") << "the query decoded under a form content type";
    EXPECT_FALSE(r.badLine);
}

TEST(HttpParser, PathPiecesOfTargets) {
    // The directory part drops its trailing slash, so the root gives an empty one, and a path
    // ending in a slash has an empty last part. A missing leading slash is added. In "/a?b/c" the
    // slash belongs to the query and must not split the path. An absolute target without a path
    // means "/".
    struct Case {
        std::string target, path, dir, last;
    } const cases[] = {
        {"/", "/", "", ""},
        {"/index.html", "/index.html", "", "index.html"},
        {"/a/", "/a/", "/a", ""},
        {"noslash.html?x", "/noslash.html", "", "noslash.html"},
        {"/a?b/c", "/a", "", "a"},
        // The absolute form: the path after the authority.
        {"http://device/a/b.html?x=1", "/a/b.html", "/a", "b.html"},
        {"HTTP://device:8080/x?y", "/x", "", "x"},
        {"https://device", "/", "", ""},
        {"http://device?q=1", "/", "", ""},
        {"http://user@device/p/", "/p/", "/p", ""},
    };
    for (auto const& c : cases) {
        Parsed p;
        Parse("GET " + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n", p);
        EXPECT_EQ(p.verdict.status, 0) << c.target;
        EXPECT_EQ(p.request.path, c.path) << c.target;
        EXPECT_EQ(p.request.dirPart, c.dir) << c.target;
        EXPECT_EQ(p.request.lastPart, c.last) << c.target;
        EXPECT_EQ(p.request.GethttprequestURL_A(), c.path) << c.target;
    }
}

// "GET http://host/x?y HTTP/1.1" asks for /x with the query y, as
// "GET /x?y" does; the target stays as it was sent.
TEST(HttpParser, TheAbsoluteFormNamesItsPathAndQuery) {
    Parsed p;
    Parse("GET http://device:8080/cgi-bin/run.cgi?a=1&b=2 HTTP/1.1\r\nHost: device:8080\r\n\r\n",
          p);
    EXPECT_EQ(p.verdict.status, 0);
    EXPECT_EQ(p.request.target, "http://device:8080/cgi-bin/run.cgi?a=1&b=2");
    EXPECT_EQ(p.request.path, "/cgi-bin/run.cgi");
    EXPECT_EQ(p.request.headers.at("#allformdataget"), "a=1&b=2");
    // The parser leaves the query as text in this case; this call decodes it into the form.
    // Comparing the whole map also rules out extra entries.
    p.request.MapURLGEToptions();
    EXPECT_EQ(p.request.form, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST(HttpParser, HeadsThatMustBeRefusedGetTheirStatus) {
    // HTTP/1.1 requires a Host, and its absence alone gives 400. Adding it to the other cases
    // makes sure that the named fault is what gets refused.
    std::string const host = "Host: h\r\n";
    // Malformed heads get 400, well-formed ones asking for something unsupported 501: "G(T" is no
    // legal method, "get" is legal but unknown. Two equal Content-Lengths are refused like
    // conflicting ones. 9223372036854775808 doesn't fit a signed 64-bit integer and is malformed
    // (400); one less fits and is merely too large (413). The NUL case passes its length, 12,
    // since the text would otherwise stop at the NUL.
    struct Case {
        char const* what;
        std::string head;
        int status;
    } const cases[] = {
        {"one blank", "GET /\r\n\r\n", 400},
        {"no blank", "GET\r\n\r\n", 400},
        {"three words", "GET /a b HTTP/1.1\r\n" + host + "\r\n", 400},
        {"two blanks together", "GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"leading blank", " GET / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"bad method byte", "G(T / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"control byte in target", "GET /\x01 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"lower-case protocol", "GET / http/1.1\r\n" + host + "\r\n", 400},
        {"short protocol", "GET / HTTP/1\r\n" + host + "\r\n", 400},
        {"lone CR in request line", "GET /\r HTTP/1.1\r\n" + host + "\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
        {"field without colon", "GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400},
        {"blank before colon", "GET / HTTP/1.1\r\n" + host + "X-A : 1\r\n\r\n", 400},
        {"folded line", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n", 400},
        {"empty name", "GET / HTTP/1.1\r\n" + host + ": 1\r\n\r\n", 400},
        {"lone CR in value", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r2\r\n\r\n", 400},
        {"NUL in value", "GET / HTTP/1.1\r\n" + host + std::string("X-A: 1\0002\r\n\r\n", 12), 400},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"two Content-Lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\ncontent-length: 1\r\n\r\n", 400},
        {"conflicting Content-Lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"Content-Length list", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1, 1\r\n\r\n", 400},
        {"signed Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: +1\r\n\r\n", 400},
        {"negative Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400},
        {"hex Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0x10\r\n\r\n", 400},
        {"empty Content-Length", "POST / HTTP/1.1\r\n" + host + "Content-Length: \r\n\r\n", 400},
        {"Content-Length past 64 bits", "POST / HTTP/1.1\r\n" + host + "Content-Length: 9223372036854775808\r\n\r\n", 400},
        {"Content-Length beside chunked", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"chunked on HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"gzip coding", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"chunked twice", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 501},
        {"PUT", "PUT / HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\n", 501},
        {"lower-case get", "get / HTTP/1.1\r\n" + host + "\r\n", 501},
        {"body above the limit", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1048577\r\n\r\n", 413},
        {"huge body", "POST / HTTP/1.1\r\n" + host + "Content-Length: 9223372036854775807\r\n\r\n", 413},
    };
    for (auto const& c : cases) {
        Parsed p;
        Parse(c.head, p);
        EXPECT_EQ(p.verdict.status, c.status) << c.what;
    }
}

TEST(HttpParser, AcceptedFramings) {
    // `body` is the length known from the head alone, so a chunked request has 0 there and is told
    // apart by its flag. 1048576 is the largest length accepted by default; the refusals above
    // include the next one, 1048577.
    struct Case {
        char const* what;
        std::string head;
        std::int64_t body;
        bool chunked;
    } const cases[] = {
        {"at the limit", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1048576\r\n\r\n", 1048576, false},
        {"blanks around the value", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length:  12 \r\n\r\n", 12, false},
        {"leading zeros", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0007\r\n\r\n", 7, false},
        {"chunked in capitals", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n", 0, true},
        {"no length", "POST / HTTP/1.1\r\nHost: h\r\n\r\n", 0, false},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", 0, false},
        {"LF lines", "POST / HTTP/1.1\nHost: h\nContent-Length: 5\n\n", 5, false},
    };
    for (auto const& c : cases) {
        Parsed p;
        Parse(c.head, p);
        EXPECT_EQ(p.verdict.status, 0) << c.what;
        EXPECT_EQ(p.verdict.bodyBytes, c.body) << c.what;
        // The verdict and the record carry the same length and must agree.
        EXPECT_EQ(p.request.contentLength, c.body) << c.what;
        EXPECT_EQ(p.verdict.chunked, c.chunked) << c.what;
    }
}

TEST(HttpParser, TheConnectionStaysOpenOnlyWhenBothSidesMayKeepIt) {
    // HTTP/1.1 stays open unless Connection says close; HTTP/1.0 closes unless it says keep-alive.
    // Connection is read as a list without regard to case, so "Upgrade, CLOSE" closes. The wish
    // for a 100 answer counts only from an HTTP/1.1 client, so the same field on HTTP/1.0 is
    // passed over.
    struct Case {
        std::string head;
        bool persistent;
        bool expectContinue;
    } const cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true, false},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false, false},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Upgrade, CLOSE\r\n\r\n", false, false},
        {"GET / HTTP/1.0\r\n\r\n", false, false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, false},
        {"POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", true, true},
        {"POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", false, false},
    };
    for (auto const& c : cases) {
        Parsed p;
        Parse(c.head, p);
        EXPECT_EQ(p.verdict.status, 0) << c.head;
        EXPECT_EQ(p.verdict.persistent, c.persistent) << c.head;
        EXPECT_EQ(p.verdict.expectContinue, c.expectContinue) << c.head;
    }
}

TEST(HttpParser, FieldCountIsLimited) {
    TQHTTPLimits limits;
    std::string head = "GET / HTTP/1.1\r\nHost: h\r\n";
    // Starts at 1 because Host already counts as a field. With a limit of 4 the loop would add X-1
    // to X-3, which makes exactly 4; that is still accepted, and one more gives 431.
    for (unsigned int i = 1; i < limits.headerFields; ++i)
        head += "X-" + std::to_string(i) + ": v\r\n";
    Parsed exact;
    Parse(head + "\r\n", exact, limits);
    EXPECT_EQ(exact.verdict.status, 0);
    Parsed over;
    Parse(head + "X-Over: v\r\n\r\n", over, limits);
    EXPECT_EQ(over.verdict.status, 431);
}

// ---------------------------------------------------------------------------
// Chunked bodies

struct Dechunked {
    TQChunkedDecoder::Result result = TQChunkedDecoder::More;
    std::string body;
    std::size_t consumed = 0;
};

// Feeds the bytes in two pieces, cut at `cut`, as two reads would bring them.
Dechunked Dechunk(std::string const& bytes, std::size_t cut, TQHTTPLimits const& limits) {
    Dechunked out;
    TQChunkedDecoder decoder;
    TQInputStreamBinary body(16);
    std::size_t at = 0;
    // A cut at 0 makes the first piece empty and a cut at the full size the second, so the decoder
    // must also cope with a feed of no bytes.
    for (std::size_t end : {cut, bytes.size()}) {
        std::size_t used = 0;
        out.result = decoder.Feed(bytes.data() + at, end - at, used, body, limits);
        out.consumed += used;
        at += used;
        // Any result but More is final. Stopping here leaves the bytes behind the body out of
        // `consumed`.
        if (out.result != TQChunkedDecoder::More)
            break;
        // After More the next piece starts at the cut whatever `used` says, so the decoder has to
        // remember a partial line or chunk itself; nothing is fed twice.
        at = end;
    }
    // Copied for failures too, so a case can state what was decoded before the fault: "2\r\nabc"
    // gives "ab" and then Bad, because a line end must follow the second byte.
    out.body.assign(reinterpret_cast<char const*>(body.GetBuffer()), body.length());
    return out;
}

TEST(HttpParser, ChunkedBodiesDecodeWhereverTheReadsAreCut) {
    // Sizes are hexadecimal: A is 10 bytes and 1F is 31. 100001 is 1048577, one above the default
    // limit, and is refused from the size line alone, before any data. The huge size, 18 digits or
    // 72 bits, overflows a 64-bit number and is Bad instead of too large.
    struct Case {
        char const* what;
        std::string bytes;
        TQChunkedDecoder::Result result;
        std::string body;
    } const cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT", TQChunkedDecoder::Done, "hello world"},
        {"extensions and trailers", "A;name=\"v\"\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n", TQChunkedDecoder::Done, "0123456789"},
        {"LF lines", "3\nabc\n0\n\n", TQChunkedDecoder::Done, "abc"},
        {"upper-case hex", "1F\r\n" + std::string(31, 'x') + "\r\n0\r\n\r\n", TQChunkedDecoder::Done, std::string(31, 'x')},
        {"unfinished", "5\r\nhel", TQChunkedDecoder::More, "hel"},
        {"no size", "\r\nhello\r\n", TQChunkedDecoder::Bad, ""},
        {"bad size", "g\r\n", TQChunkedDecoder::Bad, ""},
        {"signed size", "-1\r\n", TQChunkedDecoder::Bad, ""},
        {"data longer than its size", "2\r\nabc\r\n", TQChunkedDecoder::Bad, "ab"},
        {"lone CR after size", "2\rab\r\n", TQChunkedDecoder::Bad, ""},
        {"huge size", "ffffffffffffffffff\r\n", TQChunkedDecoder::Bad, ""},
        {"above the limit", "100001\r\n", TQChunkedDecoder::BodyTooLarge, ""},
    };
    TQHTTPLimits limits;
    for (auto const& c : cases) {
        // Every cut, both ends included, must give the same result and body. This covers reads
        // that end between CR and LF or within a size: "1F" split after the 1 still means 31.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Dechunked const d = Dechunk(c.bytes, cut, limits);
            EXPECT_EQ(d.result, c.result) << c.what << " cut at " << cut;
            EXPECT_EQ(d.body, c.body) << c.what << " cut at " << cut;
        }
    }
    // 3 bytes of size line, 7 of data with its CRLF, 3 for the zero chunk and 2 for the empty line
    // make 15; NEXT is not taken.
    EXPECT_EQ(Dechunk("5\r\nhello\r\n0\r\n\r\nNEXT", 0, limits).consumed, 15u)
        << "the bytes after the body are left for the next request";
}

TEST(HttpParser, ChunkedBodiesCountAgainstTheLimits) {
    TQHTTPLimits limits;
    limits.bodyBytes = 10;
    // The limit applies to the sum of the chunks: 5 + 5 = 10 just fits, while 5 + 6 = 11 in the
    // next check doesn't, though each chunk alone would.
    EXPECT_EQ(Dechunk("5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n", 0, limits).result, TQChunkedDecoder::Done);
    EXPECT_EQ(Dechunk("5\r\nhello\r\n6\r\nworld!\r\n", 0, limits).result, TQChunkedDecoder::BodyTooLarge);
    limits.headBytes = 16;
    // The trailer line has 21 bytes, more than the 16 now allowed for a head, so trailers can't be
    // used to get round that limit.
    EXPECT_EQ(Dechunk("0\r\nX-Long-Trailer: 12345\r\n\r\n", 0, limits).result,
              TQChunkedDecoder::FieldsTooLarge);
    // A size line with a long extension is bounded too: 22 bytes against 16. It gives Bad, not
    // FieldsTooLarge, which is the result for trailers.
    EXPECT_EQ(Dechunk("1;" + std::string(20, 'e') + "\r\nx\r\n", 0, limits).result,
              TQChunkedDecoder::Bad);
}

} // namespace
