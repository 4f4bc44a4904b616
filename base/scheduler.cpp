#include "base/scheduler.h"

#include "base/exception.h"
#include "base/log_line.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <new>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How long the cycle thread waits before it tries again to create a thread
// that the system refused, unless something else wakes it first.
constexpr std::chrono::milliseconds kLaunchRetry{10};

// How early a job may start before it falls due.
constexpr std::chrono::milliseconds kTick{10};

// The longest repeat interval: small enough that adding it to a clock reading
// cannot overflow (about 73 years).
constexpr std::chrono::nanoseconds kMaxInterval{std::numeric_limits<std::int64_t>::max() / 4};

// count Units, held within plus and minus the longest interval.
template <class Unit>
std::chrono::nanoseconds Bounded(std::int64_t count) {
    constexpr std::int64_t limit = kMaxInterval / Unit(1);
    if (count > limit)
        return kMaxInterval;
    if (count < -limit)
        return -kMaxInterval;
    return Unit(count);
}

// The repeat interval of the attributes' two counts, never negative and never
// longer than kMaxInterval.
std::chrono::nanoseconds RepeatInterval(TQVizuveJobAtttributes const& attributes) {
    std::chrono::nanoseconds const total =
        Bounded<std::chrono::microseconds>(attributes.intervalMicroseconds) +
        Bounded<std::chrono::milliseconds>(attributes.intervalMilliseconds);
    return std::clamp(total, std::chrono::nanoseconds::zero(), kMaxInterval);
}

void LogFailure(std::string const& text) {
    TQLogLine(TQ_LOG_FAILURE, "scheduler: " + text);
}

std::string JobLabel(TQVizuveJobAndParams const& job) {
    return "job \"" + job.attributes.name + "\" (ID " + std::to_string(job.id) + ")";
}

std::string Describe(std::exception_ptr const& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return "an unknown exception was caught.";
    }
}

} // namespace

TQVizuveJobAndParams::TQVizuveJobAndParams(TQVizuveJobFunction function,
                                           TQVizuveJobParametersAndResult* params,
                                           TQVizuveJobAtttributes attrs)
    : jobFunction(std::move(function)), attributes(std::move(attrs)),
      parameters(params ? params : new TQVizuveJobParametersAndResult(attributes.jobType, 1)) {}

TQVizuveJobAndParams::~TQVizuveJobAndParams() {
    if (storedResult != parameters.get())
        delete storedResult;
}

// Sanitizers make frames several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
std::size_t const TQVizuveScheduler2::kDefaultStackBytes = 4u << 20;
#else
std::size_t const TQVizuveScheduler2::kDefaultStackBytes = 1u << 20;
#endif

TQVizuveScheduler2::TQVizuveScheduler2() = default;

TQVizuveScheduler2::~TQVizuveScheduler2() {
    Stop();
}

unsigned int TQVizuveScheduler2::Inject(TQVizuveJobFunction job,
                                        TQVizuveJobParametersAndResult* parameters,
                                        TQVizuveJobAtttributes attributes) {
    unsigned int const id = InjectQueued(std::move(job), parameters, std::move(attributes));
    // Once the service threads run, a job whose mask is free starts here on
    // a parked thread: a hand-over to the cycle thread first would double
    // the start latency.
    if (!started_ || !StartPassNow())
        Start();
    return id;
}

void TQVizuveScheduler2::StartQueued() noexcept {
    try {
        if (!started_ || !StartPassNow())
            Start();
    } catch (...) {
        // Out of memory half-way: the cycle thread tries again.
        WakeCycle();
    }
}

unsigned int TQVizuveScheduler2::InjectHeld(TQVizuveJobFunction job,
                                            TQVizuveJobParametersAndResult* parameters,
                                            TQVizuveJobAtttributes attributes) {
    return InjectQueued(std::move(job), parameters, std::move(attributes), true);
}

void TQVizuveScheduler2::Release(unsigned int id) noexcept {
    try {
        {
            std::lock_guard<std::mutex> queue(queue_mutex_);
            auto it = jobs_.find(id);
            if (it == jobs_.end() || !it->second->held)
                return;
            start_queue_.push_back(it->second.get());
            it->second->held = false;
        }
        StartQueued();
    } catch (std::exception const& e) {
        // Out of memory: the job stays held, and its caller learns it no
        // other way than by the log.
        LogFailure(std::string("cannot queue a held job (") + e.what() + ")");
    }
}

