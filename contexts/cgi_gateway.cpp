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
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIoBlock = 65536;
// The output buffer's sizes are 32-bit: no limit may pass this.
constexpr std::size_t kOutputCeiling = std::size_t{1} << 30;

// ---------------------------------------------------------------------------
// Descriptors. Only dup, dup2, close and fcntl here: the child uses them.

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
// What the child needs, made before the fork.

struct Launch {
    std::string program;                  // a path; empty when the command was not found
    std::vector<std::string> environment; // "NAME=value"
    std::vector<char*> envp;
    std::vector<char*> argv;
    sigset_t emptyMask;
    struct sigaction defaultAction;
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
    sigemptyset(&launch->emptyMask);
    launch->defaultAction = {};
    launch->defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&launch->defaultAction.sa_mask);
    return launch;
}

// The child: from here on only async-signal-safe calls.
[[noreturn]] void RunChild(TQParentChildPipe& pipes, Launch const& launch) noexcept {
    // A group of its own, so that a time-out kills what the program started.
    ::setpgid(0, 0);
    pipes.CloseUnusedPipes(false);
    if (!pipes.RemapStdinStdout(false))
        ::_exit(127);
    // A pipe end that was already 0 or 1 kept its close-on-exec flag.
    ::fcntl(0, F_SETFD, 0);
    ::fcntl(1, F_SETFD, 0);
    // The server ignores or blocks SIGPIPE; a program expects the default.
    ::sigaction(SIGPIPE, &launch.defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &launch.emptyMask, nullptr);
    ::execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
    ::_exit(127);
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
        // Also here: the parent may signal the group before the child has run.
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

    // Waits for the child's end until the deadline; false when it still runs.
    bool AwaitExit(Clock::time_point deadline) {
        // A program usually ends as its output closes: short pauses first.
        std::chrono::microseconds pause(50);
        while (!Reap(WNOHANG)) {
            auto const now = Clock::now();
            if (now >= deadline)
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

int MillisecondsLeft(Clock::time_point deadline) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now() + std::chrono::microseconds(999));
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
}

void SetNonBlocking(int fd) {
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Starts the program, writes the input and collects the output until the
// program has closed its output and ended, or a limit is reached.
int RunProgram(Launch const& launch, char const* input, std::size_t inputSize,
               TQInputStreamBinary& output, TQCGILimits const& limits) {
    if (launch.program.empty())
        return TQ_CGI_NOT_FOUND;
    std::size_t const outputLimit = std::min(limits.outputBytes, kOutputCeiling);
    auto const deadline = Clock::now() + limits.time;

    TQParentChildPipe pipes;
    SetNonBlocking(*pipes.toChildWrite);
    SetNonBlocking(*pipes.fromChildRead);
    pid_t const pid = ::fork();
    if (pid < 0)
        throw TQException("fork failed, cant call external process", __LINE__, "src");
    if (pid == 0)
        RunChild(pipes, launch);
    ChildProcess child(pid);
    pipes.CloseUnusedPipes(true);
    SigpipeBlocked sigpipe;

    std::size_t written = 0;
    if (inputSize == 0)
        CloseEnd(*pipes.toChildWrite); // the program sees the end of its input at once
    while (*pipes.fromChildRead >= 0) {
        int const wait = MillisecondsLeft(deadline);
        if (wait <= 0) {
            child.Kill();
            return TQ_CGI_TIMED_OUT;
        }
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
            int const got = output.AddByRead(*pipes.fromChildRead, kIoBlock);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                CloseEnd(*pipes.fromChildRead);
            else if (output.length() > outputLimit) {
                child.Kill();
                return TQ_CGI_TOO_MUCH_OUTPUT;
            }
        }
    }
    CloseEnd(*pipes.toChildWrite);
    if (!child.AwaitExit(deadline)) {
        child.Kill();
        return TQ_CGI_TIMED_OUT;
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

// The number a "Status" line begins with, when it is a status code.
bool IsStatusLine(std::string const& value) {
    std::string const text = TQStripLeadingWhitespaces(value, " \t");
    std::size_t digits = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits != 3)
        return false;
    int const code = std::stoi(text.substr(0, 3));
    return code >= 100 && code <= 599;
}

// Splits a program's output into its header lines and the start of its body.
// The header ends at the first empty line, with or without CR; it must hold at
// least one field. Lines without ":" are passed over. Every "Set-Cookie" line
// is kept (numbered names print as the same name); the framing lines
// Content-Length and Transfer-Encoding are dropped, since the server frames
// the answer itself. False when there is no such header.
bool SplitOutput(char const* data, std::size_t size, std::map<std::string, std::string>& lines,
                 std::string& location, std::size_t& bodyStart) {
    unsigned int cookies = 0;
    bool anyField = false;
    std::size_t at = 0;
    while (true) {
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
        if (TQAsciiEqualsLower(name, "content-length") ||
            TQAsciiEqualsLower(name, "transfer-encoding"))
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
}

void LogFailure(std::string const& what, std::string const& program) {
    TQLogLine(TQ_LOG_FAILURE, what + ": " + TQEscapeControls(program));
}

// The program's output becomes the answer: its header lines merged into the
// generated header, code 201 "OK" unless its "Status" line says otherwise.
void Answer(int result, TQInputStreamBinary& output, TQHTMLoutHeader& out,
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
    default:
        break;
    }
    std::map<std::string, std::string> lines;
    std::string location;
    std::size_t bodyStart = 0;
    char const* data = reinterpret_cast<char const*>(output.GetBuffer());
    if (!SplitOutput(data, output.length(), lines, location, bodyStart)) {
        LogFailure("program output without a header", program);
        out.status = 502;
        return;
    }
    out.SetContentbuffer(data + bodyStart, static_cast<int>(output.length() - bodyStart));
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
    TQInputStreamBinary output(kIoBlock);
    int const result = RunProgram(*launch, reinterpret_cast<char const*>(data.GetBuffer()),
                                  data.length(), output, limits);
    data.clear();
    if (result == TQ_CGI_FINISHED)
        data.AddBytes(output.GetBuffer(), output.length());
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
    TQInputStreamBinary output(kIoBlock);
    int result;
    {
        // The records stay the request's own while the mutex is given up.
        ReleasedHandling released(*this);
        result = RunProgram(*launch, input, inputSize, output, limits);
    }
    Answer(result, output, out, in.fileToSend);
    return 1;
}
