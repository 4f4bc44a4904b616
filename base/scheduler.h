// The job scheduler: runs each job on a thread of its own, holds jobs back by 64-bit exclusion
// masks and repeats jobs after their interval. It owns every job record (parameters, stored
// result) until GetResult hands the result to the caller. Any thread may call it, jobs too (not
// Stop). Tick 10 ms (how early a due job may start); no limit on concurrent runs; a run whose
// thread the system refuses stays queued and is retried after 10 ms. Every thread gets a stack of
// ThreadStackSize() (default 1 MB, four times that in sanitizer builds): a page read 512 elements
// deep, the reader's limit, takes about 630 KB on x86-64 and 350 KB on 32-bit ARM.
//
// A run's thread is one of its own for the run's whole length, but not necessarily a new one: a
// thread whose run has ended stays parked for the next run (at most 64 threads, each at most
// 10 s; SetThreadCache), since creating and joining a thread per run costs more than the short
// jobs of an HTTP request. Stop ends the parked threads too. A run is
// collected by its own thread as soon as its function has returned (its
// result stored, a repeating job timed again, a job nobody collects removed),
// so that no service thread has to be woken for it.
#pragma once

#include "base/job_attributes.h"
#include "base/job_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using TQVizuveJobFunction =
    std::function<TQVizuveJobParametersAndResult*(TQVizuveJobParametersAndResult*)>;

// The scheduler's record of one job. The record owns its parameter object and
// the result it stores; it is created by Inject and deleted by the scheduler.
class TQVizuveJobAndParams {
public:
    // A null parameter object is replaced by a new one of the attributes' job
    // type with result type 1.
    TQVizuveJobAndParams(TQVizuveJobFunction function, TQVizuveJobParametersAndResult* parameters,
                         TQVizuveJobAtttributes attributes);
    TQVizuveJobAndParams(TQVizuveJobAndParams const&) = delete;
    TQVizuveJobAndParams& operator=(TQVizuveJobAndParams const&) = delete;
    // Deletes the parameter object and a stored result nobody has taken.
    ~TQVizuveJobAndParams();

    TQVizuveJobFunction jobFunction;
    // The scheduler writes the job type (after each collected run) and the
    // due time into this copy.
    TQVizuveJobAtttributes attributes;
    std::unique_ptr<TQVizuveJobParametersAndResult> parameters;
    // What the last collected run returned, until GetResult takes it.
    TQVizuveJobParametersAndResult* storedResult = nullptr;

    // Bookkeeping of the scheduler, under its queue lock unless noted.
    unsigned int id = 0;
    bool failed = false;              // the last run threw or broke the contract
    bool launchFailureLogged = false; // a failed thread creation was reported
    // Chosen by a start pass: its node, taken out of the start queue, waits
    // in the launch list until the run ends (or goes back if no thread can
    // be had).
    std::list<TQVizuveJobAndParams*>::iterator launchNode;
    // Injected held: waits for Release.
    bool held = false;
    std::chrono::steady_clock::time_point steadyDueTime{}; // under the timed lock
};

class TQVizuveScheduler2 {
public:
    // Idle: no thread runs until the first job is injected.
    TQVizuveScheduler2();
    TQVizuveScheduler2(TQVizuveScheduler2 const&) = delete;
    TQVizuveScheduler2& operator=(TQVizuveScheduler2 const&) = delete;
    // Stops the scheduler if Stop has not been called, then deletes every job
    // record still registered. Never throws.
    virtual ~TQVizuveScheduler2();

