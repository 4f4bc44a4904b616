// The reader's fuzz targets' bodies over their corpora.
#include "../../fuzz/fuzz_targets.h"
#include "../../fuzz/html_page_target.h"
#include "support/fuzz_corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(FuzzCorpus, HtmlPagesReadWithoutAnyFailureButTQException) {
    RunFuzzCorpus("html_document", PexoFuzzHTMLDocument);
}

TEST(FuzzCorpus, XmlTextsReadWithoutAnyFailureButTQException) {
    RunFuzzCorpus("xml_grammar", PexoFuzzXMLGrammar);
}

// The round trips over the same corpora, the benchmark's committed pages and
// the storage's golden file: after one print, reading and printing again
// gives the same bytes. A page's print also shows the text that a browser
// shows of the page, for the pages the inputs of the second mode build from
// pieces too.
TEST(FuzzCorpus, HtmlPagesPrintAsTheyReadBack) {
    RunFuzzCorpus("html_document", PexoFuzzHTMLRoundTrip);
    RunFuzzCorpus("../../tests/reader/data", PexoFuzzHTMLRoundTrip);
}

TEST(FuzzCorpus, XmlTextsPrintAsTheyReadBack) {
    RunFuzzCorpus("xml_grammar", PexoFuzzXMLRoundTrip);
    RunFuzzCorpus("../../tests/storage/golden", PexoFuzzXMLRoundTrip);
}

// Bytes written as hexadecimal pairs, blanks between them.
std::string FromHex(std::string const& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 3)
        bytes += static_cast<char>(std::strtoul(hex.substr(at, 2).c_str(), nullptr, 16));
    return bytes;
}

// The pages that inputs of the second mode build. A page must not depend on
// the compiler (the fuzzer is built with clang, this test with gcc), and the
// seeds in the corpus keep their meaning only while the pieces do.
TEST(FuzzPages, InputsOfTheSecondModeBuildTheirPages) {
    struct Case {
        char const* input; // hexadecimal
        std::string page;
    };
    std::vector<Case> const cases = {
        // No choices left: the plainest page.
        {"00", " "},
        {"00 00 01 00 02 03 00 00 00 03 00 00 01 00 06 01 00 00 01 05 03 03 00 00 00 01 00 00 01 "
         "01 03 00",
         "<p>a<!-->x</p><p>the</p>"},
        {"00 00 01 00 02 00 00 01 03 03 03 02 00 00 0c 00 09 10 00 01 00 01 01 01 00 02 03 00",
         "Hello<a href=\"/docs\" @click=\"track()\">the docs</a>"},
        {"00 00 01 00 02 0b 00 00 00 02 00 01 03 03 18 00 00 01 0b 05 00 00 01 12 03 03 00",
         "<pre>\n<code>x\n  y</code></pre><pre><code>fn main() {\n    x();\n}</code></pre>"},
        {"00 01 01 02 01 03 00 00 00 01 00 01 01 0a 00 0b 03 00",
         "\xEF\xBB\xBF<!doctype html>\n<p>é €</p>"},
        {"00 00 01 03 01 03 00 00 00 01 00 01 01 00 00 05 03 00",
         "<!DOCTYPE x [<!ENTITY a \"b\">]><p>a x</p>"},
        // Cut at byte 22.
        {"00 00 01 00 02 03 00 01 00 01 01 00 01 00 01 01 03 00 04 03 03 00 00 00 01 00 01 01 01 "
         "00 02 03 00 01 00 16",
         "<p class=\"v\">Hello wor"},
        // Any other first byte: the input is the page.
        {"3c 70 3e 00", std::string("<p>\0", 4)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        std::string const input = FromHex(c.input);
        EXPECT_EQ(PexoHTMLPageOf(reinterpret_cast<std::uint8_t const*>(input.data()), input.size()),
                  c.page);
    }
}

// What gumbo shows of a page, beside what a browser shows: a byte order mark
// at the start is no text, and an empty text, which the reader refuses, loses
// nothing.
TEST(FuzzPages, TheOracleCountsWhatABrowserShows) {
    EXPECT_EQ(PexoShownTextOf("\xEF\xBB\xBF<p>a</p>").text, "a");
    EXPECT_EQ(PexoShownTextOf("<p>a\xEF\xBB\xBF</p>").text, "a\xEF\xBB\xBF");
    EXPECT_EQ(PexoPageTextFinding("\xEF\xBB\xBF<p>a</p>"), "");
    EXPECT_EQ(PexoPageTextFinding(""), "");
    EXPECT_EQ(PexoHTMLPageFinding(""), "");
}

} // namespace
