#include "base/job_thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <exception>
#include <future>
#include <pthread.h>
#include <semaphore.h>
#include <system_error>
#include <unistd.h>

namespace {

std::size_t RoundedStack(std::size_t bytes) {
    long const page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    std::size_t const least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t const size = bytes < least ? least : bytes;
    std::size_t const unit = static_cast<std::size_t>(page);
    return (size + unit - 1) / unit * unit;
}

void CreateThread(pthread_t& thread, std::size_t stackBytes, void* (*entry)(void*), void* arg) {
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, stackBytes);
        if (error == 0)
            error = ::pthread_create(&thread, &attributes, entry, arg);
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot create a job thread");
}

} // namespace

// One run: its body, its result, and the signal that it has ended.
struct TQJobThread::State {
    std::function<Result()> body;
    Result value = nullptr;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable endSignal;
    bool ended = false;    // guarded by mutex
    bool detached = false; // guarded by mutex: nobody waits; End frees it
    // A thread created for this run alone, joined by the owner.
    bool ownThread = false;
    bool joined = false;
    pthread_t thread{};

    void Run() {
        try {
            value = body();
        } catch (...) {
            failure = std::current_exception();
        }
        // The body's captures go with the run, not when the result is taken.
        body = nullptr;
    }
    // The owner may delete the state as soon as it sees the flag: signalled
    // with the mutex held, and nothing of it is touched afterwards.
    void End() {
        std::unique_lock<std::mutex> lock(mutex);
        if (detached) {
            lock.unlock();
            delete this;
            return;
        }
        ended = true;
        endSignal.notify_all();
    }
    void Wait() {
        {
            std::unique_lock<std::mutex> lock(mutex);
            endSignal.wait(lock, [this] { return ended; });
        }
        if (ownThread && !joined) {
            ::pthread_join(thread, nullptr);
            joined = true;
        }
    }
    static void* OwnEntry(void* raw) {
        auto* state = static_cast<State*>(raw);
        state->Run();
        state->End();
        return nullptr;
    }
};

TQJobThread::TQJobThread() = default;

TQJobThread::TQJobThread(TQJobThread&& other) noexcept = default;

TQJobThread& TQJobThread::operator=(TQJobThread&& other) noexcept {
    if (this != &other) {
        if (state_)
            state_->Wait();
        state_ = std::move(other.state_);
    }
    return *this;
}

TQJobThread::~TQJobThread() {
    if (state_)
        state_->Wait();
}

TQJobThread TQJobThread::Launch(std::function<Result()> body, std::size_t stackBytes,
                                TQJobThreadPool* pool) {
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    std::size_t const size = RoundedStack(stackBytes);
    if (pool) {
        pool->JoinEnded();
        if (!pool->Hand(state.get(), size))
            pool->Start(state.get(), size);
    } else {
        state->ownThread = true;
        CreateThread(state->thread, size, &State::OwnEntry, state.get());
    }
    TQJobThread run;
    run.state_ = std::move(state);
    return run;
}

TQJobThread TQJobThread::LaunchParked(std::function<Result()>& body, std::size_t stackBytes,
                                      TQJobThreadPool& pool) {
    auto state = std::make_unique<State>();
    state->body.swap(body);
    if (!pool.Hand(state.get(), RoundedStack(stackBytes))) {
        body.swap(state->body);
        return TQJobThread();
    }
    TQJobThread run;
    run.state_ = std::move(state);
    return run;
}

bool TQJobThread::Detach() {
    if (!state_ || state_->ownThread)
        return false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->ended) {
            state_->detached = true;
            state_.release(); // the run's thread deletes it
            return true;
        }
    }
    state_.reset();
    return true;
}

void TQJobThread::wait() {
    if (state_)
        state_->Wait();
}

TQJobThread::Result TQJobThread::get() {
    if (!state_)
        throw std::future_error(std::future_errc::no_state);
    std::unique_ptr<State> const state = std::move(state_);
    state->Wait();
    if (state->failure)
        std::rethrow_exception(state->failure);
    return state->value;
}

// ---------------------------------------------------------------------------
// TQJobThreadPool

// A parked thread sleeps on a semaphore of its own: the run is stored, then
// the semaphore posted. A condition variable would cost a mutex on both sides
// and a further system call when the woken thread gives the mutex back, and
// the hand-over happens twice per HTTP request.
struct TQJobThreadPool::Worker {
    TQJobThreadPool* pool;
    std::size_t stackBytes;
    pthread_t thread{};
    sem_t wake;
    std::atomic<TQJobThread::State*> run{nullptr}; // the next run
    std::atomic<bool> stop{false};                 // the pool is shut down
    // Hand-overs between leaving the parked list and their post; the thread
    // does not end (and so is not freed) before they are done.
    std::atomic<int> handing{0};
    // Set by the thread itself while a run is under way: whether the run
    // has parked it early (ParkCurrentThread), and with what outcome.
    bool parkDecided = false;
    bool parked = false;

    Worker() { ::sem_init(&wake, 0, 0); }
    ~Worker() { ::sem_destroy(&wake); }
    Worker(Worker const&) = delete;
    Worker& operator=(Worker const&) = delete;

