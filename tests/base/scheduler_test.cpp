/*
 * Exercises TQVizuveScheduler2 through its public calls: a test injects a job function with
 * attributes, waits until IsReady reports the job's ID, takes the object with GetResult and
 * deletes it. Jobs run on the scheduler's threads and talk to the test through atomics, gates or a
 * mutex-guarded board, so anything a job captures has to live until that job has ended. Where a
 * run must be over before a check, the test calls Stop or lets the scheduler leave its scope
 * first. Probe objects count their deletions, which shows who deleted what, and a redirected
 * failure log shows what was reported.
 */
#include "base/scheduler.h"

#include "base/exception.h"
#include "base/logger.h"
#include "scheduler_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Params = TQVizuveJobParametersAndResult;
using namespace scheduler_test;

namespace {

// Jobs named by a letter that report their start and then hold their thread
// (and their mask bits) until the test releases them.
class Board {
public:
    TQVizuveJobFunction Job(char name) {
        // The function keeps a pointer to the board, so the board has to outlive each job made
        // here. The mask test declares its board before the scheduler for that reason.
        return [this, name](Params* p) {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.insert(name);
            changed_.notify_all();
            // The wait gives up the mutex while it blocks, so other jobs can report and the test
            // can query the board. The condition looks at released_, so a release that came before
            // the job started still counts and the job passes straight through.
            changed_.wait(lock, [&] { return released_.count(name) != 0; });
            return p;
        };
    }
    // Gives false when the job has not started within kPatience, so a scheduler that never starts
    // it fails the test instead of hanging it.
    bool AwaitStarted(char name) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return started_.count(name) != 0; });
    }
    // Answers for this instant without waiting. A false answer proves something only while a job
    // the test still blocks holds the needed bits.
    bool HasStarted(char name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_.count(name) != 0;
    }
    // A release lasts: the name stays in the set, and a job that has not started yet will not
    // block when it does. Waking all waiters is needed because every blocked job waits on the same
    // condition variable for its own name.
    void Release(char name) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.insert(name);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Names are added and never taken out, so each scenario uses a fresh board and a letter stands
    // for one job in it.
    std::set<char> started_;
    std::set<char> released_;
};

// Inject, Release and ExpectWaiting act at once, while the two Await actions block until the
// scheduler has caught up. An ExpectWaiting is therefore placed after an Await that proves the
// scheduler has already gone past the waiting job or handled a finished one.
enum class Do { Inject, Release, AwaitStarted, AwaitCollected, ExpectWaiting };

struct Step {
    Do action;
    char job;
    // Read by Inject steps only; the other actions leave it at 0.
    std::uint64_t mask = 0;
};

struct MaskScenario {
    const char* name;
    std::vector<Step> steps;
};

} // namespace

