// Files, CGI programs and PHP scripts through a whole application over HTTP
// with curl: the default context "einzig" answers paths it has no command for
// from its start path and CGI path (the application's "startpath" and
// "cgibinpath").
#include "app_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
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

TEST_F(AppFiles, PhpScriptsRunThroughPhpCgi) {
    EXPECT_EQ(Fetch(Url("/form.php?a=1")), "201:text/html; charset=UTF-8:get=1;post=;method=GET");
    EXPECT_EQ(Fetch("-d 'b=two+words&c=3' " + Url("/form.php")),
              "201:text/html; charset=UTF-8:get=;post=two words;method=POST");
}

} // namespace
