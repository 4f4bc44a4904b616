#include "server/io_buffer.h"

#include "base/errno_text.h"
#include "base/exception.h"
#include "base/socket.h"

#include <cerrno>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr std::time_t kInitialDeadlineSeconds = 60;
constexpr long kReadWaitMilliseconds = 500;
// Each blocking send waits at most this long, so that SendData can measure
// the stall over several sends: a send that waited in vain after a partial
// write must not start the whole stall time again.
constexpr long kSendSliceMilliseconds = 1000;

unsigned int Increment(int size) {
    return size < 1 ? 1u : static_cast<unsigned int>(size);
}

} // namespace

// ---------------------------------------------------------------------------
// TQStandardIOBuffer

TQStandardIOBuffer::TQStandardIOBuffer(int incomingIncrement, int outgoingIncrement)
    : incoming(Increment(incomingIncrement)), outgoing(Increment(outgoingIncrement)),
      deadline(std::time(nullptr) + kInitialDeadlineSeconds), lastReceive(std::time(nullptr)) {}

TQStandardIOBuffer::~TQStandardIOBuffer() = default;

int TQStandardIOBuffer::ManageIncomingData() {
    return 0;
}

void TQStandardIOBuffer::ManageOutgoingData() {}

void TQStandardIOBuffer::ShutdownSend() {}

void TQStandardIOBuffer::Shutdown() {}

int TQStandardIOBuffer::WaitReadable(long) {
    return -1;
}

std::size_t TQStandardIOBuffer::Unread() {
    return 0;
}

void TQStandardIOBuffer::SendAtOnce(char const*, std::size_t) {}

bool TQStandardIOBuffer::ContextClosed() {
    return closed.load();
}

bool TQStandardIOBuffer::PeerGone() {
    return closed.load();
}

bool TQStandardIOBuffer::Failed() {
    return false;
}

// ---------------------------------------------------------------------------
// TQStandardIOBufferTCPIP

// The socket is owned from the call on: a failure while the buffers are made
// must not leak the connection the caller handed over.
TQStandardIOBufferTCPIP::TQStandardIOBufferTCPIP(int incomingIncrement, int outgoingIncrement,
                                                 TQSocketIPvx* client) try
    : TQStandardIOBuffer(incomingIncrement, outgoingIncrement) {
    if (!client)
        throw TQException("no client", __LINE__, "src");
    socket = client;
    socket->SetSendTimeout(kSendSliceMilliseconds);
} catch (...) {
    delete client;
}

TQStandardIOBufferTCPIP::~TQStandardIOBufferTCPIP() {
    delete socket;
}

int TQStandardIOBufferTCPIP::ManageIncomingData() {
    if (socket->Poll(kReadWaitMilliseconds) == 0) {
        if (std::time(nullptr) > deadline.load())
            throw TQException("socket timeout", __LINE__, "src");
        return 0;
    }
    std::lock_guard<std::mutex> lock(incomingMutex);
    // The poll also wakes for urgent data and errors, after which a blocking
    // read could wait for ever: read only what the poll said is there (a
    // second poll would only say it again: nothing else reads this socket).
    int count = 0;
    int failed = 0;
    if (socket->PolledReadable())
        failed = Receive(readBlock, sizeof readBlock, count);
    if (count > 0) {
        incoming.AddBytes(readBlock, static_cast<unsigned int>(count));
        lastReceive = std::time(nullptr);
        emptyReads = 0;
        return 1;
    }
    // A reset is no end of the stream: the bytes the peer meant to send are
    // lost, which a reader must not take for an orderly close (the read after
    // it would find the plain end).
    if (failed != 0)
        throw TQException("read failed: " + TQErrnoText(socket->ReadError()), __LINE__, "src");
    if (emptyReads++ > 0)
        throw TQException("strange number of bytes at poll", __LINE__, "src");
    return 1;
}

void TQStandardIOBufferTCPIP::ManageOutgoingData() {
    SendData();
}

int TQStandardIOBufferTCPIP::WaitReadable(long milliseconds) {
    return socket->Poll(milliseconds) > 0 ? 1 : 0;
}

bool TQStandardIOBufferTCPIP::PeerGone() {
    return closed.load() || socket->PeerGone();
}

bool TQStandardIOBufferTCPIP::Failed() {
    return socket->Failed();
}

void TQStandardIOBufferTCPIP::ShutdownSend() {
    socket->ShutdownSend();
}

void TQStandardIOBufferTCPIP::Shutdown() {
    socket->Shutdown();
}

// Asks the system for the size of the receive queue: unlike a poll, this
// changes nothing the reading thread relies on.
std::size_t TQStandardIOBufferTCPIP::Unread() {
    int queued = 0;
    if (socket->Descriptor() < 0 || ::ioctl(socket->Descriptor(), FIONREAD, &queued) != 0)
        return 0;
    return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

// MSG_NOSIGNAL: a send to a peer that has gone fails instead of raising
// SIGPIPE, whether or not the program ignores it.
void TQStandardIOBufferTCPIP::SendAtOnce(char const* data, std::size_t size) {
    if (closed.load() || socket->Descriptor() < 0)
        return;
    ssize_t sent;
    do {
        sent = ::send(socket->Descriptor(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
}

int TQStandardIOBufferTCPIP::Receive(void* data, unsigned int size, int& count) {
    return socket->Receive(data, size, count);
}

void TQStandardIOBufferTCPIP::SendData() {
    using Clock = std::chrono::steady_clock;
    std::lock_guard<std::mutex> lock(outgoingMutex);
    if (closed.load())
        return;
    // Sent bytes leave the buffer once at the end: removing them after every
    // short write would move the rest each time.
    unsigned int const total = outgoing.length();
    unsigned int done = 0;
    Clock::time_point progress = Clock::now();
    // An answer mostly fits the socket at once; the wait for room comes
    // only after a send that could not take everything.
    bool full = false;
    while (done < total) {
        if (full) {
            long const left =
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      progress + sendStall - Clock::now())
                                      .count());
            if (left <= 0) {
                closed = true;
                break;
            }
            if (!socket->WaitWritable(left))
                continue; // interrupted, or the time is up: the top says which
        }
        unsigned int sent = 0;
        socket->Send(outgoing.GetBuffer() + done, total - done, sent);
        if (sent == 0 && full) {
            // Room was announced, yet nothing went: the connection failed
            // (reset, or shut down by another thread).
            closed = true;
            break;
        }
        full = true;
        if (sent > 0) {
            done += sent;
            progress = Clock::now();
        }
    }
    outgoing.RemoveNBytes(done);
}

int TQStandardIOBufferTCPIP::CharsWaiting() {
    return socket->CharsWaiting() ? 1 : 0;
}