// A job that "waits" is checked only while the jobs holding its bits are
// blocked by the test, so the check cannot race with a legitimate start.
TEST(TQVizuveScheduler2, ExclusionMasksHoldBackOnlyJobsThatShareABit) {
    // Two jobs may run together when their masks have no bit in common. In the second scenario a
    // holds 1, b wants 3 (bits 1 and 2) and c wants 2: 3 & 1 is not 0, so b waits, while 2 & 1 is
    // 0, so c overtakes it. When a leaves, 3 & 2 still holds b back, and it starts only after c is
    // released. A mask of 0 shares no bit even with ~0.
    const std::vector<MaskScenario> scenarios = {
        {"mask 0 runs beside everything",
         {{Do::Inject, 'a', 1},
          {Do::AwaitStarted, 'a'},
          {Do::Inject, 'b', 0},
          {Do::Inject, 'c', 0},
          {Do::Inject, 'd', ~0ull},
          {Do::AwaitStarted, 'b'},
          {Do::AwaitStarted, 'c'},
          {Do::ExpectWaiting, 'd'}}},
        {"a held job waits for every holder of its bits while a later job overtakes it",
         {{Do::Inject, 'a', 1},
          {Do::AwaitStarted, 'a'},
          {Do::Inject, 'b', 3},
          {Do::Inject, 'c', 2},
          {Do::AwaitStarted, 'c'},
          {Do::ExpectWaiting, 'b'},
          {Do::Release, 'a'},
          {Do::AwaitCollected, 'a'},
          {Do::ExpectWaiting, 'b'},
          {Do::Release, 'c'},
          {Do::AwaitStarted, 'b'}}},
        {"mask 0 injected after a held job starts first",
         {{Do::Inject, 'a', 1},
          {Do::AwaitStarted, 'a'},
          {Do::Inject, 'b', 1},
          {Do::Inject, 'c', 0},
          {Do::AwaitStarted, 'c'},
          {Do::ExpectWaiting, 'b'},
          {Do::Release, 'a'},
          {Do::AwaitStarted, 'b'}}},
        {"jobs of one bit run one after the other in injection order",
         {{Do::Inject, 'a', 8},
          {Do::AwaitStarted, 'a'},
          {Do::Inject, 'b', 8},
          {Do::Inject, 'c', 8},
          {Do::Inject, 'd', 16},
          {Do::AwaitStarted, 'd'},
          {Do::ExpectWaiting, 'b'},
          {Do::Release, 'a'},
          {Do::AwaitStarted, 'b'},
          {Do::ExpectWaiting, 'c'},
          {Do::Release, 'b'},
          {Do::AwaitStarted, 'c'}}},
    };
    for (MaskScenario const& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Declared before the scheduler and so destroyed after it, because running jobs still use
        // the board's mutex.
        Board board;
        TQVizuveScheduler2 scheduler;
        std::map<char, unsigned int> ids;
        for (Step const& step : scenario.steps) {
            SCOPED_TRACE(std::string("job ") + step.job);
            switch (step.action) {
            case Do::Inject: {
                TQVizuveJobAtttributes attributes;
                attributes.mask = step.mask;
                // The steps name jobs by letter; the map turns a letter into the ID that IsReady
                // needs.
                ids[step.job] = scheduler.Inject(board.Job(step.job), nullptr, attributes);
                break;
            }
            case Do::Release:
                board.Release(step.job);
                break;
            case Do::AwaitStarted:
                ASSERT_TRUE(board.AwaitStarted(step.job));
                break;
            case Do::AwaitCollected:
                // Being released is not enough here: the job's function may still be returning.
                // Once a is ready its run has been dealt with, so the next ExpectWaiting looks at
                // b at a time when c is the one keeping it back.
                ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(ids[step.job]); }));
                break;
            case Do::ExpectWaiting:
                // The bits this job needs are held by a job that is still blocked on the board, so
                // a correct scheduler cannot start it between the previous step and this check.
                EXPECT_FALSE(board.HasStarted(step.job));
                break;
            }
        }
        // Each job is released, even those that have not started, because a board job has no stop
        // callback and Stop would otherwise wait for it without end.
        for (auto const& entry : ids)
            board.Release(entry.first);
        // Jobs still held back start once the others leave; Stop collects them.
        scheduler.Stop();
    }
}

// Each run notes its start and end, and the pause between one run's end and the next run's start
// is compared with the interval. The job ends its own repetition after the wanted number of runs.
TEST(TQVizuveScheduler2, RepeatsNoEarlierThanOneTickBeforeTheIntervalAfterCollection) {
    using std::chrono::milliseconds;
    struct Case {
        // The two interval parts are added: 20000 us and 15 ms make one interval of 35 ms.
        std::int64_t us;
        std::int64_t ms;
        milliseconds workTime; // how long each run keeps its thread
        int runs;
    };
    // The leeway for an early start. For the 35 ms case a pause of 25 ms or more passes.
    const milliseconds tick(10);
    // With an interval of 0 the lower bound is -10 ms, which any pause meets, so that case checks
    // the number of runs. The last case works for 20 ms per run: an interval of 25 ms counted from
    // the start would leave a pause of about 5 ms, below the 15 ms demanded, so it tells the two
    // ways of counting apart.
    for (Case c : {Case{0, 0, milliseconds(0), 6}, Case{0, 30, milliseconds(0), 3},
                   Case{20000, 15, milliseconds(0), 3}, Case{0, 25, milliseconds(20), 3}}) {
        SCOPED_TRACE("interval " + std::to_string(c.us) + " us + " + std::to_string(c.ms) + " ms");
        // Written by the job without a lock and read by the test only after Stop. They stand
        // before the scheduler so that they outlive its threads.
        std::vector<Clock::time_point> starts, ends;
        std::atomic<int> done{0};
        TQVizuveScheduler2 scheduler;
        TQVizuveJobAtttributes attributes;
        attributes.jobType = TQ_GJA_REPEAT;
        attributes.intervalMicroseconds = c.us;
        attributes.intervalMilliseconds = c.ms;
        // Runs never overlap, and the finish thread's join orders them.
        unsigned int id = scheduler.Inject(
            [&](Params* p) {
                starts.push_back(Clock::now());
                std::this_thread::sleep_for(c.workTime);
                // Changing the type on the parameters during the run is what ends the repetition:
                // the scheduler sees TQ_GJA_ONCE when this run comes back and plans no further
                // one.
                if (static_cast<int>(starts.size()) == c.runs)
                    p->SetJobType(TQ_GJA_ONCE);
                ends.push_back(Clock::now());
                // Raised last, so when the test sees the final count both vectors are complete.
                // The run itself may not have been collected yet, which is why GetResult follows
                // Stop.
                ++done;
                return p;
            },
            nullptr, attributes);
        ASSERT_TRUE(Eventually([&] { return done == c.runs; }));
        scheduler.Stop(); // collects the last run
        Params* result = scheduler.GetResult(id);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetID(), id);
        EXPECT_EQ(result->GetJobType(), TQ_GJA_ONCE);
        // GetResult passes ownership to the caller; the scheduler no longer knows the object.
        delete result;
        EXPECT_TRUE(scheduler.IsReady(id));
        // Taking the result of a finished job removes it. Its ID then counts as ready, like any
        // unknown ID, but has no object to give.
        EXPECT_EQ(scheduler.GetResult(id), nullptr);

        ASSERT_EQ(static_cast<int>(starts.size()), c.runs);
        const auto interval = std::chrono::microseconds(c.us) + milliseconds(c.ms);
        // Starts at 1 because the first run has no earlier end to be measured from.
        for (int run = 1; run < c.runs; ++run)
            EXPECT_GE(starts[run] - ends[run - 1], interval - tick) << "run " << run;
    }
}

