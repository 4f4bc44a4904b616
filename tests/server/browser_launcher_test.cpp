// The browser launcher against fake browsers: shell scripts on PATH that record
// their arguments and open descriptors. The test process makes itself the
// subreaper of its descendants, so the detached browser process becomes its
// child and can be waited for and killed by its ID.
#include "server/browser_launcher.h"

#include "base/exception.h"
#include "base/scheduler.h"
#include "support/capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Deadlock guard only: every wait below normally ends within milliseconds.
constexpr auto kGuard = 60s;

const std::string kUrl = "http://localhost:8080/index.html?narvoid=einzig";
const std::vector<std::string> kBrowsers = {"google-chrome", "firefox", "konqueror", "epiphany"};

std::vector<std::string> Lines(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Announcement(std::string const& program) {
    return "testing: " + program + "  " + kUrl;
}

class BrowserLauncher : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        char const* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        bin_ = At("bin");
        ASSERT_EQ(::mkdir(bin_.c_str(), 0755), 0);
        // Only the fake browsers: a real one on this machine must not start.
        ::setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        for (pid_t pid : running_)
            ::kill(pid, SIGKILL);
        ReapAll();
        TempDirTest::TearDown();
    }

    // A fake browser that records its descriptors and its arguments (one a
    // line, written last), then ends, or with keepRunning records its process
    // ID and waits until it is killed.
    void AddBrowser(std::string const& name, bool keepRunning = false, bool executable = true) {
        std::string record = "'" + At(name);
        std::string script = "#!/bin/sh\n"
                             "PATH=/usr/bin:/bin\n";
        if (keepRunning)
            script += "echo $$ > " + record + ".pid'\n";
        // In a subshell, so that the redirection does not add a descriptor to
        // the shell whose descriptors are listed.
        script += "( ls -l /proc/$$/fd ) > " + record + ".fds'\n"
                  "printf '%s\\n' \"$@\" > " + record + ".args.part'\n"
                  "mv " + record + ".args.part' " + record + ".args'\n";
        if (keepRunning)
            script += "exec sleep 600\n";
        Write(bin_ + "/" + name, script);
        ASSERT_EQ(::chmod((bin_ + "/" + name).c_str(), executable ? 0755 : 0644), 0);
    }
    void WaitUntilStarted(std::string const& name) {
        auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (!Started(name) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(Started(name));
    }
    bool Started(std::string const& name) { return ::access(At(name + ".args").c_str(), F_OK) == 0; }
    std::vector<std::string> Arguments(std::string const& name) {
        return Lines(Read(At(name + ".args")));
    }

    // Waits until no descendant is left; returns the exit status of each.
    std::vector<int> ReapAll() {
        std::vector<int> statuses;
        auto deadline = std::chrono::steady_clock::now() + kGuard;
        for (;;) {
            int status = 0;
            pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid > 0) {
                statuses.push_back(status);
                continue;
            }
            if (pid < 0 && errno == ECHILD)
                return statuses;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a launched process did not end";
                return statuses;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    // What the launch and the processes it started wrote to standard output.
    std::string LaunchCapturingOutput(std::vector<int>* statuses = nullptr) {
        std::string file = At("stdout.txt");
        std::fflush(stdout);
        int saved = ::dup(STDOUT_FILENO);
        int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(out, 0);
        ::dup2(out, STDOUT_FILENO);
        ::close(out);
        std::string thrown = Thrown([&] {
            TQVizuveScheduler2 unused;
            TQIntention(unused)._run_something({kBrowsers.begin(), kBrowsers.end()}, kUrl);
        });
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        EXPECT_EQ(thrown, "");
        std::vector<int> reaped = ReapAll();
        if (statuses)
            *statuses = reaped;
        return Read(file);
    }

    std::string bin_;
    std::string oldPath_;
    std::vector<pid_t> running_;
};

TEST_F(BrowserLauncher, TriesTheBrowsersInOrderUntilOneStarts) {
    struct Case {
        std::vector<std::string> installed;
        std::string notExecutable; // present on PATH but cannot be run
        std::string started;       // empty: none
        std::vector<std::string> arguments;
        std::size_t announced;
    };
    const std::vector<Case> cases = {
        {{"google-chrome", "firefox"}, "", "google-chrome", {"--incognito", kUrl}, 1},
        {{"firefox"}, "", "firefox", {kUrl}, 2},
        {{"konqueror"}, "google-chrome", "konqueror", {kUrl}, 3},
        {{"epiphany"}, "", "epiphany", {kUrl}, 4},
        {{}, "", "", {}, 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.started.empty() ? "no browser" : c.started);
        for (auto const& name : kBrowsers) {
            std::remove((bin_ + "/" + name).c_str());
            std::remove(At(name + ".args").c_str());
        }
        for (auto const& name : c.installed)
            AddBrowser(name);
        if (!c.notExecutable.empty())
            AddBrowser(c.notExecutable, false, false);

        std::vector<int> statuses;
        std::vector<std::string> lines = Lines(LaunchCapturingOutput(&statuses));

        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.announced; ++i)
            expected.push_back(Announcement(kBrowsers[i]));
        EXPECT_EQ(lines, expected);
        // One detached process, and nothing came back into this program.
        ASSERT_EQ(statuses.size(), 1u);
        for (auto const& name : kBrowsers) {
            EXPECT_EQ(Started(name), name == c.started) << name;
        }
        if (c.started.empty()) {
            EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) != 0);
        } else {
            EXPECT_EQ(Arguments(c.started), c.arguments);
            EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0);
        }
    }
}

