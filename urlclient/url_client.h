// The URL client: a program reads from or writes to a URL through a
// TQURLxClient, which makes one TQDataSourceDescriptor per opened URL and
// hands its address back as the handle for every later call. A descriptor is
// a file read in blocks (source), a file written (sink), or an HTTP/1.1 GET
// source (redirections, counted, chunked and multipart/x-mixed-replace
// bodies). Data flow through byte buffers that the caller owns: a read
// appends to the caller's buffer, a write consumes it.
//
// Ownership: the client owns its descriptors (closing one or destroying the
// client deletes it); a descriptor owns its files, its connection (and with it
// the socket) and its buffers. No locks: a client and its descriptors are used
// by one thread at a time. An HTTP read blocks at most once per call, for up
// to 500 ms while no byte arrives; a connect (ConnectURL, a redirection) up
// to the read timeout.
//
// The HTTP source takes a body out of its transfer framing (a counted length,
// chunked coding, or the server's close of the connection) and, whenever the
// media type is multipart/x-mixed-replace, splits what that gives into parts;
// text before the first delimiter line (a preamble) is skipped. The stream
// ends at its close delimiter (what follows it, an epilogue, is not read)
// or, when the body ends, after the last part or delimiter lines with no
// part behind them.
//
// Limits of the HTTP source: response head, each part head and each line of
// a preamble 8192 bytes (without the line ends), the preamble 65536 bytes in
// all (kPreambleLineLimit, kPreambleLimit), a chunk-size line 4096 bytes, a
// part 2^32 - 1 bytes (its length travels in 4 bytes), three redirections
// per opening, the read timeout (60 s by default) without a received byte
// and for each connect, the log 65536 bytes between two GetLog calls (older
// text is dropped first). Every limit is judged on the bytes, whatever
// pieces they arrive in.
#pragma once

#include "server/protocols.h"
#include "urlclient/url.h"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TQInputStreamBinary;
class TQStandardIOBufferTCPIP;
class TQFTPClient;
class TQURLxClient;

// What a read or write reports.
enum TQDSDState : std::int32_t {
    TQDSD_NONE = 0,       // nothing to report yet (the library API's start value)
    TQDSD_DATA = 1,       // data delivered or accepted (possibly none yet): call again
    TQDSD_REDIRECTED = 2, // an HTTP redirection was followed: call again
    TQDSD_PART = 3,       // multipart data, each part after its 4-byte length: call again
    TQDSD_EOF = 4,        // end of data
    TQDSD_ERROR = 5,      // error, refused operation, or a descriptor the client does not hold
};

class TQDataSourceDescriptor {
public:
    // Flag bits.
    static constexpr unsigned int kConnected = 0x1;
    static constexpr unsigned int kRequestSent = 0x2;
    // The transfer framing of the body: one of kCounted, kChunked and
    // kUntilClose; kMultipart, the media type, goes with any of them.
    static constexpr unsigned int kCounted = 0x4;
    static constexpr unsigned int kFailed = 0x8;
    static constexpr unsigned int kChunked = 0x10;
    static constexpr unsigned int kMultipart = 0x20;
    static constexpr unsigned int kEnded = 0x40;      // the end of data was reported
    static constexpr unsigned int kUntilClose = 0x80; // the server's close ends the body
    static constexpr std::time_t kDefaultReadTimeout = 60;
    // A line of a multipart preamble, and the preamble in all, line ends
    // included: a server that streams under another boundary than it
    // announced is failed, not read for ever.
    static constexpr std::size_t kPreambleLineLimit = 8192;
    static constexpr std::size_t kPreambleLimit = 65536;

    // Parses the URL (the parser's TQException passes on); a non-empty user or
    // password replaces the URL's own. A null client or an empty URL throws
    // TQException "missing URL client or descriptor ID". Opens nothing.
    TQDataSourceDescriptor(TQURLxClient* client, std::string url, TQNarvoProtocols direction,
                           std::string user, std::string password);
    // Takes over everything the other holds (files, connection, buffers,
    // reading state, log); the other is left without file, connection or
    // buffer, so it refuses every read and write.
    TQDataSourceDescriptor(TQDataSourceDescriptor&& other);
    TQDataSourceDescriptor(TQDataSourceDescriptor const&) = delete;
    TQDataSourceDescriptor& operator=(TQDataSourceDescriptor const&) = delete;
    // Closes the files and the connection.
    ~TQDataSourceDescriptor();

