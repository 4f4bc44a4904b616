// The body of the HTTP answer fuzz target, shared by the libFuzzer program and
// the test that runs its corpus in every build. One answer from a server goes
// to the URL client's HTTP source over a real connection on 127.0.0.1, twice:
// whole, with the server's close behind it, and cut into the pieces the input
// chooses, each read by a call of its own before the next is sent. How the
// bytes arrive must not matter: the data delivered (parts with their
// lengths), the final state, the error and the log must be the same both
// times, and the data can hold no more than the answer did. As the bytes and
// the close are always sent first, a read that times out is a finding too.
// Each escapes as std::logic_error, a finding like a crash, a leak or
// undefined behaviour.
//
// The input is the answer with a few escapes, so that the fuzzer reaches the
// limits of heads, lines and preambles with short inputs:
//   FF 00     a cut: the next piece starts here
//   FF FF     the byte FF
//   FF n b    the byte b, n * 64 times (n from 01 to FE)
// A redirection would open a connection elsewhere, which a fuzz run must not
// do: every "location" is spelt "locatiom", so a redirection fails for want
// of its Location field.
//
// An input whose first byte is 00 instead chooses a valid multipart answer
// (http_answer_valid.h), which both readings must deliver exactly, part by
// part, to its clean end.
#pragma once

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "http_answer_valid.h"
#include "urlclient/url_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pexo_fuzz_answer {

// Far beyond every limit of the source (a preamble's 64 KiB among them).
constexpr std::size_t kMostAnswer = 1 << 20;
constexpr std::uint8_t kEscape = 0xff;
// The first byte of an input that chooses a valid answer.
constexpr std::uint8_t kValidMode = 0x00;
constexpr std::size_t kRunLength = 64;
// Calls of GetData after the last piece: a source that neither ends nor
// fails by then reads for ever.
constexpr int kMostCalls = 10000;

// The answer and where the input cuts it.
struct Answer {
    std::string bytes;
    std::vector<std::size_t> cuts; // ascending positions in bytes
};

inline Answer Decode(std::uint8_t const* data, std::size_t size) {
    Answer answer;
    for (std::size_t at = 0; at < size && answer.bytes.size() < kMostAnswer; ++at) {
        if (data[at] != kEscape || at + 1 == size) {
            answer.bytes += static_cast<char>(data[at]);
            continue;
        }
        std::uint8_t const n = data[++at];
        if (n == 0) {
            answer.cuts.push_back(answer.bytes.size());
        } else if (n == kEscape) {
            answer.bytes += static_cast<char>(kEscape);
        } else if (at + 1 < size) {
            std::size_t const run = std::min<std::size_t>(std::size_t{n} * kRunLength,
                                                          kMostAnswer - answer.bytes.size());
            answer.bytes.append(run, static_cast<char>(data[++at]));
        }
    }
    for (std::size_t at = 0; at + 8 <= answer.bytes.size(); ++at) {
        static char const kName[] = "location";
        std::size_t i = 0;
        while (i < 8 && (answer.bytes[at + i] | 0x20) == kName[i])
            ++i;
        if (i == 8)
            answer.bytes[at + 7] = static_cast<char>(answer.bytes[at + 7] - 'n' + 'm');
    }
    return answer;
}

// A descriptor that closes when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

inline void Require(bool condition, char const* what) {
    if (!condition)
        throw std::runtime_error(std::string("fuzz harness: ") + what + ": " +
                                 std::to_string(errno));
}

// The server's end: one listener on 127.0.0.1 for the whole process.
class Listener {
public:
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        Require(fd_.get() >= 0, "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        Require(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length) == 0, "bind");
        Require(::listen(fd_.get(), 16) == 0, "listen");
        Require(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0,
                "getsockname");
        port_ = ntohs(address.sin_port);
    }
    unsigned int Port() const { return port_; }
    // The connection the client has just opened.
    int Accept() {
        pollfd entry{fd_.get(), POLLIN, 0};
        Require(::poll(&entry, 1, 10000) == 1, "no connection to accept");
        int const fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        Require(fd >= 0, "accept");
        // Each piece goes out as it is sent: Nagle's algorithm would hold it
        // until the client's delayed acknowledgement of the one before.
        int const noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        return fd;
    }

private:
    Descriptor fd_;
    unsigned int port_ = 0;
};

// What one reading of the answer came to.
struct Outcome {
    std::string delivered;
    int state = 0;     // the last GetData result, or -1 when it threw
    std::string error; // what it threw
    std::string log;
    std::int32_t status = 0;
};