namespace {

// One way a run can end, with what GetResult should give, what the log should say and how many
// objects the scheduler should have deleted by itself.
struct ResultCase {
    const char* name;
    // Builds the job function; it may make objects that count into `deleted`.
    std::function<TQVizuveJobFunction(std::atomic<int>& deleted)> job;
    bool removeWhenFinished;
    // Together with the next flag this gives three outcomes: the injected object, a different
    // non-null object, or null when both are false.
    bool resultIsParameters; // else: null, or a new object when expectNewObject
    bool expectNewObject;
    const char* logged; // failure text expected at level 0, or null
    // Counts only the deletions made by the scheduler, before the test deletes the result it was
    // given. For the foreign ID case that is 2, the injected parameters and the rejected object;
    // for the new object case it is 1, since the new object goes to the test.
    int deletedBySchedulerAfterStop;
};

} // namespace

TEST(TQVizuveScheduler2, GetResultHandsOverWhatTheRunReturnedAndRemovesFinishedJobs) {
    const std::vector<ResultCase> cases = {
        {"returns its parameters", [](std::atomic<int>&) { return ReturnParameters(); }, false,
         true, false, nullptr, 0},
        {"returns a new object with its ID",
         [](std::atomic<int>& deleted) {
             return TQVizuveJobFunction([&deleted](Params* p) {
                 // The assignment goes through the base class, so it copies the parameters with
                 // the job's ID and leaves the Probe's own counter reference alone. Without the
                 // job's ID the object would be refused as a foreign one.
                 Params* fresh = new Probe(deleted);
                 *fresh = *p;
                 return fresh;
             });
         },
         false, false, true, nullptr, 1},
        {"returns null", [](std::atomic<int>&) { return ReturnNull(); }, false, false, false,
         "irregular return condition (nullptr) for a task", 1},
        {"throws", [](std::atomic<int>&) { return Throw("disk on fire"); }, false, false, false,
         "disk on fire", 1},
        {"is empty", [](std::atomic<int>&) { return TQVizuveJobFunction(); }, false, false, false,
         "bad_function_call", 1},
        {"returns an object with a foreign ID",
         [](std::atomic<int>& deleted) {
             return TQVizuveJobFunction([&deleted](Params* p) {
                 Params* foreign = new Probe(deleted);
                 // Any ID other than the job's own would do; the offset makes sure that it
                 // differs.
                 foreign->SetID(p->GetID() + 1000);
                 return foreign;
             });
         },
         false, false, false, "returned an object with the ID", 2},
        {"is dropped when finished", [](std::atomic<int>&) { return ReturnParameters(); }, true,
         false, false, nullptr, 1},
        {"is dropped when finished after a new object",
         [](std::atomic<int>& deleted) {
             return TQVizuveJobFunction([&deleted](Params* p) {
                 // With removeWhenFinished set neither object reaches the test, so the scheduler
                 // has to delete both this one and the injected parameters, giving 2.
                 Params* fresh = new Probe(deleted);
                 *fresh = *p;
                 return fresh;
             });
         },
         true, false, false, nullptr, 2},
        {"is dropped when finished after throwing",
         [](std::atomic<int>&) { return Throw("dropped anyway"); }, true, false, false,
         "dropped anyway", 1},
    };
    // The first call redirects the failure log, so it has to come before a job fails; the returned
    // stream is not needed here.
    FailureLog();
    for (ResultCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives outside the scheduler's scope because objects may still be deleted, and counted,
        // in its destructor.
        std::atomic<int> deleted{0};
        Params* result = nullptr;
        {
            TQVizuveScheduler2 scheduler;
            TQVizuveJobAtttributes attributes;
            attributes.name = c.name;
            attributes.removeWhenFinished = c.removeWhenFinished;
            // Ownership goes to the scheduler with Inject. The pointer is kept for comparing
            // addresses and is not read afterwards, since the object may be gone.
            auto* own = new Probe(deleted);
            unsigned int id = scheduler.Inject(c.job(deleted), own, attributes);
            // Also turns true for a job that is dropped when finished: its record is removed, and
            // an unknown ID is ready.
            ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(id); }));
            result = scheduler.GetResult(id);
            EXPECT_TRUE(scheduler.IsReady(id)); // removed: unknown IDs are ready
            // A second call gives null in each case, so a result cannot be handed out twice.
            EXPECT_EQ(scheduler.GetResult(id), nullptr);
            if (c.resultIsParameters)
                EXPECT_EQ(result, own);
            else if (c.expectNewObject)
                EXPECT_TRUE(result != nullptr && result != own);
            else
                EXPECT_EQ(result, nullptr);
            if (result) {
                EXPECT_EQ(result->GetID(), id);
            }
            scheduler.Stop();
            // Taken after Stop and before the test deletes its result, so the number contains the
            // scheduler's deletions only.
            EXPECT_EQ(deleted.load(), c.deletedBySchedulerAfterStop);
        }
        EXPECT_EQ(deleted.load(), c.deletedBySchedulerAfterStop); // nothing left to delete
        // Null in the failing and dropped cases, where the delete does nothing.
        delete result;
        if (c.logged) {
            std::string log = FailureLogText();
            // The log gathers lines from the whole program, so the job's name in quotes is looked
            // for as well as the failure text.
            EXPECT_NE(log.find("\"" + std::string(c.name) + "\""), std::string::npos);
            EXPECT_NE(log.find(c.logged), std::string::npos);
        }
    }
}

