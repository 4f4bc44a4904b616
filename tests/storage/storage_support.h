// Helpers of the storage tests: every test runs in a fresh temporary working
// directory (TempDirTest, one per test process, so tests of different
// processes never share one), captures what the storage prints, lists the
// directory and reads the golden files that sit beside the tests.
#pragma once

#include "support/capture.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <dirent.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The names in a directory, "." and ".." left out, sorted.
inline std::vector<std::string> Listing(std::string const& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A golden file of tests/storage/golden.
inline std::string Golden(std::string const& name) {
    std::string path = std::string(PEXO_STORAGE_GOLDEN) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