TEST_F(BrowserLauncher, BrowserHasOnlyDevNullAsItsStandardDescriptors) {
    AddBrowser("google-chrome");
    // Descriptors of the application that are not close-on-exec.
    int file = ::open(At("application.log").c_str(), O_WRONLY | O_CREAT, 0644);
    int pipe[2];
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(pipe), 0);

    LaunchCapturingOutput();
    ::close(file);
    ::close(pipe[0]);
    ::close(pipe[1]);

    // "lr-x------ 1 user group 64 <date> 0 -> /dev/null", one per descriptor;
    // the shell keeps the script it reads open for itself.
    std::set<std::string> open;
    for (auto const& line : Lines(Read(At("google-chrome.fds")))) {
        std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        std::string target = line.substr(arrow + 4);
        if (target == bin_ + "/google-chrome")
            continue;
        std::size_t number = line.rfind(' ', arrow - 1);
        open.insert(line.substr(number + 1, arrow - number - 1) + " " + target);
    }
    EXPECT_EQ(open, (std::set<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

TEST_F(BrowserLauncher, RunApplicationOpensOnlyHtml) {
    AddBrowser("google-chrome");
    for (char const* type : {"text/plain", "", "TEXT/HTML", "text/html; charset=utf-8",
                             "text/html "}) {
        SCOPED_TRACE(type);
        {
            TQVizuveScheduler2 scheduler;
            TQIntention launcher(scheduler);
            EXPECT_EQ(launcher.RunApplication(kUrl, type), 0);
        }
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_FALSE(Started("google-chrome"));
    }

    {
        TQVizuveScheduler2 scheduler;
        TQIntention launcher(scheduler);
        EXPECT_EQ(launcher.RunApplication(kUrl, "text/html"), 1);
        WaitUntilStarted("google-chrome");
    }
    ReapAll();
    EXPECT_EQ(Arguments("google-chrome"), (std::vector<std::string>{"--incognito", kUrl}));
}

TEST_F(BrowserLauncher, RunningBrowserDoesNotDelayDestroyingTheScheduler) {
    AddBrowser("google-chrome", true);
    auto scheduler = std::make_unique<TQVizuveScheduler2>();
    TQIntention launcher(*scheduler);
    ASSERT_EQ(launcher.RunApplication(kUrl, "text/html"), 1);

    WaitUntilStarted("google-chrome");
    pid_t browser = std::stoi(Read(At("google-chrome.pid")));
    running_.push_back(browser);

    auto destroyed = std::async(std::launch::async, [&] { scheduler.reset(); });
    if (destroyed.wait_for(kGuard) != std::future_status::ready) {
        ::kill(browser, SIGKILL); // lets the destructor return
        destroyed.wait();
        FAIL() << "destroying the scheduler waited for the browser";
    }
    // The browser runs on, now a child of this process (its subreaper).
    EXPECT_EQ(::waitpid(browser, nullptr, WNOHANG), 0);
}

} // namespace
