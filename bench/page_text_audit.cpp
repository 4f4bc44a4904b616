// What the reader keeps of many real pages, measured as the page text test
// does (fuzz/page_text_oracle.h, gumbo as the browser), page by page and in
// total: read with the same shown text, refused (with the failure), or read
// with other shown characters, line breaks (br) or pre and textarea texts.
// Run by hand, through bench/page_audit.sh, never by CTest.
//
//   page_text_audit [--details] [--prints DIR] [PAGE...]
//     PAGE...        the pages; without any, one path a line on standard input
//     --details      after each page that differs, how (the oracle's finding,
//                    without the print)
//     --prints DIR   writes the print of each page read to DIR/NNNNN.html,
//                    and DIR/list.tsv: "NNNNN.html<TAB>page path" a line
//                    (bench/page_words.py reads it)
//
// One line a page, tab-separated: what became of it, the page's path, and
// for a refusal its failure or for a difference what differs. Exit status 0
// whatever the pages showed; 2 on a bad argument or an unwritable folder.
#include "../fuzz/page_text_oracle.h"

#include "base/exception.h"
#include "model/html_document.h"
#include "reader/data_reader.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Totals {
    int pages = 0;
    int same = 0;
    int refused = 0;
    int allowed = 0; // refusals PexoAllowedRefusals() lists
    int failed = 0;  // unreadable files, failures that are no TQException
    int differ = 0;
    int characters = 0;
    int lineBreaks = 0;
    int verbatim = 0;
};

struct Options {
    bool details = false;
    std::string prints; // empty: no prints written
    std::vector<std::string> pages;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--details") {
            options.details = true;
        } else if (argument == "--prints" && i + 1 < argc) {
            options.prints = argv[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            std::cerr << "usage: page_text_audit [--details] [--prints DIR] [PAGE...]\n";
            return false;
        } else {
            options.pages.push_back(argument);
        }
    }
    if (options.pages.empty())
        for (std::string line; std::getline(std::cin, line);)
            if (!line.empty())
                options.pages.push_back(line);
    return true;
}

// The reader echoes its failures on standard output, which carries the
// report: they go nowhere while it reads.
class QuietOutput {
public:
    QuietOutput() : old_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(old_); }
    QuietOutput(QuietOutput const&) = delete;
    QuietOutput& operator=(QuietOutput const&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* old_;
};

// One line with no tab or line end inside a field.
std::string Field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Reads the page; on success the print is set and the result is empty, else
// the result is the line to report.
std::string ReadPage(std::string const& page, std::string& print, Totals& totals) {
    TQDataReader reader;
    TQHTML_Document2 document;
    try {
        QuietOutput quiet;
        if (!reader.ReadHTMLDocumentFromString(page, document, 0)) {
            ++totals.failed;
            return "failed\tthe reader did not read the page";
        }
    } catch (TQException const& e) {
        ++totals.refused;
        bool const allowed = PexoAllowedRefusalFor(e.what()) != nullptr;
        if (allowed)
            ++totals.allowed;
        return std::string(allowed ? "refused (allowed)\t" : "refused\t") + Field(e.what());
    } catch (std::exception const& e) {
        ++totals.failed;
        return std::string("failed\tnot a TQException: ") + Field(e.what());
    }
    print = document.GetBuffer();
    return std::string();
}

// What differs between what gumbo shows of the page and of the print.
std::string Differences(std::string const& page, std::string const& print, Totals& totals) {
    using pexo_oracle_detail::CountCharacters;
    PexoShownText const before = PexoShownTextOf(page);
    PexoShownText const after = PexoShownTextOf(print);
    std::string what;
    if (CountCharacters(before.text) != CountCharacters(after.text)) {
        ++totals.characters;
        what += " characters";
    }
    if (before.lineBreaks != after.lineBreaks) {
        ++totals.lineBreaks;
        what += " line-breaks(" + std::to_string(before.lineBreaks) + "->" +
                std::to_string(after.lineBreaks) + ")";
    }
    if (before.verbatim != after.verbatim) {
        ++totals.verbatim;
        what += " pre/textarea";
    }
    return what.empty() ? what : what.substr(1);
}

// False when the file cannot be opened or read (a folder, for one).
bool FileText(std::string const& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (std::exception const&) {
        return false;
    }
    return true;
}

bool WritePrint(std::string const& folder, int number, std::string const& page,
                std::string const& print, std::ofstream& list) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.html", number);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << print;
    list << name << '\t' << page << '\n';
    return static_cast<bool>(out) && static_cast<bool>(list);
}

void Audit(Options const& options, std::string const& path, std::ofstream& list, Totals& totals) {
    ++totals.pages;
    std::string page;
    if (!FileText(path, page)) {
        ++totals.failed;
        std::cout << "failed\t" << path << "\tcannot be read\n";
        return;
    }
    std::string print;
    std::string const refusal = ReadPage(page, print, totals);
    if (!refusal.empty()) {
        std::string::size_type const tab = refusal.find('\t');
        std::cout << refusal.substr(0, tab) << '\t' << path << refusal.substr(tab) << '\n';
        return;
    }
    if (!options.prints.empty() && !WritePrint(options.prints, totals.pages, path, print, list)) {
        std::cerr << "cannot write the print of " << path << " into " << options.prints << "\n";
        std::exit(2);
    }
    std::string const differences = Differences(page, print, totals);
    if (differences.empty()) {
        ++totals.same;
        std::cout << "same\t" << path << '\n';
        return;
    }
    ++totals.differ;
    std::cout << "differs\t" << path << '\t' << differences << '\n';
    if (options.details) {
        std::istringstream finding(PexoShownTextDiffers(page, print));
        for (std::string line; std::getline(finding, line);)
            std::cout << "    " << line << '\n';
    }
}

void PrintTotals(Totals const& t) {
    std::printf("\n%-40s %6d\n", "pages", t.pages);
    std::printf("%-40s %6d\n", "  read, shown text the same", t.same);
    std::printf("%-40s %6d (allowed %d)\n", "  refused", t.refused, t.allowed);
    std::printf("%-40s %6d\n", "  failed otherwise", t.failed);
    std::printf("%-40s %6d\n", "  read, shown text differs", t.differ);
    std::printf("%-40s %6d\n", "    shown characters differ", t.characters);
    std::printf("%-40s %6d\n", "    line breaks (br) differ", t.lineBreaks);
    std::printf("%-40s %6d\n", "    pre/textarea text differs", t.verbatim);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    std::ofstream list;
    if (!options.prints.empty()) {
        list.open(options.prints + "/list.tsv", std::ios::binary);
        if (!list) {
            std::cerr << "cannot write " << options.prints << "/list.tsv\n";
            return 2;
        }
    }
    Totals totals;
    for (std::string const& page : options.pages)
        Audit(options, page, list, totals);
    std::cout.flush();
    PrintTotals(totals);
    return 0;
}
