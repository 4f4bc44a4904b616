// TQJobThread: one run of a job function on a thread of its own whose stack
// has a chosen size, and the run's result; what std::async with
// std::launch::async gives the scheduler, with the stack bounded. A 32-bit
// process has 3 GB of address space, and a thread of the system's default
// (8 MB of stack) costs that much of it whatever the job needs, so a server
// with a thread per connection would run out long before its connection limit.
//
// TQJobThreadPool: threads whose run has ended wait there, parked, for the
// next run instead of ending, so a run gets a thread of its own without one
// being created for it (creating and joining a thread costs far more than the
// short jobs of a request). A parked thread runs one body at a time; the pool
// keeps at most a set number parked, each at most a set time, after which it
// ends. Shutdown ends every thread of the pool, waiting for runs under way.
//
// Ownership: a TQJobThread owns its run; the destructor (and a move onto it)
// waits for the run to end, as a std::async future does. One owner thread at
// a time; the run itself may take any time. The pool owns its threads and
// must outlive every TQJobThread launched on it. Pool: any thread.
#pragma once

#include "base/job_attributes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TQJobThreadPool;

// Tells the processor that the caller spins waiting for another thread (and
// lets a sibling hardware thread run meanwhile).
inline void TQCpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A wait by spinning whose length adapts: spinning pays when the awaited
// event comes within the spin (it saves the sleep and the wake-up, a system
// call each), and wastes a processor otherwise. A spin lasts the current
// budget; one that sees the event raises the budget towards the most, one
// that times out halves it, down to a short spin that keeps testing whether
// spinning pays again. On a single processor it never spins: the awaited
// thread cannot run meanwhile. Any thread; the budget is shared by the
// spinners.
class TQAdaptiveSpin {
public:
    explicit TQAdaptiveSpin(std::chrono::microseconds most)
        : most_(std::thread::hardware_concurrency() > 1 ? most.count() : 0), budget_(most_) {}

    // Spins until ready() is true (then true) or the budget is spent.
    template <class Ready>
    bool Spin(Ready ready) {
        if (most_ == 0)
            return ready();
        using Clock = std::chrono::steady_clock;
        std::int64_t const budget = budget_.load(std::memory_order_relaxed);
        Clock::time_point const until = Clock::now() + std::chrono::microseconds(budget);
        for (unsigned int i = 1;; ++i) {
            if (ready()) {
                std::int64_t const raised = budget + budget / 4 + 1;
                budget_.store(raised < most_ ? raised : most_, std::memory_order_relaxed);
                return true;
            }
            TQCpuRelax();
            if (i % 32 == 0 && Clock::now() > until)
                break;
        }
        budget_.store(budget / 2 > kLeast ? budget / 2 : kLeast, std::memory_order_relaxed);
        return false;
    }

private:
    static constexpr std::int64_t kLeast = 2; // microseconds
    std::int64_t const most_;
    std::atomic<std::int64_t> budget_;
};

class TQJobThread {
public:
    using Result = TQVizuveJobParametersAndResult*;

    // No thread.
    TQJobThread();
    TQJobThread(TQJobThread&& other) noexcept;
    // Waits for the run held so far, then takes the other's.
    TQJobThread& operator=(TQJobThread&& other) noexcept;
    TQJobThread(TQJobThread const&) = delete;
    TQJobThread& operator=(TQJobThread const&) = delete;
    ~TQJobThread();

    // Runs body on a thread with a stack of stackBytes (rounded up to whole
    // pages, at least the system's minimum): a thread the pool keeps parked
    // with that stack size, else a new one, which the pool keeps afterwards
    // (without a pool, or one shut down, the thread ends with the run). Throws
    // std::system_error when the system refuses the thread, std::bad_alloc
    // without memory.
    static TQJobThread Launch(std::function<Result()> body, std::size_t stackBytes,
                              TQJobThreadPool* pool = nullptr);
    // As Launch, but only on a thread the pool keeps parked: without one,
    // nothing runs and the result holds nothing (never creates a thread).
    static TQJobThread LaunchParked(std::function<Result()>& body, std::size_t stackBytes,
                                    TQJobThreadPool& pool);

    // True while the object holds a run whose result was not taken.
    bool valid() const { return state_ != nullptr; }
    // Gives the run up: its thread frees it when it ends, and its result is
    // dropped (for a body that hands its result on itself). Only runs on a
    // pool's threads; false (nothing changes) for one on a thread of its own,
    // which must be joined. Afterwards the object holds nothing.
    bool Detach();
    // Waits until the run has ended.
    void wait();
    // Waits, then returns what the body returned or throws what it threw;
    // afterwards the object holds nothing.
    Result get();

private:
    friend class TQJobThreadPool;
    struct State;

    std::unique_ptr<State> state_;
};

class TQJobThreadPool {
public:
    // At most maxParked threads wait for a run, each at most maxIdle.
    TQJobThreadPool(std::size_t maxParked, std::chrono::milliseconds maxIdle);
    TQJobThreadPool(TQJobThreadPool const&) = delete;
    TQJobThreadPool& operator=(TQJobThreadPool const&) = delete;
    // Shutdown.
    ~TQJobThreadPool();

    // Ends the parked threads and waits until every thread of the pool has
    // ended (those still running end after their run). Threads launched
    // afterwards end with their run. Idempotent; never throws.
    void Shutdown();
    // Changes the bounds for threads parking from now on.
    void SetBounds(std::size_t maxParked, std::chrono::milliseconds maxIdle);

    // Threads parked now, and threads created so far (for tests and
    // benchmarks).
    std::size_t Parked();
    std::size_t Created();

    // Called by a run on a thread of a pool when its work is done but it has
    // still to report so (a scheduler files the run's result from the run
    // itself): the thread parks now, so that whoever sees the report and
    // launches the next run finds it. Does nothing on any other thread.
    static void ParkCurrentThread();

private:
    friend class TQJobThread;
    struct Worker;

    // A parked thread with that stack size takes the run (true), or none is
    // there (false).
    bool Hand(TQJobThread::State* run, std::size_t stackBytes);
    // A new thread of the pool for the run.
    void Start(TQJobThread::State* run, std::size_t stackBytes);
    static void* Entry(void* worker);
    void Serve(Worker& worker);
    // Parks the worker if there is room; true when it was parked.
    bool Park(Worker& worker);
    // Waits parked for a run: false when the thread is to end instead.
    bool AwaitRun(Worker& worker);
    // Joins the threads that have ended; called without the mutex.
    void JoinEnded();

    std::mutex mutex_;
    std::condition_variable allEnded_; // with mutex_: the last thread has ended
    // mutex_ is taken before a parked thread's own mutex, never after.
    std::size_t maxParked_;               // guarded by mutex_
    std::atomic<std::int64_t> maxIdleMs_; // read by parked threads without mutex_
    bool closed_ = false;
    std::size_t live_ = 0;    // threads not yet ended
    std::size_t created_ = 0; // threads created so far
    std::vector<Worker*> parked_;
    static thread_local Worker* current_;        // the pool thread the caller runs on
    std::vector<std::unique_ptr<Worker>> ended_; // to be joined
    std::atomic<bool> anyEnded_{false};          // ended_ is not empty
};
