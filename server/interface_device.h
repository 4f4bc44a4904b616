// The listening devices of an application's interfaces. TQNarvoInterfaceDevice
// is the base; TQNarvoInterfaceDeviceHTTP listens for HTTP connections on
// every local address of its port (IPv6 and IPv4) and turns each accepted
// connection into an HTTP worker over a connection buffer (8192-byte
// increments).
//
// Ownership: the interface settings own the device; the device owns its
// listening socket, the socket waiting for the next connection and the
// connections it refused and still drains; a worker it returns belongs to the
// caller. Threads: the bind job calls Initialise, then the interface's accept
// job alone calls AcceptNewIncomingConnection; State may be read from any
// thread. Limits: at the application's connection limit a connection that
// has waited a second for its peer, idle or with its request stalled, makes
// room (TQConnectionCount); one for which none can is answered "503 Service
// Unavailable" at once (a send that does not wait) and closed; at most 64
// such connections are drained (for up to 2 s and 64 KB each, so the peer
// reads the answer instead of a reset) at a time. When the process runs out of descriptors,
// accepting pauses 100 ms instead of spinning.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

class TQNarvoApplication;
class TQSocketIPvx;
class TQStandardWorkerObject;

class TQNarvoInterfaceDevice {
public:
    explicit TQNarvoInterfaceDevice(TQNarvoApplication* owner);
    TQNarvoInterfaceDevice(TQNarvoInterfaceDevice const&) = delete;
    TQNarvoInterfaceDevice& operator=(TQNarvoInterfaceDevice const&) = delete;
    virtual ~TQNarvoInterfaceDevice();

    // 0 not listening, 1 listening; 0 here.
    virtual int State();
    // Starts listening; nothing here.
    virtual void Initialise();
    // Waits up to the time for a connection and returns its worker (owned by
    // the caller), or null; null here.
    virtual TQStandardWorkerObject* AcceptNewIncomingConnection(long milliseconds);

    TQNarvoApplication* application; // not owned
};

class TQNarvoInterfaceDeviceHTTP : public TQNarvoInterfaceDevice {
public:
    TQNarvoInterfaceDeviceHTTP(std::string hostName, unsigned int listenPort,
                               TQNarvoApplication* owner);
    // Closes the waiting socket, the refused connections and the listener.
    ~TQNarvoInterfaceDeviceHTTP() override;

    int State() override;
    // Unless listening: binds with backlog 4096 (port 0 becomes the chosen
    // port), logs "socket bound" at level 1, becomes listening and calls the
    // application's AppStart. A failed bind leaves it not listening.
    void Initialise() override;
    // Waits up to the time on both listeners at once. Drains the refused
    // connections first.
    TQStandardWorkerObject* AcceptNewIncomingConnection(long milliseconds) override;

    std::unique_ptr<TQSocketIPvx> listener;
    unsigned int port;
    std::string host;
    std::atomic<int> state{0};
    std::string protocolName = "http";
    std::unique_ptr<TQSocketIPvx> pending; // the socket of the next connection

private:
    struct Refused {
        std::unique_ptr<TQSocketIPvx> socket;
        std::chrono::steady_clock::time_point until;
        std::size_t drained = 0; // bytes read and dropped so far
    };

    void Refuse(std::unique_ptr<TQSocketIPvx> socket);
    void DrainRefused();
    static bool Drain(Refused& refused);

    std::deque<Refused> refused_;
    std::vector<pollfd> polled_; // DrainRefused's poll of refused_, kept for its room
};
