// A small HTTP server for tests: a listener on 127.0.0.1 (port 0) whose
// connections are served by HTTP workers the way the server's jobs serve
// them, on threads: one reading thread per connection and one answering
// thread per answer cycle, sharing the worker through its reference count.
// Requests go to a recording context on a real scheduler. The browser test's
// server uses it to show Chromium the worker's decoding of what it sends;
// connection behaviour is tested against the application itself
// (app_connection_test.cpp).
#pragma once

#include "base/exception.h"
#include "base/scheduler.h"
#include "base/socket.h"
#include "server/http_worker.h"
#include "server/io_buffer.h"
#include "support/recording_context.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

class TestServer {
public:
    // Throws std::runtime_error when it cannot listen.
    explicit TestServer(TQHTTPLimits serverLimits = TQHTTPLimits()) : limits_(serverLimits) {
        if (listener_.BindAndListen("", port, 16, 0) != 0)
            throw std::runtime_error("the test server cannot listen");
        accepting_ = std::thread([this] { AcceptLoop(); });
    }
    ~TestServer() {
        stop_ = true;
        accepting_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (TQStandardWorkerObjectHTTP* worker : workers_)
                worker->alive = false; // what the reading job's stop callback does
        }
        JoinAll();
        scheduler.Stop();
    }

    // Connections whose worker still exists.
    std::size_t Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        return workers_.size();
    }

    unsigned int port = 0;
    TQVizuveScheduler2 scheduler;
    RecordingContext context{scheduler};

private:
    void AcceptLoop() {
        while (!stop_) {
            auto socket = std::make_unique<TQSocketIPvx>();
            if (listener_.Accept(*socket, 50) < 0)
                continue;
            std::map<std::string, std::string> description = {
                {"type", "socket"},
                {"host", socket->Hoststring()},
                {"port", socket->Portstring()},
                {"protocol", "http"}};
            auto* worker = new TQStandardWorkerObjectHTTP(
                new TQStandardIOBufferTCPIP(8192, 8192, socket.release()), description, limits_);
            worker->referenceCount = 1;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.insert(worker);
            threads_.emplace_back([this, worker] { Read(worker); });
        }
    }

    void Read(TQStandardWorkerObjectHTTP* worker) {
        std::condition_variable wake;
        while (worker->alive) {
            try {
                if (worker->ManageIncomingDataWO() == 0)
                    continue;
                std::atomic<bool> ready{false};
                std::unique_ptr<TQContextNote> note(worker->Dispatch0_1(ready, wake));
                if (!ready)
                    continue;
                worker->Dispatch1(&context, true);
                // Decided under the count mutex, like the answering thread's
                // end: a request dispatched meanwhile is never left alone.
                std::lock_guard<std::mutex> count(worker->countMutex);
                if (worker->referenceCount == 1) {
                    ++worker->referenceCount;
                    std::lock_guard<std::mutex> lock(mutex_);
                    threads_.emplace_back([this, worker] { Answer(worker); });
                }
            } catch (TQException const&) {
                worker->SetBufferClosed();
                break;
            }
        }
        Release(worker);
    }

    void Answer(TQStandardWorkerObjectHTTP* worker) {
        std::condition_variable wake;
        bool last = false;
        while (true) {
            std::unique_ptr<TQContextNote> note(worker->Dispatch0(wake));
            worker->ManageOutgoingDataWO();
            std::lock_guard<std::mutex> count(worker->countMutex);
            if (worker->ContextClosed() || worker->CycleFinished()) {
                last = --worker->referenceCount == 0;
                break;
            }
        }
        if (last)
            Forget(worker);
    }

    void Release(TQStandardWorkerObjectHTTP* worker) {
        if (worker->StopReferenceObject() == 0)
            Forget(worker);
    }

    void Forget(TQStandardWorkerObjectHTTP* worker) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.erase(worker);
        }
        delete worker;
    }

    void JoinAll() {
        while (true) {
            std::thread next;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (threads_.empty())
                    return;
                next = std::move(threads_.front());
                threads_.pop_front();
            }
            next.join();
        }
    }

    TQHTTPLimits limits_;
    TQSocketIPvx listener_;
    std::atomic<bool> stop_{false};
    std::thread accepting_;
    std::mutex mutex_;
    std::set<TQStandardWorkerObjectHTTP*> workers_;
    std::list<std::thread> threads_;
};
