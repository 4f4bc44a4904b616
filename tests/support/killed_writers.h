// Kills writers of a file half-way, for the tests of the crash-safe file
// replacement and of everything that writes through it (storage files,
// marker-template pages). Forks; call it from the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Kills writers of target half-way, kills times: each a child process that
// calls write(true) and write(false) in turn, which replace the target by the
// second and the first version, until it is killed somewhere inside its first
// or second write. After each kill the target must hold one of the two
// versions whole. What the children print goes to /dev/null.
inline void KillWritersHalfWay(std::string const& target, std::string const& first,
                               std::string const& second, int kills,
                               std::function<void(bool toSecond)> const& write) {
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t const child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Announces each write, then writes, until it is killed.
            ::close(ready[0]);
            int const quiet = ::open("/dev/null", O_WRONLY);
            if (quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0)
                ::_exit(1);
            for (int i = 0;; ++i) {
                if (::write(ready[1], "w", 1) != 1)
                    ::_exit(1);
                write(i % 2 == 0);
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