// One reading. Whole: the answer and the server's close are sent before the
// first call of GetData. In pieces: each piece is followed by a call, which
// reads what has arrived (a call takes what it holds as far as it goes, so
// the next one reads the connection first), and the close comes last.
inline Outcome Read(Listener& listener, std::vector<std::string> const& pieces, bool whole) {
    TQURLxClient client;
    TQDataSourceDescriptor* source = client.ConnectURL(
        "http://127.0.0.1:" + std::to_string(listener.Port()) + "/answer", TQ_PROTOCOL_IN, "", "");
    // Nothing is waited for as the bytes are always there first: a time-out
    // would show as a difference.
    source->SetReadTimeout(5);
    Descriptor server(listener.Accept());
    Outcome outcome;
    TQInputStreamBinary out(4096);
    auto const call = [&] {
        try {
            outcome.state = source->GetData(out);
        } catch (TQException const& failure) {
            outcome.state = -1;
            outcome.error = failure.what();
        } catch (int code) {
            outcome.state = -1;
            outcome.error = "int " + std::to_string(code);
        }
        return outcome.state == -1 || outcome.state == TQDSD_EOF || outcome.state == TQDSD_ERROR;
    };
    bool ended = false;
    for (std::string const& piece : pieces) {
        for (std::size_t sent = 0; sent < piece.size() && !ended;) {
            ssize_t const n = ::send(server.get(), piece.data() + sent, piece.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            Require(n > 0 || errno == EAGAIN || errno == EINTR, "send");
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else
                ended = call(); // the client's window is full: it reads
        }
        if (ended || (!whole && (ended = call())))
            break;
    }
    ::shutdown(server.get(), SHUT_WR);
    for (int calls = 0; !ended; ++calls) {
        if (calls == kMostCalls)
            throw std::logic_error("the source neither ends nor fails after the server's close");
        ended = call();
    }
    if (outcome.error == "socket timeout")
        throw std::logic_error("the source waited for bytes that had all been sent and closed");
    // An abortive close leaves neither end waiting in TIME_WAIT, which
    // thousands of runs a second would fill the ports with.
    linger const abort{1, 0};
    ::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    outcome.delivered.assign(reinterpret_cast<char const*>(out.GetBuffer()), out.length());
    outcome.log = source->GetLog();
    outcome.status = source->Status();
    client.Disconnect(source);
    return outcome;
}

inline std::string Describe(Outcome const& outcome) {
    return "state " + std::to_string(outcome.state) + ", status " + std::to_string(outcome.status) +
           ", " + std::to_string(outcome.delivered.size()) + " bytes delivered, error \"" +
           outcome.error + "\", log:\n" + outcome.log;
}

// The answer cut at the given positions (ascending), without empty pieces.
inline std::vector<std::string> Pieces(std::string const& bytes,
                                       std::vector<std::size_t> const& cuts) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut > from)
            pieces.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    if (from < bytes.size())
        pieces.push_back(bytes.substr(from));
    return pieces;
}

inline void Compare(Outcome const& whole, Outcome const& cut, std::size_t pieces) {
    if (whole.delivered != cut.delivered || whole.state != cut.state || whole.error != cut.error ||
        whole.log != cut.log || whole.status != cut.status)
        throw std::logic_error("the answer read whole and in " + std::to_string(pieces) +
                               " pieces differs:\nwhole: " + Describe(whole) +
                               "\n---\nin pieces: " + Describe(cut));
}

// A valid answer: both readings deliver every part built, each after its
// length in 4 bytes of the machine's order, and end cleanly.
inline void ReadValid(Listener& listener, std::uint8_t const* data, std::size_t size) {
    Choices choose(data, size);
    ValidAnswer const answer = BuildValidAnswer(choose);
    std::string expected;
    for (std::string const& part : answer.parts) {
        auto const length = static_cast<std::uint32_t>(part.size());
        expected.append(reinterpret_cast<char const*>(&length), sizeof length);
        expected += part;
    }
    std::vector<std::string> const pieces = Pieces(answer.bytes, answer.cuts);
    Outcome const whole = Read(listener, {answer.bytes}, true);
    Outcome const cut = Read(listener, pieces, false);
    for (Outcome const* outcome : {&whole, &cut}) {
        if (outcome->state != TQDSD_EOF || outcome->delivered != expected)
            throw std::logic_error(std::string("a valid answer of ") +
                                   std::to_string(answer.parts.size()) + " parts read " +
                                   (outcome == &whole ? "whole" : "in pieces") +
                                   " did not end cleanly with them: " + Describe(*outcome) +
                                   "\n---\nanswer:\n" + answer.bytes.substr(0, 4096));
    }
    Compare(whole, cut, pieces.size());
}

} // namespace pexo_fuzz_answer

inline void PexoFuzzHTTPAnswer(std::uint8_t const* data, std::size_t size) {
    using namespace pexo_fuzz_answer;
    static Listener listener;
    if (size > 0 && data[0] == kValidMode) {
        ReadValid(listener, data + 1, size - 1);
        return;
    }
    Answer const answer = Decode(data, size);
    std::vector<std::string> const pieces = Pieces(answer.bytes, answer.cuts);
    Outcome const whole = Read(listener, {answer.bytes}, true);
    Outcome const cut = Read(listener, pieces, false);
    // Each part carries 4 bytes of length, and a part head is longer.
    std::size_t const most = answer.bytes.size() + answer.bytes.size() / 4 + 4;
    if (whole.delivered.size() > most)
        throw std::logic_error("more data delivered than the answer holds: " + Describe(whole));
    Compare(whole, cut, pieces.size());
}
