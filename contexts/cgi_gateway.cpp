#include "contexts/cgi_gateway.h"

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "base/log_line.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"
#include "contexts/start_context.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIoBlock = 65536;
// How often a run asks whether its request's peer has gone: soon enough for
// a peer's place to come free at once as a person sees it, seldom enough to
// cost nothing beside a program.
constexpr std::chrono::milliseconds kPeerCheck{100};
// An answer's body and the caller's buffer have 32-bit sizes: no output
// limit may pass this.
constexpr std::size_t kOutputCeiling = std::size_t{1} << 30;

// ---------------------------------------------------------------------------
// Descriptors. Only dup, dup2, close and fcntl here: a forked child of the
// application's may use them.

void CloseEnd(int& fd) noexcept {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Moves a descriptor to a number; a descriptor already there stays open.
bool dup2_and_close(int from, int to) noexcept {
    if (from < 0 || to < 0)
        return false;
    if (from == to)
        return true;
    if (::dup2(from, to) < 0)
        return false;
    return ::close(from) == 0;
}

// Puts in on 0 and out on 1, whatever numbers they hold now (either may
// already be 0 or 1 when the server runs without standard descriptors).
bool _stdin_stdout_piperemap(int in, int out) noexcept {
    if (in < 0 || out < 0)
        return false;
    if (in == 0 && out == 1)
        return true;
    if (in == 1 && out == 0) {
        int const spare = ::dup(out);
        if (spare < 0)
            return false;
        if (spare <= 1) {
            ::close(spare);
            return false;
        }
        return dup2_and_close(in, 0) && dup2_and_close(spare, 1);
    }
    if (out == 0) {
        if (!dup2_and_close(out, 1))
            return false;
        return dup2_and_close(in, 0);
    }
    return dup2_and_close(in, 0) && dup2_and_close(out, 1);
}

// ---------------------------------------------------------------------------
// What the child needs, made before it is started.

struct Launch {
    std::string program;                  // a path; empty when the command was not found
    std::vector<std::string> environment; // "NAME=value"
    std::vector<char*> envp;
    std::vector<char*> argv;
};

bool IsExecutableFile(std::string const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A command without "/" is searched on PATH, as a shell would.
std::string FindProgram(std::string const& command) {
    if (command.find('/') != std::string::npos)
        return command;
    char const* path = std::getenv("PATH");
    std::string const directories = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::string::size_type from = 0;
    while (from <= directories.size()) {
        std::string::size_type end = directories.find(':', from);
        if (end == std::string::npos)
            end = directories.size();
        std::string directory = directories.substr(from, end - from);
        if (directory.empty())
            directory = ".";
        std::string const candidate = directory + "/" + command;
        if (IsExecutableFile(candidate))
            return candidate;
        from = end + 1;
    }
    return std::string();
}

// The server's environment with the given variables on top.
std::unique_ptr<Launch> PrepareLaunch(std::string const& command,
                                      std::map<std::string, std::string> const& variables) {
    auto launch = std::make_unique<Launch>();
    launch->program = FindProgram(command);
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string const text = *entry;
        std::string::size_type const equals = text.find('=');
        if (equals == std::string::npos || variables.count(text.substr(0, equals)) == 0)
            launch->environment.push_back(text);
    }
    for (auto const& variable : variables)
        launch->environment.push_back(variable.first + "=" + variable.second);
    // The strings stay where they are from here on: the arrays point into them.
    for (auto& text : launch->environment)
        launch->envp.push_back(&text[0]);
    launch->envp.push_back(nullptr);
    launch->argv = {&launch->program[0], nullptr};
    return launch;
}

// Moves a descriptor to a number from 3 on (close-on-exec), where the
// server has run without its standard descriptors.
void AboveStandard(int& fd) {
    if (fd > 2)
        return;
    int const moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        throw TQException("problem with pipes", __LINE__, "src");
    ::close(fd);
    fd = moved;
}

// Starts the program with `in` as its standard input and `out` as its
// standard output: the pid, or 0 when the program could not be run (as a
// program that ran and wrote nothing). posix_spawn, not fork: a fork copies
// the page tables of the whole server and makes each of its threads fault
// once on every page it writes until the child has run exec, a cost that
// grows with the server's memory and stalls every request meanwhile.
pid_t StartProgram(Launch const& launch, int in, int out) {
    struct Actions {
        posix_spawn_file_actions_t actions;
        Actions() { ::posix_spawn_file_actions_init(&actions); }
        ~Actions() { ::posix_spawn_file_actions_destroy(&actions); }
    } files;
    struct Attributes {
        posix_spawnattr_t attributes;
        Attributes() { ::posix_spawnattr_init(&attributes); }
        ~Attributes() { ::posix_spawnattr_destroy(&attributes); }
    } spawn;
    // dup2 leaves the new numbers open across exec. The application's own
    // descriptors opened without close-on-exec are not the program's
    // business (nor kept open for its life).
    int failed = ::posix_spawn_file_actions_adddup2(&files.actions, in, 0) |
                 ::posix_spawn_file_actions_adddup2(&files.actions, out, 1) |
                 ::posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
    // A group of its own, so that a time-out kills what the program started;
    // the server ignores or blocks SIGPIPE, and a program expects the default.
    sigset_t none;
    sigset_t pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    failed |= ::posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP |
                                                                POSIX_SPAWN_SETSIGDEF |
                                                                POSIX_SPAWN_SETSIGMASK) |
              ::posix_spawnattr_setpgroup(&spawn.attributes, 0) |
              ::posix_spawnattr_setsigdefault(&spawn.attributes, &pipeSignal) |
              ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
    if (failed != 0)
        throw TQException("fork failed, cant call external process", __LINE__, "src");
    pid_t pid = 0;
    int const error = ::posix_spawn(&pid, launch.program.c_str(), &files.actions, &spawn.attributes,
                                    launch.argv.data(), launch.envp.data());
    if (error == 0)
        return pid;
    if (error == EAGAIN || error == ENOMEM)
        throw TQException("fork failed, cant call external process", __LINE__, "src");
    return 0; // exec failed; the child was reaped
}

