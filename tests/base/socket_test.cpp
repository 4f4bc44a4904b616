/*
 * Tests the socket classes against real sockets of the same machine. Most tests use the Sockets
 * fixture, which opens a listener on a port chosen by the system and can connect a client to it
 * and accept the other end. Small derived classes open up the protected descriptors and state, so
 * that a test can ask the kernel about them. Log text goes into one shared stream that is cleared
 * before use, while messages printed to the standard streams are captured around single calls.
 * Calls that could block for ever run on a second thread with a time limit.
 */
#include "base/socket.h"

#include "base/logger.h"
#include "support/loopback_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives the tests the descriptors that the classes keep to themselves.
class PeekIPvx : public TQSocketIPvx {
public:
    // The tests take a value below 0 as no descriptor. A listener may fill one or both, while an
    // accepted connection is found in the first.
    int first() const { return first_; }
    int second() const { return second_; }
};

// A TCP form of the abstract IPv4 socket, as an application would write one.
class TcpSocket : public TQSocket {
public:
    // The call names the class because a virtual call in a constructor does not reach further
    // derived classes. A noSocket other than 0 makes an object without a descriptor, which Accept
    // can fill.
    explicit TcpSocket(int noSocket = 0) : TQSocket(noSocket) { TcpSocket::CreateSocket(); }
    int CreateSocket() override {
        // Comes first so that a repeated call does not overwrite, and so leak, a descriptor that
        // is still open.
        CloseDescriptor();
        if (noSocket_ == 0)
            fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        return fd_;
    }
    int Send(void const* data, int size, int*) override {
        // A send that took only part of the data counts as failed and gives 3, like an error.
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // signal that ends the program.
        return ::send(fd_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL) == size ? 0 : 3;
    }
    int Receive(void* data, int size, int& count) override {
        ssize_t n = ::recv(fd_, data, static_cast<std::size_t>(size), 0);
        // An error, such as EAGAIN on this non-blocking socket, gives a count of 0 just as the end
        // of the stream does. The return value is 0 either way.
        count = n < 0 ? 0 : static_cast<int>(n);
        return 0;
    }
    int fd() const { return fd_; }
    int port() const { return port_; }
    int lastError() const { return lastError_; }
    bool listening() const { return listening_; }
};

// Inherits the constructors, so PeekUdp(1) passes the no-socket flag on to the base class.
class PeekUdp : public TQUDPSocket {
public:
    using TQUDPSocket::TQUDPSocket;
    int fd() const { return fd_; }
    int lastError() const { return lastError_; }
    std::string const& message() const { return errorMessage_; }
};

// Logger destinations 0 and 1 write into this stream for the whole program
// (the logger keeps a pointer to it, so it must outlive every test).
std::ostringstream& LogSink() {
    // Made and redirected once, at the first call, and never deleted: a library thread may still
    // log while the program's static objects are being destroyed.
    static std::ostringstream* sink = [] {
        auto* stream = new std::ostringstream;
        __logger.redirect(0, *stream);
        __logger.redirect(1, *stream);
        return stream;
    }();
    return *sink;
}

// The sink is shared with the library's threads: read and clear it under the
// logger's line mutex, as the library writes it.
std::string Logged() {
    // Returns a copy, so the caller can search the text after the lock is gone. The mutex must not
    // be held by the caller already.
    std::lock_guard<std::mutex> lock(__logger.GetMtxOrdem0());
    return LogSink().str();
}

void ClearLog() {
    std::lock_guard<std::mutex> lock(__logger.GetMtxOrdem0());
    // Empties the text but keeps the stream, which the logger goes on writing to.
    LogSink().str("");
}

