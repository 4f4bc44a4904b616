// The CSS work a page build does: style assignments (each declaration is made
// from the property table and compiles its grammar anew), value checks of a
// mix of single values, several lengths and shorthand sequences, and style
// sheets read into their object model.
#include "model/css/property_table.h"
#include "model/css/style_attribute.h"
#include "model/element.h"
#include "reader/css_grammar.h"
#include "reader/data_reader.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>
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

// A style sheet of rules, media blocks, comments, strings and functions, 400
// rules long: what real pages carry and every version of the grammar reads
// alike, so that readers of different versions compare.
static std::string StyleSheet() {
    static char const* const selectors[] = {
        "body",  "header nav ul",         "article p:not(.a, .b)",
        ".note", "footer a[title=\"x\"]", "#main"};
    static char const* const declarations[] = {"color:#333",
                                               "margin:12px 0",
                                               "font:12px/1.5 \"Open Sans\", serif",
                                               "background:url(a.png) no-repeat",
                                               "width:calc(100% - 2em)",
                                               "content:\"\\201C\"",
                                               "border-bottom:1px solid #ddd !important"};
    std::string sheet = "/* site */\n";
    for (unsigned i = 0; i < 400; ++i) {
        if (i % 50 == 0)
            sheet += "@media print {\n";
        sheet += std::string(selectors[i % 6]) + ".r" + std::to_string(i) + " { ";
        for (unsigned k = 0; k < 2 + i % 4; ++k)
            sheet += std::string(declarations[(i + k) % 7]) + "; ";
        sheet += "}\n";
        if (i % 50 == 49)
            sheet += "}\n";
    }
    return sheet;
}

static void BM_StyleSheetRead(benchmark::State& state) {
    std::string const sheet = StyleSheet();
    TQDTDs grammars;
    grammars["CSSdocument"] = new TQDTD_CSS();
    TQDataReader reader;
    std::streambuf* const console = std::cout.rdbuf();
    std::ostringstream chatter; // the reader's progress lines
    std::cout.rdbuf(chatter.rdbuf());
    for (auto _ : state) {
        std::unique_ptr<TQXMLComplexElement> read(
            reader.Read(sheet, grammars, "CSSdocument", "DocumentCSS", 0));
        benchmark::DoNotOptimize(read.get());
        chatter.str(std::string());
    }
    std::cout.rdbuf(console);
    state.SetBytesProcessed(static_cast<std::int64_t>(sheet.size() * state.iterations()));
}
BENCHMARK(BM_StyleSheetRead);
