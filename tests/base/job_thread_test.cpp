// Job threads: a run's result or failure comes back as from std::async, and
// the thread's stack has the size asked for, also for the scheduler's jobs;
// parked threads take later runs one at a time, within the pool's bounds.
#include "base/job_thread.h"

#include "base/exception.h"
#include "base/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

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
    // A parked thread is reused only for a run that asks for its stack size.
    TQJobThreadPool pool(4, std::chrono::seconds(30));
    for (TQJobThreadPool* use : {static_cast<TQJobThreadPool*>(nullptr), &pool}) {
        for (std::size_t asked :
             {std::size_t{128 * 1024}, std::size_t{1000 * 1000}, std::size_t{128 * 1024}}) {
            std::size_t seen = 0;
            TQJobThread::Launch(
                [&]() -> TQJobThread::Result {
                    seen = OwnStackSize();
                    return nullptr;
                },
                asked, use)
                .get();
            // Rounded up to whole pages, and never below what was asked.
            EXPECT_GE(seen, asked);
            if (kExactStacks) {
                EXPECT_LT(seen, asked + 64 * 1024);
            }
        }
    }
    EXPECT_EQ(pool.Created(), 2u);
}

// What the pool's thread of each run was, and a gate that holds the runs.
struct Runs {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<pthread_t> threads;
    bool open = false;

    std::function<TQJobThread::Result()> Body(bool held) {
        return [this, held]() -> TQJobThread::Result {
            std::unique_lock<std::mutex> lock(mutex);
            threads.push_back(::pthread_self());
            changed.notify_all();
            if (held)
                changed.wait(lock, [this] { return open; });
            return nullptr;
        };
    }
    bool AwaitRuns(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return threads.size() >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Polls for up to 30 s: a deadlock guard, not a timing.
template <class Condition>
bool Within30s(Condition condition) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(JobThreadPool, AnEndedRunsThreadTakesTheNextRunButNeverTwoAtOnce) {
    TQJobThreadPool pool(8, std::chrono::seconds(30));
    Runs runs;
    TQJobThread::Launch(runs.Body(false), 64 * 1024, &pool).get();
    TQJobThread::Launch(runs.Body(false), 64 * 1024, &pool).get();
    EXPECT_EQ(pool.Created(), 1u);
    EXPECT_TRUE(::pthread_equal(runs.threads[0], runs.threads[1]));

    // Three runs at once: the parked thread takes one, two are new.
    std::vector<TQJobThread> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(TQJobThread::Launch(runs.Body(true), 64 * 1024, &pool));
    ASSERT_TRUE(runs.AwaitRuns(5));
    EXPECT_EQ(pool.Created(), 3u);
    EXPECT_EQ(pool.Parked(), 0u);
    for (std::size_t i = 2; i < 5; ++i)
        for (std::size_t j = i + 1; j < 5; ++j)
            EXPECT_FALSE(::pthread_equal(runs.threads[i], runs.threads[j]));
    runs.Open();
    for (TQJobThread& run : held)
        run.get();
    EXPECT_EQ(pool.Parked(), 3u);
}

TEST(JobThreadPool, ParksAtMostItsBoundForAtMostItsTime) {
    TQJobThreadPool pool(2, std::chrono::seconds(30));
    Runs runs;
    std::vector<TQJobThread> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(TQJobThread::Launch(runs.Body(true), 64 * 1024, &pool));
    ASSERT_TRUE(runs.AwaitRuns(4));
    runs.Open();
    for (TQJobThread& run : held)
        run.get();
    EXPECT_EQ(pool.Parked(), 2u); // the other two ended

    pool.SetBounds(2, std::chrono::milliseconds(20));
    TQJobThread::Launch(runs.Body(false), 64 * 1024, &pool).get(); // parks for 20 ms
    EXPECT_TRUE(Within30s([&] { return pool.Parked() == 0; }));
}

TEST(JobThreadPool, ShutdownEndsParkedThreadsAndWaitsForRunsUnderWay) {
    TQJobThreadPool pool(4, std::chrono::seconds(30));
    Runs runs;
    TQJobThread::Launch(runs.Body(false), 64 * 1024, &pool).get();
    TQJobThread busy = TQJobThread::Launch(runs.Body(true), 64 * 1024, &pool);
    TQJobThread other = TQJobThread::Launch(runs.Body(true), 64 * 1024, &pool);
    ASSERT_TRUE(runs.AwaitRuns(3));
    std::atomic<bool> shut{false};
    std::thread stopper([&] {
        pool.Shutdown();
        shut = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(shut.load()); // two runs are still under way
    runs.Open();
    busy.get();
    other.get();
    stopper.join();
    EXPECT_EQ(pool.Parked(), 0u);
    // Afterwards a run still gets a thread, which ends with it.
    TQJobThread::Launch(runs.Body(false), 64 * 1024, &pool).get();
    EXPECT_EQ(pool.Parked(), 0u);
}

TEST(JobThreadPool, SchedulerRunsReuseParkedThreadsAndStopEndsThem) {
    std::atomic<int> runs{0};
    {
        TQVizuveScheduler2 scheduler;
        TQVizuveJobAtttributes attributes;
        for (int i = 0; i < 20; ++i) {
            unsigned int const id = scheduler.Inject(
                [&](TQVizuveJobParametersAndResult* parameters) {
                    ++runs;
                    return parameters;
                },
                nullptr, attributes);
            ASSERT_TRUE(Within30s([&] { return scheduler.IsReady(id); }));
            delete scheduler.GetResult(id);
        }
        // A run's thread parks before the run is reported ended, so each
        // job found the previous one's thread.
        EXPECT_EQ(scheduler.ThreadsCreated(), 1u);
        scheduler.Stop();
    }
    EXPECT_EQ(runs.load(), 20);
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
