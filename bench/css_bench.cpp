// The CSS work a page build does: style assignments (each declaration is made
// from the property table and compiles its grammar anew) and value checks of a
// mix of single values, several lengths and shorthand sequences.
#include "model/css/property_table.h"
#include "model/css/style_attribute.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

static void BM_StyleAssignment(benchmark::State& state) {
    std::string const text = "position: absolute; left: 10px; top: 20px; width: 300px; "
                             "background-color: #f0f0f0; border: 1px solid gray";
    for (auto _ : state) {
        TQStyleAttribute style;
        style = text;
        benchmark::DoNotOptimize(style.declarations.size());
    }
    state.counters["declarations"] = benchmark::Counter(
        6.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StyleAssignment);

static void BM_ValidatePropertyAndValue(benchmark::State& state) {
    TQCSSInspector const& inspector = TQStyleAttribute::Inspector();
    std::vector<std::pair<std::string, std::string>> const checks = {
        {"width", "10px"},
        {"color", "rgba(0,0,0,0.5)"},
        {"margin", "1px 2px 3px 4px"},
        {"border", "1px solid red"},
        {"font", "italic normal bold 12px/30px"},
        {"display", "inline-block"},
    };
    for (auto _ : state)
        for (auto const& [name, value] : checks)
            benchmark::DoNotOptimize(inspector.ValidatePropertyAndValue(name, value));
    state.counters["checks"] = benchmark::Counter(
        static_cast<double>(checks.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ValidatePropertyAndValue);

static void BM_InspectorConstruction(benchmark::State& state) {
    for (auto _ : state) {
        TQCSSInspector inspector;
        benchmark::DoNotOptimize(inspector.MainTable().size());
    }
}
BENCHMARK(BM_InspectorConstruction);
