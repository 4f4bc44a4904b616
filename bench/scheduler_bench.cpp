// What every request pays twice: the time from Inject to the first instruction
// of the job function (median and 99th percentile, on an otherwise idle
// scheduler), and how many short jobs per second go from Inject to collection.
#include "base/scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

static void BM_StartLatency(benchmark::State& state) {
    TQVizuveScheduler2 scheduler;
    std::vector<double> samples;
    for (auto _ : state) {
        std::promise<Clock::time_point> entered;
        auto enteredAt = entered.get_future();
        const auto injectedAt = Clock::now();
        unsigned int id = scheduler.Inject(
            [&entered](TQVizuveJobParametersAndResult* p) {
                entered.set_value(Clock::now());
                return p;
            },
            nullptr, TQVizuveJobAtttributes());
        const std::chrono::duration<double> latency = enteredAt.get() - injectedAt;
        state.SetIterationTime(latency.count());
        samples.push_back(latency.count() * 1e6);
        while (!scheduler.IsReady(id))
            std::this_thread::yield();
        delete scheduler.GetResult(id);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    scheduler.Stop();
}
BENCHMARK(BM_StartLatency)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

namespace {

// Counts collections: the scheduler deletes the parameter object of a job
// injected with removeWhenFinished as soon as it has collected its run.
class Countdown {
public:
    void Reset(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        left_ = n;
    }
    void Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--left_ == 0)
            zero_.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        zero_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    int left_ = 0;
};

class Collected : public TQVizuveJobParametersAndResult {
public:
    explicit Collected(Countdown& countdown)
        : TQVizuveJobParametersAndResult(TQ_GJA_ONCE, 1), countdown_(countdown) {}
    using TQVizuveJobParametersAndResult::operator=;
    ~Collected() override { countdown_.Done(); }

private:
    Countdown& countdown_;
};

} // namespace

static void BM_InjectToCollection(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    TQVizuveScheduler2 scheduler;
    TQVizuveJobAtttributes attributes;
    attributes.removeWhenFinished = true;
    Countdown countdown;
    for (auto _ : state) {
        countdown.Reset(batch);
        for (int i = 0; i < batch; ++i)
            scheduler.Inject([](TQVizuveJobParametersAndResult* p) { return p; },
                             new Collected(countdown), attributes);
        countdown.Wait();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
    scheduler.Stop();
}
// Real time: the benchmark thread mostly waits, so its CPU time says little.
BENCHMARK(BM_InjectToCollection)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);