// Creating an IPv6 socket can succeed on a machine without the address ::1, so only a bind to that
// address settles it. The port is left at 0, which asks for any free one and cannot clash.
bool Ipv6LoopbackWorks() {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A port on 127.0.0.1 where nothing listens: bound (so no one else takes it)
// but never listening, so a connect is refused.
class ClosedPort {
public:
    // The port stays taken as long as the object lives, so a test has to keep it until its last
    // connect.
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Used for both calls: bind reads the length, and getsockname needs it as the size of the
        // buffer.
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The bind was made with port 0, so the number comes from getsockname, in network byte
        // order.
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_;
};

// Gives the local port of a descriptor as text, as Portstring does for the peer. The storage type
// is large enough for IPv4 and IPv6 addresses, so the caller need not know the family.
std::string LocalPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Starts out empty, so a failed lookup yields an empty string. NI_NUMERICSERV asks for the
    // number, since a known port could otherwise come back as a service name.
    char service[32] = {};
    ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, nullptr, 0, service,
                  sizeof service, NI_NUMERICSERV);
    return service;
}

class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the bind, so that the log holds the lines of this listener and nothing
        // from an earlier test.
        ClearLog();
        // The port is 0 on the way in and the chosen number on the way out. The host text is no
        // address, and the bind succeeds all the same.
        ASSERT_EQ(server_.BindAndListen("ignored", port_, 16, 0), 0);
    }

    // A connected pair over 127.0.0.1: client_ and its accepted other end.
    void ConnectPair() {
        client_ = std::make_unique<PeekIPvx>();
        accepted_ = std::make_unique<PeekIPvx>();
        // The connect completes in the listener's queue, so one thread can connect first and
        // accept afterwards.
        ASSERT_EQ(client_->Connect("127.0.0.1", static_cast<int>(port_)), 0);
        ASSERT_GE(server_.Accept(*accepted_, 5000), 0);
    }

    PeekIPvx server_;
    unsigned int port_ = 0;
    // Held by pointer so that a test can hang up one end at a chosen moment by resetting it.
    std::unique_ptr<PeekIPvx> client_;
    std::unique_ptr<PeekIPvx> accepted_;
};

} // namespace

// A listener for both families may need two descriptors, and with port 0 each could get a number
// of its own. The test checks that they share the one written back.
TEST_F(Sockets, PortZeroIsWrittenBackAndReportedOncePerListener) {
    EXPECT_NE(port_, 0u);
    EXPECT_TRUE(server_.IsBound());
    // Each comparison counts as 0 or 1, so this is 1 or 2, depending on which families the machine
    // offers.
    int listeners = (server_.first() >= 0) + (server_.second() >= 0);
    ASSERT_GE(listeners, 1);
    std::string expected;
    for (int i = 0; i < listeners; ++i)
        expected += "bound at port number " + std::to_string(port_) + "\n";
    // The whole log is compared, so a missing, doubled or additional line fails as well.
    EXPECT_EQ(Logged(), expected);
    // No listener sits unseen on a port other than the one written back.
    for (int fd : {server_.first(), server_.second()}) {
        if (fd >= 0) {
            EXPECT_EQ(LocalPort(fd), std::to_string(port_));
        }
    }
}

TEST_F(Sockets, DualStackListenerAcceptsIPv4AndIPv6Clients) {
    if (!Ipv6LoopbackWorks())
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    // An empty peerHost means that the address is not checked: localhost may lead to either
    // family.
    struct Case {
        std::string connectTo, peerHost;
    };
    for (Case const& c :
         {Case{"127.0.0.1", "::ffff:127.0.0.1"}, Case{"::1", "::1"}, Case{"localhost", ""}}) {
        // New objects for each case, so no connection or peer text is left over from the one
        // before.
        PeekIPvx client, accepted;
        ASSERT_EQ(client.Connect(c.connectTo, static_cast<int>(port_)), 0) << c.connectTo;
        int fd = server_.Accept(accepted, 5000);
        ASSERT_GE(fd, 0) << c.connectTo;
        // The returned descriptor is the one that the accepted object now owns; the test must not
        // close it.
        EXPECT_EQ(fd, accepted.first());
        if (!c.peerHost.empty()) {
            EXPECT_EQ(accepted.Hoststring(), c.peerHost);
        }
        // The port the listener saw must be the client's own local port, not the port the client
        // connected to.
        EXPECT_EQ(accepted.Portstring(), LocalPort(client.first())) << c.connectTo;
        EXPECT_EQ(client.Hoststring(), "") << "a connected socket was never accepted";
        EXPECT_EQ(client.Portstring(), "");
        // The accepted connection is blocking.
        EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    }
}

