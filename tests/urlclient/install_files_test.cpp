/*
 * Runs CheckInstallFiles against a scripted local HTTP server and against file URLs, using
 * relative paths in the fixture's directory. The tests look at the return value or the exception
 * and at what is left on disk, and the first also at the requests made and the network log.
 * NetworkLog empties a sink shared by the whole program, so calling it starts a fresh record.
 */
#include "urlclient/install_files.h"

#include "base/logger.h"
#include "support/capture.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// Destination 1 of the logger writes here for the whole program.
std::string NetworkLog() {
    // The redirect happens on the first call only. The stream is never deleted, so the logger can
    // go on writing to it until the program ends.
    static std::ostringstream* sink = [] {
        auto* stream = new std::ostringstream;
        __logger.redirect(TQ_LOG_NETWORK, *stream);
        return stream;
    }();
    std::lock_guard<std::mutex> line(__logger.GetMtxOrdem0());
    std::string text = sink->str();
    sink->str("");
    return text;
}

// The names in the directory, so no temporary download is left behind.
std::list<std::string> Entries(std::string const& directory) {
    std::list<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, and the comparisons with literal lists need one.
    names.sort();
    return names;
}

using InstallFiles = TempDirTest;

TEST_F(InstallFiles, FetchesOnlyWhatIsMissingAndCreatesTheDirectory) {
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    std::string multipart = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                            "boundary=b\r\n\r\n--b\r\nContent-Length: 2\r\n\r\nxy\r\n--b--\r\n";
    ScriptedServer server(
        {{{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\ncounted"}}, {{chunked}}, {{multipart}}});
    // Puts the redirect in place and throws away earlier text, so the check below sees only the
    // lines logged from here on.
    NetworkLog();
    std::string base = server.Url("/files");
    EXPECT_TRUE(CheckInstallFiles("www", {"a.txt", "b.txt", "c.bin"}, base));
    EXPECT_EQ(Read("www/a.txt"), "counted");
    EXPECT_EQ(Read("www/b.txt"), "abcde");
    // The part's two bytes are stored behind their count, written as four bytes with the low byte
    // first: 4 + 2 = 6. The explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(Read("www/c.bin"), std::string("\x02\0\0\0xy", 6));
    EXPECT_EQ(NetworkLog(), "retrieve " + base + "/a.txt\nretrieve " + base + "/b.txt\nretrieve " +
                                base + "/c.bin\n");
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /files/b.txt HTTP/1.1");

    // Everything present: nothing fetched, nothing logged.
    EXPECT_TRUE(CheckInstallFiles("www", {"a.txt", "c.bin"}, base));
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(NetworkLog(), "");
    EXPECT_EQ(Entries("www"), (std::list<std::string>{"a.txt", "b.txt", "c.bin"}));
}

TEST_F(InstallFiles, AFailedDownloadLeavesNoFileThatWouldCountAsPresent) {
    // The second answer has a complete body, so it fails by its status alone. The third sends 9 of
    // 100 bytes and is meant for "cut": had "never" been requested after the failure, it would
    // have used that answer up.
    ScriptedServer server({{{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ngood file"}},
                           {{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}},
                           {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short"}}});
    std::string base = server.Url("");
    EXPECT_FALSE(CheckInstallFiles("d", {"good", "missing", "never"}, base));
    EXPECT_EQ(Read("d/good"), "good file");
    EXPECT_EQ(Entries("d"), std::list<std::string>{"good"});
    EXPECT_EQ(Thrown([&] { CheckInstallFiles("d", {"cut"}, base); }),
              "connection closed by the server before the end of the response");
    EXPECT_EQ(Entries("d"), std::list<std::string>{"good"});
}

TEST_F(InstallFiles, FetchesFromFilesAndFailsForWhatItCannotReach) {
    Write("origin.txt", "from a file URL");
    std::filesystem::create_directory("source");
    Write("source/x.txt", "from a file URL");
    bool installed = false;
    Captured([&] { installed = CheckInstallFiles("copy", {"x.txt"}, "file:///source"); });
    EXPECT_TRUE(installed);
    EXPECT_EQ(Read("copy/x.txt"), "from a file URL");
    EXPECT_EQ(
        Thrown([&] { Captured([&] { CheckInstallFiles("copy", {"y.txt"}, "file:///source"); }); }),
        "can't create data source descriptor");
    // Relies on nothing listening on port 1 of this machine.
    EXPECT_EQ(Thrown([&] { CheckInstallFiles("copy", {"z"}, "http://127.0.0.1:1"); }),
              "can't create data source descriptor");
    // A directory that cannot be made.
    Write("plain", "a file, not a directory");
    // The source holds no x, so trying to fetch it would throw as it did for y.txt; a plain false
    // shows that the call stops at the directory.
    EXPECT_FALSE(CheckInstallFiles("plain/sub", {"x"}, "file:///source"));
}

} // namespace
