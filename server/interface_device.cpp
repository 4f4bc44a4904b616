#include "server/interface_device.h"

#include "base/log_line.h"
#include "base/socket.h"
#include "server/application.h"
#include "server/http_worker.h"
#include "server/io_buffer.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

// Connections the system completes before the accept loop takes them (the
// system caps it at its net.core.somaxconn). A connection that finds the
// queue full is dropped and stalls for the peer's retry after a second or
// more (with 16, a few browsers loading pages at once overflowed it). The
// loop admits or refuses thousands a second, so a crowd of thousands
// queues here for well under a second instead of being dropped.
constexpr int kBacklog = 4096;
constexpr int kBufferIncrement = 8192;
constexpr std::size_t kMostRefused = 64;
constexpr std::chrono::seconds kRefusedLinger{2};
// What a refused peer may send before it is closed anyway: a request and
// then some. Bounds the time the accept loop spends on one that keeps
// sending.
constexpr std::size_t kRefusedDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kDescriptorPause{100};

// What a connection beyond the limit gets before it is closed.
std::string const& BusyAnswer() {
    static std::string const answer = [] {
        std::string const body = "<html><body><h1>Error 503 - busy</h1>Too many connections; "
                                 "please try again.</body></html>";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" +
               body;
    }();
    return answer;
}

// A failed accept that waiting can cure: the process or the system is out
// of descriptors or memory for the moment.
bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

TQNarvoInterfaceDevice::TQNarvoInterfaceDevice(TQNarvoApplication* owner) : application(owner) {}

TQNarvoInterfaceDevice::~TQNarvoInterfaceDevice() = default;

int TQNarvoInterfaceDevice::State() {
    return 0;
}

void TQNarvoInterfaceDevice::Initialise() {}

TQStandardWorkerObject* TQNarvoInterfaceDevice::AcceptNewIncomingConnection(long) {
    return nullptr;
}

TQNarvoInterfaceDeviceHTTP::TQNarvoInterfaceDeviceHTTP(std::string hostName,
                                                       unsigned int listenPort,
                                                       TQNarvoApplication* owner)
    : TQNarvoInterfaceDevice(owner), listener(std::make_unique<TQSocketIPvx>()), port(listenPort),
      host(std::move(hostName)) {}

TQNarvoInterfaceDeviceHTTP::~TQNarvoInterfaceDeviceHTTP() {
    pending.reset();
    refused_.clear();
    listener.reset();
}

int TQNarvoInterfaceDeviceHTTP::State() {
    return state;
}

void TQNarvoInterfaceDeviceHTTP::Initialise() {
    if (state != 0)
        return;
    listener->BindAndListen(host, port, kBacklog, 0);
    if (!listener->IsBound())
        return;
    TQLogLine(TQ_LOG_NETWORK, "socket bound");
    state = 1;
    if (application)
        application->AppStart(host, static_cast<int>(port), protocolName, this);
}

TQStandardWorkerObject* TQNarvoInterfaceDeviceHTTP::AcceptNewIncomingConnection(long milliseconds) {
    DrainRefused();
    if (!pending)
        pending = std::make_unique<TQSocketIPvx>();
    if (listener->Accept(*pending, milliseconds) < 0) {
        int const error = listener->AcceptError();
        if (OutOfResources(error)) {
            // The connection stays in the backlog and the listener stays
            // readable: without a pause the loop would spin until a
            // descriptor is free.
            TQLogLine(TQ_LOG_FAILURE,
                      "accept: no descriptor free (errno " + std::to_string(error) + "), pausing");
            std::this_thread::sleep_for(kDescriptorPause);
        }
        return nullptr;
    }
    std::unique_ptr<TQSocketIPvx> socket = std::move(pending);
    // An answer goes out in one write; Nagle's algorithm would hold the
    // next answer on a kept-alive connection until the peer's delayed ACK.
    int const noDelay = 1;
    ::setsockopt(socket->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    std::shared_ptr<TQConnectionCount> count;
    if (application) {
        count = application->connections_;
        if (!count->Admit()) {
            Refuse(std::move(socket));
            return nullptr;
        }
    }
    try {
        std::map<std::string, std::string> description = {{"type", "socket"},
                                                          {"host", socket->Hoststring()},
                                                          {"port", socket->Portstring()},
                                                          {"protocol", protocolName}};
        auto* buffer =
            new TQStandardIOBufferTCPIP(kBufferIncrement, kBufferIncrement, socket.release());
        auto* worker = new TQStandardWorkerObjectHTTP(buffer, std::move(description),
                                                      application ? application->HTTPLimits()
                                                                  : TQHTTPLimits());
        if (count)
            worker->OnClosing([count] { count->Release(); });
        return worker;
    } catch (...) {
        if (count)
            count->Release();
        throw;
    }
}

// The answer goes out in one send that does not wait: a new connection's
// send buffer takes it whole, and a peer that does not read must not hold
// up the accept loop whatever happens.
void TQNarvoInterfaceDeviceHTTP::Refuse(std::unique_ptr<TQSocketIPvx> socket) {
    std::string const& answer = BusyAnswer();
    ssize_t sent;
    do {
        sent =
            ::send(socket->Descriptor(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    socket->ShutdownSend();
    if (refused_.size() >= kMostRefused) {
        Drain(refused_.front()); // closed with nothing unread, if it can be
        refused_.pop_front();
    }
    refused_.push_back({std::move(socket), std::chrono::steady_clock::now() + kRefusedLinger});
}

// A refused connection is closed once the peer has closed its end, its time
// is up or it sent too much; what it sent meanwhile is read and dropped,
// since closing a socket with unread bytes resets the connection and the
// peer may lose the answer. One poll tells which have anything to read, so
// that a newcomer costs no read of every refused connection.
void TQNarvoInterfaceDeviceHTTP::DrainRefused() {
    if (refused_.empty())
        return;
    polled_.clear();
    for (Refused const& refused : refused_)
        polled_.push_back(pollfd{refused.socket->Descriptor(), POLLIN, 0});
    if (::poll(polled_.data(), polled_.size(), 0) < 0)
        for (pollfd& entry : polled_)
            entry.revents = POLLIN; // read them all, as if each had something
    auto const now = std::chrono::steady_clock::now();
    std::size_t at = 0;
    for (auto it = refused_.begin(); it != refused_.end(); ++at) {
        bool const waits = polled_[at].revents == 0 || Drain(*it);
        if (waits && now < it->until)
            ++it;
        else
            it = refused_.erase(it);
    }
}

// Reads what the peer sent, up to what it may send in all; true while the
// connection may wait for more.
bool TQNarvoInterfaceDeviceHTTP::Drain(Refused& refused) {
    char scrap[4096];
    ssize_t got;
    do {
        std::size_t const room = std::min(sizeof scrap, kRefusedDrainBytes - refused.drained);
        if (room == 0)
            return false;
        got = ::recv(refused.socket->Descriptor(), scrap, room, MSG_DONTWAIT);
        if (got > 0)
            refused.drained += static_cast<std::size_t>(got);
    } while (got > 0 || (got < 0 && errno == EINTR));
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}