// One job returns the parameters of another that is still running. If the scheduler took that
// object as the result, or deleted it as a reject, the first job would go on with memory it no
// longer owns.
TEST(TQVizuveScheduler2, AnObjectOfAnotherJobNeverBecomesItsResultNorIsDeleted) {
    TQVizuveScheduler2 scheduler;
    Gate gate;
    auto* first = new Params(TQ_GJA_ONCE, 1);
    // The gate keeps this run open, so its parameters are certainly in use while the second job
    // returns them.
    unsigned int firstId = scheduler.Inject(
        [&gate](Params* p) {
            gate.Wait();
            return p;
        },
        first, TQVizuveJobAtttributes());
    // The object carries the first job's ID, which does not match this job's, so the run counts as
    // failed.
    unsigned int thiefId =
        scheduler.Inject([first](Params*) { return first; }, nullptr, TQVizuveJobAtttributes());
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(thiefId); }));
    EXPECT_EQ(scheduler.GetResult(thiefId), nullptr);
    // The failure of the other job must not mark this one as finished.
    EXPECT_FALSE(scheduler.IsReady(firstId));
    gate.Open();
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(firstId); }));
    Params* result = scheduler.GetResult(firstId);
    // The same address comes back, and the delete below is then the first and only one for this
    // object.
    EXPECT_EQ(result, first);
    delete result;
}

// Takes two results from one repeating job. The job has to go on repeating after each, whether it
// returns the same object every time or a new one per run.
TEST(TQVizuveScheduler2, RepeatingJobStaysRegisteredAndRepeatingAfterGetResult) {
    struct Case {
        const char* name;
        bool returnsNewObjects;
    };
    for (Case c : {Case{"returns its parameters", false}, Case{"returns new objects", true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> deleted{0};
        std::atomic<int> runs{0};
        Params* first = nullptr;
        Params* second = nullptr;
        // Its own type is TQ_GJA_REPEAT; the attributes further down set only the interval.
        auto* own = new Probe(deleted, TQ_GJA_REPEAT);
        {
            TQVizuveScheduler2 scheduler;
            TQVizuveJobAtttributes attributes;
            attributes.intervalMicroseconds = 100;
            unsigned int id = scheduler.Inject(
                [&](Params* p) -> Params* {
                    // In the second case each run makes exactly one object, so this is also the
                    // number of objects made by the job.
                    ++runs;
                    if (!c.returnsNewObjects)
                        return p;
                    Params* fresh = new Probe(deleted, TQ_GJA_REPEAT);
                    *fresh = *p;
                    return fresh;
                },
                own, attributes);
            ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(id); }));
            first = scheduler.GetResult(id);
            const int seen = runs;
            // Runs do not overlap, so two further starts mean that at least one whole run came
            // after the first GetResult. With seen at 3, the fifth start shows that the fourth run
            // has been collected, and the second result is newer than the first.
            ASSERT_TRUE(Eventually([&] { return runs > seen + 1 && scheduler.IsReady(id); }));
            second = scheduler.GetResult(id);
            // No run may start after this; the counters are then final once the scheduler has left
            // its scope.
            scheduler.Stop();
        }
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        if (c.returnsNewObjects) {
            EXPECT_NE(first, own);
            EXPECT_NE(second, first);
            // These two objects belong to the test, and deleting them completes the count. After 5
            // runs there are 5 made objects and the injected parameters, so 6 deletions, two of
            // them here.
            delete first;
            delete second;
            // Every object the job made and its parameters: none leaked, none twice.
            EXPECT_EQ(deleted.load(), runs.load() + 1);
        } else {
            // The job went on using its parameters; the scheduler deleted them.
            EXPECT_EQ(first, own);
            // The object is already deleted at this point, so the pointers are compared and not
            // followed.
            EXPECT_EQ(second, own);
            EXPECT_EQ(deleted.load(), 1);
        }
    }
}

