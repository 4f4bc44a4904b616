/*
 * Drives the HTTP worker of a single connection with scripted input and checks three things: the
 * bytes sent back, the requests that reach the context, and whether the connection stays open. A
 * test usually builds a WorkerHarness, sets limits or an answer if it needs them, and passes Feed
 * the strings that arrive one read after another. Feed returns the raw output, which Replies
 * splits into answers, while h.context.Seen() lists the requests. The tests about threads call the
 * worker's steps themselves, because they must act between two of them. The access log is the one
 * thing collected across the whole program, so its helper has to be called before the requests it
 * should record.
 */
#include "server/http_worker.h"

#include "base/logger.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/temp_dir.h"
#include "worker_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// An ordinary complete request, also sent behind other requests as a probe: if the connection is
// still served it gets an answer, otherwise it gets none. The page answer to it is
// "<p>/a/b.html</p>", 16 bytes, a number the access log test relies on.
std::string const kGet = "GET /a/b.html?narvoid=X&y=%41 HTTP/1.1\r\nHost: device\r\n"
                         "User-Agent: client/1.0\r\n\r\n";

// A fact about what the context saw, to compare requests however they came.
std::string Describe(SeenRequest const& r) {
    std::ostringstream out;
    out << r.type << "|" << r.method << "|" << r.target << "|" << r.path << "|" << r.protocol << "|"
        << r.host << "|" << r.contentLength << "|" << r.body << "|";
    // Each field ends in a semicolon and each part in a bar, so two requests that differ only in
    // where a value sits do not give the same text by accident.
    for (auto const& field : r.form)
        out << field.first << "=" << field.second << ";";
    out << "|";
    for (auto const& field : r.headers)
        out << field.first << ":" << field.second << ";";
    return out.str();
}

TEST(HttpWorker, AGetReachesTheContextAndItsAnswerThePeer) {
    WorkerHarness h;
    // Feed gives back everything that was sent as one string. The count is asserted before
    // replies[0] is used, since indexing an empty vector would crash the whole test program
    // instead of failing this test.
    std::vector<Reply> const replies = Replies(h.Feed({kGet}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(replies[0].body, "<p>/a/b.html</p>");
    EXPECT_EQ(replies[0].fields.at("Content-Type"), "text/html");
    // In HTTP/1.1 a connection persists by default, so an answer that keeps it open needs no
    // Connection field.
    EXPECT_EQ(replies[0].fields.count("Connection"), 0u);
    auto const seen = h.context.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, TQ_REQUEST_GET);
    EXPECT_EQ(seen[0].path, "/a/b.html");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "client/1.0");
    EXPECT_EQ(seen[0].form, (std::map<std::string, std::string>{{"narvoid", "X"}, {"y", "%41"}}))
        << "a GET's fields are its raw query";
    // The id reported by the worker is the value of the query's narvoid field.
    EXPECT_EQ(h.ids, std::vector<std::string>{"X"});
    EXPECT_TRUE(h.worker->CycleFinished());
    EXPECT_FALSE(h.Closing());
}

TEST(HttpWorker, MethodsSetTheRequestType) {
    WorkerHarness h;
    // Both requests use one connection. The Content-Length of 0 ends the POST at its head, so the
    // second read starts a new request and is not taken for a body.
    h.Feed({"POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n",
            "NARVO /n HTTP/1.1\r\nHost: h\r\n\r\n"});
    auto const seen = h.context.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, TQ_REQUEST_POST);
    EXPECT_EQ(seen[1].type, TQ_REQUEST_NARVO);
}

// The same bytes give the same requests however the reads cut them, on one
// kept-alive connection (which also checks that nothing of one request
// stays for the next).
TEST(HttpWorker, RequestsCutAtAnyPositionParseTheSame) {
    // The body mixes a plain field, percent escapes and a plus sign, so that some of the cuts fall
    // inside an escape.
    std::string const body = "a=1&b=caf%C3%A9+x&narvoid=N";
    // The chunks carry 4 and 3 bytes, which join to "a=1&b=2". The chunk extension and the trailer
    // are there so that cuts also fall within parts that do not belong to the body.
    std::string const chunked = "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                                "4\r\na=1&\r\n3;ext=1\r\nb=2\r\n0\r\nTrailer: t\r\n\r\n";
    struct Case {
        char const* what;
        std::string bytes;
        std::size_t requests;
    } const cases[] = {
        {"GET, CR LF", kGet, 1},
        {"GET, LF", "GET /lf?x=1 HTTP/1.1\nHost: h\nAccept: */*\n\n", 1},
        {"POST with a form body",
         "POST /form HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body,
         1},
        {"POST with a chunked body", chunked, 1},
        {"a pipelined pair", kGet + "GET /second HTTP/1.1\r\nHost: h\r\n\r\n", 2},
    };
    for (auto const& c : cases) {
        // The uncut bytes on a connection of their own give the reference that each cut is
        // compared with.
        WorkerHarness whole;
        std::string const expectedReply = whole.Feed({c.bytes});
        auto const expected = whole.context.Seen();
        // This must be an assertion that stops the test, because expected[k] is indexed below for
        // each k under c.requests.
        ASSERT_EQ(expected.size(), c.requests) << c.what;
        ASSERT_EQ(Replies(expectedReply).size(), c.requests) << c.what;

        WorkerHarness cut;
        // The cut runs from 1 to size - 1, so neither of the two reads is empty.
        for (std::size_t at = 1; at < c.bytes.size(); ++at) {
            std::string const reply = cut.Feed({c.bytes.substr(0, at), c.bytes.substr(at)});
            auto const seen = cut.context.Seen();
            // The context keeps the requests of earlier cuts too. For the pipelined pair, cut 5
            // must bring the total to 2 * 5 = 10, and the last two of these are the ones compared
            // below.
            ASSERT_EQ(seen.size(), c.requests * at) << c.what << " cut at " << at;
            for (std::size_t k = 0; k < c.requests; ++k)
                ASSERT_EQ(Describe(seen[seen.size() - c.requests + k]), Describe(expected[k]))
                    << c.what << " cut at " << at;
            auto const replies = Replies(reply);
            ASSERT_EQ(replies.size(), c.requests) << c.what << " cut at " << at;
            EXPECT_EQ(replies[0].status, 200) << c.what << " cut at " << at;
        }
        EXPECT_FALSE(cut.Closing()) << c.what;
    }
}

