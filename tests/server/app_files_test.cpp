// Files, CGI programs and PHP scripts through a whole application over HTTP
// with curl: the default context "einzig" answers paths it has no command for
// from its start path and CGI path (the application's "startpath" and
// "cgibinpath").
#include "app_support.h"
#include "support/build_slowness.h"
#include "support/processes.h"
#include "support/text_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class AppFiles : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories("root/cgi-bin");
        Write("secret.txt", "the secret outside the root");
        Write("root/page.html", "<p>page</p>");
        Write("root/style.css", "p { color: red }");
        fs::create_symlink("page.html", "root/link.html");
        fs::create_directory_symlink("..", "root/out");
        Program("env.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\n'\nenv\n");
        Program("echo.cgi", "printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
                            "exec cat\n");
        Program("moved.cgi", "printf 'Status: 302 Found\\r\\nLocation: /page.html\\r\\n\\r\\n'\n");
        Write("root/form.php", "<?php echo 'get=' . ($_GET['a'] ?? '') . ';post=' . "
                               "($_POST['b'] ?? '') . ';method=' . $_SERVER['REQUEST_METHOD'];");
        params["startpath"] = "root";
        params["cgibinpath"] = "root/cgi-bin/";
        Start();
    }

    void Program(std::string const& name, std::string const& body) {
        std::string const path = "root/cgi-bin/" + name;
        Write(path, "#!/bin/sh\n" + body);
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    // Sets the default context's limits for its programs, under its mutex
    // (its request jobs read them).
    void ProgramLimits(TQCGILimits limits) {
        TQHTMLStartKontextN* const einzig = Einzig();
        std::lock_guard<std::mutex> lock(einzig->mutex);
        einzig->cgiLimits = limits;
    }
    // "<status code>:<content type>:" and the body.
    std::string Fetch(std::string const& arguments) {
        std::string const out = Curl("-w '\n%{http_code}:%{content_type}:' " + arguments);
        std::size_t const end = out.rfind('\n');
        if (end == std::string::npos)
            return out;
        return out.substr(end + 1) + out.substr(0, end);
    }
};

TEST_F(AppFiles, StaticFilesAndWhatIsNotThere) {
    struct Case {
        char const* path;
        char const* starts; // status, type and body
    } const cases[] = {
        {"/page.html", "200:text/html:<p>page</p>"},
        {"/style.css", "200:text/css:p { color: red }"},
        {"/page.html?narvoid=unknown", "200:text/html:<p>page</p>"},
        {"/missing.html", "404::"},
        {"/link.html", "404::"},
    };
    for (auto const& c : cases) {
        std::string const out = Fetch(Url(c.path));
        EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.path << ": " << out;
    }
    EXPECT_NE(Fetch(Url("/missing.html")).find("<h1>Error 404 - not found</h1>"),
              std::string::npos);
}

TEST_F(AppFiles, NoPathLeavesTheRoot) {
    for (char const* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/.%2e/secret.txt", "/..%5csecret.txt",
          "/index.html%00.png", "/out/secret.txt", "/cgi-bin/../../secret.txt",
          "/cgi-bin/%2e%2e/%2e%2e/secret.txt", "/%252e%252e/secret.txt"}) {
        std::string const out = Fetch("--path-as-is " + Url(path));
        EXPECT_EQ(out.rfind("404:", 0), 0u) << path << ": " << out;
        EXPECT_EQ(out.find("secret outside"), std::string::npos) << path;
    }
}

TEST_F(AppFiles, ProgramsRunWithTheirEnvironmentAndInput) {
    std::string const env = Fetch("-A 'pexo agent' '" + Url("/cgi-bin/env.cgi?a=1&b=%41") + "'");
    EXPECT_EQ(env.rfind("201:text/plain:", 0), 0u) << env;
    for (char const* line : {"\nREQUEST_METHOD=GET\n", "\nQUERY_STRING=a=1&b=%41\n",
                             "\nHTTP_USER_AGENT=pexo agent\n", "\nREDIRECT_STATUS=CGI\n"})
        EXPECT_NE(env.find(line), std::string::npos) << line << " in\n" << env;

    std::string body(100 * 1024, 'x');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 23);
    Write(At("body.bin"), body);
    std::string const echoed = Curl("-H 'Content-Type: application/octet-stream' --data-binary @" +
                                    At("body.bin") + " " + Url("/cgi-bin/echo.cgi"));
    EXPECT_TRUE(echoed == body) << echoed.size() << " bytes came back";

    std::string const moved = Curl("-i " + Url("/cgi-bin/moved.cgi"));
    EXPECT_EQ(moved.rfind("HTTP/1.1 302 ", 0), 0u) << moved;
    EXPECT_NE(moved.find("Location: /page.html\r\n"), std::string::npos);
}