    void Post() { ::sem_post(&wake); }
    // Waits for a post until the steady clock reaches until; false when the
    // time has passed.
    bool WaitUntil(std::chrono::steady_clock::time_point until) {
        using namespace std::chrono;
        auto const since = until.time_since_epoch();
        struct timespec at {};
        at.tv_sec = static_cast<std::time_t>(duration_cast<seconds>(since).count());
        at.tv_nsec = static_cast<long>((duration_cast<nanoseconds>(since) % seconds(1)).count());
        for (;;) {
            if (::sem_clockwait(&wake, CLOCK_MONOTONIC, &at) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }
    void Wait() {
        while (::sem_wait(&wake) != 0) {
        }
    }
    TQJobThread::State* Take() { return run.exchange(nullptr, std::memory_order_acquire); }
};

TQJobThreadPool::TQJobThreadPool(std::size_t maxParked, std::chrono::milliseconds maxIdle)
    : maxParked_(maxParked), maxIdleMs_(maxIdle.count()) {}

TQJobThreadPool::~TQJobThreadPool() {
    Shutdown();
}

void TQJobThreadPool::SetBounds(std::size_t maxParked, std::chrono::milliseconds maxIdle) {
    std::lock_guard<std::mutex> lock(mutex_);
    maxParked_ = maxParked;
    maxIdleMs_ = maxIdle.count();
    // Parked threads read the idle time again.
    for (Worker* worker : parked_)
        worker->Post();
}

std::size_t TQJobThreadPool::Parked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return parked_.size();
}

std::size_t TQJobThreadPool::Created() {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

bool TQJobThreadPool::Hand(TQJobThread::State* run, std::size_t stackBytes) {
    Worker* taken = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The most recently parked thread first: its stack is the most
        // likely to be still in the caches, and the others can time out.
        for (auto it = parked_.rbegin(); it != parked_.rend(); ++it) {
            if ((*it)->stackBytes == stackBytes) {
                taken = *it;
                taken->handing.fetch_add(1, std::memory_order_relaxed);
                parked_.erase(std::next(it).base());
                break;
            }
        }
    }
    if (!taken)
        return false;
    // Out of the parked list, the thread waits for this run whatever else
    // wakes it, so it is still there.
    taken->run.store(run, std::memory_order_release);
    taken->Post();
    taken->handing.fetch_sub(1, std::memory_order_release);
    return true;
}

void TQJobThreadPool::Start(TQJobThread::State* run, std::size_t stackBytes) {
    auto worker = std::make_unique<Worker>();
    worker->pool = this;
    worker->stackBytes = stackBytes;
    worker->run = run;
    {
        // Counted first: Shutdown must wait for a thread being created.
        std::lock_guard<std::mutex> lock(mutex_);
        ++live_;
        ++created_;
    }
    try {
        CreateThread(worker->thread, stackBytes, &TQJobThreadPool::Entry, worker.get());
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --created_;
        if (--live_ == 0)
            allEnded_.notify_all();
        throw;
    }
    worker.release(); // the thread's own until it ends, then ended_'s
}

void* TQJobThreadPool::Entry(void* raw) {
    auto* worker = static_cast<Worker*>(raw);
    worker->pool->Serve(*worker);
    return nullptr;
}

thread_local TQJobThreadPool::Worker* TQJobThreadPool::current_ = nullptr;

bool TQJobThreadPool::Park(Worker& worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool const park = !closed_ && parked_.size() < maxParked_;
    if (park)
        parked_.push_back(&worker);
    return park;
}

void TQJobThreadPool::ParkCurrentThread() {
    Worker* const worker = current_;
    if (!worker || worker->parkDecided)
        return;
    // Out of the parked list again only through a launch, which leaves its
    // run for when this one has returned.
    worker->parked = worker->pool->Park(*worker);
    worker->parkDecided = true;
}

void TQJobThreadPool::Serve(Worker& worker) {
    current_ = &worker;
    TQJobThread::State* run = worker.Take();
    for (;;) {
        worker.parkDecided = false;
        run->Run();
        bool const park = worker.parkDecided ? worker.parked : Park(worker);
        worker.parkDecided = false;
        // Parked before the run is reported ended, so the owner's next
        // launch already finds this thread.
        run->End();
        if (!park || !AwaitRun(worker))
            break;
        run = worker.Take();
    }
    // A launch that took this thread out of the parked list has posted.
    while (worker.handing.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_.emplace_back(&worker);
    anyEnded_.store(true, std::memory_order_relaxed);
    if (--live_ == 0)
        allEnded_.notify_all();
}

bool TQJobThreadPool::AwaitRun(Worker& worker) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point const parkedAt = Clock::now();
    // The idle time is read again on every wake-up: SetBounds wakes the
    // parked threads.
    auto const until = [&] { return parkedAt + std::chrono::milliseconds(maxIdleMs_.load()); };
    while (!worker.run.load(std::memory_order_acquire) && !worker.stop && Clock::now() < until())
        worker.WaitUntil(until());
    if (worker.run.load(std::memory_order_acquire))
        return true;
    {
        // Leave the parked list, unless a launch has just taken this thread
        // out of it: then its run is on the way.
        std::lock_guard<std::mutex> lock(mutex_);
        auto const self = std::find(parked_.begin(), parked_.end(), &worker);
        if (self != parked_.end()) {
            parked_.erase(self);
            return false;
        }
    }
    while (!worker.run.load(std::memory_order_acquire))
        worker.Wait();
    return true;
}

void TQJobThreadPool::JoinEnded() {
    // Every launch comes here: without an ended thread it takes no lock. One
    // that ends meanwhile is joined by the next launch.
    if (!anyEnded_.load(std::memory_order_relaxed))
        return;
    std::vector<std::unique_ptr<Worker>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_.empty())
            return;
        ended.swap(ended_);
        anyEnded_.store(false, std::memory_order_relaxed);
    }
    for (auto const& worker : ended)
        ::pthread_join(worker->thread, nullptr);
}

void TQJobThreadPool::Shutdown() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closed_ = true;
        for (Worker* worker : parked_) {
            worker->stop = true;
            worker->Post();
        }
        allEnded_.wait(lock, [this] { return live_ == 0; });
    }
    JoinEnded();
}