TEST(HttpWorker, FormBodiesKeepTheirUtf8) {
    WorkerHarness h;
    std::string const body = "name=caf%C3%A9&latin=caf%E9";
    h.Feed({"POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body});
    auto const seen = h.context.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].form.at("name"), "caf\xC3\xA9");
    // A lone E9 byte is not valid UTF-8; it is taken as Latin-1 and converted, so both fields end
    // up with the same two bytes C3 A9.
    EXPECT_EQ(seen[0].form.at("latin"), "caf\xC3\xA9");
    EXPECT_EQ(seen[0].headers.at("#formulardata"), "2");
}

std::string HeadOfSize(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nHost: h\r\nX-Pad: ";
    // The 4 bytes taken off leave room for the line end and the blank line. The fixed start is 32
    // bytes long, so a size of 8192 needs 8192 - 32 - 4 = 8156 pad bytes. A size under 36 would
    // make the unsigned subtraction wrap around.
    head += std::string(size - head.size() - 4, 'p');
    return head + "\r\n\r\n";
}

TEST(HttpWorker, HeadsUpTo8KBAreServedAndLongerOnesRefused) {
    // The limit is inclusive: 8191 and 8192 bytes are served, and 8193 below is the first size
    // refused.
    for (std::size_t size : {8191u, 8192u}) {
        WorkerHarness h;
        std::string const head = HeadOfSize(size);
        ASSERT_EQ(head.size(), size);
        // The head comes in two reads, so the limit has to hold for the bytes gathered so far and
        // not just for a single read.
        auto const replies = Replies(h.Feed({head.substr(0, 5000), head.substr(5000)}));
        ASSERT_EQ(replies.size(), 1u) << size;
        EXPECT_EQ(replies[0].status, 200) << size;
    }
    WorkerHarness h;
    auto const replies = Replies(h.Feed({HeadOfSize(8193)}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(replies[0].fields.at("Connection"), "close");
    EXPECT_TRUE(h.Closing());
    EXPECT_TRUE(h.context.Seen().empty());

    // A head that never ends is refused as soon as it passes the limit.
    WorkerHarness endless;
    // These are 19 + 9000 bytes without a blank line. Were the size checked only once a head is
    // complete, such a peer could make the buffer grow without an end.
    auto const refused = Replies(endless.Feed({"GET / HTTP/1.1\r\nX: ", std::string(9000, 'x')}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 431);
}

// A long head is only a warning: it must not stop the answers to later
// requests on the connection.
TEST(HttpWorker, ALongHeadLeavesNoStickyMark) {
    WorkerHarness h;
    // 8100 bytes are close to the limit but still under it, so the request is served. The second
    // request shows that the connection goes on answering.
    auto const replies = Replies(h.Feed({HeadOfSize(8100), kGet}));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[1].status, 200);
    EXPECT_EQ(h.worker->errorBits, 0u);
    EXPECT_FALSE(h.Closing());
}

TEST(HttpWorker, HostileRequestsAreAnsweredAndTheConnectionClosed) {
    // The reads of a case are delivered one after another, and the status is that of the single
    // answer expected for all of them. The 20-digit Content-Length is above 18446744073709551615,
    // the largest 64-bit value, so it must be caught as an overflow and not wrap to a small
    // length. The two large chunks add up to 0x80000 + 0x80001 = 1048577 bytes, one more than 1
    // MiB, and the second is refused on its announced size.
    struct Case {
        char const* what;
        std::vector<std::string> reads;
        int status;
    } const cases[] = {
        {"bad request line", {"GET /\r\nHost: h\r\n\r\n"}, 400},
        {"bad field", {"GET / HTTP/1.1\r\nHost: h\r\nX :1\r\n\r\n"}, 400},
        {"unknown method", {"DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n"}, 501},
        {"repeated Content-Length",
         {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc"},
         400},
        {"overflowing Content-Length",
         {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999\r\n\r\n"},
         400},
        {"body over the limit",
         {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2000000\r\n\r\n"},
         413},
        {"unknown coding", {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: br\r\n\r\n"}, 501},
        {"bad chunk",
         {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         400},
        {"chunks over the limit",
         {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n",
          "80000\r\n" + std::string(0x80000, 'a') + "\r\n", "80001\r\n"},
         413},
        {"HTTP/3.0", {"GET / HTTP/3.0\r\nHost: h\r\n\r\n"}, 505},
    };
    for (auto const& c : cases) {
        WorkerHarness h;
        // A copy is needed because the cases are const and the probe request is added to the list.
        std::vector<std::string> reads = c.reads;
        reads.push_back(kGet); // what follows a refused request is not read as one
        auto const replies = Replies(h.Feed(reads));
        // Exactly one answer means that the probe got none. After a refusal the worker can no
        // longer tell where the next request begins, so it must not go on parsing.
        ASSERT_EQ(replies.size(), 1u) << c.what;
        EXPECT_EQ(replies[0].status, c.status) << c.what;
        EXPECT_EQ(replies[0].fields.at("Connection"), "close") << c.what;
        EXPECT_NE(replies[0].body.find("<h1>Error " + std::to_string(c.status)), std::string::npos)
            << c.what;
        // A refused request must not reach the context, not even one whose head was accepted
        // before its body failed.
        EXPECT_TRUE(h.context.Seen().empty()) << c.what;
        EXPECT_TRUE(h.buffer->shutDown) << c.what;
        EXPECT_TRUE(h.Closing()) << c.what;
    }
}

TEST(HttpWorker, PipelinedRequestsAreServedWithoutNewBytes) {
    WorkerHarness h;
    // The next request follows the 3 body bytes directly, so only Content-Length tells where the
    // body ends. One byte too many or too few would spoil the third request line.
    std::string const post = "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc";
    // All three requests arrive in one read. After each answer the worker has to look at the bytes
    // it already holds, as no further read would wake it.
    auto const replies = Replies(h.Feed({kGet + post + "GET /third HTTP/1.1\r\nHost: h\r\n\r\n"}));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].body, "<p>/a/b.html</p>");
    EXPECT_EQ(replies[1].body, "<p>/p</p>");
    EXPECT_EQ(replies[2].body, "<p>/third</p>");
    auto const seen = h.context.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].body, "abc");
}

TEST(HttpWorker, LineEndsBetweenRequestsAreNoRequest) {
    WorkerHarness h;
    // The POST has a body of one byte, "x"; the line end behind it and the two further reads are
    // surplus. They must be skipped without an answer, so only the POST and the final GET count.
    auto const replies = Replies(h.Feed(
        {"POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\nx\r\n", "\n", "\r\n", kGet}));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].status, 200);
    h.Feed({"\r\n"});
    EXPECT_EQ(h.worker->state, 0) << "no head deadline runs";
    // The skipped line end has to leave the buffer as well, or it would pile up before the next
    // request.
    EXPECT_EQ(h.buffer->incoming.length(), 0u);
}

TEST(HttpWorker, TheConnectionEndsWhenEitherSideSaysSo) {
    // HTTP/1.1 stays open unless the client asks for close, and HTTP/1.0 closes unless the client
    // asks for keep-alive. An empty connectionField means that the answer has no Connection field.
    struct Case {
        std::string request;
        bool closes;
        std::string connectionField;
    } const cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", false, ""},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", true, "close"},
        {"GET / HTTP/1.0\r\n\r\n", true, "close"},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, "keep-alive"},
    };
    for (auto const& c : cases) {
        WorkerHarness h;
        auto const replies = Replies(h.Feed({c.request, kGet}));
        // The probe is answered only on a connection that stays open, hence one answer or two.
        ASSERT_EQ(replies.size(), c.closes ? 1u : 2u) << c.request;
        auto const field = replies[0].fields.find("Connection");
        EXPECT_EQ(field == replies[0].fields.end() ? "" : field->second, c.connectionField)
            << c.request;
        EXPECT_EQ(h.Closing(), c.closes) << c.request;
        EXPECT_EQ(h.buffer->shutDown, c.closes) << c.request;
    }
}

