// What the scheduler does when the system refuses to create a thread, or is
// slow to. The program replaces pthread_create with a version that refuses or
// holds the call on demand and otherwise hands it on, so it runs as a program
// of its own.
#include "base/scheduler.h"
#include "scheduler_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <string>
#include <thread>

using namespace scheduler_test;

namespace {

std::atomic<bool> refuse{false};
std::atomic<int> refused{0};
// While hold is set, thread creations wait at the gate (made once, never
// destroyed: a held creation may outlive a failed test).
std::atomic<bool> hold{false};
std::atomic<int> held{0};
scheduler_test::Gate& CreationGate() {
    static auto* gate = new scheduler_test::Gate;
    return *gate;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (refuse) {
        ++refused;
        return EAGAIN;
    }
    if (hold) {
        ++held;
        CreationGate().Wait();
    }
    return next(thread, attributes, start, argument);
}

namespace {

class RefusedThreads : public ::testing::Test {
protected:
    void SetUp() override {
        FailureLog();
        refused = 0;
    }
    void TearDown() override {
        refuse = false;
        hold = false;
    }

    static TQVizuveJobFunction Count(std::atomic<int>& runs) {
        return [&runs](TQVizuveJobParametersAndResult* p) {
            ++runs;
            return p;
        };
    }
    static TQVizuveJobAtttributes Named(std::string name) {
        TQVizuveJobAtttributes attributes;
        attributes.name = name;
        return attributes;
    }
};

} // namespace

TEST_F(RefusedThreads, ServiceThreadsAreStartedByTheNextInject) {
    std::atomic<int> runs{0};
    TQVizuveScheduler2 scheduler;
    refuse = true;
    unsigned int first = scheduler.Inject(Count(runs), nullptr, Named("first"));
    refuse = false;
    EXPECT_NE(FailureLogText().find("cannot start the service threads"), std::string::npos);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_FALSE(scheduler.IsReady(first));

    unsigned int second = scheduler.Inject(Count(runs), nullptr, Named("second"));
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(first) && scheduler.IsReady(second); }));
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(RefusedThreads, JobStaysQueuedUntilItsThreadCanBeCreated) {
    std::atomic<int> runs{0};
    TQVizuveScheduler2 scheduler;
    scheduler.SetThreadCache(0, std::chrono::milliseconds(0)); // every run needs a new thread
    unsigned int warmUp = scheduler.Inject(Count(runs), nullptr, Named("warm-up"));
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(warmUp); }));

    refuse = true;
    unsigned int id = scheduler.Inject(Count(runs), nullptr, Named("patient"));
    ASSERT_TRUE(Eventually([] { return refused >= 2; })); // tried, and tried again
    refuse = false;
    EXPECT_NE(FailureLogText().find("cannot start a thread for job \"patient\""),
              std::string::npos);
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(id); }));
    EXPECT_EQ(runs.load(), 2);
    // Other jobs were never held up for good either.
    unsigned int later = scheduler.Inject(Count(runs), nullptr, Named("later"));
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(later); }));
}

TEST_F(RefusedThreads, StopReturnsWhileAJobWaitsForItsThread) {
    std::atomic<int> runs{0};
    unsigned int id;
    {
        TQVizuveScheduler2 scheduler;
        scheduler.SetThreadCache(0, std::chrono::milliseconds(0));
        unsigned int warmUp = scheduler.Inject(Count(runs), nullptr, Named("warm-up"));
        ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(warmUp); }));
        refuse = true;
        id = scheduler.Inject(Count(runs), nullptr, Named("never"));
        ASSERT_TRUE(Eventually([] { return refused >= 1; }));
        EXPECT_EQ(scheduler.Stop(), 1);
        refuse = false;
        EXPECT_FALSE(scheduler.IsReady(id));
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(RefusedThreads, ASlowThreadCreationHoldsUpNeitherInjectNorFinishingJobs) {
    std::atomic<int> runs{0};
    TQVizuveScheduler2 scheduler;
    Gate finishFirst;
    std::atomic<bool> firstRuns{false};
    unsigned int first = scheduler.Inject(
        [&](TQVizuveJobParametersAndResult* p) {
            firstRuns = true;
            finishFirst.Wait();
            return p;
        },
        nullptr, Named("first"));
    ASSERT_TRUE(Eventually([&] { return firstRuns.load(); }));

    // Made before creations are held: it injects when the gate opens.
    Gate go;
    std::atomic<bool> injected{false};
    unsigned int quick = 0;
    std::thread injector([&] {
        go.Wait();
        quick = scheduler.Inject(Count(runs), nullptr, Named("quick"));
        injected = true;
    });

    hold = true;
    unsigned int slow = scheduler.Inject(Count(runs), nullptr, Named("slow"));
    bool const attempted = Eventually([] { return held >= 1; });
    EXPECT_TRUE(attempted) << "the creation was never attempted";
    // The creation is held. Inject must not wait for it; a run that ends
    // meanwhile is collected. (Should Inject wait, the creation is let go
    // after the patience, so the test fails instead of hanging.)
    go.Open();
    bool const injectReturned = Eventually([&] { return injected.load(); });
    if (!injectReturned)
        CreationGate().Open();
    finishFirst.Open();
    EXPECT_TRUE(injectReturned) << "Inject waited for another job's thread creation";
    EXPECT_TRUE(Eventually([&] { return scheduler.IsReady(first); }))
        << "a finished run waited for another job's thread creation";
    EXPECT_FALSE(scheduler.IsReady(slow));

    CreationGate().Open();
    hold = false;
    injector.join();
    EXPECT_TRUE(Eventually([&] { return scheduler.IsReady(slow) && scheduler.IsReady(quick); }));
    EXPECT_EQ(runs.load(), 2);
}
