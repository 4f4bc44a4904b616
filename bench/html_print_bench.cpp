// Builds and prints a page the size of a busy device status page: a table of
// 500 rows with four cells each, every cell a text, every row an id and a
// class, about 5,000 elements in all. Reports HTML output in bytes per second
// and the time per element.
#include "model/html/element_family.h"
#include "model/html_document.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kRows = 500;
constexpr int kCells = 4;

std::unique_ptr<TQHTML_Document2> BuildPage() {
    auto page = std::make_unique<TQHTML_Document2>();
    page->AddToHead(new TQHTML_title2("Device status"));
    auto* table = new TQHTML_table2();
    table->id = "status";
    table->style = std::string("width: 100%; border-collapse: collapse");
    for (int row = 0; row < kRows; ++row) {
        auto* tr = new TQHTML_tr2();
        tr->id = "row" + std::to_string(row);
        tr->cssClass = row % 2 ? "odd" : "even";
        for (int cell = 0; cell < kCells; ++cell) {
            auto* td = new TQHTML_td2();
            td->ReplaceAttributeContent("data-col", std::to_string(cell));
            *td << new TQHTML_text2("value " + std::to_string(row * kCells + cell));
            *tr << td;
        }
        *table << tr;
    }
    page->AddToBody(table);
    return page;
}

int CountElements(TQXMLComplexElement const& element) {
    int count = 1;
    for (TQXMLComplexElement const* child : element.children)
        count += CountElements(*child);
    return count;
}

void Report(benchmark::State& state, std::size_t bytes, int elements) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["elements"] = elements;
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_PrintPage(benchmark::State& state) {
    auto page = BuildPage();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string html = page->GetBuffer();
        bytes = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    Report(state, bytes, CountElements(*page));
}
BENCHMARK(BM_PrintPage);

static void BM_BuildAndPrintPage(benchmark::State& state) {
    std::size_t bytes = 0;
    int elements = 0;
    for (auto _ : state) {
        auto page = BuildPage();
        std::string html = page->GetBuffer();
        bytes = html.size();
        elements = CountElements(*page);
        benchmark::DoNotOptimize(html.data());
    }
    Report(state, bytes, elements);
}
BENCHMARK(BM_BuildAndPrintPage);

static void BM_FindLastRowById(benchmark::State& state) {
    auto page = BuildPage();
    std::string last = "row" + std::to_string(kRows - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(page->FindObject("id", last));
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(CountElements(*page)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FindLastRowById);