    // Registers and queues a job and returns its ID (unique among registered
    // jobs, never 0), which is written into the parameter object first. A null
    // parameter object is replaced by a default one; an empty stop callback by
    // one that does nothing. After Stop the job is registered but never runs.
    // Throws std::bad_alloc; the parameter object is then deleted and nothing
    // is registered.
    unsigned int Inject(TQVizuveJobFunction job, TQVizuveJobParametersAndResult* parameters,
                        TQVizuveJobAtttributes attributes);
    // As Inject, but the job only waits in the start queue until the next
    // start pass: StartQueued (or any Inject, or a finishing job) starts it.
    // For a caller that injects while holding a lock of its own and starts
    // the job once it has let go of it, so that waking the job's thread does
    // not lengthen the lock's hold.
    unsigned int InjectQueued(TQVizuveJobFunction job, TQVizuveJobParametersAndResult* parameters,
                              TQVizuveJobAtttributes attributes, bool held = false);
    // What Inject does after queuing: a start pass on parked threads in this
    // thread, else Start. Never throws.
    void StartQueued() noexcept;
    // As Inject, but the job waits, registered, until Release queues it: for
    // a job whose work is not there yet (an answer still being computed), so
    // that its thread is woken once, when there is work, instead of twice.
    unsigned int InjectHeld(TQVizuveJobFunction job, TQVizuveJobParametersAndResult* parameters,
                            TQVizuveJobAtttributes attributes);
    // Queues a held job and starts it as Inject would. Nothing for an ID
    // that names no held job. Never throws.
    void Release(unsigned int id) noexcept;
    // Starts the service threads when a job waits (a failure to create them is
    // logged at level 0 and retried by the next call); otherwise wakes the
    // start pass. Returns 1.
    int Start();
    // Calls the stop callback of every running job, then waits until every run
    // has returned and been collected and every thread of the scheduler has
    // ended. Later calls return at once. Returns 1; never throws. Must not be
    // called from a job of this scheduler, which would wait for itself.
    int Stop();
    // True when the job has a stored result, when its last run failed (it
    // will run no more), or when no job has this ID.
    bool IsReady(unsigned int id);
    // Takes the stored result (the caller owns it unless the job repeats and
    // returned its own parameter object). Removes a job that will run no more.
    // Null when the ID is unknown or no result is stored (a failed run stores
    // none).
    TQVizuveJobParametersAndResult* GetResult(unsigned int id);
    // The stack size of threads created from now on (rounded up to whole
    // pages, at least the system's minimum). Any thread.
    void SetThreadStackSize(std::size_t bytes) { stack_bytes_ = bytes; }
    std::size_t ThreadStackSize() const { return stack_bytes_; }
    // How many ended runs' threads wait for the next run, and how long each
    // waits before it ends; 0 threads: every run's thread ends with it.
    void SetThreadCache(std::size_t threads, std::chrono::milliseconds idle) {
        threads_.SetBounds(threads, idle);
    }
    // Threads created for runs so far (not the three service threads).
    std::size_t ThreadsCreated() { return threads_.Created(); }
    // Kept for the interface's callers: both do nothing and return 0.
    int Pause(long);
    int InjectImmediate(TQVizuveJobAndParams* job);

private:
    using Run = TQJobThread;
    // Collects a run in its own thread, once its function has returned what
    // it did (value, or a failure described by the text).
    void JobFinished(TQVizuveJobAndParams* job, TQVizuveJobParametersAndResult* value,
                     std::string failure);
    void Inject_Timing(TQVizuveJobAndParams* job);
    // One start pass, with the queue lock held: every queued job whose mask
    // is free enters the running set and the running mask, leaves the start
    // queue for the launch list and is appended to chosen. False when memory
    // ran out half-way.
    bool _start_new_job(std::vector<TQVizuveJobAndParams*>& chosen);
    // Hands the chosen jobs to threads without the queue lock; a job whose
    // thread cannot be had (or that Stop overtook) goes back to the front of
    // the start queue. False after a refusal.
    bool LaunchChosen(std::vector<TQVizuveJobAndParams*> const& chosen, bool parkedOnly = false);
    // A start pass in the injecting thread, on parked threads only; false
    // when a job is left for the cycle thread (which creates threads).
    bool StartPassNow();
    void _evaluate_tasks_blocking();
    unsigned int _newindex(void* record);
    TQVizuveJobParametersAndResult* _cycletask();
    TQVizuveJobParametersAndResult* _finishtask();
    TQVizuveJobParametersAndResult* _timedtask();

    TQVizuveJobParametersAndResult* RunJob(TQVizuveJobAndParams* job);
    bool IsHeldByAJob(TQVizuveJobParametersAndResult const* object) const;
    bool NothingRunning();
    void MoveDueJobs(std::chrono::steady_clock::time_point horizon);
    void WakeCycle();
    void StopOnce();

    static std::size_t const kDefaultStackBytes;
    // First: every run (and so every Run below) ends before it goes.
    TQJobThreadPool threads_{64, std::chrono::seconds(10)};
    std::atomic<std::size_t> stack_bytes_{kDefaultStackBytes};
    std::mutex queue_mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::mutex cycle_mutex_;
    std::condition_variable cycle_condition_;
    Run cycle_thread_;
    std::mutex finished_mutex_;
    std::condition_variable finish_condition_;
    Run finish_thread_;
    std::condition_variable timed_condition_;
    Run timed_thread_;
    std::set<TQVizuveJobAndParams*> running_;
    std::map<unsigned int, std::unique_ptr<TQVizuveJobAndParams>> jobs_;
    std::list<TQVizuveJobAndParams*> start_queue_;
    std::list<TQVizuveJobAndParams*> launched_; // the nodes of chosen jobs
    std::uint64_t running_mask_ = 0;
    std::chrono::steady_clock::time_point earliest_due_{};
    bool earliest_due_valid_ = false;
    std::list<TQVizuveJobAndParams*> timed_;
    std::mutex timed_mutex_;

    unsigned int last_id_ = 0;   // queue lock
    bool cycle_wake_ = false;    // cycle lock: something may have become startable
    bool timed_changed_ = false; // timed lock: the timed list got a new job
    std::once_flag stop_once_;
};

// The time point's whole seconds as ctime writes them, without the line end;
// empty when the time cannot be shown.
std::string asString(std::chrono::system_clock::time_point const& time);