// ---------------------------------------------------------------------------
// The server's side of a run.

// SIGPIPE stays blocked in this thread while it writes to a program, which
// may close its input early: the write then fails with EPIPE instead of
// ending the server. A SIGPIPE raised meanwhile is taken back.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    SigpipeBlocked(SigpipeBlocked const&) = delete;
    SigpipeBlocked& operator=(SigpipeBlocked const&) = delete;
    ~SigpipeBlocked() {
        if (!wasPending_) {
            sigset_t pending;
            sigemptyset(&pending);
            ::sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec const none{};
                while (::sigtimedwait(&pipeSet_, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t pipeSet_;
    sigset_t old_;
    bool wasPending_ = false;
};

// The started program: killed (with its group) and reaped when the run ends
// before it has been reaped, also by an exception.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {
        // Where posix_spawn returns before the child has run, the parent may
        // signal the group before the child has made it (after exec this
        // fails, harmlessly).
        ::setpgid(pid_, pid_);
    }
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess() {
        if (!reaped_)
            Kill();
    }

    // The child stays unreaped until here, so its number (and its group's)
    // cannot pass to another process before the signal.
    void Kill() {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        Reap(0);
    }

    // Waits for the child's end until the deadline, or until `stop` says so
    // (asked between the pauses); false when it still runs.
    template <class Stop>
    bool AwaitExit(Clock::time_point deadline, Stop stop) {
        // A program usually ends as its output closes: short pauses first.
        std::chrono::microseconds pause(50);
        while (!Reap(WNOHANG)) {
            auto const now = Clock::now();
            if (now >= deadline || stop())
                return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::microseconds(10000));
        }
        return true;
    }

private:
    bool Reap(int options) {
        int status = 0;
        while (true) {
            pid_t const got = ::waitpid(pid_, &status, options);
            if (got == pid_ || (got < 0 && errno == ECHILD)) {
                // ECHILD: the application lets the system reap its children.
                reaped_ = true;
                return true;
            }
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    pid_t pid_;
    bool reaped_ = false;
};

// Whether the request's peer has gone, asked at most every kPeerCheck (the
// first time at once). Nobody to ask: never gone.
class PeerWatch {
public:
    explicit PeerWatch(std::function<bool()> const* gone)
        : gone_(gone && *gone ? gone : nullptr), next_(Clock::now()) {}
    // When the next question is due.
    Clock::time_point Next() const { return gone_ ? next_ : Clock::time_point::max(); }
    // Asks when a question is due; false otherwise.
    bool Gone() {
        if (!gone_)
            return false;
        auto const now = Clock::now();
        if (now < next_)
            return false;
        next_ = now + kPeerCheck;
        return (*gone_)();
    }

private:
    std::function<bool()> const* gone_;
    Clock::time_point next_;
};

// The places of the programs running in the process. A place is held until
// the output its program wrote (up to the output limit) is gone, so their
// number bounds what the programs cost the server, and the device.
class ProgramPlaces {
public:
    // Takes a place, waiting while `bound` or more programs run (0: no
    // bound): TQ_CGI_FINISHED when taken, TQ_CGI_NO_PLACE at the deadline,
    // TQ_CGI_PEER_GONE when the peer went meanwhile.
    int Take(unsigned int bound, Clock::time_point deadline, PeerWatch& peer) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (bound != 0 && running_ >= bound) {
            if (Clock::now() >= deadline)
                return TQ_CGI_NO_PLACE;
            freed_.wait_until(lock, std::min(deadline, peer.Next()));
            if (Clock::now() >= peer.Next()) {
                // Asked without the mutex, which is a leaf.
                lock.unlock();
                bool const gone = peer.Gone();
                lock.lock();
                if (gone)
                    return TQ_CGI_PEER_GONE;
            }
        }
        ++running_;
        return TQ_CGI_FINISHED;
    }
    void Give() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        // Every waiter: runs may differ in their bounds.
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned int running_ = 0; // guarded by mutex_
};

ProgramPlaces& Places() {
    // Never destroyed: a job may still run a program while the process's
    // static objects are destroyed at its end.
    static ProgramPlaces* const places = new ProgramPlaces;
    return *places;
}

// A place taken, given back with the output of its run (after its child is
// reaped).
class HeldPlace {
public:
    HeldPlace() = default;
    HeldPlace(HeldPlace const&) = delete;
    HeldPlace& operator=(HeldPlace const&) = delete;
    ~HeldPlace() { Places().Give(); }
};

// Never negative: a thread that was kept from running past its deadline
// would otherwise hand poll a negative time-out, which waits for ever.
int MillisecondsLeft(Clock::time_point deadline) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now() + std::chrono::microseconds(999));
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

