#include "base/socket.h"

#include "base/errno_text.h"
#include "base/log_line.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// Whole lines on the standard streams (one write each, so lines of several
// threads do not interleave).
void Out(std::string const& text) {
    std::cout << text + "\n" << std::flush;
}

void Err(std::string const& text) {
    std::cerr << text + "\n" << std::flush;
}

// poll takes an int of milliseconds; a long may be wider. Negative: no limit.
int PollTimeout(long milliseconds) {
    if (milliseconds < 0)
        return -1;
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// One poll of one descriptor; an interrupted wait counts as "nothing yet".
int PollOne(int descriptor, short events, long milliseconds, short& returned) {
    pollfd entry{descriptor, events, 0};
    int count = ::poll(&entry, 1, PollTimeout(milliseconds));
    if (count < 0 && errno == EINTR)
        count = 0;
    returned = count > 0 ? entry.revents : 0;
    return count;
}

void ShutAndClose(int& descriptor) {
    if (descriptor < 0)
        return;
    ::shutdown(descriptor, SHUT_RDWR);
    ::close(descriptor);
    descriptor = -1;
}

// The error a finished connect left on the socket, or errno of getsockopt.
int PendingError(int descriptor) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

using Clock = std::chrono::steady_clock;

bool SetBlocking(int descriptor) {
    int const flags = ::fcntl(descriptor, F_GETFL);
    return flags != -1 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Connects the non-blocking descriptor to the address, waiting until the
// deadline (none when `limited` is false) for the peer to answer. 0 when
// connected, else the errno of the failure: ETIMEDOUT when the time ran out.
// A connect that a signal interrupted goes on in the background like one in
// progress.
int ConnectBefore(int descriptor, sockaddr const* address, socklen_t length, bool limited,
                  Clock::time_point deadline) {
    if (::connect(descriptor, address, length) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    for (;;) {
        long wait = -1;
        if (limited) {
            wait = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            if (wait <= 0)
                return ETIMEDOUT;
        }
        short events = 0;
        int const count = PollOne(descriptor, POLLOUT, wait, events);
        if (count < 0)
            return errno;
        // Writable, or failed: the pending error tells which.
        if (count > 0)
            return PendingError(descriptor);
    }
}

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

void SetPort(sockaddr_storage& address, unsigned int port) {
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(static_cast<uint16_t>(port));
}

unsigned int BoundPort(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// "[::]:8080" or "0.0.0.0:8080": an address and its port as a log names them.
std::string AddressText(sockaddr_storage const& address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr const*>(&address), length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    if (address.ss_family == AF_INET6)
        return "[" + std::string(host) + "]:" + service;
    return std::string(host) + ":" + service;
}

// A listener on the first resolved address of the family that binds, or -1.
// Every address asks for port, so when the IPv6 listener has written a chosen
// port back the IPv4 one asks for that port too (and is refused where the
// dual-stack listener already serves IPv4), instead of listening unseen on a
// port of its own. Each address that fails is added to `failures` with the
// reason.
int ListenOn(addrinfo const* list, int family, unsigned int& port, int backlog,
             std::string& failures) {
    auto const failed = [&failures](sockaddr_storage const& address, socklen_t length) {
        std::string const reason = TQErrnoText(errno);
        failures +=
            (failures.empty() ? "" : ", ") + AddressText(address, length) + " (" + reason + ")";
    };
    for (addrinfo const* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != family || entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        // Non-blocking: a connection that the peer resets between the poll
        // and the accept must not leave accept waiting for the next one.
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        SetPort(address, port);
        int descriptor =
            ::socket(family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
        if (descriptor < 0) {
            failed(address, entry->ai_addrlen);
            continue;
        }
        if (family == AF_INET6) {
            int v6only = 0;
            ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        }
        if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), entry->ai_addrlen) != 0) {
            failed(address, entry->ai_addrlen);
            ::close(descriptor);
            continue;
        }
        if (::listen(descriptor, backlog) != 0) {
            failed(address, entry->ai_addrlen);
            ::close(descriptor);
            return -1;
        }
        if (port == 0)
            port = BoundPort(descriptor);
        TQLogLine(TQ_LOG_NETWORK, "bound at port number " + std::to_string(port));
        return descriptor;
    }
    return -1;
}

int AcceptOn(int listener, sockaddr* peer, socklen_t* length, int flags) {
    int descriptor;
    do {
        descriptor = ::accept4(listener, peer, length, flags | SOCK_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

// ---------------------------------------------------------------------------
// TQSocketIPvx

TQSocketIPvx::TQSocketIPvx(bool /*unused*/) {}

TQSocketIPvx::~TQSocketIPvx() {
    CloseAll();
}

void TQSocketIPvx::CloseAll() {
    ShutAndClose(first_);
    ShutAndClose(second_);
    bound_ = false;
}

int TQSocketIPvx::BindAndListen(std::string /*host*/, unsigned int& port, int backlog,
                                int /*unused*/) {
    CloseAll();
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* resolved = nullptr;
    int result = port > 65535
                     ? EAI_SERVICE
                     : ::getaddrinfo(nullptr, std::to_string(port).c_str(), &hints, &resolved);
    if (result != 0) {
        Err(std::string("getaddrinfo: ") + ::gai_strerror(result));
        return 1;
    }
    AddressList list(resolved, &::freeaddrinfo);
    std::string failures;
    first_ = ListenOn(list.get(), AF_INET6, port, backlog, failures);
    second_ = ListenOn(list.get(), AF_INET, port, backlog, failures);
    if (first_ < 0 && second_ < 0) {
        // Which address and port, and why: a port in use reads differently
        // from one that needs privileges.
        Err("Could not bind " + (failures.empty() ? "port " + std::to_string(port) : failures));
        return 1;
    }
    bound_ = true;
    return 0;
}

int TQSocketIPvx::Accept(TQSocketIPvx& client, long milliseconds) {
    acceptError_ = 0;
    if (!bound_ || &client == this)
        return -1;
    // One wait for both: a connection on either listener is taken at once.
    pollfd entries[2];
    nfds_t count = 0;
    for (int descriptor : {first_, second_})
        if (descriptor >= 0)
            entries[count++] = pollfd{descriptor, POLLIN, 0};
    int ready = ::poll(entries, count, PollTimeout(milliseconds));
    if (ready < 0 && errno != EINTR)
        TQLogLine(TQ_LOG_FAILURE, "poll() failed");
    if (ready <= 0)
        return -1;
    for (nfds_t i = 0; i < count; ++i) {
        if (!(entries[i].revents & POLLIN))
            continue;
        int descriptor = client.DoAccept(entries[i].fd);
        if (descriptor >= 0)
            return descriptor;
        // Another process or thread took it first: not a failure.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
            acceptError_ = errno;
    }
    return -1;
}

int TQSocketIPvx::DoAccept(int listener) {
    sockaddr_storage peer{}; // 128 bytes: room for any family
    socklen_t length = sizeof peer;
    int descriptor = AcceptOn(listener, reinterpret_cast<sockaddr*>(&peer), &length, 0);
    int const error = errno;
    CloseAll(); // a connection held before must not leak
    host_[0] = '\0';
    service_[0] = '\0';
    first_ = descriptor;
    if (descriptor < 0) {
        errno = error; // the caller tells a refused accept from an empty queue
        return -1;
    }
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host_, sizeof host_, service_,
                      sizeof service_, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        host_[0] = '\0';
        service_[0] = '\0';
    }
    return descriptor;
}

int TQSocketIPvx::Connect(std::string host, int port) {
    return Connect(std::move(host), port, -1);
}

int TQSocketIPvx::Connect(std::string host, int port, long milliseconds) {
    bool const limited = milliseconds >= 0;
    // Weeks are as good as no limit, and cannot overflow the clock.
    Clock::time_point const deadline =
        Clock::now() +
        std::chrono::milliseconds(limited ? std::min<long>(milliseconds, INT_MAX) : 0);
    CloseAll();
    host_[0] = '\0';
    service_[0] = '\0';
    connectError_ = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* resolved = nullptr;
    // The resolver keeps only the low 16 bits of a numeric service: 65616
    // would quietly become port 80.
    int result = port < 0 || port > 65535
                     ? EAI_SERVICE
                     : ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &resolved);
    if (result != 0) {
        Err(std::string("getaddrinfo: ") + ::gai_strerror(result));
        return 2;
    }
    AddressList list(resolved, &::freeaddrinfo);
    // Non-blocking while it connects, so that the wait has a limit; blocking
    // afterwards, as the connection's users expect.
    for (addrinfo const* entry = list.get(); entry; entry = entry->ai_next) {
        int descriptor =
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     entry->ai_protocol);
        if (descriptor < 0) {
            connectError_ = errno;
            continue;
        }
        connectError_ =
            ConnectBefore(descriptor, entry->ai_addr, entry->ai_addrlen, limited, deadline);
        if (connectError_ == 0 && !SetBlocking(descriptor))
            connectError_ = errno;
        if (connectError_ == 0) {
            first_ = descriptor;
            return 0;
        }
        ::close(descriptor);
        if (limited && Clock::now() >= deadline)
            break; // the time was for every address together
    }
    Err("Could not connect");
    return 2;
}

int TQSocketIPvx::Send(void const* data, unsigned int size, unsigned int& sent) {
    sent = 0;
    if (first_ < 0) {
        Out("no socket");
        return 3;
    }
    ssize_t written;
    do {
        written = ::send(first_, data, size, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written > 0)
        sent = static_cast<unsigned int>(written);
    return sent == size ? 0 : 3;
}

bool TQSocketIPvx::WaitWritable(long milliseconds) {
    if (first_ < 0)
        return false;
    short events = 0;
    return PollOne(first_, POLLOUT, milliseconds, events) > 0;
}

int TQSocketIPvx::Receive(void* data, unsigned int size, int& count) {
    // count is an int: never ask for more than it can report.
    std::size_t wanted = size > static_cast<unsigned int>(INT_MAX) ? INT_MAX : size;
    ssize_t got;
    do {
        got = ::read(first_, data, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        readError_ = errno;
        Out("error in read (errno=" + std::to_string(readError_) + ")");
        count = 0;
        return 3;
    }
    readError_ = 0;
    count = static_cast<int>(got);
    return 0;
}

int TQSocketIPvx::ReceiveNB(void* data, unsigned int size, int& count) {
    if (CharsWaiting())
        return Receive(data, size, count);
    count = 0;
    return 0;
}

bool TQSocketIPvx::PeerGone() const {
    if (first_ < 0)
        return false;
    short events = 0;
    // Input is not asked for: POLLRDHUP, POLLHUP and POLLERR come alone.
    if (PollOne(first_, POLLRDHUP, 0, events) <= 0)
        return false;
    return (events & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TQSocketIPvx::Failed() const {
    if (first_ < 0)
        return false;
    short events = 0;
    return PollOne(first_, 0, 0, events) > 0 && (events & POLLERR) != 0;
}

void TQSocketIPvx::ShutdownSend() {
    if (first_ >= 0)
        ::shutdown(first_, SHUT_WR);
}

void TQSocketIPvx::Shutdown() {
    if (first_ >= 0)
        ::shutdown(first_, SHUT_RDWR);
}

bool TQSocketIPvx::SetSendTimeout(long milliseconds) {
    if (first_ < 0 || milliseconds < 0)
        return false;
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
    limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return ::setsockopt(first_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

std::string TQSocketIPvx::Hoststring() {
    return host_;
}

std::string TQSocketIPvx::Portstring() {
    return service_;
}

int TQSocketIPvx::_poll(long milliseconds, int descriptor) {
    readable_ = false;
    short events = 0;
    int count = PollOne(descriptor, POLLIN | POLLPRI, milliseconds, events);
    if (count < 0)
        TQLogLine(TQ_LOG_FAILURE, "poll() failed");
    if (count > 0 && (events & POLLIN))
        readable_ = true;
    return count;
}

int TQSocketIPvx::Poll6(long milliseconds) {
    return _poll(milliseconds, first_);
}

int TQSocketIPvx::Poll(long milliseconds) {
    return _poll(milliseconds, first_);
}

int TQSocketIPvx::Poll4(long milliseconds) {
    return _poll(milliseconds, second_);
}

bool TQSocketIPvx::CharsWaiting() {
    return Poll(1) != 0 && readable_;
}

// ---------------------------------------------------------------------------
// TQSocket

TQSocket::TQSocket(int noSocket) : noSocket_(noSocket) {
    Out("Socket created");
}

TQSocket::~TQSocket() {
    CloseDescriptor();
    TQLogLine(TQ_LOG_NETWORK, "socket closed, port " + std::to_string(ntohs(address_.sin_port)));
}

void TQSocket::CloseDescriptor() {
    ShutAndClose(fd_);
    listening_ = false;
}

std::string TQSocket::Hoststring() {
    return std::string();
}

std::string TQSocket::Portstring() {
    return std::string();
}

void TQSocket::ErrorMessage(std::string message) {
    errorMessage_ = std::move(message);
}

int TQSocket::BindAndListen(char const* address, unsigned int& port, int backlog, int retry) {
    address_ = sockaddr_in{};
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_ANY);
    // A text that is no IPv4 address must not quietly widen to every address.
    if ((address && ::inet_pton(AF_INET, address, &address_.sin_addr) != 1) || port > 65535) {
        lastError_ = EINVAL;
        return -1;
    }
    address_.sin_port = htons(static_cast<uint16_t>(port));

    int reuse = 0;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    auto bindOnce = [this] {
        return ::bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    };
    int result = bindOnce();
    // Only a busy address can become free by waiting; any other error stays.
    while (result != 0 && retry != 0 && errno == EADDRINUSE) {
        TQLogLine(TQ_LOG_NETWORK, "address in use");
        TQLogLine(TQ_LOG_NETWORK, "waiting...");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        result = bindOnce();
    }
    if (result != 0) {
        lastError_ = errno;
        return -1;
    }
    if (port == 0) {
        port = BoundPort(fd_);
        address_.sin_port = htons(static_cast<uint16_t>(port));
    }
    TQLogLine(TQ_LOG_NETWORK, "bound at port number " + std::to_string(port));

    if (::listen(fd_, backlog) != 0) {
        lastError_ = errno;
        return errno;
    }
    listening_ = true;
    return 0;
}

int TQSocket::DoAccept(int listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int descriptor = AcceptOn(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK);
    int error = errno;
    CloseDescriptor(); // a connection held before must not leak
    fd_ = descriptor;
    if (descriptor < 0) {
        lastError_ = error;
        return descriptor;
    }
    address_ = peer;
    port_ = ntohs(peer.sin_port);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    TQLogLine(TQ_LOG_NETWORK,
              std::string("connected with ") + text + " on port " + std::to_string(port_));

    int keepAlive = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive) != 0)
        TQLogLine(TQ_LOG_NETWORK, "setsockopt() keepalive  failed");
    socklen_t size = sizeof keepAlive;
    if (::getsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &size) != 0)
        TQLogLine(TQ_LOG_NETWORK, "setsockopt() keepalive  failed");
    return descriptor;
}

int TQSocket::Accept(TQSocket* client) {
    if (!client || client == this)
        return -1;
    return client->DoAccept(fd_);
}

int TQSocket::Poll(int milliseconds) {
    readable_ = false;
    short events = 0;
    int count = PollOne(fd_, POLLIN | POLLPRI | POLLOUT | POLLERR | POLLHUP, milliseconds, events);
    if (count < 0) {
        TQLogLine(TQ_LOG_FAILURE, "poll() failed");
        Out("poll() failed");
    }
    if (count > 0 && events > 0) {
        std::string prefix = std::to_string(count);
        if (events & POLLIN) {
            readable_ = true;
            Out(prefix + " poll() POLLIN");
        } else {
            if (events & POLLHUP)
                Out(prefix + " poll() POLLHUP");
            if (events & POLLOUT)
                Out(prefix + " poll() POLLOUT");
            if (events & POLLPRI)
                Out(prefix + " poll() POLLPRI");
            if (events & POLLERR)
                Out(prefix + " poll() POLLERR");
        }
    }
    return count;
}

int TQSocket::CharsWaiting() {
    short events = 0;
    return PollOne(fd_, POLLIN, 10, events);
}

bool TQSocket::socketwritable() {
    short events = 0;
    if (PollOne(fd_, POLLOUT, 0, events) <= 0 || !(events & POLLOUT))
        return false;
    // A refused connect also reports "writable": only no pending error counts.
    int error = PendingError(fd_);
    if (error != 0)
        lastError_ = error;
    return error == 0;
}

int TQSocket::Init_Sockaddr(sockaddr_in* address, char const* host, unsigned short port) {
    if (!host) {
        Err("(null): no host");
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* resolved = nullptr;
    int result = ::getaddrinfo(host, nullptr, &hints, &resolved);
    if (result != 0) {
        Err(std::string(host) + ": " + ::gai_strerror(result));
        return 0;
    }
    AddressList list(resolved, &::freeaddrinfo);
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    address->sin_addr = reinterpret_cast<sockaddr_in const*>(list->ai_addr)->sin_addr;
    port_ = port;
    return 1;
}

int TQSocket::Connect(char const* host, int port) {
    if (!Init_Sockaddr(&address_, host, static_cast<unsigned short>(port)))
        return 2;
    errno = 0;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0) {
        TQLogLine(TQ_LOG_FAILURE, "errno=" + std::to_string(errno));
        return 0;
    }
    lastError_ = errno;
    // An interrupted connect goes on like one in progress.
    if (lastError_ == 0 || lastError_ == EINPROGRESS || lastError_ == EINTR)
        return 0;
    TQLogLine(TQ_LOG_FAILURE, "connect error (" + std::to_string(lastError_) + ", " +
                                  std::to_string(errno) + ":" + TQErrnoText(errno) + ")");
    return 2;
}

int TQSocket::Connect(std::string host, int port) {
    return Connect(host.c_str(), port);
}

// ---------------------------------------------------------------------------
// TQUDPSocket

TQUDPSocket::TQUDPSocket(int noSocket) : TQSocket(noSocket) {
    TQUDPSocket::CreateSocket();
}

TQUDPSocket::~TQUDPSocket() = default;

int TQUDPSocket::CreateSocket() {
    CloseDescriptor();
    if (noSocket_ != 0)
        return -1;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (fd_ < 0) {
        ErrorMessage("Failed to create socket");
        lastError_ = 1;
    }
    return fd_;
}

int TQUDPSocket::Send(void const* data, int size, int* /*unused*/) {
    if (size < 0) {
        lastError_ = EINVAL;
        return 3;
    }
    ssize_t sent = ::sendto(fd_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    if (sent != size) {
        lastError_ = errno;
        return 3;
    }
    return 0;
}

int TQUDPSocket::Receive(void* data, int size, int& count) {
    ssize_t got =
        size < 0 ? -1 : ::recvfrom(fd_, data, static_cast<std::size_t>(size), 0, nullptr, nullptr);
    if (got < 0) {
        lastError_ = size < 0 ? EINVAL : errno;
        count = 0;
    } else {
        count = static_cast<int>(got);
    }
    return 0;
}
