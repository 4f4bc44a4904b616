// A program of the build run as a child process: its command line (in a cross
// build the tests' emulator first, which CMake hands over as one text of
// words joined by "|"), and a child whose standard input is /dev/null, closed,
// a pipe the test writes to or a terminal the test types into (a
// pseudo-terminal, the child's controlling one), with its standard output and
// standard error in a file. The destructor kills a child that still runs.
#pragma once

#include "support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The emulator's words (split at "|"; none when it is empty), the program and
// its arguments.
inline std::vector<std::string> ChildCommand(std::string const& emulator,
                                             std::string const& program,
                                             std::vector<std::string> const& arguments) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < emulator.size();) {
        std::size_t const bar = emulator.find('|', at);
        words.push_back(emulator.substr(at, bar - at));
        at = bar == std::string::npos ? emulator.size() : bar + 1;
    }
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

class ChildProcess {
public:
    enum class Input { devNull, closed, pipe, terminal };

    // Starts the command in the working directory.
    ChildProcess(std::vector<std::string> command, Input input, std::string const& outputFile) {
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        int ends[2] = {-1, -1};
        if (input == Input::pipe) {
            EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        }
        char terminal[64] = "";
        if (input == Input::terminal) {
            writer_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(writer_, 0);
            EXPECT_EQ(::grantpt(writer_), 0);
            EXPECT_EQ(::unlockpt(writer_), 0);
            EXPECT_EQ(::ptsname_r(writer_, terminal, sizeof terminal), 0);
        }
        int const output =
            ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(output, 0) << outputFile;
        pid_ = ::fork();
        if (pid_ == 0) { // only calls that are safe after fork in a threaded process
            if (input == Input::devNull) {
                int const null = ::open("/dev/null", O_RDONLY);
                ::dup2(null, STDIN_FILENO);
                ::close(null);
            } else if (input == Input::closed) {
                ::close(STDIN_FILENO);
            } else if (input == Input::terminal) {
                ::setsid(); // a session of its own, which the terminal controls
                int const tty = ::open(terminal, O_RDWR);
                ::dup2(tty, STDIN_FILENO);
                ::close(tty);
            } else {
                ::dup2(ends[0], STDIN_FILENO);
            }
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
            ::execvp(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_GT(pid_, 0);
        ::close(output);
        if (input == Input::pipe) {
            ::close(ends[0]);
            writer_ = ends[1];
        }
    }
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess() {
        CloseInput();
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }
    // Writes to the child's standard input (Input::pipe, Input::terminal).
    void Type(std::string const& text) {
        ASSERT_GE(writer_, 0);
        EXPECT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // Whether the child has ended (its wait status then in Status()).
    bool Ended() {
        if (!ended_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }
    // Waits for the child's end; false when it still runs after the guard.
    bool EndsWithin(std::chrono::milliseconds guard) {
        return Eventually([this] { return Ended(); }, guard);
    }
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    int writer_ = -1;
    bool ended_ = false;
    int status_ = -1;
};
