// An HTTP worker's connection without a socket, for the worker tests and the
// HTTP request fuzz target: it hands the worker the given reads one per call
// and collects what the worker sends. Owned by the worker like any connection;
// the test keeps a plain pointer. The reads and the flags belong to the
// thread that drives the worker.
#pragma once

#include "base/exception.h"
#include "server/io_buffer.h"

#include <ctime>
#include <deque>
#include <mutex>
#include <string>

class ScriptedBuffer : public TQStandardIOBuffer {
public:
    ScriptedBuffer() : TQStandardIOBuffer(8192, 8192) {}

    // The next scripted read; nothing left: 0, or the end of the stream when
    // the peer has closed, or a time-out once the deadline has passed.
    int ManageIncomingData() override {
        std::lock_guard<std::mutex> lock(incomingMutex);
        if (reads.empty()) {
            if (peerClosed)
                throw TQException("strange number of bytes at poll");
            if (std::time(nullptr) > deadline.load())
                throw TQException("socket timeout");
            return 0;
        }
        incoming.AddChars(reads.front().data(), static_cast<unsigned int>(reads.front().size()));
        reads.pop_front();
        return 1;
    }
    void ManageOutgoingData() override {
        std::lock_guard<std::mutex> lock(outgoingMutex);
        if (outgoing.length() > mostQueued)
            mostQueued = outgoing.length();
        sent.append(reinterpret_cast<char const*>(outgoing.GetBuffer()), outgoing.length());
        outgoing.clear();
    }
    void ShutdownSend() override { shutDown = true; }

    std::deque<std::string> reads;
    bool peerClosed = false;
    std::string sent;
    unsigned int mostQueued = 0;
    bool shutDown = false;
};