// Every spelling of a path into the cgi-bin folder runs the program or finds
// nothing; none hands out its text. "cgibinpath" works with and without its
// final "/".
TEST_F(AppFiles, NoSpellingOfTheProgramFolderHandsOutAProgram) {
    Program("hello.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\nran'\n");
    Write("root/cgi-bin/index.html", "index in the program folder");
    fs::create_directory_symlink("cgi-bin", "root/programs");
    struct Case {
        char const* path;
        char const* answer; // status, type and body
    } const cases[] = {
        {"/cgi-bin/hello.cgi", "201:text/plain:ran"},
        {"/./cgi-bin/hello.cgi", "201:text/plain:ran"},
        {"//cgi-bin/hello.cgi", "201:text/plain:ran"},
        {"///cgi-bin///hello.cgi", "201:text/plain:ran"},
        {"/cgi-bin/./hello.cgi", "201:text/plain:ran"},
        {"/cgi-bin//hello.cgi", "201:text/plain:ran"},
        {"/%2e/cgi-bin/hello.cgi", "201:text/plain:ran"},
        {"/%2F/cgi-bin/hello.cgi", "201:text/plain:ran"},
        {"/cgi%2Dbin/hello.cgi", "201:text/plain:ran"},
        {"/%63gi-bin/hello.cgi", "201:text/plain:ran"},
        {"/cgi-bin%2Fhello.cgi", "201:text/plain:ran"},
        {"/cgi-bin/hello.cgi?x=1", "201:text/plain:ran"},
        {"/CGI-BIN/hello.cgi", "404:"},
        {"/cgi-bin/hello.cgi/", "404:"},
        {"/cgi-bin/hello.cgi/.", "404:"},
        {"/cgi-bin/", "404:"},
        {"/./cgi-bin/", "404:"},
        {"/cgi-bin/index.html", "502:"}, // a file there that is no program
        {"/programs/hello.cgi", "404:"}, // a link to the folder
        {"/programs/", "404:"},
        {"/./programs/./hello.cgi", "404:"},
        {"/cgi-bin/../cgi-bin/hello.cgi", "404:"},
    };
    for (char const* folder : {"root/cgi-bin/", "root/cgi-bin"}) {
        app.reset();
        params["cgibinpath"] = folder;
        Start();
        for (auto const& c : cases) {
            std::string const out = Fetch("--path-as-is '" + Url(c.path) + "'");
            EXPECT_EQ(out.rfind(c.answer, 0), 0u) << folder << " " << c.path << ": " << out;
            EXPECT_EQ(out.find("#!/bin/sh"), std::string::npos) << folder << " " << c.path;
            EXPECT_EQ(out.find("index in the program folder"), std::string::npos)
                << folder << " " << c.path;
        }
    }
}

// One answer from the front of the bytes (taken off them): the status line,
// the fields without those that change with the second or the connection,
// and the body, which an answer to HEAD does not have.
struct Answer {
    std::string statusLine;
    std::map<std::string, std::string> fields;
    std::string body;
};

Answer TakeAnswer(std::string& bytes, bool head) {
    Answer answer;
    std::size_t const end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
        ADD_FAILURE() << "no whole header in: " << bytes;
        bytes.clear();
        return answer;
    }
    std::istringstream lines(bytes.substr(0, end));
    std::getline(lines, answer.statusLine);
    answer.statusLine.erase(answer.statusLine.find_last_not_of('\r') + 1);
    for (std::string line; std::getline(lines, line);) {
        line.erase(line.find_last_not_of('\r') + 1);
        std::size_t const colon = line.find(": ");
        std::string const name = line.substr(0, colon);
        if (name != "Date" && name != "Last-Modified" && name != "Connection")
            answer.fields[name] = line.substr(colon + 2);
    }
    std::size_t length = 0;
    if (!head && answer.fields.count("Content-Length"))
        length = std::stoul(answer.fields["Content-Length"]);
    answer.body = bytes.substr(end + 4, length);
    bytes.erase(0, end + 4 + length);
    return answer;
}

