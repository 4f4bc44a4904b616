// Connections to a whole application (TQNarvoApplicationServerOnly on port 0)
// over 127.0.0.1: a raw client for what browsers rarely do (pipelining,
// leaving mid-request, sending too much, never reading) and curl for what a
// real client does, and shutting down whatever the peers do.
#include "app_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(AppConnection, AKeptAliveConnectionServesRequestAfterRequest) {
    Client client(Port());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(client.Send(Get("/n" + std::to_string(i) + "?narvocommand=echo")));
        auto const replies = client.Read(i + 1);
        ASSERT_EQ(replies.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(replies.back().body, "<p>/n" + std::to_string(i) + "</p>");
    }
    EXPECT_EQ(app->OpenConnections(), 1u);
}

// Requests already received are answered one after the other at once, not
// each after a wait for the peer (half a second each before).
TEST_F(AppConnection, PipelinedRequestsInOneWriteAreAllAnsweredInOrderAtOnce) {
    Client client(Port());
    std::string burst;
    int const count = 60;
    for (int i = 0; i < count; ++i)
        burst += Get("/p" + std::to_string(i) + "?narvocommand=echo");
    auto const start = Clock::now();
    ASSERT_TRUE(client.Send(burst));
    auto const replies = client.Read(count);
    auto const took = Clock::now() - start;
    ASSERT_EQ(replies.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(replies[i].body, "<p>/p" + std::to_string(i) + "</p>");
    EXPECT_LT(took, 5s) << "each request waited for the peer";
}

TEST_F(AppConnection, ConnectionCloseEndsTheStreamAfterTheAnswer) {
    Client client(Port());
    ASSERT_TRUE(client.Send(Get("/last?narvocommand=echo", "Connection: close\r\n")));
    EXPECT_TRUE(client.ReadsEnd());
    auto const replies = Replies(client.Received());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].fields.at("Connection"), "close");
    client.Close();
    EXPECT_TRUE(AllClosed());
}

TEST_F(AppConnection, APeerThatLeavesMidRequestEndsItsConnection) {
    {
        Client client(Port());
        ASSERT_TRUE(client.Send("POST /x?narvocommand=echo HTTP/1.1\r\nHost: h\r\n"
                                "Content-Length: 100\r\n\r\nhalf"));
    }
    {
        Client client(Port());
        ASSERT_TRUE(client.Send("GET /x?narvocommand=echo HTTP/1.1\r\nHo"));
    }
    EXPECT_TRUE(AllClosed());
    EXPECT_TRUE(SeenRequests().empty());
}

// A peer that resets its connection mid-request is let go as quietly as one
// that closes it: nothing at the failure level, and serving goes on.
TEST_F(AppConnection, APeerThatResetsMidRequestIsLetGoQuietly) {
    LogCapture failures(TQ_LOG_FAILURE);
    {
        Client client(Port());
        ASSERT_TRUE(client.Send("GET /x?narvocommand=echo HTTP/1.1\r\nHo"));
        client.Reset();
    }
    EXPECT_TRUE(AllClosed());
    EXPECT_EQ(failures.Text(), "");
    Client next(Port());
    ASSERT_TRUE(next.Send(Get("/after?narvocommand=echo")));
    auto const replies = next.Read(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "<p>/after</p>");
}

// The server refuses the body at once and closes; the client is still
// sending it. Closing must not reset the connection before the client has
// read the answer.
TEST_F(AppConnection, ARefusedBodyStillLetsTheClientReadTheAnswer) {
    Client client(Port());
    std::string const body(4 << 20, 'b');
    std::thread sender([&] {
        client.Send("POST /big HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n");
        client.Send(body);
    });
    auto const replies = client.Read(1);
    sender.join();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 413);
    EXPECT_EQ(replies[0].fields.at("Connection"), "close");
}

TEST_F(AppConnection, AFileOfMegabytesArrivesWhole) {
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    Write("root/big.bin", content);
    Client client(Port());
    ASSERT_TRUE(client.Send(Get("/big.bin") + Get("/big.bin")));
    auto const replies = client.Read(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].body == content);
    EXPECT_TRUE(replies[1].body == content);
}

