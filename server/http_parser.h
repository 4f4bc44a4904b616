// Reading HTTP/1.1 requests: the server's limits, the search for the end of a
// request head, the parser that turns a complete head into a request record
// and says how the body is framed, and the decoder of chunked bodies.
// Stateless functions and one small value class; any thread, one object per
// thread.
//
// A head is the request line, the header fields and the empty line; lines
// end with CR LF or a lone LF, empty lines before the request line are
// skipped. What a head may not hold is answered with a status: 400 for a bad
// request line, field line or framing (a lone CR, folded lines, a blank
// before a field's colon, control bytes, a missing or repeated Host on
// HTTP/1.1, a repeated or non-decimal Content-Length, Content-Length beside
// Transfer-Encoding, Transfer-Encoding on HTTP/1.0), 431 for more fields than
// allowed, 501 for a method other than GET, POST and NARVO or a transfer
// coding other than chunked, 505 for an HTTP major version other than 1, and
// 413 for a body above the limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TQHTMLinHeader;
class TQInputStreamBinary;

// What the server allows one connection; the defaults follow nginx's, those
// of a body's pace Apache's.
struct TQHTTPLimits {
    // Bytes of a request head, the empty line included (431 beyond).
    std::size_t headBytes = 8192;
    // Header fields of one head (431 beyond).
    unsigned int headerFields = 100;
    // Bytes of one request body, as announced or as decoded (413 beyond).
    std::int64_t bodyBytes = 1 << 20;
    // Fields decoded from one form submission; later ones are dropped.
    unsigned int formFields = 1000;
    // A kept-alive connection that stays silent this long is closed; also
    // the longest silence while a body arrives.
    std::chrono::seconds idle{60};
    // From the first byte of a request to the end of its head (408 beyond).
    std::chrono::seconds headTime{10};
    // A body is due bodyGrace (20 s) after the end of its head, and one
    // second later for every bodyBytesPerSecond (500) of it that arrived,
    // chunk framing included (408 beyond): past the grace a peer must keep up
    // that average, so that a body sent a byte at a time cannot hold its
    // connection for ever. 0 bytes a second: only the silence limit (idle)
    // bounds a body.
    std::chrono::seconds bodyGrace{20};
    std::int64_t bodyBytesPerSecond = 500;
    // After an answer that closes the connection: how long the peer's late
    // bytes are read and dropped, so that closing does not reset the
    // connection before the peer has read the answer.
    std::chrono::seconds linger{5};
};

// How a parsed head says its request goes on.
struct TQHeadVerdict {
    int status = 0;              // 0: the request may be served; else the status to answer
    bool chunked = false;        // the body comes in chunks
    std::int64_t bodyBytes = 0;  // the announced body length (not chunked)
    bool persistent = true;      // the connection may serve another request afterwards
    bool expectContinue = false; // the client waits for "100 Continue" before its body
};

// The offset just after the empty line that ends a head within the bytes, or
// npos. `from` is where bytes not yet searched begin: a search resumes there
// after more bytes have arrived. Leading empty lines do not end a head.
std::size_t TQFindHeadEnd(char const* data, std::size_t size, std::size_t from);

// Parses a complete head into the record (which the caller has reset):
// method, target, protocol, path pieces, header fields by lower-cased name
// with their pseudo-entries, the query's form fields, and the fields the
// record keeps apart (content type, Keep-Alive, Referer, Content-Length,
// Host). Fields of a head that is refused may be partly filled.
TQHeadVerdict TQParseRequestHead(std::string_view head, TQHTMLinHeader& request,
                                 TQHTTPLimits const& limits);

// Decodes a chunked body as its bytes arrive: chunk-size lines (extensions
// ignored), data, and the trailer section, whose fields are dropped.
class TQChunkedDecoder {
public:
    enum Result {
        More,          // every byte given was taken; more are needed
        Done,          // the body ended; `consumed` bytes belong to it
        Bad,           // not a chunked body: answer 400
        BodyTooLarge,  // the decoded body would pass the limit: answer 413
        FieldsTooLarge // the trailer section passes the head limit: answer 431
    };

    // Takes bytes from data, appends decoded body bytes to body, and sets
    // consumed to the bytes taken.
    Result Feed(char const* data, std::size_t size, std::size_t& consumed,
                TQInputStreamBinary& body, TQHTTPLimits const& limits);
    std::int64_t Decoded() const { return decoded_; }

private:
    enum State { Size, Extension, Data, DataEnd, Trailer };
    State state_ = Size;
    std::uint64_t chunk_ = 0; // size of the chunk being read or remaining
    unsigned int digits_ = 0;
    bool carriageReturn_ = false; // a CR was read; only LF may follow
    std::size_t lineBytes_ = 0;
    std::size_t trailerBytes_ = 0;
    std::int64_t decoded_ = 0;
};
