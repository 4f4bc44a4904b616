// The base of the server's connection workers, TQStandardWorkerObject, and the
// note with which a worker tells the server's jobs which context a request
// named and which contexts an answer opened or closed (TQContextNote).
//
// A worker owns its connection's IO buffer (and through it the socket) and is
// shared by the jobs that serve the connection: each job counts itself in
// referenceCount, and the job whose StopReferenceObject() returns 0 deletes
// the worker. Any thread may call any operation; the derived worker says
// which job calls what. A worker may hold a place in the server's connection
// limit (OnClosing): it gives the place back once, as soon as its connection
// starts to close, not only when the last job lets go of it.
#pragma once

#include "server/io_buffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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

    std::string id;                           // the request's "narvoid" field; empty when none
    std::map<std::string, int> declareIds;    // where to file newContext
    TQHTMLStartKontext* newContext = nullptr; // owned; a context the answer opened
    std::list<std::string> removeIds;         // contexts to remove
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
    // Marks the buffer closed and gives the connection's place back.
    virtual void SetBufferClosed();
    // Whether the connection has waited for its peer since `latest` or
    // earlier with no byte of the peer unread nor unparsed, and then since
    // when: such a connection may be closed to make room for another.
    // Waiting: between requests (idle since its acceptance or its last
    // answer, or lingering after it), which costs its peer nothing when it
    // is closed. Stalled: with a request begun that does not go on (a head
    // that stopped growing, a body behind its pace), which costs the peer
    // its request. Serving for one that goes on, or waits but not that
    // long. Never waits for the worker's state nor its buffer: Busy when
    // either is taken at the moment (the connection is being read or
    // answered). Serving in the base.
    enum class Wait { Serving, Waiting, Stalled, Busy };
    virtual Wait Waiting(std::chrono::steady_clock::time_point& since,
                         std::chrono::steady_clock::time_point latest);
    // Closes the connection for a newcomer, from any thread, if Waiting
    // still says it waits with the same `since`: checked and shut in one
    // step, under the lock the reading job reads under, so that no byte of
    // the peer is taken in between, and nothing the peer sends later is
    // handed on. A stalled request's peer is told why first (the worker's
    // answer for a request that ran out of time), in a send that does not
    // wait. Never waits for the worker's state nor its buffer. Its jobs wake,
    // end and let go of the worker; its place is free when this returns
    // true. False (nothing done) when it no longer waits, or is busy at the
    // moment (being read, or sending); always in the base.
    virtual bool CloseWaiting(std::chrono::steady_clock::time_point since);

    // Closes the connection from any thread: marks the buffer closed and
    // shuts the socket down, which wakes the jobs that wait on it; they then
    // end and let go of the worker.
    void Close();

    // Called once, with no lock of the worker held, when the connection
    // starts to close (SetBufferClosed) or at the latest when the worker is
    // destroyed. Set before the worker is shared.
    void OnClosing(std::function<void()> leave) { leave_ = std::move(leave); }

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

private:
    void Leave();

    std::function<void()> leave_;
    std::atomic<bool> left_{false};
};
