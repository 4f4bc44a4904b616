// The hand-over between a connection's reading job and the answering job it
// starts held (server/server_jobs.cpp): the held job must start once its
// answer is ready, whatever the order in which the answer's state word, the
// answer's ready hook (which a context's request job runs only after it has
// let go of the context), the hold and the connection's next request come.
// The harness plays the reading job and a job still answering on the
// connection; the held job is a real held job of the harness's scheduler.
#include "server/http_worker.h"

#include "support/eventually.h"
#include "support/gate.h"
#include "worker_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string Get(std::string const& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n";
}

class AnswerJob : public ::testing::Test {
protected:
    // Reads and hands over one request, as the reading job does up to Route.
    void HandOver(std::string const& bytes) {
        h.buffer->reads.push_back(bytes);
        for (int guard = 0; guard < 1000; ++guard) {
            if (h.worker->ManageIncomingDataWO() == 0)
                continue;
            std::atomic<bool> ready{false};
            std::condition_variable wake;
            std::unique_ptr<TQContextNote> note(h.worker->Dispatch0_1(ready, wake));
            if (ready) {
                h.worker->Dispatch1(&h.context, true);
                return;
            }
        }
        FAIL() << "the request was not handed over";
    }
    // Starts an answering job held, as Route does when none serves the
    // connection; it counts its runs.
    void Hold() {
        TQVizuveJobAtttributes attributes;
        attributes.name = "held answer";
        attributes.removeWhenFinished = true;
        unsigned int const id = h.scheduler.InjectHeld(
            [this](TQVizuveJobParametersAndResult* parameters) {
                ++runs;
                return parameters;
            },
            nullptr, attributes);
        h.worker->HoldAnswerJob(h.scheduler, id);
    }
    bool AnswerReady() { return h.worker->response.GetState() == TQ_RESPONSE_READY; }
    // The context answers the next request, then waits at the gate before
    // its job returns and runs the ready hook.
    void AnswerThenWait() {
        h.context.SetAnswer([this](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
            RecordingContext::PageAnswer(in, out);
            gate.Wait();
        });
    }
    // The context waits at the gate before it answers.
    void WaitThenAnswer() {
        h.context.SetAnswer([this](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
            gate.Wait();
            RecordingContext::PageAnswer(in, out);
        });
    }

    // The gate outlives the harness, whose scheduler waits for the context's
    // job; TearDown opens it for a test that ended early.
    void TearDown() override { gate.Open(); }

    Gate gate;
    WorkerHarness h;
    std::atomic<int> runs{0};
};

TEST_F(AnswerJob, AJobHeldBeforeTheAnswerStartsWithIt) {
    WaitThenAnswer();
    HandOver(Get("/a"));
    Hold();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 0) << "started before its answer was ready";
    gate.Open();
    EXPECT_TRUE(Eventually([&] { return runs == 1; }));
}

TEST_F(AnswerJob, AJobHeldAfterTheAnswerStartsAtOnce) {
    HandOver(Get("/a"));
    ASSERT_TRUE(Eventually([&] { return AnswerReady() && h.context.Idle(); }));
    Hold();
    EXPECT_TRUE(Eventually([&] { return runs == 1; }));
}

TEST_F(AnswerJob, AJobHeldWhenTheConnectionEndsStarts) {
    WaitThenAnswer();
    HandOver(Get("/a"));
    Hold();
    h.worker->AnswerAwaited(); // the reading job ends
    EXPECT_TRUE(Eventually([&] { return runs == 1; }));
}

// A job still answering on the connection sends an answer whose ready hook
// has not run yet; the reading job, finding none serving, holds a new one,
// and the connection's next request begins before the late hook runs. The
// held job must start all the same: it is the one that answers the next
// request, which no other job will.
TEST_F(AnswerJob, AJobHeldAfterALateReadyHookStartsBeforeTheNextAnswerIsLost) {
    AnswerThenWait();
    HandOver(Get("/a"));
    ASSERT_TRUE(Eventually([&] { return AnswerReady(); }));
    h.Answer(); // the job still serving the connection sends it and leaves
    ASSERT_TRUE(h.worker->CycleFinished());
    Hold();
    h.context.SetAnswer(RecordingContext::PageAnswer);
    h.buffer->reads.push_back("GET /b HTTP/1.1\r\nHo");
    while (h.worker->ManageIncomingDataWO() == 0) {
    }
    std::atomic<bool> ready{false};
    std::condition_variable wake;
    std::unique_ptr<TQContextNote> note(h.worker->Dispatch0_1(ready, wake));
    ASSERT_FALSE(ready); // the next request has begun
    gate.Open();         // the late hook runs
    ASSERT_TRUE(Eventually([&] { return h.context.Idle(); }));
    HandOver("st: h\r\n\r\n");
    ASSERT_TRUE(Eventually([&] { return AnswerReady() && h.context.Idle(); }));
    EXPECT_TRUE(Eventually([&] { return runs == 1; }))
        << "the next request's answer is ready and no job will send it";
}

} // namespace