unsigned int TQVizuveScheduler2::InjectQueued(TQVizuveJobFunction job,
                                              TQVizuveJobParametersAndResult* parameters,
                                              TQVizuveJobAtttributes attributes, bool held) {
    std::unique_ptr<TQVizuveJobParametersAndResult> owned(parameters);
    if (!attributes._jo_stop)
        attributes._jo_stop = [] {};
    std::unique_ptr<TQVizuveJobAndParams> record(
        new TQVizuveJobAndParams(std::move(job), owned.release(), std::move(attributes)));
    TQVizuveJobAndParams* raw = record.get();
    unsigned int id;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        id = _newindex(raw);
        raw->id = id;
        raw->parameters->SetID(id);
        jobs_.emplace(id, std::move(record));
        raw->held = held;
        if (held)
            return id;
        try {
            start_queue_.push_back(raw);
        } catch (...) {
            jobs_.erase(id);
            throw;
        }
    }
    return id;
}

bool TQVizuveScheduler2::StartPassNow() {
    std::vector<TQVizuveJobAndParams*> chosen;
    bool complete;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        if (stop_)
            return true;
        complete = _start_new_job(chosen);
    }
    return LaunchChosen(chosen, true) && complete;
}

int TQVizuveScheduler2::Start() {
    std::string failure;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        if (start_queue_.empty())
            return 1;
        // A scheduler stopped before it ever started creates no thread at all.
        if (!started_ && !stop_) {
            try {
                if (!cycle_thread_.valid())
                    cycle_thread_ = Run::Launch([this] { return _cycletask(); }, stack_bytes_);
                if (!finish_thread_.valid())
                    finish_thread_ = Run::Launch([this] { return _finishtask(); }, stack_bytes_);
                if (!timed_thread_.valid())
                    timed_thread_ = Run::Launch([this] { return _timedtask(); }, stack_bytes_);
                started_ = true;
            } catch (std::exception const& e) {
                failure = e.what();
            }
        }
    }
    if (!failure.empty())
        LogFailure("cannot start the service threads (" + failure +
                   "); the next Inject tries again");
    WakeCycle();
    return 1;
}

int TQVizuveScheduler2::Stop() {
    // A second caller waits here until the first one is done.
    std::call_once(stop_once_, [this] { StopOnce(); });
    return 1;
}

void TQVizuveScheduler2::StopOnce() {
    stop_ = true;
    Run cycle, finish, timed;
    std::string failures;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        // Start checks the stop flag under this lock, so no service thread
        // can be created after the handles are taken here.
        cycle = std::move(cycle_thread_);
        finish = std::move(finish_thread_);
        timed = std::move(timed_thread_);
        for (TQVizuveJobAndParams* job : running_) {
            try {
                job->attributes._jo_stop();
            } catch (...) {
                failures += "the stop callback of " + JobLabel(*job) +
                            " failed: " + Describe(std::current_exception()) + "\n";
            }
            job->attributes.enabled = false;
        }
    }
    // Each sleeper checks the stop flag under its own mutex: taking that mutex
    // before notifying keeps the wake-up from falling between check and sleep.
    { std::lock_guard<std::mutex> lock(timed_mutex_); }
    timed_condition_.notify_all();
    { std::lock_guard<std::mutex> lock(cycle_mutex_); }
    cycle_condition_.notify_all();
    { std::lock_guard<std::mutex> lock(finished_mutex_); }
    finish_condition_.notify_all();

    if (timed.valid())
        timed.wait();
    if (cycle.valid())
        cycle.wait();
    // The finish task ends only once nothing runs and every run is collected;
    // without its thread, this thread waits for that itself.
    if (finish.valid())
        finish.wait();
    else
        _finishtask();
    // Every run is collected: the runs' threads are parked or ending.
    threads_.Shutdown();
    if (!failures.empty()) {
        failures.pop_back();
        LogFailure(failures);
    }
}

