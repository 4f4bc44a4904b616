// A first-generation context serving a directory tree: requests are parsed
// from raw bytes by the HTTP worker, answered by the context's file check,
// CGI programs (shell scripts) and php-cgi, and read back as the peer would.
#include "contexts/start_context.h"

#include "support/eventually.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "worker_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string const kSecret = "the secret outside the root";

class Site : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories("root/dir");
        fs::create_directories("root/phpdir");
        fs::create_directories("root/cgi-bin");
        Write("secret.txt", kSecret);
        Write("root/index.html", "home");
        Write("root/empty.html", "");
        Write("root/page.html", "<p>page</p>");
        fs::create_symlink("page.html", "root/link.html");
        fs::create_directory_symlink("..", "root/out");
        context = std::make_unique<TQHTMLStartKontext>(scheduler, 0);
        context->SetStartpath("root");
        context->SetCGIBinpath("root/cgi-bin/");
    }
    void TearDown() override {
        scheduler.Stop();
        context.reset();
        TempDirTest::TearDown();
    }

    // A shell script as a CGI program.
    void Program(std::string const& name, std::string const& body) {
        std::string const path = "root/cgi-bin/" + name;
        Write(path, "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    // The program wait.cgi, which answers with the line that is written to
    // the named pipe "gate" (made here): it waits until one is.
    void GatedProgram() {
        ASSERT_EQ(::mkfifo("gate", 0600), 0);
        Program("wait.cgi",
                "read line < gate\nprintf 'Content-Type: text/plain\\r\\n\\r\\n%s' \"$line\"\n");
    }

    // The raw bytes the peer gets for one request on a new connection.
    std::string Exchange(std::string const& raw) {
        WorkerHarness harness;
        harness.target = context.get();
        return harness.Feed({raw});
    }
    Reply Send(std::string const& raw) {
        std::vector<Reply> const replies = Replies(Exchange(raw));
        EXPECT_EQ(replies.size(), 1u) << raw;
        return replies.empty() ? Reply() : replies[0];
    }
    Reply Get(std::string const& target, std::string const& fields = "") {
        return Send("GET " + target + " HTTP/1.1\r\nHost: device\r\n" + fields + "\r\n");
    }
    Reply Post(std::string const& target, std::string const& body,
               std::string const& type = "application/x-www-form-urlencoded") {
        return Send("POST " + target + " HTTP/1.1\r\nHost: device\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    TQVizuveScheduler2 scheduler;
    std::unique_ptr<TQHTMLStartKontext> context;
};

std::string Field(Reply const& reply, std::string const& name) {
    auto const found = reply.fields.find(name);
    return found == reply.fields.end() ? std::string() : found->second;
}

// Dead: gone, or a zombie that is no child of ours.
bool Ended(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::string::size_type const close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool EndsWithin(pid_t pid, std::chrono::seconds guard) {
    return Eventually([&] { return Ended(pid); }, guard);
}

TEST_F(Site, IndexPagesAndMissingFiles) {
    Write("root/phpdir/index.php", "<?php echo 'php index';");
    fs::create_directories("root/both");
    Write("root/both/index.html", "html index");
    Write("root/both/index.php", "<?php echo 'not me';");
    struct Case {
        char const* target;
        int status;
        char const* body;
    } const cases[] = {
        {"/", 200, "home"},
        {"/?narvoid=x", 200, "home"},
        {"/index.html", 200, "home"},
        {"/both/", 200, "html index"},
        {"/phpdir/", 201, "php index"},
        {"/dir/", 404, nullptr},
        {"/dir", 404, nullptr},
        {"/empty.html", 404, nullptr},
        {"/missing.html", 404, nullptr},
        {"/link.html", 404, nullptr}, // a symbolic link is not served
    };
    for (auto const& c : cases) {
        Reply const reply = Get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(reply.body, c.body) << c.target;
        } else {
            EXPECT_NE(reply.body.find("Error 404"), std::string::npos) << c.target;
        }
    }
}

TEST_F(Site, StaticFilesCarryTheTypeOfTheirExtension) {
    struct Case {
        char const* name;
        char const* type;
    } const cases[] = {
        {"a.js", "text/javascript"},
        {"a.css", "text/css"},
        {"a.htm", "text/html"},
        {"a.html", "text/html"},
        {"a.HTML", "application/octet-stream"},
        {"a.png", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {"x.PHP", "application/octet-stream"},
        {"a%2ehtml", "text/html"}, // the decoded name, a.html
    };
    for (auto const& c : cases) {
        std::string const name = c.name;
        std::string const onDisk = name == "a%2ehtml" ? "a.html" : name;
        Write("root/" + onDisk, "content of " + onDisk);
        Reply const reply = Get("/" + name);
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_EQ(Field(reply, "Content-Type"), c.type) << name;
        EXPECT_EQ(reply.body, "content of " + onDisk) << name;
    }
}

// No request path reaches a file outside the start path or runs anything but
// a program in the cgi-bin path.
TEST_F(Site, NoPathLeavesItsRoot) {
    Program("hello.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\nhello'\n");
    Write("root/cgi-bin/secret.txt", "cgi secret");
    char const* const attempts[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/.%2e/secret.txt",
        "/dir/..%2f..%2fsecret.txt",
        "/%2e%2e%2fsecret.txt",
        "/..%5csecret.txt",
        "/..\\secret.txt",
        "/dir\\..\\..\\secret.txt",
        "/index.html%00.png",
        "/%00",
        "/out/secret.txt", // a link in the root to the directory above it
        "/cgi-bin/../../secret.txt",
        "/cgi-bin/%2e%2e/%2e%2e/secret.txt",
        "/cgi-bin/../index.html",
        "/%252e%252e/secret.txt", // decoded once: a directory named "%2e%2e"
    };
    for (char const* target : attempts) {
        std::string const sent =
            Exchange("GET " + std::string(target) + " HTTP/1.1\r\nHost: device\r\n\r\n");
        std::vector<Reply> const replies = Replies(sent);
        ASSERT_EQ(replies.size(), 1u) << target;
        EXPECT_EQ(replies[0].status, 404) << target;
        EXPECT_EQ(sent.find("secret"), std::string::npos) << target;
        EXPECT_EQ(sent.find("home"), std::string::npos) << target;
    }
    // An encoded name of the program directory runs the program instead of
    // handing out its text.
    Reply const encoded = Get("/cgi%2Dbin/hello.cgi");
    EXPECT_EQ(encoded.status, 201);
    EXPECT_EQ(encoded.body, "hello");
    // A program is only run from the cgi-bin path, and not without one.
    EXPECT_EQ(Get("/cgi-bin/secret.txt").status, 502) << "a file there that is no program";
    context->SetCGIBinpath("");
    EXPECT_EQ(Get("/cgi-bin/hello.cgi").status, 404);
    // Without a start path nothing is served, not even the working directory.
    Write("index.html", "working directory");
    context->SetStartpath("");
    EXPECT_EQ(Get("/index.html").status, 404);
    EXPECT_EQ(Get("/").status, 404);
}

TEST_F(Site, ProgramsGetTheirEnvironmentWithoutAShell) {
    Program("env.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\n'\nenv\n");
    Reply const reply = Get("/cgi-bin/env.cgi?a=1&b=%41;x=$(id)",
                            "User-Agent: pexo agent x\r\nProxy: http://intruder.invalid\r\n"
                            "X-Trace: 'quoted' \"text\"\r\n");
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 201 OK");
    EXPECT_EQ(Field(reply, "Content-Type"), "text/plain");
    std::string const& env = reply.body;
    for (char const* line :
         {"\nREQUEST_METHOD=GET\n", "\nQUERY_STRING=a=1&b=%41;x=$(id)\n", "\nREDIRECT_STATUS=CGI\n",
          "\nSCRIPT_FILENAME=root/cgi-bin/env.cgi\n", "\nHTTP_USER_AGENT=pexo agent x\n",
          "\nHTTP_HOST=device\n", "\nHTTP_X_TRACE='quoted' \"text\"\n"})
        EXPECT_NE(("\n" + env).find(line), std::string::npos) << line << " in\n" << env;
    EXPECT_EQ(env.find("intruder"), std::string::npos) << "no header becomes HTTP_PROXY";
    EXPECT_EQ(env.find("CONTENT_LENGTH="), std::string::npos);

    // A name that a shell would read as two commands is one program here.
    Program("a;b.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\none program'\n");
    Reply const odd = Get("/cgi-bin/a%3Bb.cgi");
    EXPECT_EQ(odd.status, 201);
    EXPECT_EQ(odd.body, "one program");
}

// The body is written while the output is read: a program that echoes more
// than a pipe holds neither waits for its input nor for its reader.
TEST_F(Site, APostBodyLargerThanAPipeIsEchoed) {
    Program("echo.cgi", "printf 'Content-Type: application/octet-stream\\r\\n"
                        "X-Length: %s\\r\\n\\r\\n' \"$CONTENT_LENGTH\"\nexec cat\n");
    std::string body(300 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 23);
    Reply const reply = Post("/cgi-bin/echo.cgi", body, "application/octet-stream");
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(Field(reply, "X-Length"), std::to_string(body.size()));
    EXPECT_EQ(Field(reply, "Content-Length"), std::to_string(body.size()));
    EXPECT_TRUE(reply.body == body) << "the echo differs, " << reply.body.size() << " bytes";
    // A GET gives the program an input that ends at once.
    Reply const get = Get("/cgi-bin/echo.cgi");
    EXPECT_EQ(get.status, 201);
    EXPECT_EQ(get.body, "");
}

TEST_F(Site, TheProgramsHeaderLinesShapeTheAnswer) {
    struct Case {
        char const* what;
        char const* output; // printf format
        int status;
        char const* field;
        char const* value;
        char const* body;
    } const cases[] = {
        {"LF-only lines", "Content-Type: text/plain\\n\\nhello", 201, "Content-Type", "text/plain",
         "hello"},
        {"mixed line ends", "Content-Type: text/plain\\r\\nX-A: 1\\n\\r\\nhi", 201, "X-A", "1",
         "hi"},
        {"a body with an empty line", "Content-Type: text/plain\\n\\na\\n\\nb", 201, "Content-Type",
         "text/plain", "a\n\nb"},
        {"its own length is not passed on",
         "Content-Length: 999\\r\\nContent-Type: x/y\\r\\n\\r\\nabc", 201, "Content-Length", "3",
         "abc"},
        {"Status 302", "Status: 302 Found\\r\\nLocation: /elsewhere\\r\\n\\r\\n", 302, "Location",
         "/elsewhere", nullptr},
        {"Status 404", "Status: 404 Not Found\\r\\nContent-Type: text/plain\\r\\n\\r\\nnone", 404,
         "Content-Type", "text/plain", "none"},
        {"no header", "just text\\n", 502, nullptr, nullptr, nullptr},
        {"an empty header", "\\r\\n\\r\\nbody", 502, nullptr, nullptr, nullptr},
        {"no output", "", 502, nullptr, nullptr, nullptr},
        {"a header that never ends", "Content-Type: text/plain\\r\\n", 502, nullptr, nullptr,
         nullptr},
        {"a Status without a code", "Status: soon\\r\\n\\r\\nx", 502, nullptr, nullptr, nullptr},
        {"a Status out of range", "Status: 999 Odd\\r\\n\\r\\nx", 502, nullptr, nullptr, nullptr},
    };
    for (auto const& c : cases) {
        Program("out.cgi", std::string("printf '") + c.output + "'\n");
        Reply reply = Get("/cgi-bin/out.cgi");
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.field) {
            EXPECT_EQ(Field(reply, c.field), c.value) << c.what;
        }
        if (c.body) {
            EXPECT_EQ(reply.body, c.body) << c.what;
        }
        EXPECT_EQ(reply.fields.count("X-Powered-By"), 0u) << c.what;
    }
    Program("cookies.cgi", "printf 'Set-Cookie: a=1\\r\\nSet-Cookie: b=2\\r\\n"
                           "Content-Type: text/plain\\r\\n\\r\\nok'\n");
    std::string const sent = Exchange("GET /cgi-bin/cookies.cgi HTTP/1.1\r\nHost: d\r\n\r\n");
    EXPECT_NE(sent.find("\r\nSet-Cookie: a=1\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nSet-Cookie: b=2\r\n"), std::string::npos) << sent;
}

// The head of the first answer in what the worker sent, without the status
// line: its lines as they stand.
std::vector<std::string> HeadLines(std::string const& sent) {
    std::vector<std::string> lines;
    std::size_t const end = sent.find("\r\n\r\n");
    std::size_t at = sent.find("\r\n");
    while (at != std::string::npos && at < end) {
        std::size_t const next = sent.find("\r\n", at + 2);
        lines.push_back(sent.substr(at + 2, next - at - 2));
        at = next;
    }
    return lines;
}

// A name that is a token, a colon, a blank and a value without control bytes.
bool IsWellFormedField(std::string const& line) {
    std::size_t const colon = line.find(": ");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (char c : line.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string("!#$%&'*+-.^_`|~").find(c) == std::string::npos)
            return false;
    for (char c : line.substr(colon + 2))
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

// The text with control bytes shown as "?".
std::string Visible(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

std::size_t FieldsNamed(std::vector<std::string> const& lines, std::string const& lowerName) {
    std::size_t n = 0;
    for (std::string line : lines) {
        line = line.substr(0, line.find(':'));
        for (char& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        n += line == lowerName;
    }
    return n;
}

// A program's "Status" cannot make the server send an interim answer, after
// which a peer reads the program's body as the server's answer (with header
// lines of the program's making), nor a body or length with 204 or 304,
// where a peer reads the body as the start of the next answer.
TEST_F(Site, AProgramsStatusCannotMakeItsBodyAnAnswer) {
    struct Case {
        char const* status;
        int sent; // the first answer's code
    } const cases[] = {
        {"100 Continue", 502},   {"101 Switching Protocols", 502}, {"199", 502},
        {"204 No Content", 204}, {"304 Not Modified", 304},
    };
    for (auto const& c : cases) {
        Program("status.cgi", std::string("printf 'Status: ") + c.status +
                                  "\\r\\nContent-Type: text/plain\\r\\n\\r\\n"
                                  "HTTP/1.1 200 OK\\r\\nSet-Cookie: injected=1\\r\\n"
                                  "Content-Length: 5\\r\\n\\r\\nowned'\n");
        std::string const sent = Exchange("GET /cgi-bin/status.cgi HTTP/1.1\r\nHost: device\r\n\r\n"
                                          "GET /page.html HTTP/1.1\r\nHost: device\r\n\r\n");
        EXPECT_EQ(sent.rfind("HTTP/1.1 " + std::to_string(c.sent) + " ", 0), 0u)
            << c.status << ":\n"
            << sent;
        EXPECT_EQ(sent.find("injected"), std::string::npos) << c.status;
        EXPECT_EQ(sent.find("owned"), std::string::npos) << c.status;
        // Exactly two answers, the second the page.
        std::size_t const second = sent.find("HTTP/1.1 ", 1);
        ASSERT_NE(second, std::string::npos) << c.status << ":\n" << sent;
        EXPECT_EQ(sent.find("HTTP/1.1 ", second + 1), std::string::npos) << c.status;
        EXPECT_EQ(sent.substr(second, 15), "HTTP/1.1 200 OK") << c.status;
        EXPECT_EQ(sent.substr(sent.size() - 11), "<p>page</p>") << c.status;
        if (c.sent == 204 || c.sent == 304) {
            EXPECT_EQ(second, sent.find("\r\n\r\n") + 4) << c.status << ": a body";
            EXPECT_EQ(FieldsNamed(HeadLines(sent), "content-length"), 0u) << c.status;
        }
    }
}

// A program's own framing lines, however spelled, and lines that a peer
// would read otherwise than the server (a name that is no token, a control
// byte in a value) never reach the answer: it carries the server's one
// length, and the program's well-formed lines.
TEST_F(Site, TheProgramsFramingNeverReachesTheAnswer) {
    char const* const lines[] = {
        "Content-Length : 3",
        "Content-Length\\t: 3",
        " Content-Length: 3",
        "content-LENGTH: 3",
        "Content-Length@1: 3",
        "Transfer-Encoding : chunked",
        "TRANSFER-encoding: chunked",
        "\\tTransfer-Encoding: chunked",
        "Connection: close",
        "X Injected: 1",
        "X/Injected: 1",
        "X-Note: a\\rSet-Cookie: injected=1",
        "X-Note: a\\000Set-Cookie: injected=1",
        "X-Note: a\\033[2J",
    };
    for (char const* line : lines) {
        Program("out.cgi", std::string("printf 'Content-Type: text/plain\\r\\n") + line +
                               "\\r\\nX-Kept: yes\\r\\n\\r\\nabcdef'\n");
        std::string const sent = Exchange("GET /cgi-bin/out.cgi HTTP/1.1\r\nHost: d\r\n\r\n");
        std::vector<Reply> const replies = Replies(sent);
        ASSERT_EQ(replies.size(), 1u) << line;
        EXPECT_EQ(replies[0].status, 201) << line;
        EXPECT_EQ(replies[0].body, "abcdef") << line;
        std::vector<std::string> const head = HeadLines(sent);
        for (std::string const& field : head)
            EXPECT_TRUE(IsWellFormedField(field)) << line << ": " << Visible(field);
        EXPECT_EQ(FieldsNamed(head, "content-length"), 1u) << line;
        EXPECT_EQ(Field(replies[0], "Content-Length"), "6") << line;
        EXPECT_EQ(FieldsNamed(head, "transfer-encoding"), 0u) << line;
        EXPECT_EQ(FieldsNamed(head, "connection"), 0u) << line;
        EXPECT_EQ(Field(replies[0], "X-Kept"), "yes") << line;
        EXPECT_EQ(sent.find("injected"), std::string::npos) << line;
    }
}

TEST_F(Site, AProgramThatCannotRunIsABadGateway) {
    Write("root/cgi-bin/plain.cgi", "#!/bin/sh\necho never\n"); // not executable
    EXPECT_EQ(Get("/cgi-bin/plain.cgi").status, 502);
    Program("gone.cgi", "exit 3\n");
    EXPECT_EQ(Get("/cgi-bin/gone.cgi").status, 502);
}

// A program that does not end is killed at the time limit with the programs
// it started, and reaped: the answer is a gateway time-out. A limit so short
// that the script was killed before it told its numbers is doubled.
TEST_F(Site, AProgramThatNeverEndsIsKilledAtTheLimit) {
    Program("forever.cgi", "sleep 1000 &\necho \"$$ $!\" > pids.tmp\nmv pids.tmp pids\n"
                           "printf 'Content-Type: text/plain\\r\\n\\r\\nstarted'\nwait\n");
    for (auto limit = std::chrono::milliseconds(300); !fs::exists("pids"); limit *= 2) {
        ASSERT_LT(limit, std::chrono::minutes(1)) << "the script never started";
        context->cgiLimits.time = limit;
        EXPECT_EQ(Get("/cgi-bin/forever.cgi").status, 504);
    }
    std::istringstream pids(Read("pids"));
    pid_t shell = 0;
    pid_t sleeper = 0;
    pids >> shell >> sleeper;
    ASSERT_GT(shell, 0);
    ASSERT_GT(sleeper, 0);
    errno = 0;
    EXPECT_EQ(::waitpid(shell, nullptr, WNOHANG), -1) << "the program was reaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(EndsWithin(shell, std::chrono::seconds(30)));
    EXPECT_TRUE(EndsWithin(sleeper, std::chrono::seconds(30))) << "its own child died with it";
}

TEST_F(Site, AProgramThatWritesTooMuchIsKilled) {
    context->cgiLimits.outputBytes = 100000;
    Program("flood.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\n'\nexec yes\n");
    EXPECT_EQ(Get("/cgi-bin/flood.cgi").status, 502);
    Program("some.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\n'\nhead -c 50000 /dev/zero\n");
    Reply const some = Get("/cgi-bin/some.cgi");
    EXPECT_EQ(some.status, 201);
    EXPECT_EQ(some.body.size(), 50000u);
}

// The context's mutex is not held while a program runs: the second program
// opens the gate the first one waits at. Were the runs one after the other,
// the first would wait until its time limit.
TEST_F(Site, TwoProgramsOfOneContextRunAtOnce) {
    context->cgiLimits.time = std::chrono::seconds(20);
    GatedProgram();
    Program("open.cgi", "echo opened > gate\nprintf 'Content-Type: text/plain\\r\\n\\r\\ndone'\n");
    Reply waited;
    std::thread first([&] { waited = Get("/cgi-bin/wait.cgi"); });
    Reply const opened = Get("/cgi-bin/open.cgi");
    first.join();
    EXPECT_EQ(opened.status, 201);
    EXPECT_EQ(opened.body, "done");
    EXPECT_EQ(waited.status, 201);
    EXPECT_EQ(waited.body, "opened");
}

// Beyond the programs that may run at once a program waits for a place: one
// that finds none within its time limit is answered 503 and never started.
TEST_F(Site, AProgramWithoutAPlaceIsUnavailable) {
    context->cgiLimits.programs = 1;
    context->cgiLimits.time = std::chrono::seconds(60);
    GatedProgram();
    Program("other.cgi", "touch ran\nprintf 'Content-Type: text/plain\\r\\n\\r\\nother'\n");
    Reply waited;
    std::thread first([&] { waited = Get("/cgi-bin/wait.cgi"); });
    auto const limitTime = [this](std::chrono::milliseconds time) {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->cgiLimits.time = time;
    };
    if (Eventually([] { return RunningPrograms() == 1; })) {
        limitTime(std::chrono::milliseconds(300));
        EXPECT_EQ(Get("/cgi-bin/other.cgi").status, 503);
        EXPECT_FALSE(fs::exists("ran"));
        limitTime(std::chrono::seconds(60));
    } else {
        ADD_FAILURE() << "the first program never ran";
    }
    // Opened for reading and writing, the pipe takes the line also when its
    // reader never came: the test does not wait for ever.
    int const gate = ::open("gate", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::write(gate, "opened\n", 7), 7);
    ::close(gate);
    first.join();
    EXPECT_EQ(waited.status, 201);
    EXPECT_EQ(waited.body, "opened");
    Reply const later = Get("/cgi-bin/other.cgi");
    EXPECT_EQ(later.status, 201);
    EXPECT_EQ(later.body, "other");
}

TEST_F(Site, PhpScriptsRunThroughPhpCgi) {
    Write("root/form.php",
          "<?php header('X-Script: form'); echo 'get=' . ($_GET['a'] ?? '') . "
          "';post=' . ($_POST['b'] ?? '') . ';method=' . $_SERVER['REQUEST_METHOD'];");
    Reply const get = Get("/form.php?a=1");
    EXPECT_EQ(get.status, 201) << get.body;
    EXPECT_EQ(get.body, "get=1;post=;method=GET");
    EXPECT_EQ(Field(get, "X-Script"), "form");
    EXPECT_EQ(Field(get, "Content-Type").rfind("text/html", 0), 0u);
    EXPECT_EQ(get.fields.count("X-Powered-By"), 0u);
    Reply const post = Post("/form.php", "b=two+words&c=3");
    EXPECT_EQ(post.status, 201) << post.body;
    EXPECT_EQ(post.body, "get=;post=two words;method=POST");
}

} // namespace