// HEAD is answered as GET, whoever answers (a context, a file, a program, a
// script, the error page), with the same header and no body.
TEST_F(AppFiles, HeadIsAnsweredAsGetWithoutTheBody) {
    Program("hello.cgi",
            "printf 'Content-Type: text/plain\\r\\nX-Program: hello\\r\\n\\r\\nhello'\n");
    Command(Einzig(), "/hello",
            [](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
                out.SetHTMLResponse200("<p>hello from the context</p>");
            });
    for (std::string const path : {"/hello", "/page.html", "/style.css", "/cgi-bin/hello.cgi",
                                   "/form.php?a=1", "/cgi-bin/moved.cgi", "/missing.html"}) {
        Client client(Port());
        ASSERT_TRUE(client.Send("HEAD " + path + " HTTP/1.1\r\nHost: device\r\n\r\nGET " + path +
                                " HTTP/1.1\r\nHost: device\r\nConnection: close\r\n\r\n"));
        ASSERT_TRUE(client.ReadsEnd()) << path;
        std::string rest = client.Received();
        Answer const head = TakeAnswer(rest, true);
        Answer const get = TakeAnswer(rest, false);
        EXPECT_EQ(rest, "") << path << ": a body after the answer to HEAD";
        EXPECT_EQ(head.statusLine, get.statusLine) << path;
        EXPECT_EQ(head.fields, get.fields) << path;
        EXPECT_EQ(head.fields.at("Content-Length"), std::to_string(get.body.size())) << path;
        EXPECT_NE(get.body, "") << path;
    }
}

// The access log names the status line's code and the body bytes the peer
// received, whoever answered: a program (with or without its own status), a
// script, a page, the error page in place of a failed or missing answer, a
// file; the answer to HEAD has no body.
TEST_F(AppFiles, TheAccessLogShowsWhatThePeerReceived) {
    Program("created.cgi",
            "printf 'Status: 201 Created\\r\\nContent-Type: text/plain\\r\\n\\r\\nmade'\n");
    Program("none.cgi",
            "printf 'Status: 404 Not Found\\r\\nContent-Type: text/plain\\r\\n\\r\\nnone'\n");
    Command(Einzig(), "/hello",
            [](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
                out.SetHTMLResponse200("<p>hello from the context</p>");
            });
    Command(Einzig(), "/fails",
            [](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader&, std::string) {
                throw std::runtime_error("the page failed");
            });
    LogCapture access(TQ_LOG_ACCESS);
    struct Case {
        char const* curl; // the method's arguments
        char const* request;
        char const* code;
    } const cases[] = {
        {"", "GET /cgi-bin/created.cgi", "201"},
        {"", "GET /cgi-bin/none.cgi", "404"},
        {"", "GET /cgi-bin/moved.cgi", "302"},
        {"", "GET /form.php?a=1", "201"},
        {"", "GET /hello", "200"},
        {"", "GET /fails", "500"},
        {"", "GET /missing.html", "404"},
        {"", "GET /page.html", "200"},
        {"-I ", "HEAD /page.html", "200"},
        {"-I ", "HEAD /missing.html", "404"},
    };
    for (auto const& c : cases) {
        std::string const request = c.request;
        std::string const path = request.substr(request.find(' ') + 1);
        std::string const got =
            Curl(std::string(c.curl) + "-o /dev/null -w '%{http_code} %{size_download}' '" +
                 Url(path) + "'");
        EXPECT_EQ(got.rfind(std::string(c.code) + " ", 0), 0u) << request << ": " << got;
        EXPECT_EQ(got == std::string(c.code) + " 0", request.rfind("HEAD", 0) == 0)
            << request << ": " << got;
        std::string const line = "\"" + request + " HTTP/1.1\" --> " + got + " \"";
        EXPECT_NE(access.Text().find(line), std::string::npos) << line << " in\n" << access.Text();
    }
}

