// Runs the fuzz targets' bodies over their in-repo corpora in every build, so
// the plain, sanitizer and ARM test runs check the same inputs the fuzzers
// start from (and every finding added to a corpus stays fixed).
#include "read_support.h"

#include "../../fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void RunCorpus(char const* target, void (*body)(std::uint8_t const*, std::size_t)) {
    char const* data = std::getenv("PEXO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::filesystem::path const corpus = std::filesystem::path(data) / "../../fuzz/corpus" / target;
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::string const input((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_NO_THROW(Captured(
            [&] { body(reinterpret_cast<std::uint8_t const*>(input.data()), input.size()); }));
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(FuzzCorpus, HtmlPagesReadWithoutAnyFailureButTQException) {
    RunCorpus("html_document", PexoFuzzHTMLDocument);
}

TEST(FuzzCorpus, XmlTextsReadWithoutAnyFailureButTQException) {
    RunCorpus("xml_grammar", PexoFuzzXMLGrammar);
}

// The round trips over the same corpora, the benchmark's committed pages and
// the storage's golden file: after one print, reading and printing again
// gives the same bytes.
TEST(FuzzCorpus, HtmlPagesPrintAsTheyReadBack) {
    RunCorpus("html_document", PexoFuzzHTMLRoundTrip);
    RunCorpus("../../tests/reader/data", PexoFuzzHTMLRoundTrip);
}

TEST(FuzzCorpus, XmlTextsPrintAsTheyReadBack) {
    RunCorpus("xml_grammar", PexoFuzzXMLRoundTrip);
    RunCorpus("../../tests/storage/golden", PexoFuzzXMLRoundTrip);
}

} // namespace
