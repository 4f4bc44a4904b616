// The HTTP/1.1 GET side of TQDataSourceDescriptor: one request, the response
// head, then the body, with the redirections 301, 302 and 303 followed to
// other http URLs. The body is taken out of its transfer framing first (a
// counted length, chunked coding, or the server's close), and a
// multipart/x-mixed-replace body is then split into its parts, so the two
// are independent: a camera behind a proxy sends its parts chunked.
//
// Every call first takes what the receive buffer already holds and reads the
// connection only when that is not enough, so bytes that are there never wait
// for a poll. Reads take what the socket has ready in large blocks; the wait
// for the first byte is the connection's own (500 ms, and its deadline, which
// moves the read timeout ahead with every byte received).
#include "urlclient/url_client.h"

#include "base/byte_buffer.h"
#include "base/errno_text.h"
#include "base/exception.h"
#include "base/socket.h"
#include "base/text_bytes.h"
#include "server/io_buffer.h"
#include "urlclient/consume_front.h"
#include "urlclient/http_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>

using pexo_detail::EqualsNoCase;
using pexo_detail::FieldValues;
using pexo_detail::FindHeadEnd;
using pexo_detail::FindLineEnd;
using pexo_detail::HttpField;
using pexo_detail::LineContent;

namespace {

// Step results besides the states 1 to 5.
constexpr int kNeedMore = 0;
constexpr int kContinue = -1;
constexpr int kBodyEnd = -2;    // the transfer framing says the body is complete
constexpr int kChunkFault = -3; // the chunked coding of a multipart body failed (chunkFault_)

constexpr int kConnectionBuffer = 8192;
constexpr unsigned int kReceiveIncrement = 16384;
constexpr std::size_t kHeadLimit = 8192;
constexpr std::size_t kChunkLineLimit = 4096;
constexpr unsigned int kReadBlock = 65536;
// What one call reads ahead at most before it hands bytes on.
constexpr std::size_t kReadAhead = 262144;
constexpr std::size_t kLogLimit = 65536;
constexpr std::int32_t kMaxRedirections = 3;
// What GetData throws, as a plain int, for a redirection to https.
constexpr int kHttpsRedirection = 22;

// Bytes that may not stand in a request target as they are.
bool NeedsEscape(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7f || std::strchr("\"#<>\\^`{|}", byte) != nullptr;
}

std::string EscapeTarget(std::string const& text) {
    static char const kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The moment the given seconds from now end; a timeout too long for the
// clock's range (std::time_t is 32 bits on some targets) never ends.
std::time_t DeadlineAfter(std::time_t seconds) {
    std::time_t const now = std::time(nullptr);
    std::time_t const latest = std::numeric_limits<std::time_t>::max();
    return seconds > latest - now ? latest : now + seconds;
}

// A first multipart part head that a server sent without its delimiter:
// header fields that name a length.
bool IsBareHead(std::string_view block) {
    std::vector<HttpField> fields;
    return pexo_detail::ParseFields(block, fields) &&
           !FieldValues(fields, "content-length", true).empty();
}

std::string RequestText(TQURL const& url) {
    std::string target =
        EscapeTarget(url.path.empty() || url.path[0] != '/' ? "/" + url.path : url.path);
    if (!url.query.empty())
        target += "?" + EscapeTarget(url.query);
    std::string host = url.host;
    if (url.PortNumber() != 80)
        host += ":" + std::to_string(url.PortNumber());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: */*\r\nConnection: Keep-Alive\r\nUser-Agent: Pexo/1.7 (Dravoni, "
           "Pexo-lib)\r\n\r\n";
}

} // namespace

// The client end of a connection, which can tell without waiting whether
// bytes are there and hand them to a buffer in one read.
class TQDataSourceDescriptor::ClientSocket : public TQSocketIPvx {
public:
    // True when bytes or the end of the stream can be read at once.
    bool ReadableNow() { return Poll(0) > 0 && readable_; }
    int Descriptor() const { return first_; }
};

// The connect waits no longer than a read may: a host that never answers
// must not hold the caller for the minutes the system would wait.
void TQDataSourceDescriptor::ConnectHttp() {
    auto socket = std::make_unique<ClientSocket>();
    long const limit = static_cast<long>(std::min<std::time_t>(readTimeout_, LONG_MAX / 1000));
    if (socket->Connect(url_.HostAddress(), static_cast<int>(url_.PortNumber()), limit * 1000) !=
        0) {
        std::string const timedOut = socket->ConnectError() == ETIMEDOUT
                                         ? " within " + std::to_string(readTimeout_) + " s"
                                         : "";
        throw TQException("can't connect to " + url_.host + ":" + url_.port + timedOut, __LINE__,
                          "src");
    }
    // The connection owns the socket from its constructor's call on; only an
    // allocation that fails before that call leaves it with us.
    ClientSocket* raw = socket.release();
    auto* connection =
        new (std::nothrow) TQStandardIOBufferTCPIP(kConnectionBuffer, kConnectionBuffer, raw);
    if (connection == nullptr) {
        delete raw;
        throw std::bad_alloc();
    }
    connection_.reset(connection);
    connection_->deadline = DeadlineAfter(readTimeout_);
    socket_ = raw;
    receive_ = std::make_unique<TQInputStreamBinary>(kReceiveIncrement);
    consumed_ = 0;
    decoded_.reset();
    decodedUsed_ = 0;
    peerClosed_ = false;
    readError_ = 0;
}

void TQDataSourceDescriptor::SetReadTimeout(std::time_t seconds) {
    readTimeout_ = std::max<std::time_t>(seconds, 1);
    if (connection_)
        connection_->deadline = DeadlineAfter(readTimeout_);
}

TQDSDState TQDataSourceDescriptor::HttpGetData(TQInputStreamBinary& out) {
    if (!connection_ || !receive_ || (flags_ & kFailed))
        return TQDSD_ERROR;
    if (flags_ & kEnded)
        return TQDSD_EOF;
    try {
        if (!(flags_ & kRequestSent))
            SendRequest();
        bool progress = false;
        bool waited = false;
        unsigned int const before = out.length();
        for (;;) {
            int result = Advance(out, progress);
            if (result == kNeedMore && !progress && !waited) {
                waited = true;
                if (ReceiveMore())
                    continue;
                result = PeerClosed(out, progress);
            }
            Compact();
            // Part data always come with 3, which tells the caller that they
            // carry lengths; an end or failure reached in the same call
            // follows with the next one (the flags hold it).
            if ((flags_ & kMultipart) && out.length() != before)
                return TQDSD_PART;
            if (result != kNeedMore)
                return static_cast<TQDSDState>(result);
            return (flags_ & kMultipart) ? TQDSD_PART : TQDSD_DATA;
        }
    } catch (std::exception const& failure) {
        flags_ |= kFailed;
        Log("\nerror: " + std::string(failure.what()) + "\n");
        throw;
    } catch (int code) {
        flags_ |= kFailed;
        if (code == kHttpsRedirection)
            Log("\nerror: redirection to https is not supported\n");
        throw;
    }
}

void TQDataSourceDescriptor::SendRequest() {
    std::string request = RequestText(url_);
    Log("\n" + request + "\n");
    {
        std::lock_guard<std::mutex> lock(connection_->outgoingMutex);
        connection_->outgoing.AddChars(request.data(), static_cast<unsigned int>(request.size()));
    }
    connection_->ManageOutgoingData();
    if (connection_->closed)
        throw TQException("can't send the request to " + url_.host + ":" + url_.port, __LINE__,
                          "src");
    flags_ |= kRequestSent;
}

bool TQDataSourceDescriptor::ReceiveMore() {
    if (ConnectionEnded())
        return false;
    connection_->ManageOutgoingData();
    std::size_t before = receive_->length();
    if (!DrainReady() && !ConnectionEnded()) {
        // Nothing is there: the connection waits (up to 500 ms) and applies
        // its deadline; what else arrived meanwhile is taken at once.
        connection_->ManageIncomingData();
        TakeIncoming();
        DrainReady();
    }
    if (receive_->length() == before)
        return !ConnectionEnded();
    connection_->deadline = DeadlineAfter(readTimeout_);
    return true;
}

// Reads what the socket has ready, in large blocks and without waiting. Only
// a read of nothing is the server's close; a failed one (a reset) is kept, to
// fail the source once the bytes that came before it are handed on.
bool TQDataSourceDescriptor::DrainReady() {
    bool got = false;
    while (Unread() < kReadAhead && socket_->ReadableNow()) {
        int const count = receive_->AddByRead(socket_->Descriptor(), kReadBlock);
        if (count > 0) {
            got = true;
        } else if (count == 0) {
            peerClosed_ = true;
            break;
        } else if (errno != EINTR) {
            readError_ = errno;
            break;
        }
    }
    return got;
}

void TQDataSourceDescriptor::TakeIncoming() {
    std::lock_guard<std::mutex> lock(connection_->incomingMutex);
    receive_->AddBytes(connection_->incoming.GetBuffer(), connection_->incoming.length());
    connection_->incoming.clear();
}

int TQDataSourceDescriptor::Advance(TQInputStreamBinary& out, bool& progress) {
    for (;;) {
        int result;
        if (!(flags_ & (kCounted | kChunked | kUntilClose)))
            result = ReadHead(progress);
        else if (flags_ & kMultipart)
            result = MultipartBody(out, progress);
        else if (flags_ & kCounted)
            result = CountedBody(out, progress);
        else if (flags_ & kChunked)
            result = ChunkedBody(out, progress);
        else
            result = UntilCloseBody(out, progress);
        if (result == kBodyEnd)
            return _TQDSD_EOF();
        if (result != kContinue)
            return result;
    }
}

int TQDataSourceDescriptor::ReadHead(bool& progress) {
    std::size_t headLength = 0;
    std::size_t end = FindHeadEnd(UnreadBytes(), Unread(), headLength);
    if (end == 0)
        return pexo_detail::HeadLengthAtLeast(UnreadBytes(), Unread()) > kHeadLimit
                   ? Fail("response head longer than 8192 bytes")
                   : kNeedMore;
    if (headLength > kHeadLimit)
        return Fail("response head longer than 8192 bytes");
    std::string head(UnreadBytes(), headLength);
    Consume(end);
    progress = true;
    // As received, but with its control bytes escaped: a NUL would end the
    // text that the library API hands out, and what follows it with it.
    Log("\n" + TQEscapeControls(head, TQLineBreaks::Keep) + "\n");

    std::string_view statusLine = LineContent(head);
    int status = 0;
    if (!pexo_detail::ParseStatusLine(statusLine, status))
        return Fail("malformed status line");
    status_ = status;
    std::vector<HttpField> fields;
    std::size_t lineEnd = head.find('\n');
    if (lineEnd != std::string::npos &&
        !pexo_detail::ParseFields(std::string_view(head).substr(lineEnd + 1), fields))
        return Fail("malformed header field");

    if (status < 200) {
        // An interim answer; the final one follows on the same connection.
        return status == 101 ? Fail("unexpected protocol switch") : kContinue;
    }
    if (status == 301 || status == 302 || status == 303) {
        std::vector<std::string> location = FieldValues(fields, "location", false);
        if (location.empty() || location.front().empty())
            return Fail("redirection without a Location field");
        return FollowRedirection(location.front());
    }
    if (status > 299)
        return Fail("the server answered \"" + TQEscapeControls(statusLine) + "\"");
    if (status == 204)
        return _TQDSD_EOF();

    // The transfer framing: chunked coding before a length; with neither,
    // the body ends when the server closes the connection.
    std::vector<std::string> codings = FieldValues(fields, "transfer-encoding", true);
    if (!codings.empty()) {
        if (codings.size() != 1 || !EqualsNoCase(codings.front(), "chunked")) {
            std::string named;
            for (std::string const& coding : codings)
                named += (named.empty() ? "" : ", ") + coding;
            return Fail("unsupported transfer coding \"" + TQEscapeControls(named) + "\"");
        }
        flags_ |= kChunked;
        chunkLeft_ = 0;
        chunkPhase_ = ChunkPhase::SizeLine;
    } else if (!FieldValues(fields, "content-length", true).empty()) {
        std::uint64_t length = 0;
        if (!pexo_detail::ParseContentLength(fields, length))
            return Fail("malformed Content-Length");
        flags_ |= kCounted;
        bodyLeft_ = length;
    } else {
        flags_ |= kUntilClose;
    }
    // The media type, whatever the framing.
    std::vector<std::string> types = FieldValues(fields, "content-type", false);
    if (!types.empty() && pexo_detail::MediaType(types.front()) == "multipart/x-mixed-replace") {
        std::string parameter = pexo_detail::BoundaryParameter(types.front());
        if (parameter.empty())
            return Fail("multipart response without boundary");
        boundary_ = "--" + parameter;
        flags_ |= kMultipart;
        remaining_ = 0;
        partsSeen_ = 0;
        inPreamble_ = false;
        preambleSkipped_ = 0;
        chunkFault_.clear();
        decoded_.reset();
        decodedUsed_ = 0;
    }
    return kContinue;
}

// Follows at once: the body of a redirection is never read, so it can
// neither reach the caller nor hold the client up.
int TQDataSourceDescriptor::FollowRedirection(std::string const& location) {
    if (redirections_ >= kMaxRedirections)
        throw TQException("too much redirections", __LINE__, "src");
    TQURL target = url_.Resolve(location);
    // Callers of the client tell this case by the integer they catch.
    if (target.schemeCode == TQURL::kHttps)
        throw int(kHttpsRedirection);
    if (target.schemeCode != TQURL::kHttp)
        throw TQException("redirection to a URL other than http is not followed: " +
                              TQEscapeControls(location),
                          __LINE__, "src");
    target_ = target;
    url_ = target;
    socket_ = nullptr;
    connection_.reset();
    receive_.reset();
    ConnectHttp();
    ++redirections_;
    flags_ = kConnected;
    std::cout << "redircounter: " << redirections_ << std::endl;
    return TQDSD_REDIRECTED;
}

int TQDataSourceDescriptor::CountedBody(TQInputStreamBinary& sink, bool& progress) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, Unread()));
    if (n > 0) {
        pexo_detail::AppendGrowing(sink, UnreadBytes(), n);
        Consume(n);
        bodyLeft_ -= n;
        progress = true;
    }
    // Bytes beyond the announced length belong to no answer: they stay unread.
    return bodyLeft_ == 0 ? kBodyEnd : kNeedMore;
}

// Everything that arrives is body until the server closes the connection
// (after a complete head: a close before it is a failure).
int TQDataSourceDescriptor::UntilCloseBody(TQInputStreamBinary& sink, bool& progress) {
    std::size_t n = Unread();
    if (n > 0) {
        pexo_detail::AppendGrowing(sink, UnreadBytes(), n);
        Consume(n);
        progress = true;
    }
    return peerClosed_ ? kBodyEnd : kNeedMore;
}

int TQDataSourceDescriptor::ChunkedBody(TQInputStreamBinary& sink, bool& progress) {
    for (;;) {
        char const* data = UnreadBytes();
        std::size_t n = Unread();
        switch (chunkPhase_) {
        case ChunkPhase::SizeLine: {
            std::size_t end = FindLineEnd(data, n, 0);
            if (end == std::string::npos)
                return n > kChunkLineLimit ? ChunkFault("chunk-size line longer than 4096 bytes")
                                           : kNeedMore;
            if (end > kChunkLineLimit)
                return ChunkFault("chunk-size line longer than 4096 bytes");
            std::uint64_t size = 0;
            if (!pexo_detail::ParseChunkSize(LineContent(std::string_view(data, end)), size))
                return ChunkFault("malformed chunk-size line");
            Consume(end);
            progress = true;
            // Trailer fields after the last chunk carry nothing the caller
            // receives: they are not read.
            if (size == 0) {
                chunkPhase_ = ChunkPhase::Done;
                return kBodyEnd;
            }
            chunkLeft_ = size;
            chunkPhase_ = ChunkPhase::Data;
            break;
        }
        case ChunkPhase::Data: {
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, n));
            if (take == 0)
                return kNeedMore;
            pexo_detail::AppendGrowing(sink, data, take);
            Consume(take);
            chunkLeft_ -= take;
            progress = true;
            if (chunkLeft_ == 0)
                chunkPhase_ = ChunkPhase::DataEnd;
            break;
        }
        case ChunkPhase::DataEnd:
            if (n == 0 || (n == 1 && data[0] == '\r'))
                return kNeedMore;
            if (data[0] == '\n')
                Consume(1);
            else if (data[0] == '\r' && data[1] == '\n')
                Consume(2);
            else
                return ChunkFault("chunk data not followed by CRLF");
            chunkPhase_ = ChunkPhase::SizeLine;
            break;
        case ChunkPhase::Done:
            return kBodyEnd;
        }
    }
}

// Under a multipart body the fault waits until the parts decoded before it
// are split (BodyWindow); nothing more is decoded after it.
int TQDataSourceDescriptor::ChunkFault(std::string const& why) {
    if (!(flags_ & kMultipart))
        return Fail(why);
    chunkFault_ = why;
    return kChunkFault;
}

// The body bytes at hand for the multipart split, in one piece: what has
// arrived of a counted or close-delimited body (it stays in the receive
// buffer), or what the chunks have brought so far, decoded into a buffer of
// its own. complete: no body byte follows them. Decoded bytes are split
// before a fault of the chunked coding behind them is reported, as they
// would be had the fault not arrived yet.
int TQDataSourceDescriptor::BodyWindow(char const*& data, std::size_t& n, bool& complete,
                                       bool& progress) {
    if (flags_ & kChunked) {
        if (!decoded_)
            decoded_ = std::make_unique<TQInputStreamBinary>(kReceiveIncrement);
        int result = chunkFault_.empty() ? ChunkedBody(*decoded_, progress) : kChunkFault;
        if (result != kNeedMore && result != kBodyEnd && result != kChunkFault)
            return result;
        complete = result == kBodyEnd;
        data = reinterpret_cast<char const*>(decoded_->GetBuffer()) + decodedUsed_;
        n = decoded_->length() - decodedUsed_;
        return kContinue;
    }
    data = UnreadBytes();
    n = Unread();
    if (flags_ & kCounted) {
        complete = n >= bodyLeft_;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, bodyLeft_));
    } else {
        complete = peerClosed_;
    }
    return kContinue;
}

void TQDataSourceDescriptor::TakeFromWindow(std::size_t n) {
    if (flags_ & kChunked) {
        decodedUsed_ += n;
        return;
    }
    Consume(n);
    if (flags_ & kCounted)
        bodyLeft_ -= n;
}

bool TQDataSourceDescriptor::IsDelimiter(std::string_view line, bool closing) const {
    std::string_view boundary = boundary_;
    auto matches = [&](std::string_view delimiter) {
        if (!closing)
            return line == delimiter;
        return line.size() == delimiter.size() + 2 &&
               line.substr(0, delimiter.size()) == delimiter &&
               line.substr(delimiter.size()) == "--";
    };
    // Servers that write the dashes into the boundary parameter as well
    // ("boundary=--frame") often use it as it stands as the delimiter.
    bool doubled = boundary.size() > 4 && boundary.substr(2, 2) == "--";
    return matches(boundary) || (doubled && matches(boundary.substr(2)));
}

TQDataSourceDescriptor::BodyLine TQDataSourceDescriptor::Classify(std::string_view line) const {
    std::string_view const content = TQTrimBlanks(line);
    if (content.empty())
        return BodyLine::Blank;
    if (IsDelimiter(content, false))
        return BodyLine::Delimiter;
    return IsDelimiter(content, true) ? BodyLine::Close : BodyLine::Other;
}

int TQDataSourceDescriptor::MultipartBody(TQInputStreamBinary& out, bool& progress) {
    int const result = SplitParts(out, progress);
    if (result == kNeedMore && !chunkFault_.empty())
        return Fail(chunkFault_);
    return result;
}

int TQDataSourceDescriptor::SplitParts(TQInputStreamBinary& out, bool& progress) {
    for (;;) {
        char const* data = nullptr;
        std::size_t n = 0;
        bool complete = false;
        int window = BodyWindow(data, n, complete, progress);
        if (window != kContinue)
            return window;
        if (remaining_ > 0) {
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, n));
            if (take == 0)
                return complete ? Fail("the body ended inside a multipart part") : kNeedMore;
            pexo_detail::AppendGrowing(out, data, take);
            TakeFromWindow(take);
            remaining_ -= take;
            progress = true;
            continue;
        }
        // Between parts: the line end that closes the previous part and any
        // blank lines come before the delimiter (before the first one they
        // are lines of the preamble).
        std::size_t skip = 0;
        for (;;) {
            if (skip < n && data[skip] == '\n')
                skip += 1;
            else if (skip + 1 < n && data[skip] == '\r' && data[skip + 1] == '\n')
                skip += 2;
            else
                break;
        }
        TakeFromWindow(skip);
        data += skip;
        n -= skip;
        if (partsSeen_ == 0) {
            preambleSkipped_ += skip;
            if (preambleSkipped_ > kPreambleLimit)
                return Fail("multipart preamble longer than 65536 bytes");
            int preamble = SkipPreamble(data, n, complete);
            if (preamble != kContinue)
                return preamble;
        }

        int const ending = StreamEnd(std::string_view(data, n), complete);
        if (ending != kContinue)
            return ending;
        // A part head follows; its first line is whole.
        std::size_t const firstEnd = FindLineEnd(data, n, 0);
        std::string_view const first = LineContent(std::string_view(data, firstEnd));
        std::size_t headLength = 0;
        std::size_t end = FindHeadEnd(data, n, headLength);
        if (end == 0) {
            if (pexo_detail::HeadLengthAtLeast(data, n) > kHeadLimit)
                return Fail("multipart part head longer than 8192 bytes");
            return complete ? Fail("the body ended inside a multipart part head") : kNeedMore;
        }
        if (headLength > kHeadLimit)
            return Fail("multipart part head longer than 8192 bytes");
        std::string_view head(data, headLength);
        std::string_view fieldLines;
        if (Classify(first) == BodyLine::Delimiter)
            fieldLines = firstEnd < headLength ? head.substr(firstEnd) : std::string_view();
        else if (partsSeen_ == 0)
            fieldLines = head; // a server that leaves out the first delimiter
        else
            return Fail("multipart part without its boundary");
        std::vector<HttpField> fields;
        std::uint64_t length = 0;
        if (!pexo_detail::ParseFields(fieldLines, fields))
            return Fail("malformed multipart part header field");
        if (!pexo_detail::ParseContentLength(fields, length))
            return Fail("multipart part without a valid Content-Length");
        // The caller receives each length in 4 bytes.
        if (length > UINT32_MAX)
            return Fail("multipart part longer than 4294967295 bytes");
        Log("\n" + TQEscapeControls(head, TQLineBreaks::Keep) + "\n");
        auto prefix = static_cast<std::uint32_t>(length);
        pexo_detail::AppendGrowing(out, reinterpret_cast<char const*>(&prefix), sizeof prefix);
        TakeFromWindow(end);
        remaining_ = length;
        ++partsSeen_;
        progress = true;
    }
}

// Whether the stream ends here, between parts or where its preamble ended:
// TQDSD_EOF, kContinue when a part head follows, kNeedMore while the bytes
// at hand cannot tell, or a failure; the same however the body arrives. The
// close delimiter ends it, whatever follows (an epilogue). Delimiter lines
// with no part behind them, and blank lines, may stand before it, as a
// server writes them that sends a delimiter after each part; a complete body
// also ends after such lines alone (servers often stop without the close
// delimiter), its last line with or without its line end. Any other line
// begins a part head (which fails unless one delimiter line alone stands
// before it), and a complete body that ends inside one was cut. The lines
// looked at are bounded as a part head is.
int TQDataSourceDescriptor::StreamEnd(std::string_view rest, bool complete) {
    for (std::size_t at = 0;;) {
        std::size_t const end = FindLineEnd(rest.data(), rest.size(), at);
        bool const whole = end != std::string::npos;
        std::string_view const line = LineContent(rest.substr(at, whole ? end - at : rest.npos));
        std::size_t const least =
            whole ? line.size()
                  : pexo_detail::LineLengthAtLeast(rest.data() + at, rest.size() - at);
        if (at + least > kHeadLimit)
            return Fail("multipart part head longer than 8192 bytes");
        BodyLine const kind = Classify(line);
        if (!whole) {
            if (!complete)
                return kNeedMore;
            if (kind == BodyLine::Other)
                return Fail("the body ended inside a multipart part head");
            if (flags_ & kUntilClose)
                Log("\nconnection closed by the server\n");
            return _TQDSD_EOF();
        }
        if (kind == BodyLine::Close)
            return _TQDSD_EOF();
        if (kind == BodyLine::Other)
            return kContinue;
        at = end;
    }
}

// What precedes the first delimiter line belongs to no part and is skipped, a
// line as soon as it is known to be no part head, so that a long preamble is
// never held whole. Each line is bounded (kPreambleLineLimit) and so is the
// whole preamble (kPreambleLimit): a server that streams under another
// boundary than the one it announced fails instead of being read for ever.
// Both are judged line by line, on the line's bytes, the same however they
// arrive. The first block of lines without a delimiter is still taken as a
// part head when it names a length and is no longer than a part head may be:
// a server that leaves out the first delimiter. kContinue when data then
// start with the delimiter line or such a head.
int TQDataSourceDescriptor::SkipPreamble(char const*& data, std::size_t& n, bool complete) {
    auto drop = [&](std::size_t count) {
        TakeFromWindow(count);
        preambleSkipped_ += count;
        data += count;
        n -= count;
    };
    if (n == 0 && !inPreamble_)
        return kContinue;
    std::size_t at = 0; // where the line looked at starts
    for (std::size_t end = FindLineEnd(data, n, at); end != std::string::npos;
         at = end, end = FindLineEnd(data, n, at)) {
        std::string_view line = LineContent(std::string_view(data + at, end - at));
        if (line.size() > kPreambleLineLimit)
            return Fail("multipart preamble line longer than 8192 bytes");
        BodyLine const kind = Classify(line);
        if (kind == BodyLine::Delimiter || kind == BodyLine::Close) {
            drop(at);
            return kContinue;
        }
        if (preambleSkipped_ + end > kPreambleLimit)
            return Fail("multipart preamble longer than 65536 bytes");
        if (line.empty() && !inPreamble_) {
            std::size_t headLength = 0;
            if (FindHeadEnd(data, end, headLength) != 0 && headLength <= kHeadLimit &&
                IsBareHead(std::string_view(data, at)))
                return kContinue;
            inPreamble_ = true;
        }
    }
    // No delimiter line yet. The unfinished line is judged by the least
    // length it can have; a first block that must come out longer than a part
    // head is none.
    if (pexo_detail::LineLengthAtLeast(data + at, n - at) > kPreambleLineLimit)
        return Fail("multipart preamble line longer than 8192 bytes");
    if (!inPreamble_ && pexo_detail::HeadLengthAtLeast(data, n) > kHeadLimit)
        inPreamble_ = true;
    if (inPreamble_) {
        drop(at);
        at = 0;
    }
    if (!complete)
        return kNeedMore;
    // The body ends in a line without its line end; whether a delimiter
    // there ends the stream is judged where every end is (StreamEnd).
    BodyLine const last = Classify(LineContent(std::string_view(data, n).substr(at)));
    if (last == BodyLine::Delimiter || last == BodyLine::Close) {
        drop(at);
        return kContinue;
    }
    return Fail("multipart body without a delimiter line");
}

// The orderly close ends a body that has no other framing; any other answer
// that loses its connection before its end is cut short, and a failed read
// (a reset) cuts every answer short.
int TQDataSourceDescriptor::PeerClosed(TQInputStreamBinary& out, bool& progress) {
    if (readError_ != 0)
        throw TQException("read failed: " + TQErrnoText(readError_), __LINE__, "src");
    if (flags_ & kUntilClose)
        return Advance(out, progress);
    throw TQException("connection closed by the server before the end of the response", __LINE__,
                      "src");
}

TQDSDState TQDataSourceDescriptor::_TQDSD_EOF() {
    flags_ |= kEnded;
    return TQDSD_EOF;
}

int TQDataSourceDescriptor::Fail(std::string const& why) {
    flags_ |= kFailed;
    Log("\nerror: " + why + "\n");
    return TQDSD_ERROR;
}

// A stream read for hours without GetLog must not grow the log without end:
// past its limit the older half goes.
void TQDataSourceDescriptor::Log(std::string const& text) {
    log_ += text;
    if (log_.size() > kLogLimit)
        log_.erase(0, log_.size() - kLogLimit / 2);
}

std::size_t TQDataSourceDescriptor::Unread() const {
    return receive_->length() - consumed_;
}

char const* TQDataSourceDescriptor::UnreadBytes() const {
    return reinterpret_cast<char const*>(receive_->GetBuffer()) + consumed_;
}

void TQDataSourceDescriptor::Consume(std::size_t n) {
    consumed_ += n;
}

void TQDataSourceDescriptor::Compact() {
    if (consumed_ > 0 && receive_) {
        pexo_detail::ConsumeFront(*receive_, static_cast<unsigned int>(consumed_));
        consumed_ = 0;
    }
    if (decodedUsed_ > 0 && decoded_) {
        pexo_detail::ConsumeFront(*decoded_, static_cast<unsigned int>(decodedUsed_));
        decodedUsed_ = 0;
    }
}
