// pexo_example end to end: the program runs as a child process in a
// temporary directory against a scripted server on 127.0.0.1, or Debian's
// nginx started by the test, and what it writes is compared byte for byte
// with what the server sent, or with the frames as the encoder wrote them.
#include "support/child_process.h"
#include "support/nginx_server.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the program in the working directory and collects its standard output.
Outcome RunExample(std::string const& url) {
    std::vector<std::string> words = ChildCommand(PEXO_EXAMPLE_EMULATOR, PEXO_EXAMPLE, {url});
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    Outcome run;
    // A guard against a program that never ends, not a measure of speed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char block[4096];
    for (;;) {
        pollfd entry{pipeFds[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {
            ssize_t got = ::read(pipeFds[0], block, sizeof block);
            if (got <= 0)
                break;
            run.out.append(block, static_cast<std::size_t>(got));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "pexo_example did not end";
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(pipeFds[0]);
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

std::string Multipart(std::vector<std::string> const& frames) {
    std::string response = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                           "boundary=--jpgboundary\r\nCache-Control: no-cache\r\n\r\n";
    for (std::string const& frame : frames)
        response += "--jpgboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                    std::to_string(frame.size()) + "\r\n\r\n" + frame + "\r\n";
    return response + "--jpgboundary--\r\n";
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

using PexoExample = TempDirTest;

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
        SCOPED_TRACE(kind);
        std::string path = std::string(kind) == "counted"
                               ? "/stream.mjpg"
                               : "/" + std::string(kind) + "/stream.mjpg";
        std::filesystem::create_directory(kind);
        std::filesystem::current_path(kind);
        Outcome run = RunExample(server.Url(path));
        EXPECT_EQ(run.status, 0) << run.out.substr(std::min(run.out.size(), run.out.find("Log:")));
        for (unsigned int n = 0; n < 9; ++n) {
            std::string part = Read(PartFile(n));
            EXPECT_EQ(part.size(), frames[n].size()) << n;
            EXPECT_TRUE(part == frames[n]) << "part file " << n << " differs from the frame";
        }
        EXPECT_TRUE(TryOpenFileHere(PartFile(9)));
        EXPECT_EQ(Read(PartFile(9)), "");
        EXPECT_FALSE(TryOpenFileHere(PartFile(10)));
        EXPECT_TRUE(Read("pexo_example.txt") == nine) << "pexo_example.txt differs";
        std::filesystem::current_path("..");
    }

    // A text body that the server ends by closing the connection.
    std::filesystem::create_directory("text");
    std::filesystem::current_path("text");
    Outcome run = RunExample(server.Url("/close/text.txt"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Read("pexo_example.txt").size(), text.size());
    EXPECT_TRUE(Read("pexo_example.txt") == text);
    EXPECT_EQ(run.out.substr(0, run.out.find("\nLog:\n")), "u: 0x1\n" + text);
    EXPECT_NE(run.out.find("\r\nConnection: close"), std::string::npos) << run.out;
    EXPECT_FALSE(TryOpenFileHere(PartFile(0)));
    std::filesystem::current_path("..");
}

} // namespace
