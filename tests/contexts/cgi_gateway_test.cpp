#include "contexts/cgi_gateway.h"

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class CgiCallTest : public TempDirTest {
protected:
    void Script(std::string const& name, std::string const& body) {
        Write(name, "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod(name.c_str(), 0755), 0);
    }
    static std::string Text(TQInputStreamBinary& data) {
        return std::string(reinterpret_cast<char const*>(data.GetBuffer()), data.length());
    }
};

TEST_F(CgiCallTest, TheInputGoesInAndTheOutputReplacesIt) {
    Script("upper.sh", "printf '%s:' \"$GREETING\"\ntr a-z A-Z\n");
    TQInputStreamBinary data(16);
    data.AddChars("quiet words", 11);
    EXPECT_EQ(TQcgi_bin_call("./upper.sh", {{"GREETING", "hi there"}}, data), TQ_CGI_FINISHED);
    EXPECT_EQ(Text(data), "hi there:QUIET WORDS");
}

// The command is a program, not a shell line: nothing in it is interpreted.
TEST_F(CgiCallTest, TheCommandIsNoShellLine) {
    Script("a b;touch hacked", "printf ran\n");
    TQInputStreamBinary data(16);
    EXPECT_EQ(TQcgi_bin_call("./a b;touch hacked", {}, data), TQ_CGI_FINISHED);
    EXPECT_EQ(Text(data), "ran");
    EXPECT_FALSE(std::filesystem::exists("hacked"));
    EXPECT_EQ(TQcgi_bin_call("./a b", {}, data), TQ_CGI_FINISHED) << "a missing program";
    EXPECT_EQ(Text(data), "");
    EXPECT_EQ(TQcgi_bin_call("pexo-no-such-program", {}, data), TQ_CGI_NOT_FOUND);
}

// Programs that stop reading a large input and end: the server's writes fail
// instead of raising SIGPIPE (which would end this test program). Where the
// program ends while the pipe has room is up to the scheduler, so a few runs
// with different amounts read.
TEST_F(CgiCallTest, AProgramMayLeaveItsInputUnread) {
    std::string const big(1 << 20, 'x');
    for (int read : {0, 1000, 65536, 100000, 300000}) {
        Script("early.sh", "head -c " + std::to_string(read) + " >/dev/null\nprintf done\n");
        for (int run = 0; run < 8; ++run) {
            TQInputStreamBinary data(4096);
            data.AddChars(big.data(), static_cast<unsigned int>(big.size()));
            EXPECT_EQ(TQcgi_bin_call("./early.sh", {}, data), TQ_CGI_FINISHED) << read;
            EXPECT_EQ(Text(data), "done") << read;
        }
    }
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left behind";
}

TEST_F(CgiCallTest, LimitsEndARun) {
    TQInputStreamBinary data(16);
    Script("chatty.sh", "exec yes\n");
    TQCGILimits limits;
    limits.outputBytes = 10000;
    EXPECT_EQ(TQcgi_bin_call("./chatty.sh", {}, data, limits), TQ_CGI_TOO_MUCH_OUTPUT);
    EXPECT_EQ(data.length(), 0u);
    Script("slow.sh", "exec sleep 1000\n");
    limits.time = std::chrono::milliseconds(100);
    EXPECT_EQ(TQcgi_bin_call("./slow.sh", {}, data, limits), TQ_CGI_TIMED_OUT);
    // A program that closes its output and goes on running is waited for
    // until the limit too.
    Script("lingering.sh", "exec >&-\nexec sleep 1000\n");
    EXPECT_EQ(TQcgi_bin_call("./lingering.sh", {}, data, limits), TQ_CGI_TIMED_OUT);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child is left unreaped";
    EXPECT_EQ(errno, ECHILD);
}

// A server without some of its standard descriptors gets pipes on their
// numbers; the program still gets its pipes as 0 and 1, and as 2 only the
// server's own standard error, never an end of its pipes.
TEST_F(CgiCallTest, PipesOnTheStandardNumbersStillReachTheProgram) {
    Script("echo.sh", "cat\n[ -e /dev/fd/2 ] && printf ' with 2'\nexit 0\n");
    struct Case {
        std::vector<int> closed;
        char const* output;
    } const cases[] = {
        {{0, 1}, "round trip with 2"},
        {{0, 1, 2}, "round trip"},
        {{2}, "round trip"},
        {{1, 2}, "round trip"},
    };
    for (auto const& c : cases) {
        pid_t const server = ::fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            for (int fd : c.closed)
                ::close(fd);
            int code = 1;
            try {
                TQInputStreamBinary data(16);
                data.AddChars("round trip", 10);
                if (TQcgi_bin_call("./echo.sh", {}, data) == TQ_CGI_FINISHED)
                    code = Text(data) == c.output ? 0 : 3;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        std::string closed;
        for (int fd : c.closed)
            closed += " " + std::to_string(fd);
        int status = 0;
        ASSERT_EQ(::waitpid(server, &status, 0), server);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed" << closed << " (3: another output)";
    }
}

// The server ignores SIGPIPE and its request threads block signals; a
// program starts with neither, and leads a process group of its own (a
// time-out kills the whole group).
TEST_F(CgiCallTest, AProgramStartsWithDefaultSignalsInAGroupOfItsOwn) {
    Script("status.sh", "exec awk '/^Sig(Blk|Ign):/ { print } "
                        "FNR == 1 && FILENAME ~ /stat$/ { print \"leads \" ($1 == $5) }' "
                        "/proc/self/status /proc/self/stat\n");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGPIPE);
    sigset_t old;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
    TQInputStreamBinary data(16);
    int const result = TQcgi_bin_call("./status.sh", {}, data);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    ASSERT_EQ(result, TQ_CGI_FINISHED);
    std::string const status = Text(data);
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    std::string::size_type const ignored = status.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << status;
    unsigned long long const mask = std::stoull(status.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << status;
    EXPECT_NE(status.find("leads 1\n"), std::string::npos) << status;
}

// The application's own files opened without close-on-exec (a log kept in
// an std::ofstream, as an application does) are not the program's to hold.
TEST_F(CgiCallTest, AProgramInheritsOnlyTheStandardDescriptors) {
    std::ofstream log("application.log");
    log << "the application's log\n" << std::flush;
    Script("listing.sh", "exec ls -l /proc/self/fd/\n");
    // The stream's descriptor is open across exec, or the test shows nothing.
    bool inherited = false;
    for (std::string const& fd : Listing("/proc/self/fd")) {
        char target[4096] = {};
        std::string const link = "/proc/self/fd/" + fd;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).find("application.log") != std::string::npos)
            inherited = (::fcntl(std::stoi(fd), F_GETFD) & FD_CLOEXEC) == 0;
    }
    ASSERT_TRUE(inherited) << "the log is close-on-exec already";
    TQInputStreamBinary data(16);
    ASSERT_EQ(TQcgi_bin_call("./listing.sh", {}, data), TQ_CGI_FINISHED);
    std::string const listing = Text(data);
    EXPECT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("application.log"), std::string::npos) << listing;
}

TEST(ParentChildPipe, OpensFourCloseOnExecEndsAndClosesThemBySide) {
    TQParentChildPipe pipes;
    for (int* end :
         {pipes.toChildRead, pipes.toChildWrite, pipes.fromChildRead, pipes.fromChildWrite}) {
        ASSERT_GE(*end, 0);
        EXPECT_EQ(::fcntl(*end, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    int const serverRead = *pipes.fromChildRead;
    pipes.CloseUnusedPipes(true);
    EXPECT_EQ(*pipes.fromChildWrite, -1);
    EXPECT_EQ(*pipes.toChildRead, -1);
    EXPECT_EQ(*pipes.fromChildRead, serverRead);
    pipes.ClosePipes(true);
    EXPECT_EQ(*pipes.fromChildRead, -1);
    EXPECT_EQ(*pipes.toChildWrite, -1);
    EXPECT_EQ(::fcntl(serverRead, F_GETFD), -1) << "closed";
}

} // namespace