TEST_F(Sockets, AcceptWithoutClientTimesOut) {
    PeekIPvx client;
    // Nobody connects, so the call ends after its 20 ms with -1 and leaves the client object as it
    // was.
    EXPECT_EQ(server_.Accept(client, 20), -1);
    EXPECT_EQ(client.first(), -1);
    EXPECT_EQ(client.Hoststring(), "");
    EXPECT_EQ(client.Portstring(), "");

    PeekIPvx notListening;
    EXPECT_FALSE(notListening.IsBound());
    // An object that was never bound has nothing to wait on and gives the same -1.
    EXPECT_EQ(notListening.Accept(client, 0), -1);
}

TEST_F(Sockets, SecondListenerOnTheSamePortIsRefused) {
    PeekIPvx other;
    // A copy, because the call takes the port by reference and the fixture's value is needed for
    // comparison.
    unsigned int port = port_;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(other.BindAndListen("", port, 4, 0), 1);
    // The line names each address and port it tried, and why it failed.
    std::string const refused = ::testing::internal::GetCapturedStderr();
    // Common tail of both attempts: the same port and the same reason follow the IPv6 and the IPv4
    // wildcard address.
    std::string const taken = std::to_string(port_) + " (Address already in use)";
    EXPECT_EQ(refused.rfind("Could not bind ", 0), 0u) << refused;
    EXPECT_NE(refused.find("[::]:" + taken), std::string::npos) << refused;
    EXPECT_NE(refused.find("0.0.0.0:" + taken), std::string::npos) << refused;
    // The first line end must be the last character, so both attempts are told in a single line.
    EXPECT_EQ(refused.find('\n'), refused.size() - 1) << "one line: " << refused;
    EXPECT_FALSE(other.IsBound());
    // A failed bind leaves the caller's port number unchanged.
    EXPECT_EQ(port, port_);

    // Above 65535, so it fails when the address is looked up, before any bind is tried.
    unsigned int tooLarge = 70000;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(other.BindAndListen("", tooLarge, 4, 0), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("getaddrinfo: ", 0), 0u);
}