bool TQVizuveScheduler2::IsReady(unsigned int id) {
    std::lock_guard<std::mutex> queue(queue_mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end())
        return true;
    return it->second->storedResult != nullptr || it->second->failed;
}

TQVizuveJobParametersAndResult* TQVizuveScheduler2::GetResult(unsigned int id) {
    std::unique_ptr<TQVizuveJobAndParams> removed;
    TQVizuveJobParametersAndResult* result;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        auto it = jobs_.find(id);
        if (it == jobs_.end())
            return nullptr;
        TQVizuveJobAndParams& job = *it->second;
        if (!job.storedResult && !job.failed)
            return nullptr;
        result = job.storedResult;
        job.storedResult = nullptr;
        // A repeating job keeps its record, and its parameter object if that
        // is what it returned. Job type and failure are only written while
        // the run is collected, under this lock, so the job is surely done.
        if (job.attributes.jobType == TQ_GJA_REPEAT && !job.failed)
            return result;
        if (result == job.parameters.get())
            job.parameters.release();
        removed = std::move(it->second);
        jobs_.erase(it);
    }
    return result;
}

int TQVizuveScheduler2::Pause(long) {
    return 0;
}

int TQVizuveScheduler2::InjectImmediate(TQVizuveJobAndParams*) {
    return 0;
}

unsigned int TQVizuveScheduler2::_newindex(void*) {
    // A counter, not the record's address: unique on every target and never 0,
    // skipping IDs still registered once it has wrapped around.
    do {
        ++last_id_;
    } while (last_id_ == 0 || jobs_.count(last_id_) != 0);
    return last_id_;
}

void TQVizuveScheduler2::WakeCycle() {
    {
        std::lock_guard<std::mutex> lock(cycle_mutex_);
        cycle_wake_ = true;
    }
    cycle_condition_.notify_one();
}

TQVizuveJobParametersAndResult* TQVizuveScheduler2::_cycletask() {
    std::vector<TQVizuveJobAndParams*> chosen;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(cycle_mutex_);
            cycle_condition_.wait(lock, [this] { return cycle_wake_ || stop_; });
            if (stop_)
                return nullptr;
            cycle_wake_ = false;
        }
        bool complete;
        {
            std::lock_guard<std::mutex> queue(queue_mutex_);
            if (stop_)
                return nullptr;
            complete = _start_new_job(chosen);
        }
        if (!LaunchChosen(chosen) || !complete) {
            // Something finishing frees resources too, so any wake-up retries.
            std::unique_lock<std::mutex> lock(cycle_mutex_);
            cycle_condition_.wait_for(lock, kLaunchRetry, [this] { return cycle_wake_ || stop_; });
            cycle_wake_ = true;
        }
    }
}

bool TQVizuveScheduler2::_start_new_job(std::vector<TQVizuveJobAndParams*>& chosen) {
    chosen.clear();
    try {
        chosen.reserve(start_queue_.size());
        for (auto it = start_queue_.begin(); it != start_queue_.end();) {
            TQVizuveJobAndParams* job = *it;
            if ((job->attributes.mask & running_mask_) != 0) {
                ++it;
                continue;
            }
            running_.insert(job);
            chosen.push_back(job); // reserved: cannot fail
            running_mask_ |= job->attributes.mask;
            // The node moves (no allocation); its iterator stays valid.
            auto const next = std::next(it);
            launched_.splice(launched_.end(), start_queue_, it);
            job->launchNode = it;
            it = next;
        }
    } catch (std::bad_alloc const&) {
        // What was chosen so far is launched; the rest waits for a retry.
        return false;
    }
    return true;
}

