// Pins what the reader shows of two of the benchmark's pages (made by
// scripts/make_bench_pages): the node dump, the text dump and the printed
// element tree, as hashes recorded before the reader was made faster. A
// change here is a change of the reader's output, which callers rely on.
// (Re-recorded once on purpose: the printer no longer writes a line feed
// where reading the page back would turn it into a blank.)
#include "../../bench/reader_outputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(ReaderGolden, BenchmarkPagesReadExactlyAsBefore) {
    struct Case {
        char const* file;
        char const* dump;
        char const* text;
        char const* printed;
    };
    Case const cases[] = {
        {"bench_page_64k.html", "a28f913dd01f7319", "79282fef86275490", "149138d9192eda78"},
        {"bench_fragment.html", "a3199a2fb6cd9ea6", "7eb91a01b0806a5f", "e4788aeb61a83480"},
    };
    char const* data = std::getenv("PEXO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    for (Case const& c : cases) {
        std::ifstream in(std::string(data) + "/data/" + c.file, std::ios::binary);
        std::string const page((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_FALSE(page.empty()) << c.file;
        PexoReaderOutputs const h = PexoHashReaderOutputs(page);
        EXPECT_EQ(PexoHex(h.dump), c.dump) << c.file;
        EXPECT_EQ(PexoHex(h.text), c.text) << c.file;
        EXPECT_EQ(PexoHex(h.printed), c.printed) << c.file;
    }
}

} // namespace
