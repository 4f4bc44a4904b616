// HTTP workers on real connections over 127.0.0.1: a raw client for what
// browsers rarely do (pipelining, leaving mid-request, sending too much) and
// curl for what a real client does.
#include "http_client.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "test_server.h"
#include "worker_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// `extra` must be whole field lines, each with its own CRLF, because the empty line that ends the
// head follows it directly.
std::string Get(std::string const& path, std::string const& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Waits (a deadlock guard only) until the server has let go of every
// connection.
bool AllClosed(TestServer& server) {
    return Eventually([&] { return server.Open() == 0; });
}

// Client keeps all it has received, so Read counts answers from the start of the stream. At i = 2
// it asks for 3, finds two already there and waits for one more; back() is then the newest answer.
TEST(HttpConnection, AKeptAliveConnectionServesRequestAfterRequest) {
    TestServer server;
    Client client(server.port);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(client.Send(Get("/n" + std::to_string(i))));
        auto const replies = client.Read(i + 1);
        ASSERT_EQ(replies.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(replies.back().body, "<p>/n" + std::to_string(i) + "</p>");
    }
    // Still one connection after five requests, so none of them made the server drop it.
    EXPECT_EQ(server.Open(), 1u);
}

TEST(HttpConnection, PipelinedRequestsInOneWriteAreAllAnsweredInOrder) {
    TestServer server;
    Client client(server.port);
    std::string burst;
    for (int i = 0; i < 20; ++i)
        burst += Get("/p" + std::to_string(i));
    // One Send carries all 20 heads, so the server may find several requests in a single read and
    // must keep what follows the first. The number in each path shows up in the body, which
    // exposes a lost or swapped answer.
    ASSERT_TRUE(client.Send(burst));
    auto const replies = client.Read(20);
    ASSERT_EQ(replies.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(replies[i].body, "<p>/p" + std::to_string(i) + "</p>");
}

TEST(HttpConnection, ConnectionCloseEndsTheStreamAfterTheAnswer) {
    TestServer server;
    Client client(server.port);
    ASSERT_TRUE(client.Send(Get("/last", "Connection: close\r\n")));
    // ReadsEnd collects everything up to the end of the stream, so Received is complete when it is
    // split into replies below. A read that merely times out gives false here.
    EXPECT_TRUE(client.ReadsEnd());
    auto const replies = Replies(client.Received());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].fields.at("Connection"), "close");
    client.Close();
    EXPECT_TRUE(AllClosed(server));
}

TEST(HttpConnection, APeerThatLeavesMidRequestEndsItsConnection) {
    TestServer server;
    {
        // The block's end closes the socket: this peer leaves with 4 of its 100 body bytes sent,
        // the next one in the middle of a field name.
        Client client(server.port);
        ASSERT_TRUE(client.Send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nhalf"));
    }
    {
        Client client(server.port);
        ASSERT_TRUE(client.Send("GET /x HTTP/1.1\r\nHo"));
    }
    EXPECT_TRUE(AllClosed(server));
    // Checked after both connections are gone, when no late request can arrive: an incomplete
    // request must not reach the handler.
    EXPECT_TRUE(server.context.Seen().empty());
}

// The server refuses the body at once and closes; the client is still
// sending it. Closing must not reset the connection before the client has
// read the answer.
TEST(HttpConnection, ARefusedBodyStillLetsTheClientReadTheAnswer) {
    TestServer server;
    Client client(server.port);
    std::string const body(4 << 20, 'b');
    // The body is sent on a second thread so that this one can read the answer meanwhile. The
    // results of Send are ignored, since the server may stop taking bytes at any point once it has
    // refused.
    std::thread sender([&] {
        client.Send("POST /big HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n");
        client.Send(body);
    });
    auto const replies = client.Read(1);
    // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable would terminate the program.
    sender.join();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 413);
    EXPECT_EQ(replies[0].fields.at("Connection"), "close");
}

class HttpConnectionFiles : public TempDirTest {};