bool TQVizuveScheduler2::LaunchChosen(std::vector<TQVizuveJobAndParams*> const& chosen,
                                      bool parkedOnly) {
    // Creating a thread can take long (much longer under a sanitizer or on a
    // loaded machine); holding the queue lock meanwhile stalled every Inject
    // and every finishing job.
    std::size_t launched = 0;
    std::string failure;
    try {
        for (TQVizuveJobAndParams* job : chosen) {
            // Once Stop has begun, what has not started stays queued.
            if (stop_)
                break;
            std::function<Run::Result()> body = [this, job] { return RunJob(job); };
            Run run = parkedOnly ? Run::LaunchParked(body, stack_bytes_, threads_)
                                 : Run::Launch(std::move(body), stack_bytes_, &threads_);
            if (!run.valid())
                break; // left to the cycle thread
            // The run collects itself (JobFinished); nobody waits for it.
            run.Detach();
            ++launched;
        }
    } catch (std::exception const& e) {
        failure = e.what();
    }
    if (launched == chosen.size())
        return true;

    std::string message;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        // Back to the front of the queue, in their order.
        for (std::size_t i = chosen.size(); i-- > launched;) {
            TQVizuveJobAndParams* job = chosen[i];
            running_.erase(job);
            start_queue_.splice(start_queue_.begin(), launched_, job->launchNode);
        }
        _evaluate_tasks_blocking();
        if (!failure.empty()) {
            TQVizuveJobAndParams* job = chosen[launched];
            if (!job->launchFailureLogged) {
                job->launchFailureLogged = true;
                message = "cannot start a thread for " + JobLabel(*job) + " (" + failure +
                          "); it stays queued";
            }
        }
    }
    // The finish task may wait for these runs to end before it returns.
    { std::lock_guard<std::mutex> lock(finished_mutex_); }
    finish_condition_.notify_all();
    if (!message.empty())
        LogFailure(message);
    return false;
}

TQVizuveJobParametersAndResult* TQVizuveScheduler2::RunJob(TQVizuveJobAndParams* job) {
    TQVizuveJobParametersAndResult* value = nullptr;
    std::string failure;
    try {
        value = job->jobFunction(job->parameters.get());
        if (!value)
            throw TQException("irregular return condition (nullptr) for a task", __LINE__, "src");
    } catch (...) {
        failure = Describe(std::current_exception());
        value = nullptr;
    }
    // Whatever the function did, the run ends here: its mask bits are freed
    // and its result (or its failure) is filed. The thread parks first, so
    // that a job injected by whoever sees the result finds it.
    TQJobThreadPool::ParkCurrentThread();
    JobFinished(job, value, std::move(failure));
    return nullptr;
}

bool TQVizuveScheduler2::IsHeldByAJob(TQVizuveJobParametersAndResult const* object) const {
    for (auto const& entry : jobs_)
        if (entry.second->parameters.get() == object || entry.second->storedResult == object)
            return true;
    return false;
}

void TQVizuveScheduler2::JobFinished(TQVizuveJobAndParams* job,
                                     TQVizuveJobParametersAndResult* value, std::string failure) {
    TQVizuveJobParametersAndResult* discarded = nullptr;
    std::unique_ptr<TQVizuveJobAndParams> removed;
    std::string label;
    bool retime = false;
    bool jobsWait = false;
    bool lastAtStop = false;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        running_.erase(job);
        launched_.erase(job->launchNode);
        // A job without mask bits frees none and can let no queued job
        // start (most jobs; the walk over every running job was the queue
        // lock's largest cost). A thread refused meanwhile is retried by
        // the cycle thread on its own.
        if (job->attributes.mask != 0) {
            _evaluate_tasks_blocking();
            jobsWait = !start_queue_.empty();
        }
        label = JobLabel(*job);
        // The run belongs to this record whatever ID the returned object
        // carries; an object of another ID is refused, never filed elsewhere.
        if (value && value->GetID() != job->id) {
            failure = "it returned an object with the ID " + std::to_string(value->GetID());
            if (!IsHeldByAJob(value))
                discarded = value;
            value = nullptr;
        }
        if (!value) {
            job->failed = true;
            job->attributes.jobType = TQ_GJA_ONCE;
        } else {
            if (value != job->storedResult) {
                if (job->storedResult != job->parameters.get())
                    discarded = job->storedResult;
                job->storedResult = value;
            }
            job->failed = false;
            job->attributes.jobType = value->GetJobType();
            retime = job->attributes.jobType == TQ_GJA_REPEAT && !stop_;
        }
        if (job->attributes.jobType != TQ_GJA_REPEAT && job->attributes.removeWhenFinished) {
            auto it = jobs_.find(job->id);
            removed = std::move(it->second);
            jobs_.erase(it);
        }
        lastAtStop = stop_ && running_.empty();
    }
    delete discarded;
    removed.reset();
    if (!failure.empty())
        LogFailure(label + " failed: " + failure);
    // A repeating job is deleted only by the destructor, after Stop.
    if (retime)
        Inject_Timing(job);
    // Freed mask bits matter only to queued jobs; a job queued later wakes
    // the cycle thread itself.
    if (jobsWait)
        WakeCycle();
    if (lastAtStop) {
        // The finish task waits for the last run before it returns.
        { std::lock_guard<std::mutex> lock(finished_mutex_); }
        finish_condition_.notify_all();
    }
}

