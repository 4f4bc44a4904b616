// Drives an HTTP worker without a socket: a scripted IO buffer hands it the
// given reads one per call and collects what it sends; the harness plays the
// server's reading and answering jobs one after the other, as they meet on a
// connection, with a recording context on a real scheduler (or another
// context of the test's).
#pragma once

#include "base/exception.h"
#include "base/scheduler.h"
#include "server/http_worker.h"
#include "support/recording_context.h"
#include "support/scripted_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One answer as the peer reads it.
struct Reply {
    int status = 0;
    std::string statusLine;
    std::map<std::string, std::string> fields; // names as sent
    std::string body;
};

// Splits what the worker sent into answers by their Content-Length.
inline std::vector<Reply> Replies(std::string const& sent) {
    std::vector<Reply> replies;
    std::size_t at = 0;
    while (at < sent.size()) {
        std::size_t const end = sent.find("\r\n\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "an answer without the end of its head: " << sent.substr(at);
            break;
        }
        Reply reply;
        std::string const head = sent.substr(at, end - at);
        std::size_t line = head.find("\r\n");
        reply.statusLine = head.substr(0, line);
        reply.status = std::atoi(reply.statusLine.substr(9, 3).c_str());
        while (line != std::string::npos) {
            std::size_t const next = head.find("\r\n", line + 2);
            std::string const field =
                head.substr(line + 2, next == std::string::npos ? next : next - line - 2);
            std::size_t const colon = field.find(": ");
            reply.fields[field.substr(0, colon)] = field.substr(colon + 2);
            line = next;
        }
        if (reply.status == 100) { // an interim answer has no body
            at = end + 4;
            replies.push_back(reply);
            continue;
        }
        std::size_t const length = std::stoul(reply.fields["Content-Length"]);
        reply.body = sent.substr(end + 4, length);
        at = end + 4 + length;
        replies.push_back(reply);
    }
    return replies;
}

class WorkerHarness {
public:
    explicit WorkerHarness(TQHTTPLimits limits = TQHTTPLimits(),
                           std::map<std::string, std::string> description = {{"type", "socket"},
                                                                             {"host", "192.0.2.7"},
                                                                             {"port", "4711"},
                                                                             {"protocol", "http"}})
        : buffer(new ScriptedBuffer),
          worker(std::make_unique<TQStandardWorkerObjectHTTP>(buffer, description, limits)),
          context(scheduler) {}
    ~WorkerHarness() {
        worker.reset();
        scheduler.Stop();
    }

    // Queues the reads and serves until nothing more can happen without new
    // bytes. Returns the bytes the worker sent meanwhile.
    std::string Feed(std::vector<std::string> const& chunks) {
        std::size_t const before = buffer->sent.size();
        for (auto const& chunk : chunks)
            buffer->reads.push_back(chunk);
        Pump();
        return buffer->sent.substr(before);
    }

    void Pump() {
        for (int guard = 0; guard < 100000 && !ended; ++guard) {
            int got;
            try {
                got = worker->ManageIncomingDataWO();
            } catch (TQException const& e) {
                ended = true;
                endedWith = e.what();
                return;
            }
            if (got == 0) {
                if (buffer->reads.empty())
                    return;
                continue;
            }
            std::atomic<bool> ready{false};
            std::condition_variable wake;
            std::unique_ptr<TQContextNote> note(worker->Dispatch0_1(ready, wake));
            if (!ready)
                continue;
            ids.push_back(note ? note->id : "");
            TQHTMLStartKontext* const to = target ? target : &context;
            worker->Dispatch1(useContext ? to : nullptr, true);
            Answer();
        }
    }

    // The answering job: until the answer is queued and sent.
    void Answer() {
        std::condition_variable wake;
        for (int guard = 0; guard < 100000; ++guard) {
            std::unique_ptr<TQContextNote> note(worker->Dispatch0(wake));
            if (note)
                notes.push_back(std::move(note));
            worker->ManageOutgoingDataWO();
            if (worker->ContextClosed() || worker->CycleFinished())
                return;
        }
        ADD_FAILURE() << "the answer did not end";
    }

    // The connection is over once the worker lingers or has ended.
    bool Closing() { return ended || worker->ContextClosed(); }

    TQVizuveScheduler2 scheduler;
    ScriptedBuffer* buffer; // owned by the worker
    std::unique_ptr<TQStandardWorkerObjectHTTP> worker;
    RecordingContext context;
    TQHTMLStartKontext* target = nullptr; // when set, requests go there instead
    bool useContext = true;
    bool ended = false;
    std::string endedWith;
    std::vector<std::string> ids;                      // the "narvoid" of each request, or ""
    std::vector<std::unique_ptr<TQContextNote>> notes; // one per answer
};
