// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the
// test and benchmark servers that must share no code with the library's own
// sockets, and one that answers no connect. Plain POSIX calls; the caller
// owns the descriptor of the first and closes it.
#pragma once

#include "support/eventually.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The listening descriptor (close-on-exec, a backlog of 16 unless said
// otherwise); its port goes to `port`. Descriptor -1 and port 0 when the
// system refuses a socket.
inline int ListenOnLoopback(unsigned int& port, int backlog = 16) {
    port = 0;
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// A listener on 127.0.0.1 that answers no connect: its accept queue (a
// backlog of 0 holds one connection) is filled by a connection that nobody
// accepts, after which the system drops every new SYN, so a connect to it
// neither succeeds nor fails until the system gives up after minutes (as a
// host that drops SYNs). Owns its descriptors.
class UnansweringListener {
public:
    UnansweringListener() {
        listener_ = ListenOnLoopback(port_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The queue is full once the filler's handshake has ended on the
        // listener's side too (the listener's TCP_INFO counts its queue).
        Eventually([this] {
            tcp_info info{};
            socklen_t size = sizeof info;
            return ::getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                   info.tcpi_unacked > info.tcpi_sacked;
        });
    }
    UnansweringListener(UnansweringListener const&) = delete;
    UnansweringListener& operator=(UnansweringListener const&) = delete;
    ~UnansweringListener() {
        ::close(filler_);
        ::close(listener_);
    }

    unsigned int port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    unsigned int port_ = 0;
};