TEST_F(Sockets, BytesTravelBothWaysAndAClosedPeerReadsAsZero) {
    ConnectPair();
    // A value that no correct send of 4 bytes could leave behind, so the check shows that the call
    // wrote it.
    unsigned int sent = 99;
    EXPECT_EQ(client_->Send("ping", 4, sent), 0);
    EXPECT_EQ(sent, 4u);
    char buffer[16] = {};
    int count = -1;
    EXPECT_EQ(accepted_->Receive(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "ping");

    EXPECT_EQ(accepted_->Send("pong!", 5, sent), 0);
    // ReceiveNB does not wait, so the bytes must have arrived before it is called.
    ASSERT_EQ(client_->Poll(5000), 1);
    EXPECT_EQ(client_->ReceiveNB(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "pong!");

    client_.reset(); // the peer hangs up
    ASSERT_EQ(accepted_->Poll(5000), 1);
    // A closed peer makes the descriptor readable, and the following read tells the end by a count
    // of 0 and a return value of 0. The count is set to -1 before each read to show that it was
    // written.
    EXPECT_TRUE(accepted_->CharsWaiting()) << "end of stream is input to read";
    count = -1;
    EXPECT_EQ(accepted_->ReceiveNB(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(accepted_->Receive(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(Sockets, ReceiveNBWithNothingWaitingDoesNotBlock) {
    ConnectPair();
    // Run on a thread: should ReceiveNB block in read, the test fails after a
    // generous wait and unblocks it by shutting the connection down.
    auto result = std::async(std::launch::async, [this] {
        char buffer[8];
        int count = -1;
        int rc = accepted_->ReceiveNB(buffer, sizeof buffer, count);
        return std::make_pair(rc, count);
    });
    // Without the shutdown a blocked read would never end, and getting or destroying the future
    // would then hang the test.
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::shutdown(accepted_->first(), SHUT_RDWR);
        ADD_FAILURE() << "ReceiveNB blocked with nothing to read";
    }
    // Nothing to read is no failure: the result is 0 with a count of 0.
    EXPECT_EQ(result.get(), std::make_pair(0, 0));
}

TEST_F(Sockets, SendWithoutConnectionFailsWithNoSocket) {
    PeekIPvx unconnected;
    // Has to be set to 0 by the failing call, so that a caller does not count bytes that never
    // left.
    unsigned int sent = 77;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(unconnected.Send("x", 1, sent), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "no socket\n");
    EXPECT_EQ(sent, 0u);
}

TEST_F(Sockets, SendToAPeerThatHungUpFailsWithoutSignal) {
    ConnectPair();
    client_.reset();
    // The first send may still be taken by the kernel; later ones meet the
    // reset connection. Without MSG_NOSIGNAL SIGPIPE would end the test program.
    std::string block(64 * 1024, 'x');
    int result = 0;
    unsigned int sent = 0;
    // One send may succeed before the kernel learns that the peer is gone, so it is repeated until
    // one fails. The limit of 100 keeps a send that never fails from looping for ever.
    for (int i = 0; i < 100 && result == 0; ++i)
        result = accepted_->Send(block.data(), static_cast<unsigned int>(block.size()), sent);
    EXPECT_EQ(result, 3);
}

TEST_F(Sockets, ShutdownSendEndsOneDirectionOnly) {
    ConnectPair();
    unsigned int sent = 0;
    EXPECT_EQ(accepted_->Send("bye", 3, sent), 0);
    // Data sent before this still arrives, followed by the end of the stream. The other direction
    // stays open, which the later message proves.
    accepted_->ShutdownSend();
    char buffer[8];
    int count = -1;
    ASSERT_EQ(client_->Poll(5000), 1);
    // Takes the 3 bytes first; only the read after it meets the end.
    client_->Receive(buffer, sizeof buffer, count);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "bye");
    client_->Receive(buffer, sizeof buffer, count);
    EXPECT_EQ(count, 0) << "the peer reads the end of the stream";
    EXPECT_EQ(client_->Send("late", 4, sent), 0);
    ASSERT_EQ(accepted_->Poll(5000), 1);
    accepted_->Receive(buffer, sizeof buffer, count);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "late");
    PeekIPvx unconnected;
    // Without a connection there is nothing to shut down, and the call has to return quietly; the
    // time-out cannot be set either and reports false.
    unconnected.ShutdownSend();
    EXPECT_FALSE(unconnected.SetSendTimeout(100));
}

// A peer that never reads fills both socket buffers; with a send time-out the
// blocking send gives up instead of waiting for ever.
TEST_F(Sockets, SendTimeoutEndsASendToAPeerThatDoesNotRead) {
    ConnectPair();
    ASSERT_TRUE(accepted_->SetSendTimeout(200));
    // 1 MiB per send and up to 1000 sends, far more than the socket buffers are expected to take,
    // so a send is bound to get stuck.
    std::string block(1 << 20, 'x');
    auto result = std::async(std::launch::async, [&] {
        int rc = 0;
        unsigned int sent = 0;
        for (int i = 0; i < 1000 && rc == 0; ++i)
            rc = accepted_->Send(block.data(), static_cast<unsigned int>(block.size()), sent);
        return rc;
    });
    // The limit is much longer than the 200 ms time-out, so a slow machine does not fail. The
    // shutdown frees a stuck send and lets the future finish.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ::shutdown(accepted_->first(), SHUT_RDWR);
        ADD_FAILURE() << "the send did not give up";
    }
    // Giving up is reported like any other failed send.
    EXPECT_EQ(result.get(), 3);
}

// To a peer that does not read, the socket soon takes nothing more;
// Shutdown from another thread ends a wait for it to take more, and every
// later send fails.
TEST_F(Sockets, ShutdownEndsAWaitToSendAndEverySendAfterIt) {
    ConnectPair();
    // Needed for the filling loop below: a socket may take a little and then block in the middle
    // of a 1 MiB block.
    ASSERT_TRUE(accepted_->SetSendTimeout(100));
    std::string const block(1 << 20, 'x');
    unsigned int sent = 0;
    // Sends as long as there is room at all. The results are ignored, since the last sends are
    // expected to time out.
    for (int i = 0; i < 1000 && accepted_->WaitWritable(0); ++i)
        accepted_->Send(block.data(), static_cast<unsigned int>(block.size()), sent);
    EXPECT_FALSE(accepted_->WaitWritable(100)) << "the peer's window and the send buffer are full";
    auto waiting = std::async(std::launch::async, [&] { return accepted_->WaitWritable(60000); });
    // Gives the other thread time to enter its wait, so that Shutdown normally meets a wait in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    accepted_->Shutdown();
    // Half of the 60 s the wait was given, so it can only pass if Shutdown ended the wait early.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A shut down socket counts as writable, because a send would no longer block; it fails at
    // once, as the next check shows.
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(accepted_->Send("x", 1, sent), 3);
    EXPECT_EQ(sent, 0u);
    PeekIPvx unconnected;
    EXPECT_FALSE(unconnected.WaitWritable(0));
    // Shutdown without a connection has to return without harm.
    unconnected.Shutdown();
}

TEST_F(Sockets, ConnectFailuresLeaveNoDescriptor) {
    ClosedPort closed;
    struct Case {
        std::string host;
        int port;
        // Tells the two kinds of failure apart: a connect that was tried and refused, and an
        // address that could not be formed at all.
        std::string stderrStart;
    };
    // A port beyond 65535 names no port at all, not the listener at its low 16 bits.
    const int wrapped = static_cast<int>(port_) + 65536;
    for (Case const& c :
         {Case{"127.0.0.1", closed.port(), "Could not connect\n"},
          Case{"no-such-host.invalid", 80, "getaddrinfo: "},
          Case{"127.0.0.1", wrapped, "getaddrinfo: "}, Case{"127.0.0.1", -1, "getaddrinfo: "}}) {
        PeekIPvx client;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(client.Connect(c.host, c.port), 2) << c.host << ":" << c.port;
        std::string err = ::testing::internal::GetCapturedStderr();
        // A search backwards from position 0 can match only at the start, so this tests how the
        // message begins.
        EXPECT_EQ(err.rfind(c.stderrStart, 0), 0u) << c.host << ": " << err;
        EXPECT_GT(err.size(), c.stderrStart.size() - 1) << "the resolver gives its reason";
        // The descriptors used for the attempts must be closed and forgotten after a failure.
        EXPECT_EQ(client.first(), -1) << c.host;
    }
}

// A connect gives up when its time is up, and says why every connect failed.
TEST_F(Sockets, ConnectGivesUpAtItsDeadlineAndTellsWhy) {
    // A connect to it is neither accepted nor refused, so only the deadline can end it.
    UnansweringListener silent;
    ClosedPort closed;
    struct Case {
        int port;
        long milliseconds;
        // The errno value that ConnectError must keep: the time-out for the silent port, the
        // refusal for the closed one.
        int error;
    };
    for (Case const& c :
         {Case{static_cast<int>(silent.port()), 300, ETIMEDOUT},
          Case{closed.port(), 5000, ECONNREFUSED}, Case{closed.port(), -1, ECONNREFUSED}}) {
        SCOPED_TRACE(std::to_string(c.port) + " within " + std::to_string(c.milliseconds));
        PeekIPvx client;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(client.Connect("127.0.0.1", c.port, c.milliseconds), 2);
        // The printed line is the same for both reasons, so ConnectError is the way to tell them
        // apart.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not connect\n");
        EXPECT_EQ(client.ConnectError(), c.error);
        EXPECT_EQ(client.first(), -1);
    }
    // A connect in time leaves a blocking connection.
    PeekIPvx client;
    ASSERT_EQ(client.Connect("127.0.0.1", static_cast<int>(port_), 5000), 0);
    EXPECT_EQ(client.ConnectError(), 0);
    // A deadline must leave no trace on the finished connection: later sends and reads wait as
    // usual.
    EXPECT_FALSE(::fcntl(client.first(), F_GETFL) & O_NONBLOCK);
    PeekIPvx accepted;
    EXPECT_GE(server_.Accept(accepted, 5000), 0);
}

// Only an orderly close reads as the end of the stream; a reset fails the
// read, with the reason kept.
TEST_F(Sockets, AResetFailsTheReadWhereAnOrderlyCloseEndsIt) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        // A plain descriptor and not a PeekIPvx, because the test has to set the linger option
        // before the close.
        int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        PeekIPvx accepted;
        ASSERT_GE(server_.Accept(accepted, 5000), 0);
        ASSERT_EQ(::send(peer, "x", 1, MSG_NOSIGNAL), 1);
        if (reset) {
            // Lingering switched on with a time of 0 makes close drop the connection with a reset
            // instead of ending it in order.
            linger abort{1, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(peer);
        char buffer[8];
        int count = -1;
        // Read before the end is looked at; one call takes the single byte and does not wait for
        // the buffer to fill.
        ASSERT_EQ(accepted.Receive(buffer, sizeof buffer, count), 0);
        EXPECT_EQ(count, 1) << "the byte before the end";
        // Waits until the close or the reset shows at this end.
        ASSERT_EQ(accepted.Poll(5000), 1);
        ::testing::internal::CaptureStdout();
        // The return value separates the two: 0 for the orderly end and 3 for the reset. The count
        // is 0 in both, so it cannot tell them apart.
        EXPECT_EQ(accepted.Receive(buffer, sizeof buffer, count), reset ? 3 : 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  reset ? "error in read (errno=" + std::to_string(ECONNRESET) + ")\n" : "");
        EXPECT_EQ(count, 0);
        EXPECT_EQ(accepted.ReadError(), reset ? ECONNRESET : 0);
    }
}

TEST_F(Sockets, LargeSendToASlowReaderArrivesWholeAndInOrder) {
    ConnectPair();
    std::string block(8 * 1024 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes, so the second term shifts each block of 4096: byte 0 is
    // 0 and byte 4096 is 1. Blocks that change places therefore show up in the comparison.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + i / 4096);

    auto reader = std::async(std::launch::async, [this, size = block.size()] {
        std::string got;
        char buffer[4096];
        while (got.size() < size) {
            // Pauses when the received size is exactly a multiple of 256 KiB, beginning with 0, so
            // that the sender gets ahead and its buffers fill.
            if (got.size() % (256 * 1024) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a slow peer
            int count = 0;
            accepted_->Receive(buffer, sizeof buffer, count);
            // Leaves the loop if the stream ends early, so that a shortfall shows in the size
            // check instead of looping for ever.
            if (count == 0)
                break;
            got.append(buffer, static_cast<std::size_t>(count));
        }
        return got;
    });
    unsigned int sent = 0;
    // 8 MiB is more than one write is likely to take, so Send has to go on after partial writes
    // until all is sent.
    EXPECT_EQ(client_->Send(block.data(), static_cast<unsigned int>(block.size()), sent), 0);
    EXPECT_EQ(sent, block.size());
    std::string got = reader.get();
    EXPECT_EQ(got.size(), block.size());
    // Compared as a truth value so that a failure does not print both 8 MiB strings.
    EXPECT_TRUE(got == block) << "bytes differ";
}

TEST_F(Sockets, NoSocketIsInheritedByAChildProcess) {
    ConnectPair();
    // With the fixture's listener and its connected pair this gives open sockets of each class for
    // the child to inherit, if one lacked the close-on-exec flag.
    PeekUdp udp;
    TcpSocket tcp;
    ASSERT_GE(udp.fd(), 0);
    // The child lists what its descriptors point at; a socket among them was
    // inherited from this process.
    FILE* child = ::popen("for f in /proc/self/fd/*; do readlink \"$f\"; done", "r");
    ASSERT_NE(child, nullptr);
    std::string listing;
    char buffer[256];
    // Reads until the child closes its output; fread then gives 0.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, child))
        listing.append(buffer, n);
    ::pclose(child);
    EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
    // Guards the check above: an empty listing would also contain no socket.
    EXPECT_NE(listing.find("pipe:"), std::string::npos) << "the child's own output is listed";
}

TEST_F(Sockets, ConnectionsOnSeveralThreadsLogWholeLines) {
    constexpr int kThreads = 4;
    // Drops the lines of the fixture's own listener, so the rest come from the threads below.
    ClearLog();
    std::vector<std::thread> threads;
    std::atomic<int> echoed{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&echoed] {
            // Each thread has its own sockets and port, so only the log is shared between them.
            PeekIPvx server, client, accepted;
            unsigned int port = 0;
            if (server.BindAndListen("", port, 4, 0) != 0)
                return;
            if (client.Connect("127.0.0.1", static_cast<int>(port)) != 0 ||
                server.Accept(accepted, 5000) < 0)
                return;
            unsigned int sent = 0;
            char buffer[4];
            int count = 0;
            client.Send("abc", 3, sent);
            accepted.Receive(buffer, 3, count);
            // Counts complete exchanges only; a thread that returned early leaves the total too
            // low.
            echoed += count == 3;
        });
    }
    // All writing to the log has ended after this, so the text read below is complete.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(echoed.load(), kThreads);
    std::istringstream lines(Logged());
    int bound = 0;
    for (std::string line; std::getline(lines, line);) {
        // A line torn by another thread would leave a piece that does not begin this way.
        EXPECT_EQ(line.rfind("bound at port number ", 0), 0u) << line;
        ++bound;
    }
    // A lower bound, because a listener with two descriptors logs a line for each.
    EXPECT_GE(bound, kThreads);
}

TEST(UdpSocket, DatagramsCrossTheLoopback) {
    ClearLog();
    PeekUdp receiver, sender;
    ASSERT_GE(receiver.fd(), 0);
    unsigned int port = 0;
    // A datagram socket binds but cannot listen: the listen's errno comes back.
    EXPECT_EQ(receiver.BindAndListen("127.0.0.1", port, 1, 0), EOPNOTSUPP);
    // The bind succeeded before the listen failed, so the port is written back in spite of the
    // error value.
    ASSERT_NE(port, 0u);
    EXPECT_EQ(Logged(), "bound at port number " + std::to_string(port) + "\n");

    // Connecting a datagram socket sends nothing; it sets the peer, so that Send needs no address.
    EXPECT_EQ(sender.Connect("127.0.0.1", static_cast<int>(port)), 0);
    EXPECT_TRUE(sender.socketwritable());
    EXPECT_EQ(sender.Send("datagram", 8, nullptr), 0);

    ::testing::internal::CaptureStdout();
    int polled = receiver.Poll(5000);
    std::string pollOutput = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(polled, 1);
    // This class reports what poll found on standard output, so the test captures it and compares
    // the whole text.
    EXPECT_EQ(pollOutput, "1 poll() POLLIN\n");
    EXPECT_EQ(receiver.CharsWaiting(), 1);
    char buffer[32] = {};
    int count = -1;
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "datagram");

    // Nothing more waits: the non-blocking receive reports 0 and keeps errno.
    EXPECT_EQ(receiver.Receive(buffer, sizeof buffer, count), 0);
    // An empty queue and an empty datagram would give the same count; the kept errno tells that
    // nothing was there.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(receiver.lastError(), EAGAIN);
    // Nothing was accepted on this socket, so no peer is named even after a datagram has arrived.
    EXPECT_EQ(receiver.Hoststring(), "");
    EXPECT_EQ(receiver.Portstring(), "");
}

TEST(UdpSocket, NoSocketFlagAndBadAddressesFailAtOnce) {
    // The flag asks for an object without a descriptor, and a later CreateSocket respects it too.
    PeekUdp none(1);
    EXPECT_EQ(none.fd(), -1);
    EXPECT_EQ(none.CreateSocket(), -1);
    unsigned int port = 0;
    // Retrying cannot mend a missing descriptor: the bind fails at once.
    EXPECT_EQ(none.BindAndListen(nullptr, port, 1, 1), -1);
    // The error kept is that of a bad descriptor, not that of an address in use, which is the one
    // worth retrying.
    EXPECT_EQ(none.lastError(), EBADF);

    PeekUdp udp;
    // A word, a number above 255, an IPv6 address and an empty text: none of them is a dotted IPv4
    // address. Each fails with the port still 0, so nothing was bound.
    for (char const* bad : {"not an address", "256.1.1.1", "::1", ""}) {
        port = 0;
        EXPECT_EQ(udp.BindAndListen(bad, port, 1, 1), -1) << bad;
        EXPECT_EQ(port, 0u) << bad;
    }
    ::testing::internal::CaptureStderr();
    // Unlike the bind, a connect takes host names, so here the lookup fails, and the message
    // begins with the name.
    EXPECT_EQ(udp.Connect("no-such-host.invalid", 9), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("no-such-host.invalid: ", 0), 0u);
}

TEST(UdpSocket, BindRetriesWhileTheAddressIsInUse) {
    ClearLog();
    auto holder = std::make_unique<PeekUdp>();
    unsigned int port = 0;
    // The result is not checked, because the listen after the bind fails for datagrams; the port
    // shows that the bind worked.
    holder->BindAndListen("127.0.0.1", port, 1, 0);
    ASSERT_NE(port, 0u);

    PeekUdp waiting;
    // The other thread gets its own variable, since the call may write to it while the test still
    // reads port.
    unsigned int samePort = port;
    auto bound = std::async(std::launch::async,
                            [&] { return waiting.BindAndListen("127.0.0.1", samePort, 1, 1); });
    // Free the port once the waiting socket has met it in use.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Logged().find("waiting...") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Destroying the holder closes its socket and frees the port, and the next attempt of the
    // waiting thread can succeed.
    holder.reset();
    EXPECT_EQ(bound.get(), EOPNOTSUPP) << "bound, then the datagram socket cannot listen";
    EXPECT_NE(Logged().find("address in use\nwaiting...\n"), std::string::npos);
    EXPECT_NE(Logged().find("socket closed, port " + std::to_string(port) + "\n"),
              std::string::npos);
}

TEST(TcpOnTQSocket, AcceptsKeepsThePeerPortAndTellsARefusedConnect) {
    ClearLog();
    TcpSocket server;
    unsigned int port = 0;
    ASSERT_EQ(server.BindAndListen("127.0.0.1", port, 4, 0), 0);
    EXPECT_TRUE(server.listening());
    // Without an object to take the connection the call is refused, and the listener goes on
    // working.
    EXPECT_EQ(server.Accept(nullptr), -1);

    TcpSocket client;
    // The socket is non-blocking, so 0 can also mean that the connect is still under way.
    EXPECT_EQ(client.Connect("127.0.0.1", static_cast<int>(port)), 0);
    server.Poll(5000); // the connection is ready to be accepted
    // Made without a descriptor of its own, so Accept has nothing to replace when it fills it.
    TcpSocket accepted(1);
    int fd = server.Accept(&accepted);
    ASSERT_GE(fd, 0);
    // The object keeps the peer's port as a number, and it must be the client's local port.
    EXPECT_EQ(std::to_string(accepted.port()), LocalPort(client.fd()));
    // Here the accepted connection is non-blocking, unlike one accepted by TQSocketIPvx.
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_NE(
        Logged().find("connected with 127.0.0.1 on port " + std::to_string(accepted.port()) + "\n"),
        std::string::npos);
    client.Poll(5000);
    EXPECT_TRUE(client.socketwritable());

    ClosedPort closed;
    TcpSocket refused;
    int result = refused.Connect("127.0.0.1", closed.port());
    if (result == 0) { // still in progress: wait for its end
        // POLLOUT is reported when the connect ends, whether it succeeded or failed, so poll alone
        // does not tell which.
        pollfd entry{refused.fd(), POLLOUT, 0};
        ::poll(&entry, 1, 5000);
    }
    // Has to look at the outcome of the connect and not just at poll's answer. The reason is then
    // found in lastError.
    EXPECT_FALSE(refused.socketwritable()) << "a refused connect is not writable";
    EXPECT_EQ(refused.lastError(), ECONNREFUSED);
}