// Bodies of megabytes (the limit raised for them) arrive whole however the
// peer cuts them: written in pieces of uneven sizes, with a length and in
// chunks of uneven sizes, and from curl.
TEST_F(AppConnection, LargeBodiesArriveWholeHoweverTheyAreCut) {
    EchoAt("/upload");
    TQHTTPLimits limits = app->HTTPLimits();
    limits.bodyBytes = 16 << 20;
    app->SetHTTPLimits(limits);
    std::string body(6 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 % 251);
    std::string chunked;
    std::size_t const chunkSizes[] = {1, 0x10000, 7, 0x1001, 0x30000};
    for (std::size_t at = 0, i = 0; at < body.size(); ++i) {
        std::size_t const size = std::min(chunkSizes[i % std::size(chunkSizes)], body.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        chunked += line + body.substr(at, size) + "\r\n";
        at += size;
    }
    chunked += "0\r\n\r\n";
    std::string const post = "POST /upload HTTP/1.1\r\nHost: h\r\n"
                             "Content-Type: application/octet-stream\r\n";
    std::string const requests[] = {
        post + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        post + "Transfer-Encoding: chunked\r\n\r\n" + chunked,
    };
    std::size_t const writeSizes[] = {1, 4097, 65536, 13, 100003, 4096};
    for (std::string const& request : requests) {
        Client client(Port());
        for (std::size_t at = 0, i = 0; at < request.size(); ++i) {
            std::size_t const size = writeSizes[i % std::size(writeSizes)];
            ASSERT_TRUE(client.Send(request.substr(at, size)));
            at += size;
        }
        auto const replies = client.Read(1);
        ASSERT_EQ(replies.size(), 1u) << client.Received();
        EXPECT_EQ(replies[0].status, 201);
    }
    Write(At("body.bin"), body);
    for (char const* framing : {"", "-H 'Transfer-Encoding: chunked' "}) {
        std::string const out =
            Curl("-o /dev/null -w '%{http_code}' -H 'Content-Type: application/octet-stream' " +
                 std::string(framing) + "--data-binary @" + At("body.bin") + " " + Url("/upload"));
        EXPECT_EQ(out, "201") << framing;
    }
    EXPECT_EQ(ArrivedWhole("/upload", body), 4u);
}

// ---------------------------------------------------------------------------
// curl

TEST_F(AppConnection, TwoUrlsShareOneConnection) {
    EchoAt("/one");
    EchoAt("/two");
    std::string const out =
        Curl("-w '[%{http_code} %{num_connects}]' " + Url("/one") + " " + Url("/two?x=1"));
    EXPECT_EQ(out, "<p>/one</p>[200 1]<p>/two</p>[200 0]");
    auto const seen = SeenRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].form.at("x"), "1");
    EXPECT_EQ(seen[1].headers.at("user-agent").rfind("curl/", 0), 0u);
}

TEST_F(AppConnection, FormsArriveAsTheirText) {
    EchoAt("/form");
    EchoAt("/multi");
    Curl("--data-urlencode 'name=caf\xC3\xA9 & co' --data-urlencode 'other=ctx' " + Url("/form"));
    Write(At("upload.bin"), std::string("\0\1\2--\r\n", 7));
    Curl("-F 'text=caf\xC3\xA9' -F 'file=@" + At("upload.bin") +
         ";type=application/octet-stream' " + Url("/multi"));
    auto const seen = SeenRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].form.at("name"), "caf\xC3\xA9 & co");
    EXPECT_EQ(seen[0].form.at("other"), "ctx");
    EXPECT_EQ(seen[1].form.at("text"), "caf\xC3\xA9");
    EXPECT_EQ(seen[1].form.at("file"), std::string("\0\1\2--\r\n", 7));
}

TEST_F(AppConnection, ALargeBodyGoesOnAfterContinue) {
    EchoAt("/big");
    Write(At("body.txt"), "a=" + std::string(200000, 'x'));
    std::string const out =
        Curl("-v -o /dev/null -w '[%{http_code}]' -H 'Expect: 100-continue' --data-binary @" +
             At("body.txt") + " " + Url("/big"));
    EXPECT_NE(out.find("< HTTP/1.1 100 Continue"), std::string::npos) << out;
    EXPECT_NE(out.find("[201]"), std::string::npos) << out; // a POST creates
    auto const seen = SeenRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body.size(), 200002u);
    EXPECT_EQ(seen[0].form.at("a").size(), 200000u);
}

TEST_F(AppConnection, RefusalsReachTheClient) {
    EchoAt("/x");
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
        std::string const out = Curl("-o /dev/null -w '%{http_code}' " + c.arguments);
        EXPECT_EQ(out, c.code) << c.arguments;
    }
    EXPECT_NE(Curl("--http1.0 -i " + Url("/x")).find("Connection: close\r\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Shutting down

// A peer that asked for a large file and reads nothing holds its answering
// job in a send; destroying the application wakes it at once instead of
// waiting for the send to give up.
TEST_F(AppConnection, DestroyingTheApplicationDoesNotWaitForPeersThatDoNotRead) {
    Write("root/large.bin", std::string(16 << 20, 'l'));
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        int const fd = NonReadingPeer(Port(), Get("/large.bin"));
        ASSERT_GE(fd, 0);
        peers.push_back(fd);
    }
    ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == 3; }));
    std::this_thread::sleep_for(1s); // the sends stall on the full windows
    auto const start = Clock::now();
    app.reset();
    EXPECT_LT(Clock::now() - start, 10s);
    for (int fd : peers)
        ::close(fd);
}

} // namespace
