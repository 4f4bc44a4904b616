#include "server/browser_launcher.h"

#include "base/child_process.h"
#include "base/exception.h"
#include "base/scheduler.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Exit status of the intermediate process when it could not create the
// browser's process.
constexpr int kInnerForkFailed = 1;
// Exit status of the browser's process when no program could be started.
constexpr int kNoProgramStarted = 127;

// Everything the new processes use, made before fork: the child of a
// multi-threaded process may only make async-signal-safe calls (no allocation:
// another thread may have held the allocator's lock at the moment of the fork).
struct LaunchPlan {
    std::vector<std::string> announcements; // "testing: <program>  <document>\n"
    std::vector<std::vector<std::string>> arguments;
    std::vector<std::vector<char*>> argv; // pointers into arguments, null-terminated
    int descriptorLimit = 0;              // close every descriptor from 3 below this
};

LaunchPlan MakePlan(std::list<std::string> const& programs, std::string const& document) {
    LaunchPlan plan;
    for (auto const& program : programs) {
        plan.announcements.push_back("testing: " + program + "  " + document + "\n");
        std::vector<std::string> arguments{program};
        if (program == "google-chrome")
            arguments.push_back("--incognito");
        arguments.push_back(document);
        plan.arguments.push_back(std::move(arguments));
    }
    // The strings stay where they are from here on, also when the plan is
    // moved: argv may point into them.
    for (auto& arguments : plan.arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        plan.argv.push_back(std::move(argv));
    }
    plan.descriptorLimit = pexo_detail::DescriptorLimit();
    return plan;
}

// From here on only async-signal-safe calls: these run in the new processes.

void WriteAll(int fd, char const* data, std::size_t size) noexcept {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The browser must neither read the application's console nor hold its
// output open: an application whose output is a pipe would otherwise see no
// end of it until the browser quits.
void StandardDescriptorsToDevNull() noexcept {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    if (null <= STDERR_FILENO) {
        int moved = ::fcntl(null, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(null);
        if (moved < 0)
            return;
        null = moved;
    }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        ::dup2(null, fd);
    ::close(null);
}

// The browser's process: announce each program on the application's standard
// output and replace the process with the first one that starts.
[[noreturn]] void RunFirstProgram(LaunchPlan& plan) noexcept {
    pexo_detail::CloseDescriptorsFrom3(plan.descriptorLimit);
    int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    StandardDescriptorsToDevNull();
    for (std::size_t i = 0; i < plan.argv.size(); ++i) {
        std::string const& line = plan.announcements[i];
        WriteAll(out, line.data(), line.size());
        ::execvp(plan.argv[i][0], plan.argv[i].data());
    }
    ::_exit(kNoProgramStarted);
}

// The intermediate process ends at once, so the browser's process is no child
// of the application and nobody there has to wait for it.
[[noreturn]] void DetachAndRun(LaunchPlan& plan) noexcept {
    pid_t browser = ::fork();
    if (browser == 0)
        RunFirstProgram(plan);
    ::_exit(browser < 0 ? kInnerForkFailed : 0);
}

} // namespace

int TQIntention::RunApplication(std::string document, std::string type) {
    if (type != "text/html")
        return 0;
    TQVizuveJobAtttributes attributes;
    attributes.name = "intention";
    // Nobody collects the result of this job.
    attributes.removeWhenFinished = true;
    // The job keeps a copy of the launcher, so it does not depend on this
    // object's lifetime.
    TQIntention launcher = *this;
    jobs_->Inject(
        [launcher, document](TQVizuveJobParametersAndResult* parameters) mutable {
            launcher._run_something({"google-chrome", "firefox", "konqueror", "epiphany"},
                                    document);
            return parameters;
        },
        nullptr, attributes);
    return 1;
}

void TQIntention::_run_something(std::list<std::string> programs, std::string document) {
    LaunchPlan plan = MakePlan(programs, document);
    // What the application wrote before must come out before the announcements.
    std::fflush(stdout);
    pid_t intermediate = ::fork();
    if (intermediate < 0)
        throw TQException("fork failed, cant call external process", __LINE__, "src");
    if (intermediate == 0)
        DetachAndRun(plan);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(intermediate, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Without a status (SIGCHLD ignored by the application) the browser may
    // have started or not; only a reported failure is one.
    if (waited == intermediate && WIFEXITED(status) && WEXITSTATUS(status) == kInnerForkFailed)
        throw TQException("fork failed, cant call external process", __LINE__, "src");
}