    // Opens the source or sink once: a file for reading (TQ_PROTOCOL_IN) or
    // writing (TQ_PROTOCOL_OUT, truncating), or an HTTP connection for
    // reading. The file name is the URL's path relative to the working
    // directory. Throws TQException: "there is an existing connection; can't
    // connect twice", "can't open file <name>: <reason>" (the name without
    // the path's leading "/"), "can't connect to <host>:<port>", "currently
    // not supported protocol".
    void ConnectURL();
    // Appends the next data to out and says what happened. Refused reads
    // (a sink, an unopened descriptor) and failed sources return 5; the HTTP
    // source writes why into the log (a malformed or non-2xx answer, a
    // length, chunk or part it cannot trust, a coding it cannot decode, a
    // multipart body that ends inside a part or its head, a preamble beyond
    // its limits). Parts that arrived whole before a fault in the chunked
    // coding are delivered before the source fails.
    // A body without length or chunked coding ends when the server closes
    // the connection in order after a complete head (4). Throws TQException,
    // after writing it into the log, when the connection fails ("socket
    // timeout" after the read timeout without a received byte, "connection
    // closed by the server before the end of the response" for a close
    // before the end of the head or of a counted or chunked body, "read
    // failed: <reason>" for a reset or another failed read, whatever the
    // framing, "can't connect to <host>:<port>", with " within <n> s" when
    // the read timeout ran out first) or a redirection cannot be followed
    // ("too much redirections", a target that does not parse, a scheme other
    // than http); the source then counts as failed. Control bytes that the
    // server sends in a head reach the log escaped ("\x00"). A redirection
    // to https throws the plain integer 22 instead, logged as "redirection to
    // https is not supported".
    TQDSDState GetData(TQInputStreamBinary& out);
    // Writes and consumes the bytes of in (a file sink only; else 5). 5 when
    // the file refuses them (they then stay in in), with "error: can't write
    // <file>: <reason>" in the log.
    TQDSDState WriteData(TQInputStreamBinary& in);
    // The end-of-response step of the HTTP source: 4, and the source stays
    // ended. (Redirections are followed as soon as their head has arrived.)
    TQDSDState _TQDSD_EOF();
    // The protocol text gathered since the previous call; the log is then empty.
    std::string GetLog();
    // How long an HTTP source waits without receiving a byte before it fails
    // with "socket timeout" (at least 1 s; whole seconds, so a silence ends
    // it between that and one second and a half more), and at most for a
    // connect to be answered. Every received byte starts the time anew; a
    // redirection's connection keeps the setting. Set before ConnectURL, it
    // bounds the first connect too. A time beyond the clock's range (such as
    // LONG_MAX) never runs out.
    void SetReadTimeout(std::time_t seconds);
    std::time_t ReadTimeout() const { return readTimeout_; }

    // The identifier: always 0.
    std::int32_t operator()() const { return identifier_; }
    // Ordered by address.
    bool operator<(TQDataSourceDescriptor const& other) const {
        return std::less<TQDataSourceDescriptor const*>()(this, &other);
    }

    TQURL const& Url() const { return url_; }
    unsigned int Flags() const { return flags_; }
    // The status of the last response head; 0 before.
    std::int32_t Status() const { return status_; }
    std::int32_t RedirectionCount() const { return redirections_; }

private:
    bool IsFileSource() const;
    bool IsFileSink() const;
    bool IsHttpSource() const;
    TQDSDState FileGetData(TQInputStreamBinary& out);

    // The HTTP source (http_source.cpp).
    class ClientSocket;
    enum class ChunkPhase { SizeLine, Data, DataEnd, Done };
    void ConnectHttp();
    TQDSDState HttpGetData(TQInputStreamBinary& out);
    void SendRequest();
    // Reads what has arrived, waiting up to 500 ms when nothing has; false
    // when the server has closed the connection.
    bool ReceiveMore();
    bool DrainReady();
    // The server closed the connection, or a read of it failed.
    bool ConnectionEnded() const { return peerClosed_ || readError_ != 0; }
    void TakeIncoming();
    // Each step takes what the receive buffer holds as far as it goes and
    // returns kNeedMore, kContinue (go on with the next state) or a state.
    int Advance(TQInputStreamBinary& out, bool& progress);
    int ReadHead(bool& progress);
    int FollowRedirection(std::string const& location);
    // The transfer framings: each hands the body bytes on to sink.
    int CountedBody(TQInputStreamBinary& sink, bool& progress);
    int ChunkedBody(TQInputStreamBinary& sink, bool& progress);
    int ChunkFault(std::string const& why);
    int UntilCloseBody(TQInputStreamBinary& sink, bool& progress);
    // The multipart split over the body bytes at hand, whatever their framing.
    int MultipartBody(TQInputStreamBinary& out, bool& progress);
    int SplitParts(TQInputStreamBinary& out, bool& progress);
    int SkipPreamble(char const*& data, std::size_t& n, bool complete);
    int StreamEnd(std::string_view rest, bool complete);
    int BodyWindow(char const*& data, std::size_t& n, bool& complete, bool& progress);
    void TakeFromWindow(std::size_t n);
    bool IsDelimiter(std::string_view line, bool closing) const;
    // A line of a multipart body, blanks around it ignored.
    enum class BodyLine { Blank, Delimiter, Close, Other };
    BodyLine Classify(std::string_view line) const;
    int PeerClosed(TQInputStreamBinary& out, bool& progress);
    int Fail(std::string const& why);
    void Log(std::string const& text);
    std::size_t Unread() const;
    char const* UnreadBytes() const;
    void Consume(std::size_t n);
    void Compact();