// A failed program answers a POST as it answers a GET: with its failure,
// never with the page as "created".
TEST_F(AppFiles, AFailedProgramAnswersEveryMethodWithItsFailure) {
    Program("gone.cgi", "exit 3\n");
    Write("root/cgi-bin/plain.cgi", "#!/bin/sh\necho never\n"); // not executable
    Program("open.cgi", "printf 'Content-Type: text/plain\\r\\n'\n");
    Program("hang.cgi", "exec sleep 1000\n");
    TQCGILimits limits;
    limits.time = std::chrono::seconds(3);
    ProgramLimits(limits);
    struct Case {
        char const* path;
        char const* answer;
    } const cases[] = {
        {"/cgi-bin/gone.cgi", "502:"},  // ends without output
        {"/cgi-bin/plain.cgi", "502:"}, // cannot run
        {"/cgi-bin/open.cgi", "502:"},  // its header never ends
        {"/cgi-bin/hang.cgi", "504:"},  // killed at the time limit
    };
    for (auto const& c : cases) {
        for (std::string const method : {"", "-d x=1 "}) {
            std::string const out = Fetch(method + Url(c.path));
            EXPECT_EQ(out.rfind(c.answer, 0), 0u) << method << c.path << ": " << out;
        }
    }
}

// What a program writes reaches node's HTTP client, which refuses an answer
// with two lengths or a malformed header line, as the server's one answer:
// the program's framing lines and lines that are no header field are gone,
// an interim status is a failed program, and 204 has no body.
TEST_F(AppFiles, NodeReadsWhatProgramsAnswer) {
    struct Case {
        char const* output; // printf format
        char const* read;   // "<status> <body as JSON>"
    } const cases[] = {
        {"Content-Length : 3\\r\\n", "201 \"abcdef\""},
        {"Content-Length\\t: 3\\r\\n", "201 \"abcdef\""},
        {"Transfer-Encoding : chunked\\r\\n", "201 \"abcdef\""},
        {"X-A: 1\\r\\n Content-Length: 3\\r\\n", "201 \"abcdef\""},
        {"X-Note: a\\rSet-Cookie: injected=1\\r\\n", "201 \"abcdef\""},
        {"X-Note: a\\000b\\r\\n", "201 \"abcdef\""},
        {"X/Y: 1\\r\\n", "201 \"abcdef\""},
        {"Status: 100\\r\\n\\r\\nHTTP/1.1 200 OK\\r\\nSet-Cookie: injected=1\\r\\n", "502 "},
        {"Status: 204\\r\\n", "204 \"\""},
    };
    std::string paths;
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Program("p" + std::to_string(i) + ".cgi",
                std::string("printf 'Content-Type: text/plain\\r\\n") + cases[i].output +
                    "\\r\\nabcdef'\n");
        paths += " /cgi-bin/p" + std::to_string(i) + ".cgi";
    }
    Write(At("fetch.js"),
          "const http = require('http');\n"
          "const [port, ...paths] = process.argv.slice(2);\n"
          "const fetch = (path) => new Promise((done) => {\n"
          "  const request = http.get({host: '127.0.0.1', port, path, agent: false}, (res) => {\n"
          "    let body = '';\n"
          "    res.setEncoding('latin1');\n"
          "    res.on('data', (d) => { body += d; });\n"
          "    res.on('end', () => done(res.statusCode + ' ' +\n"
          "      (res.statusCode < 400 ? JSON.stringify(body) : '') +\n"
          "      (res.headers['set-cookie'] ? ' cookie' : '')));\n"
          "    res.on('error', (e) => done('error ' + e.code));\n"
          "  });\n"
          "  request.on('error', (e) => done('error ' + e.code));\n"
          "});\n"
          "(async () => { for (const path of paths) console.log(path + ' ' + await fetch(path)); "
          "})();\n");
    std::string const read =
        Output("node " + At("fetch.js") + " " + std::to_string(Port()) + paths + " 2>&1");
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        std::string const line = "/cgi-bin/p" + std::to_string(i) + ".cgi " + cases[i].read + "\n";
        EXPECT_NE(read.find(line), std::string::npos) << cases[i].output << " in:\n" << read;
    }
}