std::size_t OutputLimit(TQCGILimits const& limits) {
    return std::min(limits.outputBytes, kOutputCeiling);
}

// A program's output, in memory mapped for it alone: it grows by doubling
// (so it is copied about once in all), and goes back to the system as the
// run ends. From the heap, a freed output of some megabytes would stay in
// the allocator's free lists (one per thread that ran a program), and the
// server's memory would grow beyond what the running programs hold.
class ProgramOutput {
public:
    // Room grows up to a block beyond the limit, which a run never passes.
    explicit ProgramOutput(std::size_t limit) : limit_(limit) {}
    ProgramOutput(ProgramOutput const&) = delete;
    ProgramOutput& operator=(ProgramOutput const&) = delete;
    ~ProgramOutput() { Release(); }

    // The place of the run that writes this output. It is given back only as
    // the output's memory goes: a run that ended still holds its output while
    // it waits for its context, and the bound is on what outputs hold.
    void Hold() { place_.emplace(); }
    // Gives the memory back to the system, then the place.
    void Release() {
        if (data_)
            ::munmap(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        place_.reset();
    }

    // Reads once from fd into the room after the held bytes, making the room
    // first when less than a block is left. read's result; -1 with ENOMEM
    // when there is no memory for the room.
    ssize_t ReadFrom(int fd) {
        if (capacity_ - size_ < kIoBlock && !Grow())
            return -1;
        ssize_t const got = ::read(fd, data_ + size_, capacity_ - size_);
        if (got > 0)
            size_ += static_cast<std::size_t>(got);
        return got;
    }
    char const* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    bool Grow() {
        // The step that would reach the limit goes the whole way: a last
        // small step would copy the whole output once more, and hold it
        // twice meanwhile.
        std::size_t wanted = std::max(capacity_ * 2, 4 * kIoBlock);
        if (wanted >= limit_)
            wanted = limit_ + kIoBlock;
        if (wanted <= capacity_) {
            errno = ENOMEM;
            return false;
        }
        void* const grown =
            ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED) {
            errno = ENOMEM;
            return false;
        }
        if (data_) {
            std::memcpy(grown, data_, size_);
            ::munmap(data_, capacity_);
        }
        data_ = static_cast<char*>(grown);
        capacity_ = wanted;
        return true;
    }

