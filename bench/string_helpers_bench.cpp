// The removers of the string helpers on values made of many small matches, the
// shape a hostile style attribute takes: the time must grow linearly with the
// text (compare the bytes per second across the sizes).
#include "base/string_helpers.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Repeated(std::string const& unit, long bytes) {
    std::string text;
    while (static_cast<long>(text.size()) < bytes)
        text += unit;
    return text;
}

void Remove(benchmark::State& state, std::string (*remove)(std::string), std::string const& unit) {
    const std::string text = Repeated(unit, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(remove(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_StripCSSComments(benchmark::State& state) {
    Remove(state, TQStripCSSComments, "a/**/");
}
void BM_StripCSSimportant(benchmark::State& state) {
    Remove(state, TQStripCSSimportant, "x!important");
}
void BM_RemoveEntities(benchmark::State& state) {
    Remove(state, RemoveEntities, "&a;x");
}

} // namespace

BENCHMARK(BM_StripCSSComments)->Range(1 << 12, 1 << 20);
BENCHMARK(BM_StripCSSimportant)->Range(1 << 12, 1 << 20);
BENCHMARK(BM_RemoveEntities)->Range(1 << 12, 1 << 20);
