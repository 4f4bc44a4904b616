// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the
// test and benchmark servers that must share no code with the library's own
// sockets. Plain POSIX calls; the caller owns the descriptor and closes it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// The listening descriptor (close-on-exec, a backlog of 16); its port goes
// to `port`. Descriptor -1 and port 0 when the system refuses a socket.
inline int ListenOnLoopback(unsigned int& port) {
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
    ::listen(listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}
