// A connection's byte buffers: TQStandardIOBuffer holds the received bytes not
// yet consumed and the bytes waiting to be sent, each under its own mutex, plus
// the read deadline and the closed flag; TQStandardIOBufferTCPIP carries them
// over an owned TCP socket. The HTTP server makes one per accepted connection,
// the URL client one per HTTP source.
//
// Ownership: the TCP buffer owns its socket and closes it when destroyed; the
// worker or the URL client owns the buffer. Threads: one thread reads
// (ManageIncomingData), another may send (ManageOutgoingData) at the same time;
// whoever touches `incoming` or `outgoing` holds the matching mutex. The three
// atomics may be read and written from any thread.
//
// Defaults: a read waits up to 500 ms and takes at most 4096 bytes; the
// deadline starts 60 s after construction and counts only while nothing
// arrives, so a peer that keeps sending never times out. A send to a peer
// that takes no byte for 60 s (sendStall) fails the connection; Shutdown, from
// any thread, ends a send or a read that waits at once.
#pragma once

#include "base/byte_buffer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <mutex>

class TQSocketIPvx;

class TQStandardIOBuffer {
public:
    TQStandardIOBuffer(TQStandardIOBuffer const&) = delete;
    TQStandardIOBuffer& operator=(TQStandardIOBuffer const&) = delete;
    virtual ~TQStandardIOBuffer();

    // Reads what has arrived; 1 when there was something to read (also an end
    // of stream), 0 when nothing came. The base reads nothing and returns 0.
    virtual int ManageIncomingData();
    // Sends what `outgoing` holds. The base sends nothing.
    virtual void ManageOutgoingData();
    // Waits up to the time for received bytes without reading them: 1 when
    // some are there (or the connection ended), 0 when none came, -1 when
    // this buffer cannot watch its connection (the base: at once).
    virtual int WaitReadable(long milliseconds);
    // The closed flag.
    virtual bool ContextClosed();
    // True once the peer has gone: the connection is closed, or (over a
    // socket) the peer has ended it or its sending side, or it has failed.
    // Reads nothing and never waits, so any thread may ask while another
    // reads (received bytes of a next request stay where they are). The
    // base: the closed flag.
    virtual bool PeerGone();
    // True once the connection has failed (over a socket: the peer reset
    // it), so that nothing can reach the peer any more. The base: false.
    virtual bool Failed();
    // Ends the sending direction (the peer reads the end of the stream) while
    // reading goes on. The base has no connection and does nothing.
    virtual void ShutdownSend();
    // Ends both directions, from any thread: a send or a read that waits on
    // the connection returns at once, and every later one fails. The socket
    // stays open until the buffer goes. The base does nothing.
    virtual void Shutdown();
    // One send of the bytes that never waits: what the connection takes at
    // once goes (a short answer fits a connection that has nothing queued),
    // the rest is dropped. For a last word to a peer whose connection another
    // thread is about to close; the caller holds outgoingMutex, so that the
    // bytes cannot cut into another send. The base sends nothing.
    virtual void SendAtOnce(char const* data, std::size_t size);
    // The bytes that have arrived on the connection and were not read yet
    // (not yet in `incoming`), without waiting or reading; any thread. 0 when
    // there are none, when the peer only closed its end, or for the base.
    virtual std::size_t Unread();

    std::mutex incomingMutex;
    std::mutex outgoingMutex;
    TQInputStreamBinary incoming; // guarded by incomingMutex
    TQInputStreamBinary outgoing; // guarded by outgoingMutex
    // Wall-clock seconds after which a read that finds nothing fails.
    std::atomic<std::time_t> deadline;
    // Wall-clock seconds of the last read that delivered bytes.
    std::atomic<std::time_t> lastReceive;
    // Set once the connection is unusable (by its owner, or by a failed write).
    std::atomic<bool> closed{false};

protected:
    // Empty buffers with these growth increments (below 1 counts as 1);
    // lastReceive now, deadline 60 s ahead.
    TQStandardIOBuffer(int incomingIncrement, int outgoingIncrement);
};

class TQStandardIOBufferTCPIP : public TQStandardIOBuffer {
public:
    // Takes the connected socket over, also when construction fails, and
    // bounds each of its blocking sends to a second (SendData measures the
    // stall). A null socket throws TQException "no client".
    TQStandardIOBufferTCPIP(int incomingIncrement, int outgoingIncrement, TQSocketIPvx* socket);
    // Deletes the socket, which shuts the connection down and closes it.
    ~TQStandardIOBufferTCPIP() override;

    // Waits up to 500 ms for input. Nothing came: 0, or TQException "socket
    // timeout" once the wall clock is past `deadline`. Input announced: one
    // read of at most 4096 bytes appended to `incoming` (under its mutex),
    // and 1. An announced read that delivers nothing (the peer closed, or
    // only urgent data came) is tolerated once; the second in a row throws
    // TQException "strange number of bytes at poll". A read that fails (the
    // peer reset the connection) throws TQException "read failed: " and the
    // reason. A failure leaves `incoming` as it was.
    int ManageIncomingData() override;
    // SendData().
    void ManageOutgoingData() override;
    void ShutdownSend() override;
    void Shutdown() override;
    int WaitReadable(long milliseconds) override;
    bool PeerGone() override;
    bool Failed() override;
    std::size_t Unread() override;
    void SendAtOnce(char const* data, std::size_t size) override;

    // One read of the socket into data; count is 0 at the end of the stream or
    // on failure. 0, or non-zero when the read failed (the socket's
    // ReadError tells why).
    virtual int Receive(void* data, unsigned int size, int& count);
    // Under outgoingMutex, writes until `outgoing` is empty. A write that
    // fails, or a peer that takes no byte for sendStall, fails the
    // connection: the unwritten bytes stay, `closed` is set, and later calls
    // send nothing.
    virtual void SendData();

    // Non-zero when bytes can be read at once (a poll of 1 ms).
    int CharsWaiting();

    TQSocketIPvx* socket = nullptr; // owned
    unsigned char readBlock[4096];
    // Announced reads in a row that delivered no byte; guarded by incomingMutex.
    int emptyReads = 0;
    // How long a send may wait for a peer that takes nothing (60 s); set
    // before the buffer is shared.
    std::chrono::milliseconds sendStall{60000};
};