// A program whose client has gone is ended and the connection's place
// freed, whether the client closed the connection or only its sending side
// (it may still read: it gets 499, also when the answer is slow to leave
// after its end was read), and whether its program ran or waited for a
// place; the server goes on serving. Programs may run for ten minutes here:
// only their clients' leaving ends them within the test.
TEST_F(AppFiles, AProgramWhoseClientHasGoneIsEnded) {
    Program("slow.cgi", "exec sleep 1000\n");
    Program("hello.cgi", "printf 'Content-Type: text/plain\\r\\n\\r\\nhello'\n");
    TQCGILimits limits;
    limits.time = std::chrono::minutes(10);
    ProgramLimits(limits);
    struct Load {
        unsigned int clients;
        bool closeAll; // false: only the sending side
        // The answer is queued, but not sent, for over a second: its
        // sending job first waits for the context map.
        bool slowToLeave;
    } const loads[] = {
        {1, true, false},  {1, false, false},  {1, false, true},
        {30, true, false}, {30, false, false},
    };
    for (auto const& load : loads) {
        std::vector<std::unique_ptr<Client>> clients;
        for (unsigned int i = 0; i < load.clients; ++i) {
            clients.push_back(std::make_unique<Client>(Port()));
            ASSERT_TRUE(clients.back()->Send("GET /cgi-bin/slow.cgi HTTP/1.1\r\nHost: d\r\n\r\n"));
        }
        unsigned int const running = std::min(load.clients, limits.programs);
        ASSERT_TRUE(Eventually([&] { return RunningPrograms() == running; }))
            << load.clients << " clients: " << RunningPrograms() << " programs";
        std::unique_lock<std::mutex> map(app->contextMutex, std::defer_lock);
        if (load.slowToLeave)
            map.lock();
        for (auto& client : clients) {
            if (load.closeAll)
                client->Close();
            else
                client->ShutdownSend();
        }
        EXPECT_TRUE(Eventually([&] { return RunningPrograms() == 0; }))
            << load.clients << " clients: " << RunningPrograms() << " programs left";
        if (map.owns_lock()) {
            // The reading job wakes twice a second meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            map.unlock();
        }
        EXPECT_TRUE(Eventually([&] { return app->OpenConnections() == 0; }))
            << load.clients << " clients: " << app->OpenConnections() << " connections left";
        if (!load.closeAll) {
            std::vector<Reply> const replies = clients[0]->Read(1);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].status, 499);
        }
        EXPECT_EQ(Fetch(Url("/cgi-bin/hello.cgi")), "201:text/plain:hello") << load.clients;
    }
}

// A client that stays is no client that has gone, also when its next request
// is already there: the program runs to its end, and both are answered.
TEST_F(AppFiles, AProgramOfAPipeliningClientRunsToItsEnd) {
    Program("late.cgi", "sleep 1\nprintf 'Content-Type: text/plain\\r\\n\\r\\nlate'\n");
    Client client(Port());
    ASSERT_TRUE(client.Send("GET /cgi-bin/late.cgi HTTP/1.1\r\nHost: d\r\n\r\n"
                            "GET /page.html HTTP/1.1\r\nHost: d\r\n\r\n"));
    std::vector<Reply> const replies = client.Read(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, 201);
    EXPECT_EQ(replies[0].body, "late");
    EXPECT_EQ(replies[1].status, 200);
    EXPECT_EQ(replies[1].body, "<p>page</p>");
}

// The sanitizers keep freed memory aside and shadow what is in use: only a
// plain build tells what the server's memory does.
constexpr bool kMemoryTells =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif

// However many clients ask for programs at once, no more than the bound run
// at a time, and the server's memory grows by what that many programs'
// output may take (16 MB each), not with the number of clients. The others
// wait for a place and are served in turn. Every client is answered:
// with its program's answer, or 503 when a loaded machine gave it no place
// within the time limit (two minutes here).
TEST_F(AppFiles, ProgramsRunningAtOnceAreBounded) {
    TQCGILimits limits;
    limits.time = std::chrono::minutes(2);
    ProgramLimits(limits);
    Program("flood.cgi", "printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
                         "exec head -c 104857600 /dev/zero\n");
    Program("some.cgi", "printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
                        "exec head -c 1048576 /dev/zero\n");
    struct Load {
        char const* path;
        unsigned int clients;
        char const* answer;
        bool fills; // its programs run long enough to be seen filling every place
    } const loads[] = {
        {"/cgi-bin/flood.cgi", 40, "502", true}, // 100 MB each: beyond the output limit
        {"/cgi-bin/some.cgi", 20, "201", false}, // 1 MB each
    };
    unsigned int const bound = limits.programs;
    std::size_t const room = (bound * 16 + 64) * 1024; // kB
    for (auto const& load : loads) {
        bool const peakKnown = ResetPeakMemory();
        std::size_t const before = StatusKilobytes("VmRSS");
        std::atomic<bool> done{false};
        auto codes = std::async(std::launch::async, [&] {
            std::string const out =
                Output("for i in $(seq " + std::to_string(load.clients) +
                       "); do curl -s -o /dev/null -w '%{http_code}\\n' --max-time 600 " +
                       Url(load.path) + " & done; wait");
            done = true;
            return out;
        });
        unsigned int most = 0;
        std::size_t rss = 0;
        while (!done) {
            most = std::max(most, RunningPrograms());
            rss = std::max(rss, StatusKilobytes("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string const answers = codes.get();
        EXPECT_EQ(Count(answers, std::string(load.answer) + "\n") + Count(answers, "503\n"),
                  load.clients)
            << answers;
        EXPECT_GT(Count(answers, std::string(load.answer) + "\n"), 0u) << answers;
        EXPECT_LE(most, bound) << load.path;
        if (load.fills) {
            EXPECT_EQ(most, bound) << load.path;
        }
        if (peakKnown)
            rss = std::max(rss, StatusKilobytes("VmHWM"));
        if (kMemoryTells) {
            EXPECT_LT(rss - std::min(rss, before), room)
                << load.path << ": " << rss << " kB at most";
        }
    }
}

// A program that has ended still holds its output while its request waits
// for the context to answer: the place it took is given back only with that
// output. Here the context stays busy while programs end one after another,
// so every output ever written would pile up if an ended run gave its place
// to the next. The last runs wait for a place while seven rounds of outputs
// are made and answered, which a sanitizer's shadowing of every byte on a
// loaded machine stretches beyond two minutes: their limit scales with the
// build. Where memory tells nothing, the outputs are 1 MB: the bound shows
// the same, without the sanitizer shadowing 256 MB for nothing.
TEST_F(AppFiles, AProgramHoldsItsPlaceUntilItsOutputIsGone) {
    TQCGILimits limits;
    limits.time = std::chrono::minutes(2) * kBuildSlowness;
    ProgramLimits(limits);
    // curl waits for the answer the server gives at the limit at the latest.
    auto const patience =
        std::chrono::duration_cast<std::chrono::seconds>(limits.time) + std::chrono::minutes(8);
    std::size_t const outputMegabytes = kMemoryTells ? 8 : 1;
    Program("late.cgi", "sleep 0.3\nprintf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
                        "exec head -c " +
                            std::to_string(outputMegabytes << 20) + " /dev/zero\n");
    unsigned int const clients = 32;
    unsigned int const bound = limits.programs;
    bool const peakKnown = ResetPeakMemory();
    std::size_t const before = StatusKilobytes("VmRSS");
    auto codes = std::async(std::launch::async, [&] {
        return Output("for i in $(seq " + std::to_string(clients) +
                      "); do curl -s -o /dev/null -w '%{http_code}\\n' --max-time " +
                      std::to_string(patience.count()) + " " + Url("/cgi-bin/late.cgi") +
                      " & done; wait");
    });
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (RunningPrograms() < bound && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(RunningPrograms(), bound);
    std::size_t rss = 0;
    {
        // Every request has reached its program or the wait for a place by
        // now; the programs that end meanwhile cannot answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> busy(Einzig()->mutex);
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_LE(RunningPrograms(), bound);
            rss = std::max(rss, StatusKilobytes("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The answers that follow are not bounded by the places.
        if (peakKnown)
            rss = std::max(rss, StatusKilobytes("VmHWM"));
    }
    std::string const answers = codes.get();
    EXPECT_EQ(Count(answers, "201\n"), clients) << answers;
    if (kMemoryTells) {
        std::size_t const room = (bound * outputMegabytes + 64) * 1024; // kB
        EXPECT_LT(rss - std::min(rss, before), room) << rss << " kB at most";
    }
}

TEST_F(AppFiles, PhpScriptsRunThroughPhpCgi) {
    EXPECT_EQ(Fetch(Url("/form.php?a=1")), "201:text/html; charset=UTF-8:get=1;post=;method=GET");
    EXPECT_EQ(Fetch("-d 'b=two+words&c=3' " + Url("/form.php")),
              "201:text/html; charset=UTF-8:get=;post=two words;method=POST");
}

} // namespace
