// Runs a fuzz target's body over an in-repo corpus in every build, so the
// plain, sanitizer and ARM test runs check the inputs the fuzzer starts from
// (and every finding added to a corpus stays fixed). The body may fail only
// with what it catches itself: anything that escapes fails the test.
#pragma once

#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Every file of the folder (relative to fuzz/corpus/, found from the test's
// data folder PEXO_TEST_DATA) through the body, what it prints captured;
// fails when the folder holds no file.
inline void RunFuzzCorpus(std::string const& folder,
                          void (*body)(std::uint8_t const*, std::size_t)) {
    char const* data = std::getenv("PEXO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::filesystem::path const corpus = std::filesystem::path(data) / "../../fuzz/corpus" / folder;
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