    TQURLxClient* client_;
    TQURL url_;
    std::unique_ptr<TQInputStreamBinary> receive_;
    std::int32_t identifier_ = 0;
    std::unique_ptr<std::ifstream> input_;
    std::unique_ptr<std::ofstream> output_;
    std::unique_ptr<TQStandardIOBufferTCPIP> connection_;
    std::unique_ptr<TQFTPClient> ftp_;
    unsigned int flags_ = 0;
    // Bytes of the current multipart part still to come.
    std::uint64_t remaining_ = 0;
    // "--" and the multipart boundary parameter, case as received.
    std::string boundary_;
    TQURL target_;
    std::int32_t status_ = 0;
    std::int32_t redirections_ = 0;
    std::string log_;

    // Reading state below the flags.
    std::size_t consumed_ = 0;    // bytes at the front of receive_ already used
    std::uint64_t bodyLeft_ = 0;  // of a counted body
    std::uint64_t chunkLeft_ = 0; // of the current chunk
    ChunkPhase chunkPhase_ = ChunkPhase::SizeLine;
    // The decoded bytes of a chunked multipart body, not yet split.
    std::unique_ptr<TQInputStreamBinary> decoded_;
    std::size_t decodedUsed_ = 0; // bytes at the front of decoded_ already split
    std::time_t readTimeout_ = kDefaultReadTimeout;
    unsigned int partsSeen_ = 0;
    // Lines before the first delimiter are known to be no part head.
    bool inPreamble_ = false;
    // Bytes of the preamble skipped so far.
    std::size_t preambleSkipped_ = 0;
    // A fault of the chunked coding under a multipart body, reported once
    // the parts decoded before it are split.
    std::string chunkFault_;
    ClientSocket* socket_ = nullptr; // owned by connection_
    bool peerClosed_ = false;        // in order: a read found the end of the stream
    int readError_ = 0;              // the errno of a read that failed (a reset)
    // Receive area of file reads.
    std::vector<char> scratch_;
};

class TQURLxClient {
public:
    TQURLxClient() = default;
    TQURLxClient(TQURLxClient const&) = delete;
    TQURLxClient& operator=(TQURLxClient const&) = delete;
    // Deletes every descriptor still open.
    ~TQURLxClient();

    // Opens the URL (direction TQ_PROTOCOL_IN or TQ_PROTOCOL_OUT) and returns
    // the new descriptor. Throws TQException "direction must be TQ_PROTOCOL_IN
    // or TQ_PROTOCOL_OUT", or "can't create data source descriptor" (with the
    // reason as its option text) when parsing or opening fails; nothing is
    // kept then.
    TQDataSourceDescriptor* ConnectURL(std::string url, TQNarvoProtocols direction,
                                       std::string user, std::string password);
    // The descriptor's GetData / WriteData; 5 for null or a descriptor this
    // client does not hold.
    TQDSDState GetData(TQDataSourceDescriptor const* descriptor, TQInputStreamBinary& out);
    TQDSDState WriteData(TQDataSourceDescriptor const* descriptor, TQInputStreamBinary& in);
    // Closes and deletes the descriptor; null or unknown ones are ignored.
    void Disconnect(TQDataSourceDescriptor const* descriptor);
    // The descriptor's log since the last call; "" for null or unknown ones.
    std::string GetLog(TQDataSourceDescriptor const* descriptor);

private:
    TQDataSourceDescriptor* Find(TQDataSourceDescriptor const* descriptor);

    std::set<TQDataSourceDescriptor*> descriptors_;
};