TEST_F(HttpConnectionFiles, AFileOfMegabytesArrivesWhole) {
    std::string content(3 << 20, '\0');
    // The pattern repeats every 251 bytes, which doesn't divide block sizes that are powers of
    // two: byte 4096 holds 80, not 0. A block that is lost, repeated or moved therefore changes
    // the content.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    std::string const path = At("big.bin");
    Write(path, content);
    TestServer server;
    // The handler names the file and writes only the header. Its length must match the file,
    // because the client finds the end of an answer by Content-Length. `path` and `content` are
    // captured by reference and are declared before the server, so they outlive it.
    server.context.SetAnswer([&](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        in.fileToSend = path;
        out.status = 200;
        out.CreateHeader(200, "OK", static_cast<std::int64_t>(content.size()), TQ_MIME_TYPE_NONE,
                         0);
        out.SetState(TQ_RESPONSE_READY);
    });
    Client client(server.port);
    // The second request is already waiting while the first file is sent, so its answer has to
    // start exactly where that file ends.
    ASSERT_TRUE(client.Send(Get("/big.bin") + Get("/again")));
    auto const replies = client.Read(2);
    ASSERT_EQ(replies.size(), 2u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary text.
    EXPECT_TRUE(replies[0].body == content);
    EXPECT_TRUE(replies[1].body == content);
}

// ---------------------------------------------------------------------------
// curl

class HttpCurl : public TempDirTest {
protected:
    std::string Url(std::string const& path) {
        return "http://127.0.0.1:" + std::to_string(server.port) + path;
    }
    // The arguments pass through a shell, so callers quote them. Standard error is merged into the
    // result, which brings in curl's error messages and its -v trace.
    std::string Curl(std::string const& arguments) {
        return Output("curl -s -S --max-time 30 " + arguments + " 2>&1");
    }
    // GoogleTest builds a new fixture for each test, so Seen holds just the requests of that test.
    TestServer server;
};

TEST_F(HttpCurl, TwoUrlsShareOneConnection) {
    // curl writes the -w text after each transfer. num_connects counts new connections: 1 for the
    // first URL, 0 for the second, which reuses it.
    std::string const out =
        Curl("-w '[%{http_code} %{num_connects}]' " + Url("/one") + " " + Url("/two?x=1"));
    EXPECT_EQ(out, "<p>/one</p>[200 1]<p>/two</p>[200 0]");
    auto const seen = server.context.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].form.at("x"), "1");
    EXPECT_EQ(seen[1].headers.at("user-agent").rfind("curl/", 0), 0u);
}

TEST_F(HttpCurl, FormsArriveAsTheirText) {
    Curl("--data-urlencode 'name=caf\xC3\xA9 & co' --data-urlencode 'narvoid=ctx' " + Url("/form"));
    // The length is given because the text starts with a NUL. The dashes and the CRLF resemble
    // parts of a multipart boundary line and must still arrive as data.
    Write(At("upload.bin"), std::string("\0\1\2--\r\n", 7));
    Curl("-F 'text=caf\xC3\xA9' -F 'file=@" + At("upload.bin") +
         ";type=application/octet-stream' " + Url("/multi"));
    auto const seen = server.context.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, TQ_REQUEST_POST);
    EXPECT_EQ(seen[0].form.at("name"), "caf\xC3\xA9 & co");
    EXPECT_EQ(seen[0].form.at("narvoid"), "ctx");
    EXPECT_EQ(seen[1].form.at("text"), "caf\xC3\xA9");
    EXPECT_EQ(seen[1].form.at("file"), std::string("\0\1\2--\r\n", 7));
}

TEST_F(HttpCurl, ALargeBodyGoesOnAfterContinue) {
    Write(At("body.txt"), "a=" + std::string(200000, 'x'));
    // -v prints the received header lines with a leading "< ", which is how the interim 100 answer
    // becomes visible next to the final code.
    std::string const out =
        Curl("-v -o /dev/null -w '[%{http_code}]' -H 'Expect: 100-continue' --data-binary @" +
             At("body.txt") + " " + Url("/big"));
    EXPECT_NE(out.find("< HTTP/1.1 100 Continue"), std::string::npos) << out;
    EXPECT_NE(out.find("[200]"), std::string::npos) << out;
    auto const seen = server.context.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body.size(), 200002u);
    EXPECT_EQ(seen[0].form.at("a").size(), 200000u);
}

TEST_F(HttpCurl, RefusalsReachTheClient) {
    // An empty `Content-Length:` makes curl leave out its own field. The last case is no refusal:
    // plain HTTP/1.0 is served.
    struct Case {
        std::string arguments;
        std::string code;
    } const cases[] = {
        {"-X DELETE " + Url("/x"), "501"},
        {"-H 'X-Big: " + std::string(9000, 'h') + "' " + Url("/x"), "431"},
        {"-H 'Transfer-Encoding: gzip' -H 'Content-Length:' --data-binary x " + Url("/x"), "501"},
        {"-H 'Transfer-Encoding: chunked' -H 'Content-Length: 1' --data-binary x " + Url("/x"),
         "400"},
        {"--http1.0 -i " + Url("/x"), "200"},
    };
    for (auto const& c : cases) {
        // The output must be the bare code, so an error message from curl fails the comparison
        // too.
        std::string const out = Curl("-o /dev/null -w '%{http_code}' " + c.arguments);
        EXPECT_EQ(out, c.code) << c.arguments;
    }
    EXPECT_NE(Curl("--http1.0 -i " + Url("/x")).find("Connection: close\r\n"), std::string::npos);
}

} // namespace
