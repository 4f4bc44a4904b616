// Helpers of the storage tests: every test runs in a fresh temporary working
// directory (TempDirTest, one per test process, so tests of different
// processes never share one), captures what the storage prints, lists the
// directory, reads the golden files that sit beside the tests and kills
// writers half-way.
#pragma once

#include "storage/storage_io.h"
#include "support/capture.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// Kills writers of target half-way, kills times: each a child process that
// replaces the file by second and first in turn until it is killed somewhere
// inside its first or second write. After each kill the target must hold one
// of the two versions whole.
inline void KillWritersHalfWay(std::string const& target, std::string const& first,
                               std::string const& second, int kills) {
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t const child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Announces each write, then writes, until it is killed.
            ::close(ready[0]);
            for (int i = 0;; ++i) {
                if (::write(ready[1], "w", 1) != 1)
                    ::_exit(1);
                pexo_detail::ReplaceFileSafely(target, i % 2 == 0 ? second : first);
            }
        }
        ::close(ready[1]);
        char byte;
        for (int writes = 0; writes <= round % 2; ++writes)
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        // Where the kill lands changes with the round; what must hold does not.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 10)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        std::ifstream in(target, std::ios::binary);
        std::string const now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(now == first || now == second) << "the target is no complete version";
    }
}