TEST(HttpWorker, AClosingConnectionDropsLateBytesThenEnds) {
    TQHTTPLimits limits;
    // With no linger time the closing connection is due to end at once, so the test need not wait
    // for the normal limit.
    limits.linger = std::chrono::seconds(0);
    WorkerHarness h(limits);
    h.Feed({"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"});
    ASSERT_TRUE(h.Closing());
    // The short sleep makes sure that the linger deadline has passed when the late bytes come.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.Feed({"late bytes"});
    EXPECT_TRUE(h.ended);
    EXPECT_EQ(h.endedWith, "connection closed");
    // The late bytes were dropped and not parsed, so the context still knows only the first
    // request.
    EXPECT_EQ(h.context.Seen().size(), 1u);
}

TEST(HttpWorker, AClientThatExpectsContinueGetsIt) {
    WorkerHarness h;
    // Only the head is sent, with 4 body bytes announced. The interim answer has to go out now,
    // because the client holds its body back until it sees it.
    std::string const sent = h.Feed(
        {"POST /e HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"});
    EXPECT_EQ(sent, "HTTP/1.1 100 Continue\r\n\r\n");
    // The final answer is returned by this second Feed alone, since the interim one was already
    // returned by the first.
    auto const replies = Replies(h.Feed({"body"}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(h.context.Seen().at(0).body, "body");
}

// "Not found" keeps its page; every other status carries its own reason
// phrase and title (a program's failure is no missing page).
TEST(HttpWorker, AnswersOf400AndMoreCarryTheErrorPage) {
    auto const status = [](int word) -> RecordingContext::Answer {
        // The status is captured by value, because the returned function is called after this
        // lambda has returned and its parameter is gone.
        return [word](TQHTMLinHeader&, TQHTMLoutHeader& out) {
            out.status = word;
            out.SetState(TQ_RESPONSE_READY);
        };
    };
    // An answer function that never sets the state to ready counts as a failure and gives 500. The
    // file case announces 10 bytes but names no file to send, so it becomes a 404 although its
    // status is 200. Status 499 has no phrase of its own and falls back to a general one for its
    // class.
    struct Case {
        char const* what;
        RecordingContext::Answer answer;
        std::string statusLine;
        std::string title;
    } const cases[] = {
        {"no answer", [](TQHTMLinHeader&, TQHTMLoutHeader&) {},
         "HTTP/1.1 500 Internal Server Error", "Error 500 - Internal Server Error"},
        {"not found", status(404), "HTTP/1.1 404 not found", "Error 404 - not found"},
        {"a file status with no file",
         [](TQHTMLinHeader&, TQHTMLoutHeader& out) {
             out.status = 200;
             out.CreateHeader(200, "OK", 10, TQ_MIME_TYPE_NONE, 0);
             out.SetState(TQ_RESPONSE_READY);
         },
         "HTTP/1.1 404 not found", "Error 404 - not found"},
        {"a program that failed", status(502), "HTTP/1.1 502 Bad Gateway",
         "Error 502 - Bad Gateway"},
        {"a program killed at its time limit", status(504), "HTTP/1.1 504 Gateway Timeout",
         "Error 504 - Gateway Timeout"},
        {"forbidden", status(403), "HTTP/1.1 403 Forbidden", "Error 403 - Forbidden"},
        {"a status without a name here", status(499), "HTTP/1.1 499 Client Error",
         "Error 499 - Client Error"},
    };
    for (auto const& c : cases) {
        WorkerHarness h;
        h.context.SetAnswer(c.answer);
        // The request is sent twice because an error answer from the context, unlike a refused
        // request, must leave the connection usable.
        auto const replies = Replies(h.Feed({kGet, kGet}));
        ASSERT_EQ(replies.size(), 2u) << c.what;
        EXPECT_EQ(replies[0].statusLine, c.statusLine) << c.what;
        EXPECT_NE(replies[0].body.find("<title>" + c.title + "</title>"), std::string::npos)
            << c.what << replies[0].body;
        EXPECT_NE(replies[0].body.find("<h1>" + c.title + "</h1>"), std::string::npos)
            << c.what << replies[0].body;
        bool const notFound = c.title == "Error 404 - not found";
        // Compares two truth values, so the test fails both if a 404 lacks this sentence and if
        // another status carries it.
        EXPECT_EQ(replies[0].body.find("<h1>Error 404 - not found</h1>The requested page was not "
                                       "found or the project was timed out.<br />") !=
                      std::string::npos,
                  notFound)
            << c.what << replies[0].body;
        EXPECT_NE(replies[0].body.find("<a href=\"/\" name=\"\">Startseite</a>"), std::string::npos)
            << c.what;
        EXPECT_FALSE(h.Closing()) << c.what;
    }
}

TEST(HttpWorker, RedirectionsAndCreatedAnswersGoOutAsTheyAre) {
    WorkerHarness h;
    // One function serves both requests: "/r" takes the redirect, and the path of the second
    // request, "/a/b.html", takes the other branch.
    h.context.SetAnswer([](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        if (in.path == "/r")
            out.Redirect("/elsewhere", 301);
        else {
            out.SetHTTPScheme(TQ_SCHEME_CREATED, "");
            out.SetHTMLResponse200("made");
        }
        out.SetState(TQ_RESPONSE_READY);
    });
    auto const replies = Replies(h.Feed({"GET /r HTTP/1.1\r\nHost: h\r\n\r\n", kGet}));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 301 Reset Content");
    EXPECT_EQ(replies[0].fields.at("Location"), "/elsewhere");
    EXPECT_EQ(replies[0].body, "<html><head /><body>will be forwarded to /elsewhere</body><html>");
    EXPECT_EQ(replies[1].statusLine, "HTTP/1.1 201 Created");
    EXPECT_EQ(replies[1].body, "made");
}

TEST(HttpWorker, WithoutAContextTheAnswerIsNotFound) {
    WorkerHarness h;
    // The harness now hands the worker no context for the request, and the worker has to make up
    // the answer itself.
    h.useContext = false;
    auto const replies = Replies(h.Feed({kGet}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 404);
    EXPECT_FALSE(h.Closing());
}

TEST(HttpWorker, TheNoteCarriesTheContextsAnAnswerOpenedAndClosed) {
    WorkerHarness h;
    h.context.SetAnswer([&](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        // The new context is handed over as a raw pointer. It passes from the answer to the note,
        // and the last check of this test makes sure that only one of them still holds it.
        out.SetNewContext(new TQHTMLStartKontext(h.scheduler, 1));
        out.declareIds = {{"child", 0}, {"alias", 1}};
        out.RemoveContext("old");
        RecordingContext::PageAnswer(in, out);
    });
    h.Feed({kGet});
    ASSERT_EQ(h.notes.size(), 1u);
    // The reference is valid only because the line above has asserted that there is a note.
    TQContextNote const& note = *h.notes[0];
    ASSERT_NE(note.newContext, nullptr);
    EXPECT_EQ(note.newContext->ids, (std::map<std::string, int>{{"child", 0}, {"alias", 1}}));
    EXPECT_EQ(note.declareIds, note.newContext->ids);
    EXPECT_EQ(note.removeIds, std::list<std::string>{"old"});
    EXPECT_EQ(h.worker->response.newContext, nullptr) << "the note owns it now";
}

// Access-log lines go to destination 4, which this stream collects for the
// whole program (the logger keeps a pointer to it).
std::string TakeAccessLog() {
    // The static initialiser runs on the first call only, so the log is redirected once. The
    // stream is never deleted, since the logger may still write to it while the program ends.
    static std::ostringstream* sink = [] {
        auto* stream = new std::ostringstream;
        __logger.redirect(TQ_LOG_ACCESS, *stream);
        return stream;
    }();
    // Other threads may be logging, so the stream is read and emptied under the logger's own
    // mutex. A line written between the two steps would otherwise be lost.
    std::lock_guard<std::mutex> lock(__logger.GetMtxOrdem0());
    std::string const text = sink->str();
    sink->str("");
    return text;
}

// The log with each "[YYYY-MM-DD HH:MM:SS]" replaced by "[T]"; any other
// text in brackets is kept, so the comparison shows it.
std::string WithoutTimes(std::string log) {
    std::string const shape = "dddd-dd-dd dd:dd:dd";
    // The search goes on one character behind the last bracket, so it ends whether or not that
    // bracket was replaced.
    for (std::size_t at = log.find('['); at != std::string::npos; at = log.find('[', at + 1)) {
        std::string const inside = log.substr(at + 1, shape.size());
        // The length check has to come first: it proves that at least 19 characters follow the
        // bracket, and compare would throw if its start lay beyond the end of the text.
        bool matches =
            inside.size() == shape.size() && log.compare(at + 1 + shape.size(), 1, "]") == 0;
        for (std::size_t i = 0; matches && i < shape.size(); ++i)
            matches = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(inside[i])) != 0
                                      : inside[i] == shape[i];
        // Only the 19 characters between the brackets are replaced, so "[" and "]" remain and the
        // result is "[T]".
        if (matches)
            log.replace(at + 1, shape.size(), "T");
    }
    return log;
}

// A page answer is logged with the code it is sent with, 200, and a 404 with
// the length of the error page that the peer gets.
TEST(HttpWorker, EachAnswerWritesOneAccessLogLine) {
    // The result is dropped on purpose. The first call sets up the redirection, without which the
    // lines of the requests below would not be collected, and it also empties what is there
    // already.
    TakeAccessLog();
    {
        WorkerHarness h;
        h.Feed({kGet, "GET /x HTTP/1.1\r\nHost: h\r\nReferer: http://device/a\r\n\r\n"});
    }
    std::vector<Reply> missing;
    {
        WorkerHarness h(TQHTTPLimits(), {{"protocol", "http"}});
        h.context.SetAnswer([](TQHTMLinHeader&, TQHTMLoutHeader& out) {
            out.status = 404;
            out.SetState(TQ_RESPONSE_READY);
        });
        missing = Replies(h.Feed({"GET /missing HTTP/1.1\r\nHost: h\r\n\r\n"}));
    }
    ASSERT_EQ(missing.size(), 1u);
    ASSERT_NE(missing[0].body.size(), 0u);
    // The lengths are those of the bodies: "<p>/a/b.html</p>" has 16 bytes and "<p>/x</p>" has 9.
    // An absent referrer is logged as "-", but an absent user agent as an empty string.
    std::string const expected =
        "192.0.2.7 - http - [T] \"GET /a/b.html?narvoid=X&y=%41 HTTP/1.1\" --> 200 16 \"-\" "
        "\"client/1.0\"\n"
        "192.0.2.7 - http - [T] \"GET /x HTTP/1.1\" --> 200 9 \"http://device/a\" \"\"\n"
        "??? - http - [T] \"GET /missing HTTP/1.1\" --> 404 " +
        std::to_string(missing[0].body.size()) + " \"-\" \"\"\n";
    EXPECT_EQ(WithoutTimes(TakeAccessLog()), expected);
}

// The records stay with a context that still works on a request when the
// connection's worker is gone.
TEST(HttpWorker, AContextMayAnswerAfterTheConnectionHasEnded) {
    WorkerHarness h;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> answered{false};
    // The answer function blocks until the gate opens, so the request is certain to be still in
    // work when the worker is destroyed. The flag is set last; after that the function touches
    // none of the test's variables.
    h.context.SetAnswer([&](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        opened.wait();
        RecordingContext::PageAnswer(in, out);
        answered = true;
    });
    h.buffer->reads.push_back(kGet);
    std::atomic<bool> ready{false};
    std::condition_variable wake;
    ASSERT_EQ(h.worker->ManageIncomingDataWO(), 1);
    // The caller owns the returned note and deletes it. What counts here is ready, which tells
    // that a whole request is there to be handed on.
    delete h.worker->Dispatch0_1(ready, wake);
    ASSERT_TRUE(ready);
    // This must return while the answer function is still waiting, as the gate is opened only two
    // lines below.
    h.worker->Dispatch1(&h.context, true);
    h.worker.reset();
    gate.set_value();
    // Waiting here also keeps the variables that the answer function refers to alive until it has
    // finished with them.
    Eventually([&] { return answered.load(); });
    EXPECT_TRUE(answered);
}

TEST(HttpWorker, APeerThatLeavesMidRequestEndsTheConnection) {
    WorkerHarness h;
    h.buffer->peerClosed = true;
    // Half a request gets no answer, since the peer is gone and the head was never completed.
    EXPECT_TRUE(h.Feed({"GET / HTTP/1.1\r\nHo"}).empty());
    EXPECT_TRUE(h.ended);
    EXPECT_EQ(h.endedWith, "strange number of bytes at poll");
    EXPECT_TRUE(h.context.Seen().empty());
}

// Time limits are the server's: seconds, so these tests take a few of them.
TEST(HttpWorker, ASlowOrSilentHeadIsAnsweredWithTimeout) {
    TQHTTPLimits limits;
    limits.headTime = std::chrono::seconds(1);
    // The deadline counts from the start of the head. In the first round a byte arrives every 100
    // ms, which must not extend it; in the second round nothing arrives at all.
    for (bool silent : {false, true}) {
        WorkerHarness h(limits);
        h.Feed({"GET / HTTP/1.1\r\n"});
        std::string sent;
        // The loop gives up after 100 rounds, about 10 seconds, for a limit of 1 second. At one
        // byte per round the head also stays far below 8 KB, so the answer cannot be the one for a
        // head that is too long.
        for (int i = 0; i < 100 && sent.empty() && !h.ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = silent ? h.Feed({}) : h.Feed({"X"});
        }
        auto const replies = Replies(sent);
        ASSERT_EQ(replies.size(), 1u) << silent;
        EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 408 Request Timeout") << silent;
        EXPECT_TRUE(h.Closing()) << silent;
    }
}

// A body must keep up its pace once its grace is over, whether its peer
// trickles it or falls silent, with a length or in chunks: the silence limit
// alone would wait a minute after every byte.
TEST(HttpWorker, ABodyThatFallsBehindItsPaceIsAnsweredWithTimeout) {
    TQHTTPLimits limits;
    limits.bodyGrace = std::chrono::seconds(1);
    // A piece every 100 ms makes about 10 bytes a second, or 60 with the chunk framing counted.
    // Both are well under 500, so each case must fail once the grace of one second is over.
    limits.bodyBytesPerSecond = 500;
    std::string const post = "POST / HTTP/1.1\r\nHost: h\r\n";
    struct Case {
        char const* name;
        std::string start; // the head and what follows it at once
        std::string piece; // sent every 100 ms; none: silent
    } const cases[] = {
        {"a byte at a time", post + "Content-Length: 100000\r\n\r\nx", "x"},
        {"silent after a byte", post + "Content-Length: 100000\r\n\r\nx", ""},
        {"a chunk at a time", post + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n", "1\r\nx\r\n"},
        {"silent after a chunk", post + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerHarness h(limits);
        std::string sent = h.Feed({c.start});
        for (int i = 0; i < 100 && sent.empty() && !h.ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = c.piece.empty() ? h.Feed({}) : h.Feed({c.piece});
        }
        auto const replies = Replies(sent);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 408 Request Timeout");
        EXPECT_TRUE(h.Closing());
        // A body that was cut off must not be handed on as if it were a complete request.
        EXPECT_TRUE(h.context.Seen().empty());
    }
}

TEST(HttpWorker, AnIdleConnectionEndsAfterTheServersLimitNotTheClients) {
    TQHTTPLimits limits;
    limits.idle = std::chrono::seconds(1);
    WorkerHarness h(limits);
    auto const replies =
        Replies(h.Feed({"GET / HTTP/1.1\r\nHost: h\r\nKeep-Alive: 86400\r\n\r\n"}));
    ASSERT_EQ(replies.size(), 1u);
    // The client asks for 86400 seconds, yet the deadline must lie at most 1 second ahead, as the
    // server's limit says.
    EXPECT_LE(h.buffer->deadline.load(), std::time(nullptr) + 1);
    for (int i = 0; i < 100 && !h.ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        h.Pump();
    }
    EXPECT_TRUE(h.ended);
    EXPECT_EQ(h.endedWith, "socket timeout");
}

// ---------------------------------------------------------------------------
// Taken for a newcomer

// A connection whose next read waits until the test opens a gate, and then
// delivers what is scripted: the test acts while the reading job is inside
// the read, before it has taken a byte.
class GatedBuffer : public ScriptedBuffer {
public:
    int ManageIncomingData() override {
        // The order matters: the test waits for this gate before it opens the other one, so
        // waiting first would block both threads for ever.
        reading.Open();
        go.Wait();
        return ScriptedBuffer::ManageIncomingData();
    }

    Gate reading; // the reading job is in the read
    Gate go;      // the read may go on
};

// A connection taken for a newcomer hands nothing on, not even a request
// whose bytes arrive as it is taken: after the look at the socket, while
// the reading job waits in a read, which the system still gives them to.
TEST(HttpWorker, ARequestThatArrivesAsItsConnectionIsTakenIsNotHandedOn) {
    TQVizuveScheduler2 scheduler;
    RecordingContext context(scheduler);
    auto* const buffer = new GatedBuffer;
    auto worker = std::make_unique<TQStandardWorkerObjectHTTP>(
        buffer, std::map<std::string, std::string>{{"host", "192.0.2.7"}, {"protocol", "http"}});
    // The request is scripted before the thread starts, so the list of reads is not changed while
    // the reading job uses it.
    buffer->reads.push_back(kGet);
    int handed = 0;
    std::string endedWith;
    std::thread reading([&] { // as the connection's reading job does
        try {
            // The loop normally ends by the exception that the worker throws once its connection
            // is closed. The guard only keeps a failing test from running without an end.
            for (int guard = 0; guard < 100000; ++guard) {
                // Zero means that there is nothing to hand on yet, so the loop reads again.
                if (worker->ManageIncomingDataWO() == 0)
                    continue;
                std::atomic<bool> ready{false};
                std::condition_variable wake;
                std::unique_ptr<TQContextNote> note(worker->Dispatch0_1(ready, wake));
                if (ready) {
                    ++handed;
                    worker->Dispatch1(&context, true);
                }
            }
        } catch (TQException const& failure) {
            endedWith = failure.what();
        }
    });
    // From here on the job is known to be inside the read, having passed whatever the worker does
    // before it. Without this wait the connection might be taken too early, and the test would
    // miss the case it is about.
    buffer->reading.Wait();
    std::chrono::steady_clock::time_point since;
    bool const waiting = worker->Waiting(since, std::chrono::steady_clock::now()) ==
                         TQStandardWorkerObject::Wait::Waiting;
    // Waiting fills in since, so CloseWaiting may be called only after it has run. The && also
    // skips the call if the connection was not waiting.
    bool const taken = waiting && worker->CloseWaiting(since);
    if (!taken)
        worker->Close(); // so that the reading job ends all the same
    // The gate opens only after the connection is taken, so the request's bytes are delivered to a
    // connection that is already closed.
    buffer->go.Open();
    // handed and endedWith are plain variables written by the thread; joining first makes it
    // correct to read them. The checks come after the join, because leaving the test with the
    // thread unjoined would end the program.
    reading.join();
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(taken);
    EXPECT_EQ(handed, 0);
    EXPECT_TRUE(context.Seen().empty());
    EXPECT_EQ(endedWith, "connection closed");
    worker.reset();
    scheduler.Stop();
}

// Taking a connection gives its place back without waiting for the worker's
// state once it has shut the connection: a job may hold the state by then
// (one that hands a request to its context holds it while the context takes
// it), and the accept loop that takes the connection must not wait for it.
// Here a thread takes the state as the place is given back.
TEST(HttpWorker, TakingAConnectionDoesNotWaitForTheWorkerOnceItIsShut) {
    WorkerHarness h;
    Gate held;
    Gate release;
    std::thread holder;
    // The callback starts a thread that locks the worker's state, and returns only when the lock
    // is held. If CloseWaiting locked the state after the callback, it would now have to wait
    // until release opens.
    h.worker->OnClosing([&] {
        holder = std::thread([&] {
            std::lock_guard<std::mutex> lock(h.worker->stateMutex);
            held.Open();
            release.Wait();
        });
        held.Wait();
    });
    std::chrono::steady_clock::time_point since;
    ASSERT_EQ(h.worker->Waiting(since, std::chrono::steady_clock::now()),
              TQStandardWorkerObject::Wait::Waiting);
    // The call runs in a thread of its own so that the wait below can time out. The async policy
    // is needed, since a deferred call would not start and wait_for would never report it as
    // ready.
    auto taking = std::async(std::launch::async, [&] { return h.worker->CloseWaiting(since); });
    // A deadlock guard: the call returns at once or waits until the release.
    bool const returned = taking.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Opened before the checks, so that a call that did wait can finish: the test then fails on
    // returned and does not hang in get().
    release.Open();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(taking.get());
    // If the callback never ran, holder has no thread, and joining it would throw.
    if (holder.joinable())
        holder.join();
}

// ---------------------------------------------------------------------------
// File answers

class HttpWorkerFiles : public TempDirTest {
protected:
    // The context answers with the file as the file check would.
    std::vector<Reply> Serve(
        WorkerHarness& h, std::string const& name, std::function<void()> afterCheck = [] {}) {
        std::string const path = At(name);
        h.context.SetAnswer([path, afterCheck](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
            // The file is opened at its end, so tellg gives its size, which becomes the announced
            // length.
            std::ifstream file(path, std::ios::binary | std::ios::ate);
            in.fileToSend = path;
            out.status = 200;
            out.CreateHeader(200, "OK", static_cast<std::int64_t>(file.tellg()),
                             TQ_MIME_TYPE_IMAGE_PNG, 0);
            // Runs after the length is fixed in the header and before the answer is ready, so a
            // test can remove or change the file in exactly this gap.
            afterCheck();
            out.SetState(TQ_RESPONSE_READY);
        });
        return Replies(h.Feed({kGet}));
    }
    static std::string Bytes(std::size_t n) {
        std::string bytes(n, '\0');
        // Without the second term the bytes would repeat every 256, and blocks of 20480 = 80 * 256
        // bytes would all be alike. With it, byte 0 is 0 and byte 20480 is 20, since 20480 / 977 =
        // 20, so a lost or swapped block is noticed. A byte depends only on its index, so a
        // shorter result is the start of a longer one.
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>(i * 31 + i / 977);
        return bytes;
    }
};

TEST_F(HttpWorkerFiles, FilesGoOutWholeInBlocks) {
    // An empty file, exactly 20480 bytes, two and a half times that, and 1 MiB, which is 51.2
    // times that, so both full and partly filled last blocks occur.
    for (std::size_t size : {0u, 20480u, 51200u, 1u << 20}) {
        std::string const content = Bytes(size);
        Write(At("file.png"), content);
        WorkerHarness h;
        auto const replies = Serve(h, "file.png");
        ASSERT_EQ(replies.size(), 1u) << size;
        EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 200 OK") << size;
        EXPECT_EQ(replies[0].fields.at("Content-Length"), std::to_string(size));
        EXPECT_TRUE(replies[0].body == content) << size;
        // The limit is one block of 20480 bytes plus 1024 for the header, the same for each size.
        EXPECT_LE(h.buffer->mostQueued, 20480u + 1024u) << "memory does not grow with the file";
        EXPECT_FALSE(h.Closing()) << size;
    }
}

TEST_F(HttpWorkerFiles, AFileRemovedAfterTheCheckGetsTheErrorPage) {
    Write(At("gone.png"), Bytes(100));
    WorkerHarness h;
    // The file vanishes after a 200 header was prepared. The peer can still get a 404 only if the
    // worker opens the file before it sends that header.
    auto const replies = Serve(h, "gone.png", [this] { std::remove(At("gone.png").c_str()); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 404);
    EXPECT_NE(replies[0].body.find("Error 404 - not found"), std::string::npos);
    EXPECT_FALSE(h.Closing());
}

// The header has announced the length: exactly that many bytes follow, or
// the connection ends so that the peer sees the answer is incomplete.
TEST_F(HttpWorkerFiles, AFileThatChangedSizeSendsTheAnnouncedLengthOrCloses) {
    Write(At("grows.png"), Bytes(30000));
    WorkerHarness grows;
    auto replies = Serve(grows, "grows.png", [this] { Write(At("grows.png"), Bytes(60000)); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, Bytes(30000));
    // Counts the raw bytes behind the blank line, whose own 4 bytes are taken off. Surplus bytes
    // of the grown file would be read by the peer as the start of the next answer.
    EXPECT_EQ(grows.buffer->sent.size() - grows.buffer->sent.find("\r\n\r\n") - 4, 30000u);
    EXPECT_FALSE(grows.Closing());

    Write(At("shrinks.png"), Bytes(30000));
    WorkerHarness shrinks;
    std::string const path = At("shrinks.png");
    shrinks.context.SetAnswer([&](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        in.fileToSend = path;
        out.status = 200;
        // The header announces 30000 bytes, and the next line cuts the file to 25000, so 5000 of
        // them cannot be sent.
        out.CreateHeader(200, "OK", 30000, TQ_MIME_TYPE_IMAGE_PNG, 0);
        Write(path, Bytes(25000));
        out.SetState(TQ_RESPONSE_READY);
    });
    // A second request follows at once. Were it answered, the peer would take the first 5000 bytes
    // of that answer for the rest of the file, so the connection has to close and the context sees
    // only one request.
    std::string const sent = shrinks.Feed({kGet, kGet});
    EXPECT_EQ(sent.size() - sent.find("\r\n\r\n") - 4, 25000u);
    EXPECT_TRUE(shrinks.Closing());
    EXPECT_EQ(shrinks.context.Seen().size(), 1u);
}

} // namespace
