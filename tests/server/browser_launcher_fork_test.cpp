// What the browser launcher does when the system refuses a new process. The
// program replaces fork with a version that refuses the n-th call (counted in
// each process: the launcher's second fork happens in its first child) and
// otherwise hands the call on, so it runs as a program of its own.
#include "server/browser_launcher.h"

#include "base/logger.h"
#include "base/scheduler.h"
#include "support/capture.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> refuseCall{0}; // 0: refuse none
std::atomic<int> calls{0};

} // namespace

extern "C" pid_t fork() {
    using Fork = pid_t (*)();
    static Fork next = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
    if (++calls == refuseCall) {
        errno = EAGAIN;
        return -1;
    }
    return next();
}

namespace {

const std::string kUrl = "http://localhost:8080/";

bool NoChildLeft() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(BrowserLauncherFork, RefusedProcessIsReportedWhicheverForkFails) {
    TQVizuveScheduler2 unused;
    // 1: the launcher's own fork; 2: the fork of the process it started.
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        calls = 0;
        refuseCall = refused;
        std::string thrown = Thrown([&] {
            // No program to find: a launch that got through only prints.
            TQIntention(unused)._run_something({"pexo-no-such-browser"}, kUrl);
        });
        refuseCall = 0;
        EXPECT_EQ(thrown, "fork failed, cant call external process");
        EXPECT_TRUE(NoChildLeft());
    }
}

TEST(BrowserLauncherFork, JobWhoseForkIsRefusedFailsAndIsLogged) {
    std::ostringstream log;
    __logger.redirect(TQ_LOG_FAILURE, log);
    calls = 0;
    refuseCall = 1;
    {
        TQVizuveScheduler2 scheduler;
        EXPECT_EQ(TQIntention(scheduler).RunApplication(kUrl, "text/html"), 1);
        Eventually([] { return calls != 0; }, std::chrono::seconds(60));
    }
    refuseCall = 0;
    std::string text;
    {
        std::lock_guard<std::mutex> line(__logger.GetMtxOrdem0());
        text = log.str();
    }
    std::ostringstream discard;
    __logger.redirect(TQ_LOG_FAILURE, discard);
    EXPECT_NE(text.find("\"intention\""), std::string::npos) << text;
    EXPECT_NE(text.find("fork failed, cant call external process"), std::string::npos) << text;
    EXPECT_TRUE(NoChildLeft());
}

} // namespace