namespace {

// A job that loops until its stop callback tells it to end.
struct StoppableJob {
    // Set by the stop callback on a scheduler call and polled by the job on its own thread, hence
    // atomic.
    std::atomic<bool> stop{false};
    // Belongs to the test and may be shared by several jobs; it has to be set before the function
    // runs.
    std::atomic<int>* running;
    Gate* afterStop; // when set, the job waits here once told to stop

    // The function and the callback both hold this object's address, so it must not move or go
    // away before the job has ended.
    TQVizuveJobFunction Function() {
        return [this](Params* p) {
            ++*running;
            while (!stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (afterStop)
                afterStop->Wait();
            // Lowered only on the way out, so a count of 0 after Stop shows that every job really
            // reached its end.
            --*running;
            return p;
        };
    }
    TQVizuveJobAtttributes Attributes(std::uint64_t mask = 0) {
        TQVizuveJobAtttributes attributes;
        // The callback just sets the flag and returns; it is the job that ends itself.
        attributes._jo_stop = [this] { stop = true; };
        attributes.mask = mask;
        return attributes;
    }
};

} // namespace

TEST(TQVizuveScheduler2, StopCollectsEveryRunningJobAndStartsNothingMore) {
    constexpr int kJobs = 8;
    std::atomic<int> running{0};
    std::atomic<int> lateRuns{0};
    // Sized once at the start: the jobs hold atomics, which cannot be moved, and their functions
    // keep pointers to the elements.
    std::vector<StoppableJob> jobs(kJobs);
    std::vector<unsigned int> ids;
    TQVizuveScheduler2 scheduler;
    for (int i = 0; i < kJobs; ++i) {
        jobs[i].running = &running;
        jobs[i].afterStop = nullptr;
        // The first holds bit 1, which the held job below needs.
        ids.push_back(scheduler.Inject(jobs[i].Function(), nullptr, jobs[i].Attributes(i == 0)));
    }
    TQVizuveJobAtttributes held;
    // Shares its bit with the first job, which runs until it is stopped, so this one is still
    // queued when Stop comes.
    held.mask = 1;
    auto count = [&lateRuns](Params* p) {
        ++lateRuns;
        return p;
    };
    unsigned int heldId = scheduler.Inject(count, nullptr, held);
    // Stop must meet all eight jobs in the middle of their loops. This also shows that none of
    // them held another back.
    ASSERT_TRUE(Eventually([&] { return running == kJobs; }));

    EXPECT_EQ(scheduler.Stop(), 1);
    // Read straight after Stop returns: had Stop only asked the jobs to end without waiting, some
    // would still be counted.
    EXPECT_EQ(running.load(), 0);
    for (unsigned int id : ids) {
        ASSERT_TRUE(scheduler.IsReady(id)) << "job " << id << " was not collected";
        Params* result = scheduler.GetResult(id);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetID(), id);
        delete result;
    }
    // Its bit became free during Stop, yet it has not been started. It stays registered and
    // therefore not ready.
    EXPECT_FALSE(scheduler.IsReady(heldId));
    // Inject still takes jobs after Stop and gives them an ID other than 0; they are queued and
    // not run.
    unsigned int afterStop = scheduler.Inject(count, nullptr, TQVizuveJobAtttributes());
    EXPECT_NE(afterStop, 0u);
    // A second Stop with nothing running succeeds as well.
    EXPECT_EQ(scheduler.Stop(), 1);
    EXPECT_FALSE(scheduler.IsReady(afterStop));
    EXPECT_EQ(lateRuns.load(), 0);
}

TEST(TQVizuveScheduler2, StopWaitsForAJobThatIgnoresItsCallback) {
    std::atomic<int> running{0};
    Gate gate;
    // The empty braces leave the stop flag false. With the gate set, the job notices the stop
    // request but keeps its thread until the test opens the gate.
    StoppableJob job{{}, &running, &gate};
    std::atomic<bool> stopReturned{false};
    {
        TQVizuveScheduler2 scheduler;
        unsigned int id = scheduler.Inject(job.Function(), nullptr, job.Attributes());
        ASSERT_TRUE(Eventually([&] { return running == 1; }));
        // Stop has to run on a thread of its own, because it blocks until the job ends and the
        // test must open the gate meanwhile.
        std::thread stopper([&] {
            scheduler.Stop();
            stopReturned = true;
        });
        // The flag shows that Stop has called the callback, so the check below looks at a Stop
        // that is under way and not at one that has yet to begin.
        ASSERT_TRUE(Eventually([&] { return job.stop.load(); }));
        EXPECT_FALSE(stopReturned.load()); // the job still holds its thread
        gate.Open();
        // Returns only if Stop returned, which it could do only after the job passed the gate.
        stopper.join();
        EXPECT_TRUE(stopReturned.load());
        EXPECT_TRUE(scheduler.IsReady(id));
    }
}

