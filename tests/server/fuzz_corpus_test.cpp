// Runs the HTTP request fuzz target's body over its in-repo corpus in every
// build, so the plain, sanitizer and ARM runs check the inputs the fuzzer
// starts from (and every finding added to the corpus stays fixed).
#include "../../fuzz/http_request_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(FuzzCorpus, HttpRequestsEndWithoutAnyFailureButTQException) {
    char const* data = std::getenv("PEXO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::filesystem::path const corpus =
        std::filesystem::path(data) / "../../fuzz/corpus/http_request";
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::string const input((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_NO_THROW(PexoFuzzHTTPRequest(reinterpret_cast<std::uint8_t const*>(input.data()),
                                            input.size()));
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
