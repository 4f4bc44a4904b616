// pexo_example end to end: the program runs as a child process in a
// temporary directory against a scripted server on 127.0.0.1, or Debian's
// nginx started by the test, and what it writes is compared byte for byte
// with what the server sent, or with the frames as the encoder wrote them.
#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/nginx_server.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in the working directory and collects its standard output
// and standard error. The child calls `prepare` (plain system calls only)
// before it starts the program.
Outcome RunExample(std::string const& url, void (*prepare)() = nullptr,
                   std::string const& program = PEXO_EXAMPLE) {
    std::vector<std::string> words = ChildCommand(PEXO_EXAMPLE_EMULATOR, program, {url});
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int outFds[2];
    int errFds[2];
    EXPECT_EQ(::pipe(outFds), 0);
    EXPECT_EQ(::pipe(errFds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outFds[1], 1);
        ::dup2(errFds[1], 2);
        for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]})
            ::close(fd);
        if (prepare)
            prepare();
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(outFds[1]);
    ::close(errFds[1]);
    Outcome run;
    struct Stream {
        int fd;
        std::string* text;
    };
    std::vector<Stream> open = {{outFds[0], &run.out}, {errFds[0], &run.err}};
    // A guard against a program that never ends, not a measure of speed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char block[4096];
    while (!open.empty()) {
        std::vector<pollfd> entries;
        for (Stream const& stream : open)
            entries.push_back({stream.fd, POLLIN, 0});
        if (::poll(entries.data(), entries.size(), 100) > 0) {
            for (std::size_t i = entries.size(); i-- > 0;) {
                if (entries[i].revents == 0)
                    continue;
                ssize_t got = ::read(open[i].fd, block, sizeof block);
                if (got > 0) {
                    open[i].text->append(block, static_cast<std::size_t>(got));
                } else {
                    ::close(open[i].fd);
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "pexo_example did not end";
            ::kill(child, SIGKILL);
            break;
        }
    }
    for (Stream const& stream : open)
        ::close(stream.fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> Frames(std::size_t count) {
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name =
            std::string(PEXO_FRAMES) + "/frame" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
        std::ifstream in(name, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return frames;
}

char const kMultipartType[] = "Content-Type: multipart/x-mixed-replace; boundary=--jpgboundary\r\n";

// The parts of a JPEG stream, each with its length, and the closing delimiter
// when `closing`.
std::string MultipartBody(std::vector<std::string> const& frames, bool closing = true) {
    std::string body;
    for (std::string const& frame : frames)
        body += "--jpgboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                std::to_string(frame.size()) + "\r\n\r\n" + frame + "\r\n";
    return closing ? body + "--jpgboundary--\r\n" : body;
}

std::string Multipart(std::vector<std::string> const& frames) {
    return std::string("HTTP/1.1 200 OK\r\n") + kMultipartType + "Cache-Control: no-cache\r\n\r\n" +
           MultipartBody(frames);
}

// Cuts every 700 bytes: lengths and heads fall across the program's reads.
std::vector<std::string> Pieces(std::string const& text) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 700; at < text.size(); at += 700)
        cuts.push_back(at);
    return SplitAt(text, cuts);
}

bool TryOpenFileHere(std::string const& name) {
    return std::filesystem::exists(name);
}

std::string PartFile(unsigned int n) {
    return "dolvi_example_jpgpart" + std::to_string(n) + ".jpg";
}

// A folder of its own for one case, the working directory while it lives;
// every failure meanwhile names the case.
class CaseFolder {
public:
    explicit CaseFolder(std::string const& name) : trace_(__FILE__, __LINE__, name) {
        std::filesystem::create_directory(name);
        std::filesystem::current_path(name);
    }
    ~CaseFolder() { std::filesystem::current_path(".."); }
    CaseFolder(CaseFolder const&) = delete;
    CaseFolder& operator=(CaseFolder const&) = delete;

private:
    ::testing::ScopedTrace const trace_;
};

// What the program printed from its first log on: the part of its output
// that tells why a run went wrong.
std::string FromLog(Outcome const& run) {
    return run.out.substr(std::min(run.out.size(), run.out.find("Log:")));
}

class PexoExample : public TempDirTest {
protected:
    // Each part was saved whole in its own file.
    static void ExpectPartsSaved(std::vector<std::string> const& parts) {
        for (std::size_t n = 0; n < parts.size(); ++n)
            EXPECT_TRUE(Read(PartFile(n)) == parts[n]) << "part file " << n << " differs";
    }
};

TEST_F(PexoExample, CopiesAPlainSourceAndPrintsItWithBothLogs) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "Line " + std::to_string(i) + " of the text that the example copies.\n";
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(text.size()) + "\r\n\r\n" + text;
    ScriptedServer server({{Pieces(response), true}});
    Outcome run = RunExample(server.Url("/text"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Read("pexo_example.txt"), text);
    std::string head = response.substr(0, response.find("\r\n\r\n"));
    EXPECT_EQ(run.out, "u: 0x1\n" + text + "\nLog:\n\n" + server.Requests().at(0) + "\n\n" + head +
                           "\n\nLog:\n\n");
    EXPECT_FALSE(TryOpenFileHere(PartFile(0)));
}

TEST_F(PexoExample, SavesTheFirstNinePartsOfAJpegStreamAndOpensTheTenth) {
    std::vector<std::string> frames = Frames(12);
    ScriptedServer server({{Pieces(Multipart(frames)), true}});
    Outcome run = RunExample(server.Url("/video.mjpg"));
    EXPECT_EQ(run.status, 0);
    std::string all;
    for (unsigned int n = 0; n < 9; ++n) {
        EXPECT_EQ(Read(PartFile(n)), frames[n]) << n;
        all += frames[n];
    }
    EXPECT_TRUE(TryOpenFileHere(PartFile(9)));
    EXPECT_EQ(Read(PartFile(9)), "");
    EXPECT_FALSE(TryOpenFileHere(PartFile(10)));
    EXPECT_EQ(Read("pexo_example.txt"), all);
}

TEST_F(PexoExample, AStreamThatEndsEarlyLeavesItsCompleteParts) {
    std::vector<std::string> frames = Frames(3);
    ScriptedServer server({{Pieces(Multipart(frames)), true}});
    Outcome run = RunExample(server.Url("/three.mjpg"));
    EXPECT_EQ(run.status, 0);
    for (unsigned int n = 0; n < 3; ++n)
        EXPECT_EQ(Read(PartFile(n)), frames[n]) << n;
    EXPECT_FALSE(TryOpenFileHere(PartFile(3)));
    EXPECT_EQ(Read("pexo_example.txt"), frames[0] + frames[1] + frames[2]);
}

TEST_F(PexoExample, ReportsASourceItCannotReadWithoutCrashing) {
    ScriptedServer server({{{"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, true}});
    Outcome failed = RunExample(server.Url("/missing"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("error: the server answered \"HTTP/1.1 404 Not Found\""),
              std::string::npos)
        << failed.out;
    EXPECT_EQ(Read("pexo_example.txt"), "");

    Outcome unreachable = RunExample("http://127.0.0.1:1/");
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.out, "u: 0\n");
}

// An MJPEG stream made by a real encoder (tests/urlclient/data/mjpeg), served
// by nginx counted, chunked and close-delimited.
TEST_F(PexoExample, SavesAnEncodersFramesFromARealServerInEveryFraming) {
    std::string const mjpeg = std::string(PEXO_FRAMES) + "/mjpeg";
    std::vector<std::string> frames;
    for (unsigned int n = 0; n < 12; ++n)
        frames.push_back(Read(mjpeg + "/frame" + (n < 10 ? "0" : "") + std::to_string(n) + ".jpg"));
    std::filesystem::create_directory("www");
    std::filesystem::copy_file(mjpeg + "/stream.mjpg", "www/stream.mjpg");
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i) + " of a body that ends with the connection\n";
    Write("www/text.txt", text);
    NginxServer server(
        At("www"), "location /chunked/ { alias \"" + At("www") +
                       "/\"; ssi on; ssi_types *; }\n"
                       "location /close/ { alias \"" +
                       At("www") + "/\"; ssi on; ssi_types *; chunked_transfer_encoding off; }\n");
    ASSERT_NE(server.port(), 0u) << server.Report();

    std::string nine;
    for (unsigned int n = 0; n < 9; ++n)
        nine += frames[n];
    for (char const* kind : {"counted", "chunked", "close"}) {
        std::string path = std::string(kind) == "counted"
                               ? "/stream.mjpg"
                               : "/" + std::string(kind) + "/stream.mjpg";
        CaseFolder const folder(kind);
        Outcome run = RunExample(server.Url(path));
        EXPECT_EQ(run.status, 0) << FromLog(run);
        for (unsigned int n = 0; n < 9; ++n) {
            std::string part = Read(PartFile(n));
            EXPECT_EQ(part.size(), frames[n].size()) << n;
            EXPECT_TRUE(part == frames[n]) << "part file " << n << " differs from the frame";
        }
        EXPECT_TRUE(TryOpenFileHere(PartFile(9)));
        EXPECT_EQ(Read(PartFile(9)), "");
        EXPECT_FALSE(TryOpenFileHere(PartFile(10)));
        EXPECT_TRUE(Read("pexo_example.txt") == nine) << "pexo_example.txt differs";
    }

    // A text body that the server ends by closing the connection.
    CaseFolder const folder("text");
    Outcome run = RunExample(server.Url("/close/text.txt"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Read("pexo_example.txt").size(), text.size());
    EXPECT_TRUE(Read("pexo_example.txt") == text);
    EXPECT_EQ(run.out.substr(0, run.out.find("\nLog:\n")), "u: 0x1\n" + text);
    EXPECT_NE(run.out.find("\r\nConnection: close"), std::string::npos) << run.out;
    EXPECT_FALSE(TryOpenFileHere(PartFile(0)));
}

// Distinct parts of `size` bytes that hold every byte value, line ends and
// boundary-like text included.
std::vector<std::string> Parts(std::size_t count, std::size_t size) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < count; ++i) {
        std::string part = "\r\n--jpgboundary\r\n" + std::to_string(i);
        for (std::size_t j = part.size(); j < size; ++j)
            part += static_cast<char>((i * 37 + j * 11) % 256);
        parts.push_back(part);
    }
    return parts;
}

struct Framing {
    char const* name;
    Script (*script)(std::vector<std::string> const& parts);
};

std::string Head(char const* fields) {
    return std::string("HTTP/1.1 200 OK\r\n") + kMultipartType + fields + "\r\n";
}

// A multipart body behind its head in each transfer framing: counted,
// chunked (chunks of assorted sizes) and ended by the server's close.
Script Counted(std::string const& body) {
    return Script{
        {Head(("Content-Length: " + std::to_string(body.size()) + "\r\n").c_str()) + body}, true};
}

Script Chunked(std::string const& body) {
    return Script{
        {Head("Transfer-Encoding: chunked\r\n") + ChunkedCoding(body, {1, 7, 150, 3, 40})}, true};
}

Script CloseDelimited(std::string const& body) {
    return Script{{Head("Connection: close\r\n") + body}};
}

// The stream's end comes in the same read as its last parts in every framing
// but the last, which sends a byte per write.
Framing const kFramings[] = {
    {"one write",
     [](std::vector<std::string> const& parts) {
         return Script{{Multipart(parts)}, true};
     }},
    {"counted",
     [](std::vector<std::string> const& parts) { return Counted(MultipartBody(parts)); }},
    {"chunked",
     [](std::vector<std::string> const& parts) { return Chunked(MultipartBody(parts)); }},
    {"close-delimited",
     [](std::vector<std::string> const& parts) {
         return CloseDelimited(MultipartBody(parts, false));
     }},
    {"byte by byte",
     [](std::vector<std::string> const& parts) {
         std::string response = Multipart(parts);
         std::vector<std::size_t> cuts;
         for (std::size_t at = 1; at < response.size(); ++at)
             cuts.push_back(at);
         return Script{SplitAt(response, cuts), true, std::chrono::milliseconds(1)};
     }},
};

TEST_F(PexoExample, SavesEveryPartHoweverTheStreamArrives) {
    for (Framing const& framing : kFramings) {
        for (std::size_t count : {1, 3, 12}) {
            std::string const name = std::string(framing.name) + ", " + std::to_string(count);
            CaseFolder const folder(name);
            std::vector<std::string> parts = Parts(count, 100);
            ScriptedServer server({framing.script(parts)});
            Outcome run = RunExample(server.Url("/parts.mjpg"));
            EXPECT_EQ(run.status, 0) << run.err;
            // Nine parts are saved; the tenth file is opened, and reading ends.
            std::size_t const whole = std::min<std::size_t>(count, 9);
            std::string all;
            for (std::size_t n = 0; n < whole; ++n) {
                EXPECT_TRUE(Read(PartFile(n)) == parts[n]) << "part file " << n << " differs";
                all += parts[n];
            }
            if (count > 9) {
                EXPECT_TRUE(TryOpenFileHere(PartFile(9)));
                EXPECT_EQ(Read(PartFile(9)), "");
            }
            EXPECT_FALSE(TryOpenFileHere(PartFile(std::min<std::size_t>(count, 10))));
            EXPECT_TRUE(Read("pexo_example.txt") == all) << "pexo_example.txt differs";
        }
    }
}

// Text before the first delimiter line belongs to no part: however long it
// is, whatever it holds (blank lines, field-like lines, the boundary inside a
// line) and however it arrives.
TEST_F(PexoExample, SkipsTheTextBeforeTheFirstDelimiter) {
    // No blank line: it could be a part head until it outgrows one.
    std::string longText;
    for (int i = 0; longText.size() < 20000; ++i)
        longText += "Line " + std::to_string(i) + " of a long preamble.\r\n";
    struct Case {
        char const* name;
        std::string preamble;
    };
    std::vector<Case> const cases = {
        {"a line", "This is a preamble.\r\n"},
        {"a paragraph and a blank line",
         "This is the preamble.  It is to be ignored, though it\r\nis a handy place for a "
         "note.\r\n\r\n"},
        {"a field-like line", "Note: the parts follow.\r\n\r\n"},
        {"the boundary inside lines",
         "A stream of --jpgboundary parts:\r\n --jpgboundary-- ends it\r\n\r\n"},
        {"longer than a part head", longText},
    };
    struct Arrival {
        char const* name;
        Script (*script)(std::string const& body);
    };
    Arrival const arrivals[] = {
        {"in pieces",
         [](std::string const& body) {
             std::string response = Head("") + body;
             // Byte by byte over the preamble's start, then in larger pieces.
             std::vector<std::size_t> cuts;
             for (std::size_t at = 1; at < response.size(); at += at < 400 ? 1 : 700)
                 cuts.push_back(at);
             return Script{SplitAt(response, cuts), true, std::chrono::milliseconds(1)};
         }},
        {"chunked", Chunked},
    };
    std::vector<std::string> const parts = Parts(3, 100);
    for (Case const& c : cases) {
        for (Arrival const& arrival : arrivals) {
            std::string const name = std::string(c.name) + ", " + arrival.name;
            CaseFolder const folder(name);
            ScriptedServer server({arrival.script(c.preamble + MultipartBody(parts))});
            Outcome run = RunExample(server.Url("/parts.mjpg"));
            EXPECT_EQ(run.status, 0) << FromLog(run);
            ExpectPartsSaved(parts);
            EXPECT_FALSE(TryOpenFileHere(PartFile(parts.size())));
            EXPECT_TRUE(Read("pexo_example.txt") == parts[0] + parts[1] + parts[2])
                << "pexo_example.txt differs";
        }
    }
}

// The transfer framings in which a stream ends.
struct Ending {
    char const* name;
    Script (*script)(std::string const& body);
};
Ending const kEndings[] = {
    {"counted", Counted}, {"chunked", Chunked}, {"close-delimited", CloseDelimited}};

// A part whose head has begun and whose body never came is a cut stream, in
// every framing; a delimiter line with nothing after it is the stream's end.
TEST_F(PexoExample, FailsAStreamThatEndsInsideAPartHead) {
    struct Case {
        char const* name;
        std::string tail;  // after two whole parts
        char const* error; // null: a clean end
    };
    std::vector<Case> const cases = {
        {"a part head without its blank line",
         "--jpgboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 3000\r\n",
         "the body ended inside a multipart part head"},
        {"a delimiter line cut short", "--jpgbou", "the body ended inside a multipart part head"},
        {"a part head without its body", "--jpgboundary\r\nContent-Length: 3000\r\n\r\n",
         "the body ended inside a multipart part"},
        {"a delimiter line", "--jpgboundary\r\n", nullptr},
        {"a delimiter line without its line end", "--jpgboundary", nullptr},
        {"a delimiter line and a close delimiter cut short", "--jpgboundary\r\n--jpgboundary-",
         "the body ended inside a multipart part head"},
        {"two delimiter lines and a part head",
         "--jpgboundary\r\n--jpgboundary\r\nContent-Length: 3000\r\n\r\n",
         "malformed multipart part header field"},
    };
    std::vector<std::string> const parts = Parts(2, 100);
    for (Case const& c : cases) {
        for (Ending const& ending : kEndings) {
            std::string const name = std::string(c.name) + ", " + ending.name;
            CaseFolder const folder(name);
            ScriptedServer server({ending.script(MultipartBody(parts, false) + c.tail)});
            Outcome run = RunExample(server.Url("/cut.mjpg"));
            if (c.error) {
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.out.find(std::string("\nerror: ") + c.error + "\n"),
                          std::string::npos)
                    << FromLog(run);
            } else {
                EXPECT_EQ(run.status, 0) << run.out;
                EXPECT_FALSE(TryOpenFileHere(PartFile(2)));
            }
            ExpectPartsSaved(parts);
        }
    }
}

// After the last part a stream ends cleanly at its close delimiter, with or
// without its line end, whatever follows it (an epilogue, blank lines and
// delimiter-like lines included), and after delimiter lines with no part
// behind them (as a server writes them that sends a delimiter after each
// part), padded or with blank lines between them. In every framing; at a
// close delimiter also while the server holds back the rest of the body.
TEST_F(PexoExample, EndsAStreamCleanlyAfterItsLastPart) {
    struct Case {
        char const* name;
        std::string tail; // after two whole parts
        bool closing;     // holds a close delimiter line with its line end
    };
    std::vector<Case> const cases = {
        {"the close delimiter", "--jpgboundary--\r\n", true},
        {"the close delimiter without its line end", "--jpgboundary--", false},
        {"a delimiter line and the close delimiter", "--jpgboundary\r\n--jpgboundary--\r\n", true},
        {"a delimiter line and the close delimiter without its line end",
         "--jpgboundary\r\n--jpgboundary--", false},
        {"a delimiter line, the close delimiter and an epilogue",
         "--jpgboundary\r\n--jpgboundary--\r\n\r\nThat was all.\r\n\r\n--jpgboundary\r\n", true},
        {"padded delimiter lines with blank lines between them",
         "--jpgboundary \t\r\n\r\n--jpgboundary\r\n\r\n--jpgboundary--  \r\n\r\n", true},
        {"LF line ends", "--jpgboundary\n--jpgboundary--\n\nepilogue\n", true},
        {"two delimiter lines", "--jpgboundary\r\n--jpgboundary\r\n", false},
        {"a delimiter line and a blank line", "--jpgboundary\r\n\r\n", false},
    };
    // The body announced or coded as longer than what the server sends
    // before it holds the connection open: only a whole close delimiter
    // line ends it (without its line end it may still go on).
    Ending const heldBack[] = {
        {"counted, its last bytes held back",
         [](std::string const& body) {
             return Script{
                 {Head(("Content-Length: " + std::to_string(body.size() + 1000) + "\r\n").c_str()) +
                  body},
                 true};
         }},
        {"chunked, its last chunk held back",
         [](std::string const& body) {
             std::string const coded = ChunkedCoding(body, {1, 7, 150, 3, 40});
             return Script{
                 {Head("Transfer-Encoding: chunked\r\n") + coded.substr(0, coded.size() - 5)},
                 true};
         }},
    };
    std::vector<std::string> const parts = Parts(2, 100);
    auto const check = [&](Case const& c, Ending const& ending) {
        CaseFolder const folder(std::string(c.name) + ", " + ending.name);
        ScriptedServer server({ending.script(MultipartBody(parts, false) + c.tail)});
        Outcome run = RunExample(server.Url("/ended.mjpg"));
        EXPECT_EQ(run.status, 0) << FromLog(run);
        ExpectPartsSaved(parts);
        EXPECT_FALSE(TryOpenFileHere(PartFile(2)));
        EXPECT_TRUE(Read("pexo_example.txt") == parts[0] + parts[1]) << "pexo_example.txt differs";
    };
    for (Case const& c : cases) {
        for (Ending const& ending : kEndings)
            check(c, ending);
        for (Ending const& ending : heldBack) {
            if (c.closing)
                check(c, ending);
        }
    }
}

// Each line of a preamble may hold 8192 bytes besides its line end, judged
// on its bytes: the same whether it arrives in one write, in 1 KB writes or
// with its CR and LF apart.
TEST_F(PexoExample, JudgesAPreambleLineByItsBytesHoweverItArrives) {
    struct Case {
        char const* name;
        std::size_t length;
        bool accepted;
    };
    Case const cases[] = {
        {"8192 bytes", 8192, true},
        {"8193 bytes", 8193, false},
        {"200000 bytes", 200000, false},
    };
    struct Arrival {
        char const* name;
        Script (*script)(std::string const& response, std::size_t lineEnd);
    };
    Arrival const arrivals[] = {
        {"in one write",
         [](std::string const& response, std::size_t) { return Script{{response}}; }},
        {"in 1 KB writes",
         [](std::string const& response, std::size_t) {
             std::vector<std::size_t> cuts;
             for (std::size_t at = 1024; at < response.size(); at += 1024)
                 cuts.push_back(at);
             return Script{SplitAt(response, cuts), false, std::chrono::milliseconds(1)};
         }},
        {"with its CR and LF apart",
         [](std::string const& response, std::size_t lineEnd) {
             return Script{SplitAt(response, {lineEnd + 1}), false, std::chrono::milliseconds(50)};
         }},
    };
    std::vector<std::string> const parts = Parts(3, 100);
    for (Case const& c : cases) {
        for (Arrival const& arrival : arrivals) {
            std::string const name = std::string(c.name) + ", " + arrival.name;
            CaseFolder const folder(name);
            std::string const head = Head("");
            std::string const response =
                head + std::string(c.length, 'p') + "\r\n" + MultipartBody(parts);
            ScriptedServer server({arrival.script(response, head.size() + c.length)});
            Outcome run = RunExample(server.Url("/preamble.mjpg"));
            if (c.accepted) {
                EXPECT_EQ(run.status, 0) << FromLog(run);
                ExpectPartsSaved(parts);
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.out.find("\nerror: multipart preamble line longer than 8192 bytes\n"),
                          std::string::npos)
                    << FromLog(run);
                EXPECT_FALSE(TryOpenFileHere(PartFile(0)));
            }
        }
    }
}

// A server that streams parts under another boundary than the one its head
// names, until its client goes (or it has sent 256 MB, a guard); the bytes it
// sent are counted.
class WrongBoundaryServer {
public:
    WrongBoundaryServer() : listener_(ListenOnLoopback(port_)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~WrongBoundaryServer() {
        thread_.join();
        ::close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/other"; }
    std::size_t Sent() const { return sent_; }

private:
    void Run() {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 60000) != 1)
            return;
        int const peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0)
            return;
        char request[4096];
        ssize_t const got = ::recv(peer, request, sizeof request, 0);
        (void)got; // the request is not needed; only its arrival
        std::string part = "--other\r\nContent-Type: image/jpeg\r\nContent-Length: 4096\r\n\r\n" +
                           std::string(4096, 'j') + "\r\n";
        std::string stream = Head("Connection: close\r\n");
        while (sent_ < (std::size_t{256} << 20)) {
            ssize_t const n = ::send(peer, stream.data(), stream.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent_ += static_cast<std::size_t>(n);
            stream.erase(0, static_cast<std::size_t>(n));
            if (stream.empty())
                stream = part;
        }
        ::close(peer);
    }

    unsigned int port_ = 0;
    int listener_;
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

// The preamble is bounded in all (64 KiB): a stream whose boundary never
// comes ends with an error naming the limit, instead of being read for
// ever; a long preamble within the bound is skipped.
TEST_F(PexoExample, FailsAStreamWhoseBoundaryNeverComes) {
    {
        WrongBoundaryServer server;
        Outcome run = RunExample(server.Url());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("\nerror: multipart preamble longer than 65536 bytes\n"),
                  std::string::npos)
            << FromLog(run);
        EXPECT_FALSE(TryOpenFileHere(PartFile(0)));
        std::size_t const sent = server.Sent();
        // The program left once the bound was passed: the server did not
        // reach its guard.
        EXPECT_LT(sent, std::size_t{256} << 20);
    }
    std::string line = std::string(99, '.') + "\r\n";
    struct Case {
        char const* name;
        std::size_t lines; // of 101 bytes
        bool accepted;
    };
    Case const cases[] = {{"60 KB", 600, true}, {"beyond 64 KiB", 650, false}};
    std::vector<std::string> const parts = Parts(3, 100);
    for (Case const& c : cases) {
        CaseFolder const folder(c.name);
        std::string preamble;
        for (std::size_t i = 0; i < c.lines; ++i)
            preamble += line;
        ScriptedServer server({{Pieces(Head("") + preamble + MultipartBody(parts))}});
        Outcome run = RunExample(server.Url("/long.mjpg"));
        EXPECT_EQ(run.status, c.accepted ? 0 : 1) << FromLog(run);
        EXPECT_EQ(TryOpenFileHere(PartFile(0)), c.accepted);
        if (!c.accepted) {
            EXPECT_NE(run.out.find("\nerror: multipart preamble longer than 65536 bytes\n"),
                      std::string::npos);
        }
    }
}

// A file-size limit of 2048 bytes, which a write beyond meets as EFBIG (its
// signal ignored, as a program that does not want to die of it does).
void LimitFileSize() {
    rlimit limit{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
}

// The folder of the library that a program run by DropRoot loads ("" for the
// one it was linked with).
char gLibraryFolder[4096];

// Runs the program as a user that a folder's permissions hold back (they do
// not hold back root).
void DropRoot() {
    if (gLibraryFolder[0] != '\0')
        ::setenv("LD_LIBRARY_PATH", gLibraryFolder, 1);
    if (::getuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        _exit(126);
}

// Whether the user DropRoot makes may run the program.
bool RunnableAfterDropRoot(std::string const& program) {
    pid_t const child = ::fork();
    if (child == 0) {
        DropRoot();
        _exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The program as DropRoot's user can run it. Run by root, the build tree may
// be out of that user's reach (a checkout in root's home, mode 0700): the
// program and its library are then copied into a folder of /tmp that every
// user may enter, and gLibraryFolder names it. Empty when no copy helps.
class ProgramForDropRoot {
public:
    ProgramForDropRoot() {
        gLibraryFolder[0] = '\0';
        if (::getuid() != 0 || RunnableAfterDropRoot(PEXO_EXAMPLE)) {
            program_ = PEXO_EXAMPLE;
            return;
        }
        std::string pattern = "/tmp/pexo-program-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr || pattern.size() >= sizeof gLibraryFolder)
            return;
        folder_ = pattern;
        std::error_code failed;
        namespace fs = std::filesystem;
        fs::copy_file(PEXO_EXAMPLE, folder_ + "/pexo_example", failed);
        if (!failed)
            fs::copy_file(PEXO_LIBRARY, folder_ + "/" + PEXO_LIBRARY_NAME, failed);
        if (failed || ::chmod(folder_.c_str(), 0755) != 0 ||
            ::chmod((folder_ + "/pexo_example").c_str(), 0755) != 0 ||
            ::chmod((folder_ + "/" + PEXO_LIBRARY_NAME).c_str(), 0644) != 0)
            return;
        std::snprintf(gLibraryFolder, sizeof gLibraryFolder, "%s", folder_.c_str());
        if (RunnableAfterDropRoot(folder_ + "/pexo_example"))
            program_ = folder_ + "/pexo_example";
        else
            gLibraryFolder[0] = '\0';
    }
    ~ProgramForDropRoot() {
        gLibraryFolder[0] = '\0';
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    ProgramForDropRoot(ProgramForDropRoot const&) = delete;
    ProgramForDropRoot& operator=(ProgramForDropRoot const&) = delete;

    std::string const& Program() const { return program_; }

private:
    std::string folder_;
    std::string program_;
};

TEST_F(PexoExample, FailsNamingTheFileAndTheReasonWhenItCannotWrite) {
    std::string text;
    for (int i = 0; text.size() < 5000; ++i)
        text += "Line " + std::to_string(i) + " of a text that does not fit.\n";
    text.resize(5000);
    std::vector<std::string> frames = Frames(3);
    struct Case {
        char const* name;
        void (*setUp)(); // in the working directory
        void (*prepare)();
        bool multipart;
        std::string file;
        int error;
    };
    std::vector<Case> const cases = {
        {"a sink on a full device",
         [] { std::filesystem::create_symlink("/dev/full", "pexo_example.txt"); }, nullptr, false,
         "pexo_example.txt", ENOSPC},
        {"a sink beyond the file-size limit", [] {}, LimitFileSize, false, "pexo_example.txt",
         EFBIG},
        {"a part file that cannot be created",
         [] { std::filesystem::create_directory(PartFile(1)); }, nullptr, true, PartFile(1),
         EISDIR},
        {"a sink that is a directory",
         [] { std::filesystem::create_directory("pexo_example.txt"); }, nullptr, false,
         "pexo_example.txt", EISDIR},
        {"a sink in a folder it may not write", [] { ::chmod(".", 0555); }, DropRoot, false,
         "pexo_example.txt", EACCES},
        {"a sink linked into a missing folder",
         [] { std::filesystem::create_symlink("missing/pexo_example.txt", "pexo_example.txt"); },
         nullptr, false, "pexo_example.txt", ENOENT},
    };
    ProgramForDropRoot const dropped;
    bool skipped = false;
    for (Case const& c : cases) {
        std::string program = PEXO_EXAMPLE;
        if (c.prepare == DropRoot) {
            skipped = dropped.Program().empty();
            if (skipped)
                continue;
            program = dropped.Program();
        }
        CaseFolder const folder(c.name);
        c.setUp();
        ScriptedServer server(
            {{{c.multipart ? Multipart(frames)
                           : "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + text}}});
        Outcome run = RunExample(server.Url("/"), c.prepare, program);
        EXPECT_EQ(run.status, 1);
        // The name as the program gives it, not as a path from the root.
        EXPECT_NE(run.err.find(" " + c.file + ": " + std::strerror(c.error)), std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (c.multipart) {
            EXPECT_TRUE(Read(PartFile(0)) == frames[0]);
        }
    }
    if (skipped)
        GTEST_SKIP() << "the row run as user 65534 was left out: that user can reach "
                        "neither the program nor a copy of it in /tmp";
}

// A reset ends the read in a failure, not in the end of the data: during a
// body that the close would end, and between the parts of a stream.
TEST_F(PexoExample, AResetConnectionIsAFailureAndNoEnd) {
    std::string text(3000, 'r');
    std::vector<std::string> frames = Frames(3);
    struct Case {
        char const* name;
        std::string response;
        std::vector<std::string> saved; // complete part files
    };
    std::vector<Case> const cases = {
        {"body", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + text, {}},
        {"between parts", Head("") + MultipartBody(frames, false), frames},
    };
    for (Case const& c : cases) {
        for (std::chrono::milliseconds pause :
             {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
            SCOPED_TRACE(std::string(c.name) + ", reset after " + std::to_string(pause.count()) +
                         " ms");
            std::filesystem::create_directory("reset");
            std::filesystem::current_path("reset");
            // An empty last piece: the reset comes after the pause.
            Script script{{c.response, ""}, false, pause, true};
            ScriptedServer server({script});
            Outcome run = RunExample(server.Url("/"));
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find(std::string("\nerror: read failed: ") +
                                   std::strerror(ECONNRESET) + "\n"),
                      std::string::npos)
                << FromLog(run);
            for (std::size_t n = 0; n < c.saved.size(); ++n)
                EXPECT_TRUE(Read(PartFile(n)) == c.saved[n]) << n;
            EXPECT_FALSE(TryOpenFileHere(PartFile(c.saved.size())));
            std::filesystem::current_path("..");
            std::filesystem::remove_all("reset");
        }
    }
}

// A redirection to a host that never answers the connect ends with the read
// timeout (60 s), not when the system gives up on the connect.
TEST_F(PexoExample, AConnectThatIsNeverAnsweredEndsAtTheReadTimeout) {
    UnansweringListener silent;
    std::string const target = "127.0.0.1:" + std::to_string(silent.port());
    ScriptedServer server(
        {{{"HTTP/1.1 302 Found\r\nLocation: http://" + target + "/\r\n\r\n"}, true}});
    Outcome run = RunExample(server.Url("/"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nerror: can't connect to " + target + " within 60 s\n"),
              std::string::npos)
        << run.out;
}

// The log shows a control byte of the response head escaped, and the reason
// of the failure after it.
TEST_F(PexoExample, TheLogShowsTheFailureAfterAControlByteOfTheHead) {
    std::string const head = std::string("HTTP/1.1 302 Found\r\nLocation: /a") + '\0' + "b\r\n";
    ScriptedServer server({{{head + "\r\n"}, true}});
    Outcome run = RunExample(server.Url("/"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\r\nLocation: /a\\x00b\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nerror: control character in URL\n"), std::string::npos) << run.out;
}

} // namespace
