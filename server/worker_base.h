// The base of the server's connection workers, TQStandardWorkerObject, and the
// note with which a worker tells the server's jobs which context a request
// named and which contexts an answer opened or closed (TQContextNote).
//
// A worker owns its connection's IO buffer (and through it the socket) and is
// shared by the jobs that serve the connection: each job counts itself in
// referenceCount, and the job whose StopReferenceObject() returns 0 deletes
// the worker. Any thread may call any operation; the derived worker says
// which job calls what.
#pragma once

#include "server/io_buffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TQHTMLStartKontext;

// Created with new by the worker, deleted by the job that receives it
// (together with a context it still owns).
class TQContextNote {
public:
    TQContextNote() = default;
    TQContextNote(TQContextNote const&) = delete;
    TQContextNote& operator=(TQContextNote const&) = delete;
    // Deletes newContext when it is still set.
    ~TQContextNote();

    std::string id; // the request's "narvoid" field; empty when none
    std::map<std::string, int> declareIds;   // where to file newContext
    TQHTMLStartKontext* newContext = nullptr; // owned; a context the answer opened
    std::list<std::string> removeIds;        // contexts to remove
};

class TQStandardWorkerObject {
public:
    TQStandardWorkerObject(TQStandardWorkerObject const&) = delete;
    TQStandardWorkerObject& operator=(TQStandardWorkerObject const&) = delete;

    // Response work; null in the base.
    virtual TQContextNote* dispatch_local0(std::condition_variable& wake);
    // Hands a parsed request to a context; 0 in the base.
    virtual int dispatch_local1(TQHTMLStartKontext* context, bool hand);
    // Deletes the buffer and with it the socket.
    virtual ~TQStandardWorkerObject();
    virtual bool CycleFinished();
    virtual TQContextNote* Dispatch0(std::condition_variable& wake);
    // Request assembly; null in the base.
    virtual TQContextNote* Dispatch0_1(std::atomic<bool>& ready, std::condition_variable& wake);
    virtual int Dispatch1(TQHTMLStartKontext* context, bool hand);
    // The buffer's ManageIncomingData() (its exceptions pass).
    virtual int ManageIncomingDataWO();
    // The buffer's ManageOutgoingData().
    virtual void ManageOutgoingDataWO();
    virtual bool ContextClosed();
    // Marks the buffer closed.
    virtual void SetBufferClosed();
    // Whether the connection waits for its peer with no request in progress
    // (between requests, or while a head arrives), and then since when: such
    // a connection may be closed to make room for another. Never waits for
    // the worker's locks: Busy when they are taken at the moment. Serving in
    // the base.
    enum class Wait { Serving, Waiting, Busy };
    virtual Wait Waiting(std::chrono::steady_clock::time_point& since);

    // Closes the connection from any thread: marks the buffer closed and
    // shuts the socket down, which wakes the jobs that wait on it; they then
    // end and let go of the worker.
    void Close();

    // Under countMutex: decreases a positive count and returns the new value;
    // 1 (and no change) when the count is already 0. The caller deletes the
    // worker on 0.
    int StopReferenceObject();

    std::unique_ptr<TQStandardIOBuffer> buffer;
    std::mutex countMutex;
    int referenceCount = 0; // guarded by countMutex
    // Cleared by the stop callback of the job that reads the connection.
    std::atomic<bool> alive{true};

protected:
    // Takes the buffer over (also when construction fails).
    explicit TQStandardWorkerObject(TQStandardIOBuffer* connection);
};
