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
        return [this, name](Params* p) {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.insert(name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_.count(name) != 0; });
            return p;
        };
    }
    bool AwaitStarted(char name) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return started_.count(name) != 0; });
    }
    bool HasStarted(char name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_.count(name) != 0;
    }
    void Release(char name) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_.insert(name);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<char> started_;
    std::set<char> released_;
};

enum class Do { Inject, Release, AwaitStarted, AwaitCollected, ExpectWaiting };

struct Step {
    Do action;
    char job;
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
        Board board;
        TQVizuveScheduler2 scheduler;
        std::map<char, unsigned int> ids;
        for (Step const& step : scenario.steps) {
            SCOPED_TRACE(std::string("job ") + step.job);
            switch (step.action) {
            case Do::Inject: {
                TQVizuveJobAtttributes attributes;
                attributes.mask = step.mask;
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
                ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(ids[step.job]); }));
                break;
            case Do::ExpectWaiting:
                EXPECT_FALSE(board.HasStarted(step.job));
                break;
            }
        }
        for (auto const& entry : ids)
            board.Release(entry.first);
        // Jobs still held back start once the others leave; Stop collects them.
        scheduler.Stop();
    }
}

TEST(TQVizuveScheduler2, RepeatsNoEarlierThanOneTickBeforeTheIntervalAfterCollection) {
    using std::chrono::milliseconds;
    struct Case {
        std::int64_t us;
        std::int64_t ms;
        milliseconds workTime; // how long each run keeps its thread
        int runs;
    };
    const milliseconds tick(10);
    for (Case c : {Case{0, 0, milliseconds(0), 6}, Case{0, 30, milliseconds(0), 3},
                   Case{20000, 15, milliseconds(0), 3}, Case{0, 25, milliseconds(20), 3}}) {
        SCOPED_TRACE("interval " + std::to_string(c.us) + " us + " + std::to_string(c.ms) + " ms");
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
                if (static_cast<int>(starts.size()) == c.runs)
                    p->SetJobType(TQ_GJA_ONCE);
                ends.push_back(Clock::now());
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
        delete result;
        EXPECT_TRUE(scheduler.IsReady(id));
        EXPECT_EQ(scheduler.GetResult(id), nullptr);

        ASSERT_EQ(static_cast<int>(starts.size()), c.runs);
        const auto interval = std::chrono::microseconds(c.us) + milliseconds(c.ms);
        for (int run = 1; run < c.runs; ++run)
            EXPECT_GE(starts[run] - ends[run - 1], interval - tick) << "run " << run;
    }
}

namespace {

struct ResultCase {
    const char* name;
    // Builds the job; `own` is the parameter object the scheduler will pass.
    std::function<TQVizuveJobFunction(std::atomic<int>& deleted)> job;
    bool removeWhenFinished;
    bool resultIsParameters; // else: null, or a new object when expectNewObject
    bool expectNewObject;
    const char* logged; // failure text expected at level 0, or null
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
    FailureLog();
    for (ResultCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> deleted{0};
        Params* result = nullptr;
        {
            TQVizuveScheduler2 scheduler;
            TQVizuveJobAtttributes attributes;
            attributes.name = c.name;
            attributes.removeWhenFinished = c.removeWhenFinished;
            auto* own = new Probe(deleted);
            unsigned int id = scheduler.Inject(c.job(deleted), own, attributes);
            ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(id); }));
            result = scheduler.GetResult(id);
            EXPECT_TRUE(scheduler.IsReady(id)); // removed: unknown IDs are ready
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
            EXPECT_EQ(deleted.load(), c.deletedBySchedulerAfterStop);
        }
        EXPECT_EQ(deleted.load(), c.deletedBySchedulerAfterStop); // nothing left to delete
        delete result;
        if (c.logged) {
            std::string log = FailureLogText();
            EXPECT_NE(log.find("\"" + std::string(c.name) + "\""), std::string::npos);
            EXPECT_NE(log.find(c.logged), std::string::npos);
        }
    }
}

TEST(TQVizuveScheduler2, AnObjectOfAnotherJobNeverBecomesItsResultNorIsDeleted) {
    TQVizuveScheduler2 scheduler;
    Gate gate;
    auto* first = new Params(TQ_GJA_ONCE, 1);
    unsigned int firstId = scheduler.Inject(
        [&gate](Params* p) {
            gate.Wait();
            return p;
        },
        first, TQVizuveJobAtttributes());
    unsigned int thiefId =
        scheduler.Inject([first](Params*) { return first; }, nullptr, TQVizuveJobAtttributes());
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(thiefId); }));
    EXPECT_EQ(scheduler.GetResult(thiefId), nullptr);
    EXPECT_FALSE(scheduler.IsReady(firstId));
    gate.Open();
    ASSERT_TRUE(Eventually([&] { return scheduler.IsReady(firstId); }));
    Params* result = scheduler.GetResult(firstId);
    EXPECT_EQ(result, first);
    delete result;
}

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
        auto* own = new Probe(deleted, TQ_GJA_REPEAT);
        {
            TQVizuveScheduler2 scheduler;
            TQVizuveJobAtttributes attributes;
            attributes.intervalMicroseconds = 100;
            unsigned int id = scheduler.Inject(
                [&](Params* p) -> Params* {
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
            ASSERT_TRUE(Eventually([&] { return runs > seen + 1 && scheduler.IsReady(id); }));
            second = scheduler.GetResult(id);
            scheduler.Stop();
        }
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        if (c.returnsNewObjects) {
            EXPECT_NE(first, own);
            EXPECT_NE(second, first);
            delete first;
            delete second;
            // Every object the job made and its parameters: none leaked, none twice.
            EXPECT_EQ(deleted.load(), runs.load() + 1);
        } else {
            // The job went on using its parameters; the scheduler deleted them.
            EXPECT_EQ(first, own);
            EXPECT_EQ(second, own);
            EXPECT_EQ(deleted.load(), 1);
        }
    }
}
