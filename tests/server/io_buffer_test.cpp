/*
 * Runs the buffer over real TCP connections on the loopback interface: a raw client descriptor
 * plays the peer, and the accepted socket belongs to the buffer under test. SetUp makes one
 * connection per test, and a test that needs another kind of socket calls Connect again, which
 * replaces it. Input tests write from the client, wait for arrival and then call
 * ManageIncomingData. Output tests fill outgoing and call a send method; a body larger than the
 * kernel's buffers then needs a reading thread, a stall limit, a shutdown or a vanished peer for
 * the call to end.
 */
#include "server/io_buffer.h"

#include "base/exception.h"
#include "base/socket.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// An accepted connection whose descriptor the test may watch.
class PeekSocket : public TQSocketIPvx {
public:
    int fd() const { return first_; }
};

// Writes at most `limit` bytes per call, as a congested socket does.
class ShortWriteSocket : public PeekSocket {
public:
    explicit ShortWriteSocket(unsigned int limit) : limit_(limit) {}
    // Clamps the size before passing it on, so `sent` reports at most limit_ bytes and the caller
    // has to come back for the rest.
    int Send(void const* data, unsigned int size, unsigned int& sent) override {
        ++calls;
        return TQSocketIPvx::Send(data, std::min(size, limit_), sent);
    }
    std::atomic<int> calls{0};

private:
    unsigned int limit_;
};

// A raw client connected to a listener on 127.0.0.1, and the buffer over the
// accepted end.
class IOBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Connect(new PeekSocket); }
    void TearDown() override {
        // The buffer goes first because it owns the accepted socket. A test that closed the client
        // itself has set client_ to -1, so that a descriptor number reused meanwhile is not closed
        // here.
        buffer_.reset();
        if (client_ >= 0)
            ::close(client_);
    }

    // Hands `accepted` over to the new buffer. Callers may keep a raw pointer to it, valid until
    // buffer_ is reset or Connect runs again.
    void Connect(PeekSocket* accepted) {
        buffer_.reset();
        if (client_ >= 0)
            ::close(client_);
        unsigned int port = 0;
        // Port 0 asks for a free port; the call writes the chosen one back into `port`, which the
        // client then connects to.
        ASSERT_EQ(listener_.BindAndListen("", port, 4, 0), 0);
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake from the listen backlog, so connecting before Accept
        // works on a single thread.
        ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_GE(listener_.Accept(*accepted, 5000), 0);
        accepted_ = accepted;
        buffer_ = std::make_unique<TQStandardIOBufferTCPIP>(8192, 8192, accepted);
    }

    void ClientWrite(std::string const& bytes, int flags = 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test program.
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Stops at n bytes, at the end of the stream or on an error. The last block is not cut, so the
    // result may be longer than n; asking for more than the peer sends reads up to its end.
    std::string ClientReadAll(std::size_t n) {
        std::string got;
        char block[65536];
        while (got.size() < n) {
            ssize_t r = ::recv(client_, block, sizeof block, 0);
            if (r <= 0)
                break;
            got.append(block, static_cast<std::size_t>(r));
        }
        return got;
    }
    // Waits (as a deadlock guard only) until the accepted end has input.
    void AwaitInput() {
        pollfd entry{accepted_->fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    }
    // Copies without taking incomingMutex, so call it when no other thread is reading into the
    // buffer.
    std::string Incoming() {
        return std::string(reinterpret_cast<char const*>(buffer_->incoming.GetBuffer()),
                           buffer_->incoming.length());
    }

    TQSocketIPvx listener_;
    int client_ = -1;
    PeekSocket* accepted_ = nullptr;
    std::unique_ptr<TQStandardIOBufferTCPIP> buffer_;
};

// Letters step by 7, plus one more every 251 bytes, so the text does not simply repeat every 26.
// Index 1 gives 'h'; index 251 gives (1757 + 1) % 26 = 16, 'q', where the plain step would give
// 'p'. A lost 4096-byte block moves every later letter by 10 or 11 places, so the comparison
// notices it.
std::string Pattern(std::size_t n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST(IOBuffer, NullSocketThrowsNoClient) {
    EXPECT_EQ(Thrown([] { TQStandardIOBufferTCPIP buffer(8192, 8192, nullptr); }), "no client");
}

TEST_F(IOBufferTest, StartsOpenWithADeadlineSixtySecondsAhead) {
    // Taken after SetUp built the buffer, so now + 60 is the upper bound; the lower one allows the
    // clock to tick over once in between.
    std::time_t now = std::time(nullptr);
    EXPECT_FALSE(buffer_->ContextClosed());
    EXPECT_GE(buffer_->deadline.load(), now + 59);
    EXPECT_LE(buffer_->deadline.load(), now + 60);
    EXPECT_EQ(buffer_->incoming.length(), 0u);
}

TEST_F(IOBufferTest, ReadsWhatArrivedAndStampsTheTime) {
    buffer_->lastReceive = 0;
    ClientWrite("GET / HTTP/1.1\r\n");
    AwaitInput();
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Incoming(), "GET / HTTP/1.1\r\n");
    EXPECT_GT(buffer_->lastReceive.load(), 0);
}

TEST_F(IOBufferTest, TakesAtMostOneBlockPerRead) {
    std::string const sent = Pattern(10000);
    ClientWrite(sent);
    unsigned int previous = 0;
    // 10000 bytes at no more than 4096 a read take at least three rounds.
    while (buffer_->incoming.length() < sent.size()) {
        AwaitInput();
        ASSERT_EQ(buffer_->ManageIncomingData(), 1);
        EXPECT_LE(buffer_->incoming.length() - previous, 4096u);
        previous = buffer_->incoming.length();
    }
    EXPECT_EQ(Incoming(), sent);
}

TEST_F(IOBufferTest, PeerClosingIsToleratedOnceThenThrows) {
    ClientWrite("x");
    ::close(client_);
    client_ = -1;
    AwaitInput();
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Incoming(), "x");
    // The first read took the byte; this one meets the end of the stream and is let pass, and the
    // next one throws.
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Thrown([&] { buffer_->ManageIncomingData(); }), "strange number of bytes at poll");
    EXPECT_EQ(Incoming(), "x");
}

