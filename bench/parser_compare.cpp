// The reader beside two established HTML parsers, in one process, on the
// pages of scripts/make_bench_pages: libpexo's TQDataReader (text to parse
// tree to element tree, through Read with a prepared grammar set and through
// the HTML operations an application calls; and the parse tree alone),
// libxml2's htmlReadMemory and gumbo. Prints MB/s (median of repeated runs,
// each a parse and the freeing of its result) and the peak heap a parse holds
// (counted by this program's own malloc, in a separate run). Then the printers:
// GetBuffer of the page read into a document beside libxml2's
// htmlDocDumpMemory of its own tree of the page.
//
//   parser_compare [folder]              folder of page.html, page10.html,
//                                        fragment.html, real.html
//                                        (build/bench-pages)
//   parser_compare --record file [dir]   writes the reader's output hashes
//   parser_compare --verify file [dir]   compares them; exit 1 on a change
#include "reader_outputs.h"

#include "model/html_document.h"

#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stack>
#include <string>
#include <vector>

// ---- heap accounting: every allocation of the process passes here ----------

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void Count(void* p, long long sign) {
    if (p == nullptr || !counting.load(std::memory_order_relaxed))
        return;
    long long const now = live.fetch_add(sign * static_cast<long long>(malloc_usable_size(p))) +
                          sign * static_cast<long long>(malloc_usable_size(p));
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

} // namespace

extern "C" {
void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    Count(p, 1);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    Count(p, 1);
    return p;
}
void* realloc(void* old, std::size_t size) {
    Count(old, -1);
    void* p = __libc_realloc(old, size);
    Count(p != nullptr ? p : (size != 0 ? old : nullptr), 1);
    return p;
}
void free(void* p) {
    Count(p, -1);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    Count(p, 1);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

// ---- the parsers ---------------------------------------------------------

struct Parser {
    char const* name;
    std::function<void(std::string const&)> parse; // parse and free
};

// Standard output without the reader's "reading from stored element".
class Silent {
public:
    Silent() : old_(std::cout.rdbuf(nullptr)) {}
    ~Silent() {
        std::cout.rdbuf(old_);
        std::cout.clear();
    }
    Silent(Silent const&) = delete;
    Silent& operator=(Silent const&) = delete;

private:
    std::streambuf* old_;
};

class PexoReader {
public:
    PexoReader() {
        grammars_["HTMLdocument"] = new TQDTD_HTML();
        grammars_["JSdocument"] = new TQDTD_JS();
        grammars_["CSSdocument"] = new TQDTD_CSS();
        grammars_.SetOwners();
    }
    // Both phases: the element tree, as an application gets it.
    void Read(std::string const& page) {
        TQDataReader reader;
        delete reader.Read(page, grammars_, "HTMLdocument", "Document", 0);
    }
    // What an application calls: the HTML operations with their own grammars.
    void ReadDocument(std::string const& page) {
        TQDataReader reader;
        TQHTML_Document2 doc;
        Silent silent;
        reader.ReadHTMLDocumentFromString(page, doc, 0);
    }
    void ReadElement(std::string const& page) {
        TQDataReader reader;
        TQXMLComplexElement* element = nullptr;
        reader.ReadHTMLElement(page, element, 0);
        delete element;
    }
    // Phase one alone: the parse tree.
    void Parse(std::string const& page) {
        std::string text = page;
        TQDTD& html = *grammars_["HTMLdocument"];
        std::stack<TQDTD*> stack;
        stack.push(&html);
        delete html.Production("Document").Read(text, nullptr, stack);
    }

private:
    TQDTDs grammars_;
};

std::size_t CountElements(TQXMLComplexElement const& element) {
    std::size_t count = 1;
    for (TQXMLComplexElement const* child : element.children)
        count += CountElements(*child);
    return count;
}

std::size_t CountNodes(xmlNodePtr node) {
    std::size_t count = 0;
    for (; node != nullptr; node = node->next)
        count += 1 + CountNodes(node->children);
    return count;
}

void Libxml2(std::string const& page) {
    htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    xmlFreeDoc(doc);
}

void Gumbo(std::string const& page) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// ---- measuring -----------------------------------------------------------

struct Input {
    std::string name;
    std::string text;
    int runs;   // timed runs, the median is reported
    int perRun; // parses per timed run (small inputs need many)
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One timed run: perRun parses, in MB/s.
double RunMBs(Parser const& parser, Input const& input) {
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < input.perRun; ++i)
        parser.parse(input.text);
    std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
    return static_cast<double>(input.text.size()) * input.perRun / took.count() / 1e6;
}

// The parsers take turns run by run, so that a busy spell of the shared
// machine falls on all of them: each one's median MB/s, and the median of its
// per-run ratio to libxml2 (the last of the list).
struct Rates {
    std::vector<double> mbs;
    std::vector<double> ratio;
};

std::vector<Rates> TakeTurns(std::vector<Parser const*> const& parsers, Input const& input) {
    for (Parser const* parser : parsers)
        parser->parse(input.text); // warm up caches and the allocator
    std::vector<std::vector<double>> runs(parsers.size());
    for (int r = 0; r < input.runs; ++r)
        for (std::size_t p = 0; p < parsers.size(); ++p)
            runs[p].push_back(RunMBs(*parsers[p], input));
    std::vector<Rates> rates(parsers.size());
    for (std::size_t p = 0; p < parsers.size(); ++p) {
        rates[p].mbs = runs[p];
        for (int r = 0; r < input.runs; ++r)
            rates[p].ratio.push_back(runs[p][r] / runs.back()[r]);
    }
    return rates;
}

long long PeakBytes(Parser const& parser, Input const& input) {
    live = 0;
    peak = 0;
    counting = true;
    parser.parse(input.text);
    counting = false;
    return peak.load();
}

std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << " (run scripts/make_bench_pages first)\n";
        std::exit(2);
    }
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<Input> LoadInputs(std::string const& folder) {
    return {
        {"page.html", ReadFile(folder + "/page.html"), 11, 1},
        {"page10.html", ReadFile(folder + "/page10.html"), 5, 1},
        {"fragment.html", ReadFile(folder + "/fragment.html"), 11, 2000},
        {"real.html", ReadFile(folder + "/real.html"), 11, 1},
    };
}