// Covers the ways a scheduler can go: with or without a job, by Stop or by its destructor alone,
// and with a callback that is missing or throws.
TEST(TQVizuveScheduler2, StopAndDestructionNeedNoRunningJobNorAStartedScheduler) {
    FailureLog();
    struct Case {
        const char* name;
        bool inject;       // a job runs when the scheduler goes
        bool callStop;     // else only the destructor stops it
        bool emptyStop;    // the job's stop callback is empty
        bool throwingStop; // the job's stop callback throws
    };
    for (Case c : {Case{"never started, stopped", false, true, false, false},
                   Case{"never started, destroyed", false, false, false, false},
                   Case{"running job, destroyed without Stop", true, false, false, false},
                   Case{"running job with an empty stop callback", true, true, true, false},
                   Case{"running job whose stop callback throws", true, true, false, true}}) {
        SCOPED_TRACE(c.name);
        // This and the flag below stand outside the scheduler's scope, since its destructor may
        // still be waiting for a job that uses them.
        std::atomic<int> runs{0};
        std::atomic<bool> stop{false};
        {
            TQVizuveScheduler2 scheduler;
            if (c.inject) {
                TQVizuveJobAtttributes attributes;
                attributes.name = c.name;
                if (c.emptyStop)
                    attributes._jo_stop = nullptr;
                else if (c.throwingStop)
                    attributes._jo_stop = [&stop] {
                        // Set before the throw, so the job does end although the callback fails.
                        // Otherwise Stop would wait for it for ever.
                        stop = true;
                        throw std::runtime_error("callback refused");
                    };
                else
                    attributes._jo_stop = [&stop] { stop = true; };
                scheduler.Inject(
                    [&](Params* p) {
                        ++runs;
                        // Without a callback nothing tells it; it ends by itself.
                        for (int i = 0; i < 20 && !stop; ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        // With a callback the job has no other way out, so if the destructor did
                        // not call it the scope would never end. With an empty one the loop above
                        // lets it finish after about 20 ms.
                        while (!c.emptyStop && !stop)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        return p;
                    },
                    nullptr, attributes);
                // Makes sure the job is running, and not merely queued, when the scheduler stops.
                ASSERT_TRUE(Eventually([&] { return runs == 1; }));
            }
            if (c.callStop) {
                // Starts at 0 so that a Stop that threw would fail the comparison too.
                int stopped = 0;
                EXPECT_NO_THROW(stopped = scheduler.Stop());
                EXPECT_EQ(stopped, 1);
                scheduler.Inject(
                    [&runs](Params* p) {
                        ++runs;
                        return p;
                    },
                    nullptr, TQVizuveJobAtttributes());
            }
        }
        // Every thread of the scheduler has ended: whatever was queued after
        // Stop can no longer run.
        EXPECT_EQ(runs.load(), c.inject ? 1 : 0);
    }
    EXPECT_NE(FailureLogText().find("callback refused"), std::string::npos);
}

TEST(TQVizuveScheduler2, FailedRunFreesItsMaskAndEndsTheJob) {
    struct Case {
        const char* name;
        TQVizuveJobFunction job;
    };
    // Each way a run can fail. The thrown int is not a std::exception, so its log line can only
    // speak of an unknown one.
    const std::vector<Case> cases = {
        {"throws", Throw("no")},
        {"throws something else", [](Params*) -> Params* { throw 42; }},
        {"returns null", ReturnNull()},
        {"is empty", TQVizuveJobFunction()},
    };
    FailureLog();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> runs{0};
        std::atomic<int> after{0};
        TQVizuveScheduler2 scheduler;
        TQVizuveJobAtttributes attributes;
        // Both jobs are injected with the same attributes, so they share this bit and the second
        // waits for the first.
        attributes.mask = 4;
        attributes.jobType = TQ_GJA_REPEAT; // it would repeat if it succeeded
        TQVizuveJobFunction job = c.job;
        // The wrapper counts the run before it calls the failing function. An empty function
        // therefore fails here by throwing when called, inside a job that is not itself empty.
        unsigned int id = scheduler.Inject(
            [&runs, job](Params* p) {
                ++runs;
                return job(p);
            },
            nullptr, attributes);
        // A job that needs the same bit can only start once the bit is free.
        unsigned int next = scheduler.Inject(
            [&after](Params* p) {
                ++after;
                return p;
            },
            nullptr, attributes);
        ASSERT_TRUE(Eventually([&] { return after > 0; }));
        ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(id); }));
        EXPECT_EQ(scheduler.GetResult(id), nullptr);
        EXPECT_EQ(scheduler.Stop(), 1);
        // Checked after Stop, when no further run is possible: the failure ended the repetition.
        EXPECT_EQ(runs.load(), 1);
        EXPECT_TRUE(scheduler.IsReady(next));
    }
    EXPECT_NE(FailureLogText().find("an unknown exception"), std::string::npos);
}

