// The browser launcher against fake browsers: shell scripts alone on PATH that
// record their arguments and open descriptors. What the launch writes to
// standard output is read from a pipe, whose end also tells that the launching
// process has started its browser or given up: its copy of the pipe is
// close-on-exec.
#include "server/browser_launcher.h"

#include "base/scheduler.h"
#include "support/capture.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
        TempDirTest::TearDown();
    }

    // A fake browser that records its descriptors and its arguments (one a
    // line, written last), then ends, or with keepRunning records its process
    // ID and waits until it is killed.
    void AddBrowser(std::string const& name, bool keepRunning = false, bool executable = true) {
        std::string script = "#!/bin/sh\n"
                             "PATH=/usr/bin:/bin\n"
                             "record='" +
                             At(name) + "'\n";
        if (keepRunning)
            script += "echo $$ > \"$record.pid\"\n";
        // In a subshell, so that the redirection does not add a descriptor to
        // the shell whose descriptors are listed.
        script += "( ls -l /proc/$$/fd ) > \"$record.fds\"\n"
                  "printf '%s\\n' \"$@\" > \"$record.args.part\"\n"
                  "mv \"$record.args.part\" \"$record.args\"\n";
        if (keepRunning)
            script += "exec sleep 600\n";
        Write(bin_ + "/" + name, script);
        ASSERT_EQ(::chmod((bin_ + "/" + name).c_str(), executable ? 0755 : 0644), 0);
    }
    void RemoveBrowsers() {
        for (auto const& name : kBrowsers) {
            std::remove((bin_ + "/" + name).c_str());
            std::remove(At(name + ".args").c_str());
        }
    }
    bool Started(std::string const& name) {
        return ::access(At(name + ".args").c_str(), F_OK) == 0;
    }
    void WaitUntilStarted(std::string const& name) {
        Eventually([&] { return Started(name); }, kGuard);
        ASSERT_TRUE(Started(name));
    }
    std::vector<std::string> Arguments(std::string const& name) {
        return Lines(Read(At(name + ".args")));
    }

    // Runs the call with standard output on a pipe and returns what was
    // written there until every process that holds the pipe has closed it.
    std::string CaptureOutput(std::function<void()> const& call) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        std::fflush(stdout);
        int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        std::string thrown = Thrown(call);
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        EXPECT_EQ(thrown, "");

        std::string text;
        auto deadline = Clock::now() + kGuard;
        for (;;) {
            pollfd readable{ends[0], POLLIN, 0};
            if (Clock::now() > deadline || ::poll(&readable, 1, 100) < 0) {
                ADD_FAILURE() << "the launching process did not end";
                break;
            }
            char buffer[512];
            ssize_t got = readable.revents ? ::read(ends[0], buffer, sizeof buffer) : 1;
            if (got <= 0)
                break;
            if (readable.revents)
                text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(ends[0]);
        return text;
    }
    std::string Launch() {
        return CaptureOutput([] {
            TQVizuveScheduler2 unused;
            TQIntention(unused)._run_something({kBrowsers.begin(), kBrowsers.end()}, kUrl);
        });
    }

    std::string bin_;
    std::string oldPath_;
    std::vector<pid_t> running_;
};

TEST_F(BrowserLauncher, TriesTheBrowsersInOrderUntilOneStarts) {
    struct Case {
        std::vector<std::string> installed;
        std::string notExecutable; // on PATH but cannot be run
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
        RemoveBrowsers();
        for (auto const& name : c.installed)
            AddBrowser(name);
        if (!c.notExecutable.empty())
            AddBrowser(c.notExecutable, false, false);

        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.announced; ++i)
            expected.push_back(Announcement(kBrowsers[i]));
        EXPECT_EQ(Lines(Launch()), expected);

        // The launching process has started its browser or ended by now; the
        // browser records its arguments a moment later.
        if (!c.started.empty()) {
            WaitUntilStarted(c.started);
            EXPECT_EQ(Arguments(c.started), c.arguments);
        }
        for (auto const& name : kBrowsers) {
            if (name != c.started) {
                EXPECT_FALSE(Started(name)) << name;
            }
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

    Launch();
    ::close(file);
    ::close(pipe[0]);
    ::close(pipe[1]);
    WaitUntilStarted("google-chrome");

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
    std::string output = CaptureOutput([&] {
        TQVizuveScheduler2 scheduler;
        TQIntention launcher(scheduler);
        for (char const* type :
             {"text/plain", "", "TEXT/HTML", "text/html; charset=utf-8", "text/html "})
            EXPECT_EQ(launcher.RunApplication(kUrl, type), 0) << type;
        // A job injected by those calls would have started before this one.
        EXPECT_EQ(launcher.RunApplication(kUrl, "text/html"), 1);
        WaitUntilStarted("google-chrome");
    });
    EXPECT_EQ(Lines(output), std::vector<std::string>{Announcement("google-chrome")});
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
    EXPECT_EQ(::kill(browser, 0), 0) << "the browser should still run";
}

} // namespace