// One timed run of a printer: MB/s of printed text.
template <class Print>
double PrintMBs(Print print, int perRun) {
    std::size_t bytes = 0;
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < perRun; ++i)
        bytes = print();
    std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
    return static_cast<double>(bytes) * perRun / took.count() / 1e6;
}

std::string Hashes(std::vector<Input> const& inputs) {
    std::ostringstream lines;
    for (Input const& input : inputs) {
        PexoReaderOutputs const h = PexoHashReaderOutputs(input.text);
        lines << input.name << " Debug " << PexoHex(h.dump) << "\n"
              << input.name << " Debug2 " << PexoHex(h.text) << "\n"
              << input.name << " printed " << PexoHex(h.printed) << "\n";
    }
    return lines.str();
}

std::string Format(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && (args[0] == "--record" || args[0] == "--verify")) {
        std::vector<Input> const inputs =
            LoadInputs(args.size() > 2 ? args[2] : "build/bench-pages");
        std::string const now = Hashes(inputs);
        if (args[0] == "--record") {
            std::ofstream(args[1]) << now;
            std::cout << now;
            return 0;
        }
        std::string const before = ReadFile(args[1]);
        std::cout << now << (now == before ? "identical\n" : "CHANGED\n");
        return now == before ? 0 : 1;
    }
    std::vector<Input> const inputs = LoadInputs(args.empty() ? "build/bench-pages" : args[0]);
    xmlInitParser();
    PexoReader pexo;
    std::vector<Parser> const parsers = {
        {"libpexo TQDataReader (element tree)", [&](std::string const& t) { pexo.Read(t); }},
        {"libpexo ReadHTMLDocumentFromString", [&](std::string const& t) { pexo.ReadDocument(t); }},
        {"libpexo ReadHTMLElement", [&](std::string const& t) { pexo.ReadElement(t); }},
        {"libpexo phase one (parse tree)", [&](std::string const& t) { pexo.Parse(t); }},
        {"libxml2 htmlReadMemory", Libxml2},
        {"gumbo", Gumbo},
    };
    std::cout << "| input | parser | MB/s (median) | vs libxml2 (median of runs) | peak heap "
                 "|\n|---|---|---:|---:|---:|\n";
    for (Input const& input : inputs) {
        // ReadHTMLElement for the fragment, the document read for pages; libxml2
        // last: the ratios are taken to it.
        std::string const skipped = input.text.size() < 100000
                                        ? "libpexo ReadHTMLDocumentFromString"
                                        : "libpexo ReadHTMLElement";
        std::vector<Parser const*> chosen;
        Parser const* libxml2 = nullptr;
        for (Parser const& parser : parsers) {
            if (parser.name == skipped)
                continue;
            if (std::string(parser.name) == "libxml2 htmlReadMemory")
                libxml2 = &parser;
            else
                chosen.push_back(&parser);
        }
        chosen.push_back(libxml2);
        std::vector<Rates> const rates = TakeTurns(chosen, input);
        for (std::size_t p = 0; p < chosen.size(); ++p) {
            Parser const& parser = *chosen[p];
            long long const bytes = PeakBytes(parser, input);
            std::string const memory = bytes >= 1 << 20 ? Format(bytes / 1048576.0, 1) + " MiB"
                                                        : Format(bytes / 1024.0, 1) + " KiB";
            std::cout << "| " << input.name << " (" << Format(input.text.size() / 1e6, 3)
                      << " MB) | " << parser.name << " | " << Format(Median(rates[p].mbs), 1)
                      << " | " << Format(Median(rates[p].ratio), 2) << "x | " << memory << " ("
                      << Format(static_cast<double>(bytes) / input.text.size(), 1) << "x) |\n"
                      << std::flush;
        }
    }
    std::cout << "\n| input | elements (bytes each) | libxml2 nodes (bytes each) | printer | MB/s "
                 "(median) |\n|---|---:|---:|---|---:|\n";
    for (Input const& input : inputs) {
        TQDataReader reader;
        TQHTML_Document2 doc;
        {
            Silent silent;
            reader.ReadHTMLDocumentFromString(input.text, doc, 0);
        }
        htmlDocPtr tree =
            htmlReadMemory(input.text.data(), static_cast<int>(input.text.size()), nullptr, "UTF-8",
                           HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        std::size_t const elements = CountElements(doc);
        std::size_t const nodes = CountNodes(reinterpret_cast<xmlNodePtr>(tree));
        int const perRun = input.perRun;
        auto ours = [&] { return doc.GetBuffer().size(); };
        auto theirs = [&] {
            xmlChar* text = nullptr;
            int size = 0;
            htmlDocDumpMemory(tree, &text, &size);
            xmlFree(text);
            return static_cast<std::size_t>(size);
        };
        ours();
        theirs();
        std::vector<double> oursMBs, theirsMBs, ratios;
        for (int r = 0; r < input.runs; ++r) {
            oursMBs.push_back(PrintMBs(ours, perRun));
            theirsMBs.push_back(PrintMBs(theirs, perRun));
            ratios.push_back(oursMBs.back() / theirsMBs.back());
        }
        xmlFreeDoc(tree);
        std::string const sizes = " | " + std::to_string(elements) + " (" +
                                  Format(static_cast<double>(input.text.size()) / elements, 1) +
                                  ") | " + std::to_string(nodes) + " (" +
                                  Format(static_cast<double>(input.text.size()) / nodes, 1) +
                                  ") | ";
        std::cout << "| " << input.name << sizes << "libpexo GetBuffer | "
                  << Format(Median(oursMBs), 1) << " (" << Format(Median(ratios), 2) << "x) |\n"
                  << "| " << input.name << sizes << "libxml2 htmlDocDumpMemory | "
                  << Format(Median(theirsMBs), 1) << " |\n"
                  << std::flush;
    }
    xmlCleanupParser();
    return 0;
}
