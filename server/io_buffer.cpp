#include "server/io_buffer.h"

#include "base/exception.h"
#include "base/socket.h"

#include <memory>

namespace {

constexpr std::time_t kInitialDeadlineSeconds = 60;
constexpr long kReadWaitMilliseconds = 500;
// A peer that stops reading must not hold the sending thread for ever.
constexpr long kSendTimeoutMilliseconds = 60000;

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

int TQStandardIOBuffer::WaitReadable(long) {
    return -1;
}

bool TQStandardIOBuffer::ContextClosed() {
    return closed.load();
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
    socket->SetSendTimeout(kSendTimeoutMilliseconds);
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
    if (socket->PolledReadable())
        Receive(readBlock, sizeof readBlock, count);
    if (count > 0) {
        incoming.AddBytes(readBlock, static_cast<unsigned int>(count));
        lastReceive = std::time(nullptr);
        emptyReads = 0;
        return 1;
    }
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

void TQStandardIOBufferTCPIP::ShutdownSend() {
    socket->ShutdownSend();
}

int TQStandardIOBufferTCPIP::Receive(void* data, unsigned int size, int& count) {
    return socket->Receive(data, size, count);
}

void TQStandardIOBufferTCPIP::SendData() {
    std::lock_guard<std::mutex> lock(outgoingMutex);
    if (closed.load())
        return;
    // Sent bytes leave the buffer once at the end: removing them after every
    // short write would move the rest each time.
    unsigned int const total = outgoing.length();
    unsigned int done = 0;
    while (done < total) {
        unsigned int sent = 0;
        socket->Send(outgoing.GetBuffer() + done, total - done, sent);
        if (sent == 0) {
            closed = true;
            break;
        }
        done += sent;
    }
    outgoing.RemoveNBytes(done);
}

int TQStandardIOBufferTCPIP::CharsWaiting() {
    return socket->CharsWaiting() ? 1 : 0;
}
