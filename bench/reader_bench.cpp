// Phase one of a read (text to parse tree) on pages that stress the reader's
// repairs: thousands of omitted </li> and </td>, thousands of warnings with
// line numbers, script tags without an end. Each family runs at growing sizes
// and reports its fitted complexity, which must stay linear (O(N)).
#include "reader/css_grammar.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"
#include "reader/text_grammars.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <stack>
#include <string>

namespace {

void ReadPages(benchmark::State& state, std::function<std::string(int)> const& make) {
    int const n = static_cast<int>(state.range(0));
    std::string text = make(n);
    TQDTDs set;
    set["HTMLdocument"] = new TQDTD_HTML();
    set["JSdocument"] = new TQDTD_JS();
    set["CSSdocument"] = new TQDTD_CSS();
    set.SetOwners();
    TQDTD& html = *set["HTMLdocument"];
    for (auto _ : state) {
        std::stack<TQDTD*> dtds;
        dtds.push(&html);
        std::unique_ptr<TQDTDElementStruct> tree(
            html.Production("Document").Read(text, nullptr, dtds));
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.SetComplexityN(n);
}

std::string OmittedListItems(int n) {
    std::string text = "<ul>\n";
    for (int i = 0; i < n; ++i)
        text += "  <li class=\"item\">item number " + std::to_string(i) + "\n";
    return text + "</ul>\n";
}

std::string OmittedCells(int n) {
    std::string text = "<table>\n";
    for (int i = 0; i < n; ++i)
        text += "<tr><td>a<td>b<td>" + std::to_string(i) + "\n";
    return text + "</table>\n";
}

std::string StrayEndTags(int n) {
    std::string text = "<div>\n";
    for (int i = 0; i < n; ++i)
        text += "text </span>\n";
    return text + "</div>\n";
}

// Only the exact "</script>" ends script content: each of these scripts looks
// for one in vain and is then read as HTML.
std::string UpperCaseScriptEnds(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "<script>x = 1;</SCRIPT>\n";
    return text;
}

std::string Page(int n) {
    std::string text = "<!DOCTYPE html>\n<html><head><title>Page</title>\n"
                       "<style>p { color: red }</style></head>\n<body>\n";
    for (int i = 0; i < n; ++i)
        text +=
            "<div id=\"d" + std::to_string(i) +
            "\" class='box'><p>Some <b>bold</b> text and a <a href=\"/x?i=" + std::to_string(i) +
            "\">link</a>.</p><!-- note -->\n"
            "<script>if (a < b) go(" +
            std::to_string(i) + ");</script><br></div>\n";
    return text + "</body></html>\n";
}

} // namespace

static void BM_ReadOmittedListItems(benchmark::State& state) {
    ReadPages(state, OmittedListItems);
}
BENCHMARK(BM_ReadOmittedListItems)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

static void BM_ReadOmittedTableCells(benchmark::State& state) {
    ReadPages(state, OmittedCells);
}
BENCHMARK(BM_ReadOmittedTableCells)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

static void BM_ReadStrayEndTagWarnings(benchmark::State& state) {
    ReadPages(state, StrayEndTags);
}
BENCHMARK(BM_ReadStrayEndTagWarnings)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

static void BM_ReadScriptsWithoutExactEndTag(benchmark::State& state) {
    ReadPages(state, UpperCaseScriptEnds);
}
BENCHMARK(BM_ReadScriptsWithoutExactEndTag)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity();

static void BM_ReadPage(benchmark::State& state) {
    ReadPages(state, Page);
}
BENCHMARK(BM_ReadPage)->RangeMultiplier(4)->Range(1 << 8, 1 << 14)->Complexity();