// A reset is no end of the stream: the read after the last bytes fails with
// the reason at once, where a close is tolerated once.
TEST_F(IOBufferTest, APeerThatResetsFailsTheReadWithTheReason) {
    ClientWrite("x");
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly
    // end.
    linger abort{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(client_);
    client_ = -1;
    AwaitInput();
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Incoming(), "x");
    std::string const failure = std::string("read failed: ") + std::strerror(ECONNRESET);
    EXPECT_EQ(Thrown([&] { Captured([&] { buffer_->ManageIncomingData(); }); }), failure);
    EXPECT_EQ(Incoming(), "x");
}

TEST_F(IOBufferTest, SilenceReturnsZeroUntilTheDeadlineHasPassed) {
    EXPECT_EQ(buffer_->ManageIncomingData(), 0);
    buffer_->deadline = std::time(nullptr) - 1;
    EXPECT_EQ(Thrown([&] { buffer_->ManageIncomingData(); }), "socket timeout");
}

// Urgent data wakes the poll but leaves nothing to read: a blocking read
// there would hang the connection's thread. It counts as an empty read, and a
// read with bytes in between resets the count.
TEST_F(IOBufferTest, UrgentDataIsAnEmptyReadThatBytesForgive) {
    ClientWrite("!", MSG_OOB);
    // AwaitInput would wait in vain here: it polls for POLLIN, while urgent data is signalled as
    // POLLPRI.
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(buffer_->emptyReads, 1);
    ClientWrite("a");
    AwaitInput();
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Incoming(), "a");
    EXPECT_EQ(buffer_->emptyReads, 0);
    ClientWrite("!", MSG_OOB);
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Thrown([&] { buffer_->ManageIncomingData(); }), "strange number of bytes at poll");
}

TEST_F(IOBufferTest, SendingNothingWritesNothing) {
    auto* counting = new ShortWriteSocket(1000);
    Connect(counting);
    buffer_->ManageOutgoingData();
    EXPECT_EQ(counting->calls.load(), 0);
    EXPECT_FALSE(buffer_->ContextClosed());
}

TEST_F(IOBufferTest, ShortWritesAreRepeatedUntilEverythingIsSent) {
    auto* shortWrites = new ShortWriteSocket(1000);
    Connect(shortWrites);
    std::string const body = Pattern(1 << 20);
    buffer_->outgoing.AddChars(body.data(), static_cast<unsigned int>(body.size()));
    std::string got;
    // Without a reader the send could fill the kernel's buffers and block, as this thread would
    // not get to the receiving side.
    std::thread reader([&] { got = ClientReadAll(body.size()); });
    buffer_->SendData();
    reader.join();
    EXPECT_EQ(buffer_->outgoing.length(), 0u);
    EXPECT_FALSE(buffer_->ContextClosed());
    // 1048576 bytes at 1000 a call need at least 1049 calls, so the bound holds with a little
    // room.
    EXPECT_GE(shortWrites->calls.load(), 1024);
    // Compared as a bool so that a failure does not print two megabyte strings.
    EXPECT_TRUE(got == body);
}

