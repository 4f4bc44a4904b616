// Test clients for HTTP over 127.0.0.1 and ::1: a raw blocking client for
// what browsers rarely do (pipelining, leaving mid-request, sending too much)
// and a runner for curl, the real client.
#pragma once

#include "worker_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

// A peer that sends the request on 127.0.0.1 and then reads nothing, with a
// receive window so small that the server's send stalls at once. Returns its
// descriptor (the caller closes it), or -1.
inline int NonReadingPeer(unsigned int port, std::string const& request) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int const small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A blocking client; every read gives up after 30 s, as a deadlock guard.
class Client {
public:
    // Connects to 127.0.0.1 (or ::1 with ipv6) at the port.
    explicit Client(unsigned int port, bool ipv6 = false) {
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length;
        if (ipv6) {
            auto& six = reinterpret_cast<sockaddr_in6&>(address);
            six.sin6_family = AF_INET6;
            six.sin6_port = htons(static_cast<uint16_t>(port));
            six.sin6_addr = in6addr_loopback;
            length = sizeof six;
        } else {
            auto& four = reinterpret_cast<sockaddr_in&>(address);
            four.sin_family = AF_INET;
            four.sin_port = htons(static_cast<uint16_t>(port));
            four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof four;
        }
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
        EXPECT_TRUE(connected_) << "connect to port " << port;
        timeval guard{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    }
    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;
    ~Client() { Close(); }

    // The client's own port, which names the connection on the server's side.
    unsigned int LocalPort() const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
        return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    }

    // Sends all bytes; false when the server no longer takes them.
    bool Send(std::string const& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads until `count` whole answers have arrived or the stream ends.
    std::vector<Reply> Read(std::size_t count) {
        while (Complete() < count && ReadSome()) {
        }
        return Replies(received_.substr(0, Prefix(count)));
    }
    // True when the server ends the stream (after what it has sent).
    bool ReadsEnd() {
        while (ReadSome()) {
        }
        return ended_;
    }
    // Ends the sending direction (the server reads the end of the stream)
    // while the client may still read.
    void ShutdownSend() {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_WR);
    }
    // Reads what has arrived, without waiting: the number of whole answers
    // received so far.
    std::size_t Answers() {
        while (ReadSome(MSG_DONTWAIT)) {
        }
        return Complete();
    }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset (RST) instead of an orderly end.
    void Reset() {
        linger abort{1, 0};
        if (fd_ >= 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }
    std::string const& Received() const { return received_; }
    bool Connected() const { return connected_; }
    // True once the server has ended the stream.
    bool Ended() const { return ended_; }
    // The socket, for a poll over many clients.
    int Descriptor() const { return fd_; }

private:
    bool ReadSome(int flags = 0) {
        char block[65536];
        // With a receive time-out, a signal that reaches this thread ends the
        // wait in EINTR, which is never restarted: the exit of a CGI program
        // the server started (SIGCHLD) does at times.
        ssize_t n;
        do {
            n = ::recv(fd_, block, sizeof block, flags);
        } while (n < 0 && errno == EINTR);
        if (n == 0)
            ended_ = true;
        if (n <= 0)
            return false;
        received_.append(block, static_cast<std::size_t>(n));
        return true;
    }
    // The number of whole answers received, and the length of the first n.
    std::size_t Complete() const {
        std::size_t count = 0;
        while (Prefix(count + 1) != std::string::npos)
            ++count;
        return count;
    }
    std::size_t Prefix(std::size_t n) const {
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t const end = received_.find("\r\n\r\n", at);
            if (end == std::string::npos)
                return std::string::npos;
            std::size_t const field = received_.find("Content-Length: ", at);
            std::size_t length = 0;
            if (field != std::string::npos && field < end)
                length = std::stoul(received_.substr(field + 16, end - field - 16));
            if (received_.size() < end + 4 + length)
                return std::string::npos;
            at = end + 4 + length;
        }
        return at;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
    bool ended_ = false;
};

// What a shell command wrote to standard output.
inline std::string Output(std::string const& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0)
        output.append(block, n);
    ::pclose(pipe);
    return output;
}
