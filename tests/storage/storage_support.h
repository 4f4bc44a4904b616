// Helpers of the storage tests: every test runs in a fresh temporary working
// directory (TempDirTest, one per test process, so tests of different
// processes never share one), captures what the storage prints, lists the
// directory (Listing), reads the golden files that sit beside the tests,
// builds deep paths, writes documents as the storage does and kills writers
// half-way.
#pragma once

#include "base/file_io.h"
#include "storage/storage_io.h"
#include "support/capture.h"
#include "support/killed_writers.h"
#include "support/temp_dir.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

// The first line of every file the storage writes.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A stored document large enough (256 KB) that a write takes a while, its
// attribute filled with the byte.
inline std::string LargeVersion(char fill) {
    return std::string(kDeclaration) + "<narvo>\n<a v=\"" + std::string(256 << 10, fill) +
           "\"></a></narvo>";
}

// A path of that many element steps and the attribute, each step making an
// element of its own below the last (a step naming the element it is on would
// stay there).
inline std::string PathOfSteps(unsigned int steps, char const* attribute) {
    std::string path;
    for (unsigned int i = 0; i < steps; ++i)
        path += i % 2 == 0 ? "a." : "b.";
    return path + attribute;
}

// A golden file of tests/storage/golden.
inline std::string Golden(std::string const& name) {
    std::string path = std::string(PEXO_STORAGE_GOLDEN) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Kills writers of the storage's file replacement half-way (see
// support/killed_writers.h).
inline void KillWritersHalfWay(std::string const& target, std::string const& first,
                               std::string const& second, int kills) {
    KillWritersHalfWay(target, first, second, kills, [&](bool toSecond) {
        pexo_detail::ReplaceFileSafely(target, toSecond ? second : first);
    });
}