    std::size_t limit_;
    std::optional<HeldPlace> place_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

void SetNonBlocking(int fd) {
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Starts the program once it has a place, writes the input and collects the
// output until the program has closed its output and ended, a limit is
// reached or the peer has gone.
int RunProgram(Launch const& launch, char const* input, std::size_t inputSize,
               ProgramOutput& output, TQCGILimits const& limits, PeerWatch& peer) {
    if (launch.program.empty())
        return TQ_CGI_NOT_FOUND;
    if (peer.Gone())
        return TQ_CGI_PEER_GONE;
    int const placed = Places().Take(limits.programs, Clock::now() + limits.time, peer);
    if (placed != TQ_CGI_FINISHED)
        return placed;
    output.Hold(); // the output outlives the child: the place is given back after its reaping
    std::size_t const outputLimit = OutputLimit(limits);
    auto const deadline = Clock::now() + limits.time;

    TQParentChildPipe pipes;
    SetNonBlocking(*pipes.toChildWrite);
    SetNonBlocking(*pipes.fromChildRead);
    // The child's ends above the standard numbers, so that moving one to 0
    // or 1 cannot overwrite the other; the server's ends close at exec.
    AboveStandard(*pipes.toChildRead);
    AboveStandard(*pipes.fromChildWrite);
    pid_t const pid = StartProgram(launch, *pipes.toChildRead, *pipes.fromChildWrite);
    if (pid == 0)
        return TQ_CGI_FINISHED;
    ChildProcess child(pid);
    pipes.CloseUnusedPipes(true);
    SigpipeBlocked sigpipe;

    std::size_t written = 0;
    if (inputSize == 0)
        CloseEnd(*pipes.toChildWrite); // the program sees the end of its input at once
    while (*pipes.fromChildRead >= 0) {
        if (Clock::now() >= deadline) {
            child.Kill();
            return TQ_CGI_TIMED_OUT;
        }
        if (peer.Gone()) {
            child.Kill();
            return TQ_CGI_PEER_GONE;
        }
        int const wait = MillisecondsLeft(std::min(deadline, peer.Next()));
        pollfd polled[2] = {{*pipes.fromChildRead, POLLIN, 0}, {*pipes.toChildWrite, POLLOUT, 0}};
        nfds_t const count = *pipes.toChildWrite >= 0 ? 2 : 1;
        if (::poll(polled, count, wait) < 0) {
            if (errno == EINTR)
                continue;
            throw TQException("poll failed while a program ran", __LINE__, "src");
        }
        if (count == 2 && polled[1].revents != 0) {
            ssize_t const sent = (polled[1].revents & POLLOUT) != 0
                                     ? ::write(*pipes.toChildWrite, input + written,
                                               std::min(kIoBlock, inputSize - written))
                                     : -1;
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            // A program that closed its input early gets no more of it.
            if (written == inputSize || (sent < 0 && errno != EAGAIN && errno != EINTR) ||
                (polled[1].revents & (POLLERR | POLLHUP)) != 0)
                CloseEnd(*pipes.toChildWrite);
        }
        if (polled[0].revents != 0) {
            ssize_t const got = output.ReadFrom(*pipes.fromChildRead);
            if (got < 0 && errno == ENOMEM) {
                child.Kill();
                return TQ_CGI_TOO_MUCH_OUTPUT;
            }
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                CloseEnd(*pipes.fromChildRead);
            else if (output.size() > outputLimit) {
                child.Kill();
                return TQ_CGI_TOO_MUCH_OUTPUT;
            }
        }
    }
    CloseEnd(*pipes.toChildWrite);
    bool gone = false;
    if (!child.AwaitExit(deadline, [&] { return gone = peer.Gone(); })) {
        child.Kill();
        return gone ? TQ_CGI_PEER_GONE : TQ_CGI_TIMED_OUT;
    }
    return TQ_CGI_FINISHED;
}

// ---------------------------------------------------------------------------
// The gateway: environment and answer.

std::string EnvironmentName(std::string const& header) {
    std::string name = "HTTP_";
    for (char c : header)
        name += c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
}

std::map<std::string, std::string> CgiEnvironment(TQHTMLinHeader& in, std::size_t inputSize) {
    std::map<std::string, std::string> variables;
    variables["REDIRECT_STATUS"] = "CGI";
    variables["SCRIPT_FILENAME"] = in.fileToSend;
    for (auto const& header : in.headers) {
        // "Proxy" would become HTTP_PROXY, which programs take for their own
        // proxy setting: a client could route the program's requests.
        if (header.first.empty() || header.first[0] == '#' || header.first == "proxy")
            continue;
        variables[EnvironmentName(header.first)] = header.second;
    }
    if (in.requestType == TQ_REQUEST_POST) {
        variables["REQUEST_METHOD"] = "POST";
        variables["CONTENT_TYPE"] = TQStripTrailingWhitespaces(in.contentType, "\r\n");
        variables["CONTENT_LENGTH"] = std::to_string(inputSize);
    } else {
        variables["REQUEST_METHOD"] = "GET";
        auto const query = in.headers.find("#allformdataget");
        variables["QUERY_STRING"] = query == in.headers.end() ? std::string() : query->second;
    }
    return variables;
}

// The number a "Status" line begins with, when it is a final status code. An
// interim one (1xx) is no answer: a peer would read the program's body as
// the server's next answer, with header lines of the program's making.
bool IsStatusLine(std::string const& value) {
    std::string const text = TQStripLeadingWhitespaces(value, " \t");
    std::size_t digits = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits != 3)
        return false;
    int const code = std::stoi(text.substr(0, 3));
    return code >= 200 && code <= 599;
}

// The server frames the answer itself (its length, the connection's end): a
// program's framing line would stand beside the server's own.
bool IsFramingField(std::string const& name) {
    return TQAsciiEqualsLower(name, "content-length") ||
           TQAsciiEqualsLower(name, "transfer-encoding") || TQAsciiEqualsLower(name, "connection");
}

// Splits a program's output into its header lines and the start of its body.
// The header ends at the first empty line, with or without CR; it must hold at
// least one field. Lines without ":" are passed over. Every "Set-Cookie" line
// is kept (numbered names print as the same name). Dropped, and counted in
// `dropped`: a line whose name is no token (a blank before the colon, a line
// that begins with a blank, a "/") or whose value holds a control byte (a CR
// or NUL within the line), which a peer may read otherwise than the server
// does; and the framing lines in any letter case. False when there is no
// such header, or its "Status" is no final status code.
bool SplitOutput(char const* data, std::size_t size, std::map<std::string, std::string>& lines,
                 std::string& location, std::size_t& bodyStart, unsigned int& dropped) {
    unsigned int cookies = 0;
    bool anyField = false;
    std::size_t at = 0;
    while (at < size) {
        char const* const end = static_cast<char const*>(std::memchr(data + at, '\n', size - at));
        if (!end)
            return false;
        std::size_t const next = static_cast<std::size_t>(end - data) + 1;
        std::size_t length = next - 1 - at;
        if (length > 0 && data[at + length - 1] == '\r')
            --length;
        if (length == 0) {
            if (!anyField)
                return false;
            bodyStart = next;
            return true;
        }
        std::string const line(data + at, length);
        at = next;
        std::string::size_type const colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        anyField = true;
        std::string name = line.substr(0, colon);
        std::string const value = line.substr(colon + 1);
        if (!TQIsHttpToken(name) || !TQIsHttpFieldValue(value)) {
            ++dropped;
            continue;
        }
        if (IsFramingField(name))
            continue;
        if (TQAsciiEqualsLower(name, "status")) {
            if (!IsStatusLine(value))
                return false;
            name = "Status";
        } else if (TQAsciiEqualsLower(name, "set-cookie")) {
            name = "Set-Cookie@" + std::to_string(cookies++);
        } else if (TQAsciiEqualsLower(name, "location")) {
            location = TQStripWhitespaces(value, " \t");
        }
        lines[name] = value;
    }
    return false;
}

void LogFailure(std::string const& what, std::string const& program) {
    TQLogLine(TQ_LOG_FAILURE, what + ": " + TQEscapeControls(program));
}

// The program's output becomes the answer: its header lines merged into the
// generated header, code 201 "OK" unless its "Status" line says otherwise.
void Answer(int result, ProgramOutput const& output, TQHTMLoutHeader& out,
            std::string const& program) {
    switch (result) {
    case TQ_CGI_TIMED_OUT:
        LogFailure("program killed at its time limit", program);
        out.status = 504;
        return;
    case TQ_CGI_TOO_MUCH_OUTPUT:
        LogFailure("program killed at its output limit", program);
        out.status = 502;
        return;
    case TQ_CGI_NOT_FOUND:
        LogFailure("program not found", program);
        out.status = 502;
        return;
    case TQ_CGI_NO_PLACE:
        LogFailure("no place for the program within its time limit", program);
        out.status = 503;
        return;
    case TQ_CGI_PEER_GONE:
        // Nobody reads the answer; the status (as a proxy logs it) is for
        // the access log.
        TQLogLine(TQ_LOG_NETWORK, "peer gone, program ended: " + TQEscapeControls(program));
        out.status = 499;
        return;
    default:
        break;
    }
    std::map<std::string, std::string> lines;
    std::string location;
    std::size_t bodyStart = 0;
    unsigned int dropped = 0;
    char const* data = output.data();
    if (!SplitOutput(data, output.size(), lines, location, bodyStart, dropped)) {
        LogFailure("program output without a usable header", program);
        out.status = 502;
        return;
    }
    if (dropped != 0)
        LogFailure("malformed header lines of a program dropped (" + std::to_string(dropped) + ")",
                   program);
    out.SetContentbuffer(data + bodyStart, static_cast<int>(output.size() - bodyStart));
    out.status = 265;
    if (!location.empty())
        out.location = location;
    out.MergeExtraParams(std::move(lines));
    out.CreateHeader(201, "OK", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
}

} // namespace

// ---------------------------------------------------------------------------

TQParentChildPipe::TQParentChildPipe() : toChild{-1, -1}, fromChild{-1, -1} {
    if (::pipe2(fromChild, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0) {
        for (int& fd : fromChild)
            CloseEnd(fd);
        for (int& fd : toChild)
            CloseEnd(fd);
        throw TQException("problem with pipes", __LINE__, "src");
    }
}

TQParentChildPipe::~TQParentChildPipe() {
    for (int& fd : fromChild)
        CloseEnd(fd);
    for (int& fd : toChild)
        CloseEnd(fd);
}

void TQParentChildPipe::CloseUnusedPipes(bool parent) {
    if (parent) {
        CloseEnd(*fromChildWrite);
        CloseEnd(*toChildRead);
    } else {
        CloseEnd(*fromChildRead);
        CloseEnd(*toChildWrite);
    }
}

void TQParentChildPipe::ClosePipes(bool parent) {
    if (parent) {
        CloseEnd(*fromChildRead);
        CloseEnd(*toChildWrite);
    } else {
        CloseEnd(*toChildRead);
        CloseEnd(*fromChildWrite);
    }
}

bool TQParentChildPipe::RemapStdinStdout(bool parent) {
    int& in = parent ? *fromChildRead : *toChildRead;
    int& out = parent ? *toChildWrite : *fromChildWrite;
    if (!_stdin_stdout_piperemap(in, out))
        return false;
    in = 0;
    out = 1;
    return true;
}

int TQcgi_bin_call(std::string command, std::map<std::string, std::string> environment,
                   TQInputStreamBinary& data, TQCGILimits const& limits) {
    std::unique_ptr<Launch> const launch = PrepareLaunch(command, environment);
    ProgramOutput output(OutputLimit(limits));
    PeerWatch nobody(nullptr);
    int const result = RunProgram(*launch, reinterpret_cast<char const*>(data.GetBuffer()),
                                  data.length(), output, limits, nobody);
    data.clear();
    if (result == TQ_CGI_FINISHED)
        data.AddChars(output.data(), static_cast<unsigned int>(output.size()));
    return result;
}

int TQHTMLStartKontext::__Check_cgi_bin2(TQHTMLinHeader& in, TQHTMLoutHeader& out, int kind) {
    if (kind != 1 && kind != 2)
        return -1;
    // A program's own path always holds a "/", so it is never looked up on PATH.
    std::string command = "php-cgi";
    if (kind == 1)
        command =
            in.fileToSend.find('/') == std::string::npos ? "./" + in.fileToSend : in.fileToSend;
    char const* input = nullptr;
    std::size_t inputSize = 0;
    if (in.requestType == TQ_REQUEST_POST) {
        TQInputStreamBinary* body = in.TheBuffer(0);
        input = reinterpret_cast<char const*>(body->GetBuffer());
        inputSize = body->length();
        if (in.contentLength >= 0 && static_cast<std::uint64_t>(in.contentLength) < inputSize)
            inputSize = static_cast<std::size_t>(in.contentLength);
    }
    std::unique_ptr<Launch> const launch = PrepareLaunch(command, CgiEnvironment(in, inputSize));
    TQCGILimits const limits = cgiLimits;
    ProgramOutput output(OutputLimit(limits));
    PeerWatch peer(&in.peerGone);
    int result;
    {
        // The records stay the request's own while the mutex is given up.
        ReleasedHandling released(*this);
        result = RunProgram(*launch, input, inputSize, output, limits, peer);
        // Nothing of a failed run's output is answered: its memory and place
        // go before the context is waited for.
        if (result != TQ_CGI_FINISHED)
            output.Release();
    }
    Answer(result, output, out, in.fileToSend);
    return 1;
}
