// Job threads: a run's result or failure comes back as from std::async, and
// the thread's stack has the size asked for, also for the scheduler's jobs.
#include "base/job_thread.h"

#include "base/exception.h"
#include "base/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <pthread.h>

namespace {

// Sanitizers give threads larger stacks than asked for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kExactStacks = false;
#else
constexpr bool kExactStacks = true;
#endif

// The stack size of the calling thread.
std::size_t OwnStackSize() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return 0;
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

TEST(JobThread, GivesBackTheResultOrTheFailure) {
    TQVizuveJobParametersAndResult parameters(TQ_GJA_ONCE, 1);
    TQJobThread run = TQJobThread::Launch([&] { return &parameters; }, 64 * 1024);
    EXPECT_TRUE(run.valid());
    EXPECT_EQ(run.get(), &parameters);
    EXPECT_FALSE(run.valid());

    TQJobThread failing = TQJobThread::Launch(
        []() -> TQJobThread::Result { throw TQException("job failed"); }, 64 * 1024);
    failing.wait();
    EXPECT_THROW(failing.get(), TQException);

    TQJobThread empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_THROW(empty.get(), std::future_error);
}

TEST(JobThread, TheStackHasTheSizeAskedFor) {
    for (std::size_t asked : {std::size_t{128 * 1024}, std::size_t{1000 * 1000}}) {
        std::size_t seen = 0;
        TQJobThread::Launch(
            [&]() -> TQJobThread::Result {
                seen = OwnStackSize();
                return nullptr;
            },
            asked)
            .get();
        // Rounded up to whole pages, and never below what was asked.
        EXPECT_GE(seen, asked);
        if (kExactStacks) {
            EXPECT_LT(seen, asked + 64 * 1024);
        }
    }
}

TEST(JobThread, SchedulerJobsRunOnStacksOfTheSetSize) {
    TQVizuveScheduler2 scheduler;
    EXPECT_GE(scheduler.ThreadStackSize(), std::size_t{1} << 20);
    scheduler.SetThreadStackSize(300 * 1024);
    std::mutex mutex;
    std::condition_variable done;
    std::size_t seen = 0;
    TQVizuveJobAtttributes attributes;
    attributes.removeWhenFinished = true;
    scheduler.Inject(
        [&](TQVizuveJobParametersAndResult* parameters) {
            std::lock_guard<std::mutex> lock(mutex);
            seen = OwnStackSize();
            done.notify_all();
            return parameters;
        },
        nullptr, attributes);
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return seen != 0; }));
    EXPECT_GE(seen, std::size_t{300 * 1024});
    if (kExactStacks) {
        EXPECT_LT(seen, std::size_t{364 * 1024});
    }
}

} // namespace