void TQVizuveScheduler2::_evaluate_tasks_blocking() {
    std::uint64_t mask = 0;
    for (TQVizuveJobAndParams* job : running_)
        mask |= job->attributes.mask;
    running_mask_ = mask;
}

bool TQVizuveScheduler2::NothingRunning() {
    std::lock_guard<std::mutex> queue(queue_mutex_);
    return running_.empty();
}

TQVizuveJobParametersAndResult* TQVizuveScheduler2::_finishtask() {
    // Every run is collected by its own thread as it ends; this task only
    // ends once, stopping, nothing runs any more.
    std::unique_lock<std::mutex> finished(finished_mutex_);
    finish_condition_.wait(finished, [this] { return stop_ && NothingRunning(); });
    return nullptr;
}

void TQVizuveScheduler2::Inject_Timing(TQVizuveJobAndParams* job) {
    // Measured on the steady clock from the collection of the last run, so a
    // step of the wall clock neither stalls nor hurries the job.
    std::chrono::nanoseconds const interval = RepeatInterval(job->attributes);
    {
        std::lock_guard<std::mutex> timed(timed_mutex_);
        job->steadyDueTime = Clock::now() + interval;
        job->attributes.dueTime =
            std::chrono::duration_cast<std::chrono::nanoseconds>(
                (std::chrono::system_clock::now() + interval).time_since_epoch())
                .count();
        if (!earliest_due_valid_ || job->steadyDueTime < earliest_due_) {
            earliest_due_ = job->steadyDueTime;
            earliest_due_valid_ = true;
        }
        timed_.push_back(job);
        timed_changed_ = true;
    }
    timed_condition_.notify_one();
}

void TQVizuveScheduler2::MoveDueJobs(std::chrono::steady_clock::time_point horizon) {
    bool moved = false;
    {
        std::lock_guard<std::mutex> queue(queue_mutex_);
        for (auto it = timed_.begin(); it != timed_.end();) {
            if ((*it)->steadyDueTime <= horizon) {
                start_queue_.push_back(*it);
                it = timed_.erase(it);
                moved = true;
            } else {
                ++it;
            }
        }
    }
    if (!moved)
        return;
    earliest_due_valid_ = false;
    for (TQVizuveJobAndParams* job : timed_) {
        if (!earliest_due_valid_ || job->steadyDueTime < earliest_due_) {
            earliest_due_ = job->steadyDueTime;
            earliest_due_valid_ = true;
        }
    }
    WakeCycle();
}

TQVizuveJobParametersAndResult* TQVizuveScheduler2::_timedtask() {
    std::unique_lock<std::mutex> timed(timed_mutex_);
    for (;;) {
        timed_condition_.wait(timed, [this] { return stop_ || !timed_.empty(); });
        if (stop_)
            return nullptr;
        timed_changed_ = false;
        // A job may start up to one tick before it falls due.
        Clock::time_point const horizon = Clock::now() + kTick;
        if (earliest_due_valid_ && earliest_due_ <= horizon)
            MoveDueJobs(horizon);
        if (timed_.empty())
            continue;
        // Sleep until the earliest job comes within one tick of its due time,
        // or until a new job or Stop arrives.
        timed_condition_.wait_until(timed, earliest_due_ - kTick,
                                    [this] { return stop_ || timed_changed_; });
    }
}

std::string asString(std::chrono::system_clock::time_point const& time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    char text[64];
    if (!ctime_r(&seconds, text))
        return std::string();
    std::string result(text);
    if (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}
