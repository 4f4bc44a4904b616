// subset_growth: whole reads (TQDataReader::Read, parse tree and element
// tree) of texts whose doctypes open internal subsets, at 1, 4 and 16 MB:
// pages and XML texts of "<!DOCTYPE x [<!-- >" and of "<!DOCTYPE x [<? >"
// repeated (every subset runs to the end of the text: a page keeps each
// doctype to its first ">", XML refuses the first one), a page of
// "<!DOCTYPE x [<!ELEMENT b (c)>" repeated (every subset reads through the
// declarations of all the doctypes after it), and one XML text whose single
// subset of 16 MB ends. Writes "case MB seconds" lines, or
// "case MB skipped" where the read before it took so long that this one
// would take more than the budget if the time grew with the size squared.
// Run by bench/subset_growth.sh, which runs it on other builds' libraries
// as well (the program uses no type whose layout changed since 3c38eff).
//
//   subset_growth [BUDGET_SECONDS, default 60]
#include <reader/css_grammar.h>
#include <reader/data_reader.h>
#include <reader/html_grammar.h>
#include <reader/text_grammars.h>

#include <model/element.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps what the reader writes to standard output out of the figures.
class Silent {
public:
    Silent() : old_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~Silent() { std::cout.rdbuf(old_); }
    Silent(Silent const&) = delete;
    Silent& operator=(Silent const&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* old_;
};

std::string Repeated(std::string const& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + unit.size() <= bytes)
        text += unit;
    return text;
}

// One subset of declarations, comments, processing instructions and
// parameter-entity references, ended, and an element after it.
std::string EndedSubset(std::size_t bytes) {
    std::string const unit = "  <!ELEMENT item (name, price?)>\n"
                             "  <!ATTLIST item id ID #REQUIRED kind CDATA 'plain'>\n"
                             "  <!ENTITY sign \"&#169; a > b\">\n"
                             "  <!-- a note: <!ELEMENT x> -->\n"
                             "  <?tool keep > ?>\n"
                             "  %parts;\n";
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE shop [\n" + Repeated(unit, bytes) + "]>\n<shop/>\n";
}

struct Case {
    char const* name;
    char const* grammar;
    char const* unit; // repeated to the size; null for the ended subset
};

class Reader {
public:
    Reader() {
        grammars_["HTMLdocument"] = new TQDTD_HTML();
        grammars_["XMLdocument"] = new TQDTD_XML();
        grammars_["JSdocument"] = new TQDTD_JS();
        grammars_["CSSdocument"] = new TQDTD_CSS();
        grammars_.SetOwners();
    }

    // Seconds of one whole read, the reader's parse tree freed with it; a
    // refusal counts as a read (XML refuses an unended subset once the text
    // is read).
    double Seconds(std::string const& text, char const* grammar) {
        Silent silent;
        auto const start = std::chrono::steady_clock::now();
        {
            TQDataReader reader;
            try {
                delete reader.Read(text, grammars_, grammar, "Document", 0);
            } catch (std::exception const&) {
            }
        }
        std::chrono::duration<double> const took = std::chrono::steady_clock::now() - start;
        return took.count();
    }

private:
    TQDTDs grammars_;
};

} // namespace

int main(int argc, char** argv) {
    double const budget = argc > 1 ? std::atof(argv[1]) : 60.0;
    Case const cases[] = {
        {"page-comment", "HTMLdocument", "<!DOCTYPE x [<!-- >"},
        {"page-instruction", "HTMLdocument", "<!DOCTYPE x [<? >"},
        {"xml-comment", "XMLdocument", "<!DOCTYPE x [<!-- >"},
        {"xml-instruction", "XMLdocument", "<!DOCTYPE x [<? >"},
        {"page-declaration", "HTMLdocument", "<!DOCTYPE x [<!ELEMENT b (c)>"},
        {"xml-ended-subset", "XMLdocument", nullptr},
    };
    Reader reader;
    for (Case const& c : cases) {
        double last = 0;
        for (std::size_t mb : {1u, 4u, 16u}) {
            if (c.unit == nullptr && mb != 16)
                continue;
            if (last * 16 > budget) {
                std::cout << c.name << " " << mb << " skipped" << std::endl;
                continue;
            }
            std::size_t const bytes = mb << 20;
            std::string const text =
                c.unit == nullptr ? EndedSubset(bytes) : Repeated(c.unit, bytes);
            // Quick reads are taken five times, and the median kept.
            std::vector<double> times{reader.Seconds(text, c.grammar)};
            while (times.front() < 0.2 && times.size() < 5)
                times.push_back(reader.Seconds(text, c.grammar));
            std::sort(times.begin(), times.end());
            last = times[times.size() / 2];
            std::cout << c.name << " " << mb << " " << last << std::endl;
        }
    }
}