// Builds a chain in which each job injects the next and holds its thread until that one is ready.
TEST(TQVizuveScheduler2, JobsInjectJobsAndWaitForTheirResults) {
    // Depths 0 to 20 make 21 jobs. At the deepest point all of them are running at once, so a
    // scheduler with fewer threads than that, and no way to add more, would never finish.
    constexpr int kDepth = 20;
    TQVizuveScheduler2 scheduler;
    std::mutex mutex;
    std::set<unsigned int> seen;
    std::atomic<int> wrongChildResults{0};
    // A named std::function, because the lambda has to call itself to make the next level. It
    // captures the test's variables by reference and the depth by value, since each level needs
    // its own.
    std::function<TQVizuveJobFunction(int)> level = [&](int depth) -> TQVizuveJobFunction {
        return [&, depth](Params* p) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(p->GetID());
            }
            // The deepest job returns without a child, and the chain then unwinds from there up to
            // the root.
            if (depth == kDepth)
                return p;
            unsigned int child =
                scheduler.Inject(level(depth + 1), nullptr, TQVizuveJobAtttributes());
            // The child can become ready only if the scheduler can start and collect jobs while
            // this one is blocked here.
            while (!scheduler.IsReady(child))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            Params* result = scheduler.GetResult(child);
            // Counted instead of asserted, because this runs on a scheduler thread; the test
            // checks the total at the end.
            if (!result || result->GetID() != child)
                ++wrongChildResults;
            delete result;
            return p;
        };
    };
    unsigned int root = scheduler.Inject(level(0), nullptr, TQVizuveJobAtttributes());
    // The root ends last, so once it is ready the whole chain has ended and nothing uses the
    // captured variables any more.
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(root); }));
    delete scheduler.GetResult(root);
    scheduler.Stop();
    // One ID per depth, 21 in all; a repeated ID would make the set smaller. None of them may be
    // 0.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kDepth + 1));
    EXPECT_EQ(seen.count(0), 0u);
    EXPECT_EQ(wrongChildResults.load(), 0);
}

// Thousands of short jobs from several threads, some repeating, some masked,
// some dropped when done, with Stop arriving while injections go on: each
// injector injects half of its jobs, waits until all have, and goes on while
// Stop runs. How fast the machine is changes how many jobs run, never what
// must hold.
TEST(TQVizuveScheduler2, StressStopInTheMiddleLosesAndLeaksNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 600;
    constexpr int kJobs = kThreads * kPerThread;
    std::vector<std::atomic<int>> runs(kJobs);
    std::vector<std::atomic<unsigned int>> seenIds(kJobs);
    // Plain values: each element is written by one injector thread and read only after the threads
    // have been joined.
    std::vector<unsigned int> ids(kJobs);
    std::atomic<int> started{0}, ended{0}, halfway{0};
    TQVizuveScheduler2 scheduler;

    // Makes the mix of jobs from the index alone, so a failing index can be traced. Index 14 gets
    // the mask 1 << (14 % 3), which is 4; index 55 is dropped when finished and repeats, being a
    // multiple of both 5 and 11.
    auto injectOne = [&](int i) {
        TQVizuveJobAtttributes attributes;
        attributes.mask = (i % 7 == 0) ? (1u << (i % 3)) : 0;
        attributes.removeWhenFinished = i % 5 == 0;
        attributes.jobType = i % 11 == 0 ? TQ_GJA_REPEAT : TQ_GJA_ONCE;
        // The job may run before Inject has returned and stored the ID, so it notes its own ID in
        // seenIds and the two are compared after the join.
        ids[i] = scheduler.Inject(
            [&, i](Params* p) {
                ++started;
                seenIds[i] = p->GetID();
                // Ends a repeating job at its third run. For the others the type is already
                // TQ_GJA_ONCE and the branch is not reached.
                if (++runs[i] >= 3)
                    p->SetJobType(TQ_GJA_ONCE);
                ++ended;
                return p;
            },
            nullptr, attributes);
    };
    // Let go and joined however the test ends: a failed assertion then fails
    // the test instead of ending the program with joinable threads.
    struct Injectors {
        Gate resume;
        std::vector<std::thread> threads;
        // Runs before the scheduler and the counters are destroyed, because this object is
        // declared after them. The gate is opened first, as the threads may be waiting at it and a
        // join would then never return.
        ~Injectors() {
            resume.Open();
            for (std::thread& t : threads)
                t.join();
        }
    } injectors;
    for (int t = 0; t < kThreads; ++t) {
        injectors.threads.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                if (k == kPerThread / 2) {
                    ++halfway;
                    injectors.resume.Wait();
                }
                // Gives each thread its own range: thread 2 at k 10 injects job 1210, and no two
                // threads touch the same index.
                injectOne(t * kPerThread + k);
            }
        });
    }
    // At this point 1200 jobs have been injected and all four threads stand at the gate or are
    // about to.
    ASSERT_TRUE(Eventually([&] { return halfway == kThreads; })) << "Inject hangs";
    // Opened just before Stop, so that the second half of the injections falls before, during and
    // after it.
    injectors.resume.Open();
    scheduler.Stop();
    // Stop has collected all it started, so the number is final although the injectors may still
    // be adding jobs.
    const int startedAtStop = started;
    EXPECT_EQ(startedAtStop, ended.load()) << "a run outlived Stop";
    // The IDs may be read only after this: the joins make the other threads' writes visible.
    for (std::thread& t : injectors.threads)
        t.join();
    // The threads are joined already and a second join would throw, so the destructor must find
    // none.
    injectors.threads.clear();

    std::set<unsigned int> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kJobs));
    EXPECT_EQ(unique.count(0), 0u);
    for (int i = 0; i < kJobs; ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        if (runs[i] > 0) {
            EXPECT_EQ(seenIds[i].load(), ids[i]);
        }
        // A job that ran was collected (or dropped as asked); one that did
        // not run is still queued.
        ASSERT_EQ(scheduler.IsReady(ids[i]), runs[i] > 0);
    }
    // Jobs injected after Stop must not have started while the injectors were finishing.
    EXPECT_EQ(started.load(), startedAtStop);
}