TEST_F(IOBufferTest, AWriteToAVanishedPeerClosesTheConnection) {
    ::close(client_);
    client_ = -1;
    // Large on purpose: the first write after the peer's close may still succeed, and only the
    // reset it provokes makes a later one fail.
    std::string const body = Pattern(4 << 20);
    buffer_->outgoing.AddChars(body.data(), static_cast<unsigned int>(body.size()));
    buffer_->ManageOutgoingData();
    EXPECT_TRUE(buffer_->ContextClosed());
    EXPECT_GT(buffer_->outgoing.length(), 0u);
    unsigned int const left = buffer_->outgoing.length();
    buffer_->ManageOutgoingData();
    EXPECT_EQ(buffer_->outgoing.length(), left);
}

// The stall counts from the last byte the peer took, over all the sends it
// takes: a send that waited in vain after a partial write does not start it
// again.
TEST_F(IOBufferTest, APeerThatStopsReadingFailsTheSendOneStallAfterItsLastByte) {
    buffer_->sendStall = std::chrono::milliseconds(1500);
    // More than the socket buffers on both ends are expected to hold, so the send must end up
    // waiting for a client that does not read.
    std::string const body = Pattern(32 << 20);
    buffer_->outgoing.AddChars(body.data(), static_cast<unsigned int>(body.size()));
    auto const start = std::chrono::steady_clock::now();
    buffer_->ManageOutgoingData();
    auto const took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(buffer_->ContextClosed());
    EXPECT_GT(buffer_->outgoing.length(), 0u);
    // The lower bound leaves 100 ms of slack below the stall time; the upper one is wide for slow
    // machines.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(20));
}

// Another thread's Shutdown ends a send that waits for a peer that does not
// read, long before the stall time.
TEST_F(IOBufferTest, ShutdownEndsASendThatWaits) {
    std::string const body = Pattern(32 << 20);
    buffer_->outgoing.AddChars(body.data(), static_cast<unsigned int>(body.size()));
    auto sending = std::async(std::launch::async, [&] { buffer_->ManageOutgoingData(); });
    // Gives the send time to fill the socket buffers and start waiting before the shutdown comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    buffer_->Shutdown();
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the send still waits";
    EXPECT_TRUE(buffer_->ContextClosed());
}

TEST_F(IOBufferTest, ShutdownSendLetsThePeerReadTheEndAndKeepsReading) {
    buffer_->outgoing.AddChars("last", 4);
    buffer_->ManageOutgoingData();
    buffer_->ShutdownSend();
    // Asking for 100 bytes when four were sent makes the read return at the end of the stream,
    // which shows that the sending side was closed.
    EXPECT_EQ(ClientReadAll(100), "last");
    ClientWrite("more");
    AwaitInput();
    EXPECT_EQ(buffer_->ManageIncomingData(), 1);
    EXPECT_EQ(Incoming(), "more");
}

TEST_F(IOBufferTest, DestroyingTheBufferClosesTheConnection) {
    buffer_.reset();
    char byte;
    EXPECT_EQ(::recv(client_, &byte, 1, 0), 0);
}

// One thread reads while another queues and sends, each under its own mutex.
TEST_F(IOBufferTest, ReadingAndSendingRunAtOnce) {
    std::string const up = Pattern(256 * 1024);
    std::string const down = Pattern(300 * 1024);
    std::string echoed;
    std::thread client([&] {
        // The client writes everything before it reads, so the sends below may block until the
        // reader thread has drained this upload.
        ClientWrite(up);
        echoed = ClientReadAll(down.size());
    });
    std::thread reader([&] {
        while (true) {
            {
                // Held for the length check alone and released before the read, as std::mutex must
                // not be locked twice by one thread.
                std::lock_guard<std::mutex> lock(buffer_->incomingMutex);
                if (buffer_->incoming.length() >= up.size())
                    break;
            }
            buffer_->ManageIncomingData();
        }
    });
    // 307200 bytes go out as 30 pieces of 10000 and a last one of 7200.
    for (std::size_t at = 0; at < down.size(); at += 10000) {
        {
            std::lock_guard<std::mutex> lock(buffer_->outgoingMutex);
            std::size_t n = std::min<std::size_t>(10000, down.size() - at);
            buffer_->outgoing.AddChars(down.data() + at, static_cast<unsigned int>(n));
        }
        buffer_->ManageOutgoingData();
    }
    reader.join();
    client.join();
    EXPECT_EQ(Incoming(), up);
    EXPECT_TRUE(echoed == down);
}

} // namespace