// A held job waits, registered, until it is released, runs once however
// often it is released, and a release of an unknown ID does nothing. Jobs
// injected meanwhile (whose start passes walk the queue) do not start it.
TEST(TQVizuveScheduler2, AHeldJobRunsOnlyOnceReleased) {
    TQVizuveScheduler2 scheduler;
    std::atomic<int> runs{0};
    // Returns the ID at once, as Inject does, and the job counts as not ready from then on.
    unsigned int const held = scheduler.InjectHeld(
        [&runs](Params* p) {
            ++runs;
            return p;
        },
        nullptr, TQVizuveJobAtttributes());
    // Each turn takes one job from injection to its result, so the scheduler passes over the held
    // job again and again before the checks below.
    for (int i = 0; i < 20; ++i) {
        unsigned int const other = scheduler.Inject(ReturnParameters(), nullptr, {});
        ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(other); }));
        delete scheduler.GetResult(other);
    }
    EXPECT_EQ(runs.load(), 0);
    EXPECT_FALSE(scheduler.IsReady(held));
    scheduler.Release(held + 1000); // no such job
    scheduler.Release(held);
    // The second release may meet the job waiting, running or finished; in each of these it must
    // not bring a second run.
    scheduler.Release(held);
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(held); }));
    Params* result = scheduler.GetResult(held);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetID(), held);
    delete result;
    scheduler.Release(held); // removed meanwhile
    scheduler.Stop();
    // Read after Stop, when no late run can change it.
    EXPECT_EQ(runs.load(), 1);
}

// A job still held when the scheduler stops never runs, and its record goes
// with the scheduler.
TEST(TQVizuveScheduler2, AJobHeldAtStopNeverRuns) {
    // Both counters are read after the scheduler is gone, so they are declared outside its scope.
    std::atomic<int> deleted{0};
    std::atomic<int> runs{0};
    {
        TQVizuveScheduler2 scheduler;
        unsigned int const held = scheduler.InjectHeld(
            [&runs](Params* p) {
                ++runs;
                return p;
            },
            new Probe(deleted), TQVizuveJobAtttributes());
        scheduler.Stop();
        // The order is the point: the scheduler has stopped, so the release must not start the job
        // any more.
        scheduler.Release(held);
    }
    EXPECT_EQ(runs.load(), 0);
    // The function never ran, so nobody took over the parameters and the scheduler deletes them,
    // exactly once.
    EXPECT_EQ(deleted.load(), 1);
}

TEST(TQVizuveScheduler2, AsStringShowsWholeSecondsWithoutLineEnd) {
    // The extra 900 ms must leave no trace: a fraction would make the text longer than 24
    // characters.
    auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1000000000)) +
                std::chrono::milliseconds(900);
    std::string text = asString(time);
    EXPECT_EQ(text.size(), 24u) << text; // "Sun Sep  9 01:46:40 2001"
    // The weekday, month, day and time fill the first 20 characters with their blanks. Only the
    // length and the year are compared, because neither changes with the time zone.
    EXPECT_EQ(text.substr(20), "2001");
    EXPECT_EQ(text.find('\n'), std::string::npos);
}
