// The HTTP GET source against a scripted server on 127.0.0.1: canned
// responses cut at chosen places, counted, chunked and multipart bodies, the
// quirks of camera streams, redirections and every refusal.
#include "urlclient/library_api.h"
#include "urlclient/url_client.h"

#include "base/byte_buffer.h"
#include "parts.h"
#include "support/capture.h"
#include "support/loopback_listener.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Takes the length from the buffer and not from a terminator, so zero bytes inside a part or its
// prefix survive.
std::string Text(TQInputStreamBinary const& buffer) {
    return std::string(reinterpret_cast<char const*>(buffer.GetBuffer()), buffer.length());
}

// Frames drawn by a browser's canvas and saved as JPEG (about 1 KB each).
std::vector<std::string> Frames(std::size_t count) {
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < count; ++i) {
        // Twelve files, frame00.jpg to frame11.jpg, are used in turn, so index 13 reads
        // frame01.jpg again. PEXO_TEST_DATA must be set, as a std::string cannot be built from the
        // null that getenv would return.
        std::string name = std::string(std::getenv("PEXO_TEST_DATA")) + "/data/frame" +
                           (i % 12 < 10 ? "0" : "") + std::to_string(i % 12) + ".jpg";
        std::ifstream in(name, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened yields an empty string, which would pass for an empty part;
        // this check names the file instead.
        EXPECT_GT(frames.back().size(), 2u) << name;
    }
    return frames;
}

// How a multipart body is written. The delimiter is stored with its dashes and apart from the
// boundary parameter, so that a test can let the two disagree. The defaults describe a regular
// stream that ends with a closing delimiter.
struct MultipartStyle {
    std::string parameter = "frame"; // the boundary parameter
    std::string delimiter = "--frame";
    std::string eol = "\r\n";
    bool firstDelimiter = true;
    bool closing = true;
    std::string preamble; // text before the first delimiter
};

// Writes each part as delimiter, head, blank line, data and line end. For the single part "abc"
// and the default style this gives "--frame", the type line, "content-LENGTH: 3", an empty line,
// "abc" and "--frame--", each ended by CRLF. The odd capitals in the length field make the reader
// match field names without regard to case.
std::string MultipartBody(std::vector<std::string> const& parts, MultipartStyle const& style) {
    std::string body = style.preamble;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Without a first delimiter the body opens directly with a part head; the delimiters
        // between parts stay, as they alone separate them.
        if (i > 0 || style.firstDelimiter)
            body += style.delimiter + style.eol;
        body += "Content-Type: image/jpeg" + style.eol +
                "content-LENGTH: " + std::to_string(parts[i].size()) + style.eol + style.eol +
                parts[i] + style.eol;
    }
    if (style.closing)
        body += style.delimiter + "--" + style.eol;
    return body;
}

// The style's line end is used for the response head as well, so an LF-only stream has no CR
// outside its data. No length or transfer coding is given, which leaves the closing delimiter or
// the end of the connection to finish the body.
std::string MultipartResponse(std::vector<std::string> const& parts, MultipartStyle const& style) {
    return "HTTP/1.1 200 OK" + style.eol +
           "Content-Type: multipart/x-mixed-replace; boundary=" + style.parameter + style.eol +
           style.eol + MultipartBody(parts, style);
}

// A complete response whose end is known from its length, so it can be read to the end on a
// connection that stays open.
std::string Counted(std::string const& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The three ways in which a response can mark the end of its body: a length, a last chunk of size
// zero, or the close of the connection.
enum class Framing { Counted, Chunked, UntilClose };

// A response head with the fields of the framing, and the body framed so.
std::string Framed(std::string const& fields, std::string const& body, Framing framing) {
    // The caller's fields are pasted in front of the framing field, so they must be empty or end
    // with their own CRLF.
    switch (framing) {
    case Framing::Counted:
        return "HTTP/1.1 200 OK\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    case Framing::Chunked:
        // Chunks that end inside part heads, delimiters, lengths and frames.
        return "HTTP/1.1 200 OK\r\n" + fields + "Transfer-Encoding: chunked\r\n\r\n" +
               ChunkedCoding(body, {1, 7, 30, 2, 500, 3, 1500});
    case Framing::UntilClose:
        return "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n\r\n" + body;
    }
    return "";
}

char const* Name(Framing framing) {
    return framing == Framing::Counted   ? "counted"
           : framing == Framing::Chunked ? "chunked"
                                         : "ended by the close";
}

// What one source delivered over its whole life. The states hold one entry for each call that
// returned; a call that threw leaves its message in error and adds no state.
struct Reading {
    std::string data;
    std::vector<int> states;
    std::string error; // what the last call threw
    std::string log;
    std::string printed;
    std::size_t endBytes = 0; // delivered by the call that returned 4 or 5

    // Gives 0 when the very first call threw, so that a comparison with a state fails instead of
    // reading an empty vector.
    int last() const { return states.empty() ? 0 : states.back(); }
};

// Reads until 4 or 5 or a failure; a guard ends a source that stays silent.
Reading ReadAll(TQURLxClient& urls, TQDataSourceDescriptor* source) {
    Reading reading;
    TQInputStreamBinary out(4096);
    reading.printed = Captured([&] {
        int idle = 0;
        try {
            for (;;) {
                unsigned int before = out.length();
                TQDSDState state = urls.GetData(source, out);
                reading.states.push_back(state);
                // The end and the error are the two highest states, so one comparison covers both.
                // The call's own bytes are measured against the length taken before it.
                if (state >= TQDSD_EOF) {
                    reading.endBytes = out.length() - before;
                    break;
                }
                // Counts calls in a row that brought no byte; a single byte resets it. With waits
                // of 500 ms each, the limit of 60 allows about half a minute of silence.
                idle = out.length() == before ? idle + 1 : 0;
                if (idle > 60) {
                    reading.error = "no progress";
                    break;
                }
            }
        } catch (std::exception const& failure) {
            reading.error = failure.what();
        } catch (int code) {
            // A redirection to https is reported by the thrown integer 22. It is turned into the
            // wording the log uses, so that a test can compare both with one string.
            reading.error = code == 22 ? "redirection to https is not supported"
                                       : "integer " + std::to_string(code);
        }
    });
    reading.data = Text(out);
    // GetLog hands the text over and empties the log, so a test must look at this copy and not ask
    // the source again.
    reading.log = urls.GetLog(source);
    return reading;
}

// Uses a new client for each request, so nothing left over from one answer can influence the next.
Reading Fetch(std::string const& url) {
    TQURLxClient urls;
    TQDataSourceDescriptor* source = urls.ConnectURL(url, TQ_PROTOCOL_IN, "", "");
    return ReadAll(urls, source);
}

bool Contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

TEST(HttpSource, CountedAndChunkedBodiesSurviveEverySplit) {
    std::string counted = Counted("0123456789");
    // The sizes are hexadecimal: 4 for "Wiki", 5 with an extension for "pedia", and E, that is 14,
    // for a text that contains CRLF pairs itself. The field after the zero chunk must be read over
    // and must not reach the data.
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4\r\nWiki\r\n5;ext=\"x\"\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\n"
                          "Trailer: ignored\r\n\r\n";
    for (auto const& [response, body] : {std::pair<std::string, std::string>{counted, "0123456789"},
                                         {chunked, "Wikipedia in\r\n\r\nchunks."}}) {
        ScriptedServer server;
        // One script is queued for each cut position, and each connection takes the next one. Both
        // loops must therefore run over the same range, or the trace would name the wrong cut.
        for (std::size_t cut = 1; cut < response.size(); ++cut)
            server.Add({SplitAt(response, {cut}), false, std::chrono::milliseconds(2)});
        for (std::size_t cut = 1; cut < response.size(); ++cut) {
            SCOPED_TRACE(response.substr(0, cut));
            Reading reading = Fetch(server.Url("/"));
            EXPECT_EQ(reading.data, body);
            EXPECT_EQ(reading.last(), TQDSD_EOF);
            EXPECT_EQ(reading.error, "");
        }
    }
}

TEST(HttpSource, ABodyEndedByTheServersCloseArrivesWhole) {
    std::string body;
    // The lines add up to about 104 KB, far more than the 4096 bytes the receiving buffer starts
    // with.
    for (int i = 0; i < 3000; ++i)
        body += "line " + std::to_string(i) + " of a body without length\n";
    std::string response = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
    // Cut inside the head, at its end and inside the body; an empty body too.
    ScriptedServer server({{SplitAt(response, {10, 47, 48, 5000})},
                           {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}}});
    for (std::string const& expected : {body, std::string()}) {
        Reading reading = Fetch(server.Url("/"));
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.data.size(), expected.size());
        // The comparison stands inside EXPECT_TRUE, so a mismatch does not print two bodies of 100
        // KB; the size check before it gives the readable hint.
        EXPECT_TRUE(reading.data == expected);
        EXPECT_EQ(reading.last(), TQDSD_EOF);
        // A plain body must never report the part state. The last entry is left out because it is
        // the end itself.
        EXPECT_TRUE(std::all_of(reading.states.begin(), reading.states.end() - 1,
                                [](int s) { return s == TQDSD_DATA; }));
    }
}

TEST(HttpSource, MultipartIsSplitInEveryTransferFraming) {
    std::vector<std::string> frames = Frames(12);
    std::string fields = "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n";
    MultipartStyle closed;
    MultipartStyle unclosed; // ends after a part, as a camera that stops does
    unclosed.closing = false;
    for (Framing framing : {Framing::Counted, Framing::Chunked, Framing::UntilClose}) {
        for (MultipartStyle const& style : {closed, unclosed}) {
            SCOPED_TRACE(std::string(Name(framing)) + (style.closing ? ", closed" : ", unclosed"));
            std::string response = Framed(fields, MultipartBody(frames, style), framing);
            // The server keeps the connection of a counted or chunked body
            // open: its framing alone ends the stream.
            ScriptedServer server({{SplitAt(response, {7, 80, 100, 1500, 1503, 4000, 4001}),
                                    framing != Framing::UntilClose}});
            Reading reading = Fetch(server.Url("/stream.mjpg"));
            EXPECT_EQ(reading.error, "");
            // The parts arrive without delimiters and heads, each behind its length prefix, so the
            // result does not depend on the framing that carried them.
            EXPECT_EQ(reading.data, Prefixed(frames));
            EXPECT_EQ(reading.last(), TQDSD_EOF);
            // Every byte of a part comes with 3, the end after them.
            EXPECT_EQ(reading.endBytes, 0u);
            // Splits the calls at the first part state: before it stand calls that came too early
            // for the head, and after it just part states up to the final end.
            auto first = std::find(reading.states.begin(), reading.states.end(), TQDSD_PART);
            EXPECT_TRUE(std::all_of(reading.states.begin(), first, [](int s) { return s == 1; }));
            EXPECT_TRUE(std::all_of(first, reading.states.end() - 1, [](int s) { return s == 3; }));
        }
    }
}

TEST(HttpSource, AMultipartBodyThatEndsInsideAPartIsAFailure) {
    std::string fields = "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n";
    MultipartStyle style;
    style.closing = false;
    std::string whole = MultipartBody({"abc", "defgh"}, style);
    std::string cut = whole.substr(0, whole.size() - 4); // "defgh\r\n" cut after "def"
    for (Framing framing : {Framing::Counted, Framing::Chunked, Framing::UntilClose}) {
        SCOPED_TRACE(Name(framing));
        // The framing describes the shortened body and is itself complete; only the part inside it
        // is not. The connection must close for the third framing, and stays open for the others
        // so that the close cannot be what ends the body.
        ScriptedServer server({{{Framed(fields, cut, framing)}, framing != Framing::UntilClose}});
        Reading reading = Fetch(server.Url("/"));
        EXPECT_EQ(reading.error, "");
        // The first 7 bytes are the four-byte prefix and "def". The prefix announces all five
        // bytes of the part, because it is written before the data has come.
        EXPECT_EQ(reading.data, Prefixed({"abc"}) + Prefixed({"defgh"}).substr(0, 7));
        EXPECT_EQ(reading.last(), TQDSD_ERROR);
        EXPECT_TRUE(Contains(reading.log, "\nerror: the body ended inside a multipart part\n"))
            << reading.log;
    }
    // A counted or chunked stream whose connection ends before its framing
    // does is cut short, also between two parts.
    std::string twoParts = MultipartBody({"abc", "defgh"}, MultipartStyle());
    for (Framing framing : {Framing::Counted, Framing::Chunked}) {
        SCOPED_TRACE(Name(framing));
        std::string response = Framed(fields, twoParts, framing);
        // The search starts at "abc" to pass over the first delimiter. It works in the chunked
        // text too: the chunks of 1, 7, 30 and 2 bytes end at body byte 40, while "abc" begins at
        // 56, so it and the next delimiter lie unbroken in the fifth chunk.
        std::size_t between = response.find("--frame\r\nContent-Type", response.find("abc"));
        ScriptedServer server({{{response.substr(0, between)}}});
        Reading reading = Fetch(server.Url("/"));
        EXPECT_EQ(reading.data, Prefixed({"abc"}));
        // A broken connection is thrown to the caller, while a fault in the content, as in the
        // first half of this test, is returned as an error state.
        EXPECT_EQ(reading.error, "connection closed by the server before the end of the response");
    }
}

// The read timeout: a source that stops sending fails with "socket timeout";
// one that sends slowly but steadily is read to its end however long it takes.
TEST(HttpSource, ReadTimeoutEndsAStalledSourceButNeverASlowOne) {
    TQURLxClient urls;
    // The connection is held open after four of ten bytes, so the source meets silence and not a
    // close.
    ScriptedServer stalled({{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"}, true}});
    TQDataSourceDescriptor* source = urls.ConnectURL(stalled.Url("/"), TQ_PROTOCOL_IN, "", "");
    EXPECT_EQ(source->ReadTimeout(), 60);
    // The timeout is given in seconds and may be changed on a source that is already connected;
    // the reads that follow use the new value.
    source->SetReadTimeout(1);
    Reading reading = ReadAll(urls, source);
    EXPECT_EQ(reading.data, "0123");
    EXPECT_EQ(reading.error, "socket timeout");
    EXPECT_TRUE(Contains(reading.log, "\nerror: socket timeout\n")) << reading.log;

    // Nine pieces a second apart: each silence outlasts the connection's
    // 500 ms wait, so the deadline is looked at, and the stream lasts more
    // than twice the timeout, while no silence comes near it.
    std::string body(8, 'x');
    // A cut before each of the eight chunks gives the head, seven single chunks, and the last
    // chunk together with the terminating one. The eight pauses add up to about 8 s against a
    // timeout of 3 s.
    std::vector<std::size_t> cuts;
    std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t i = 0; i < body.size(); ++i) {
        cuts.push_back(response.size());
        response += "1\r\nx\r\n";
    }
    response += "0\r\n\r\n";
    ScriptedServer slow({{SplitAt(response, cuts), true, std::chrono::milliseconds(1000)}});
    source = urls.ConnectURL(slow.Url("/"), TQ_PROTOCOL_IN, "", "");
    source->SetReadTimeout(3);
    reading = ReadAll(urls, source);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.data, body);
    EXPECT_EQ(reading.last(), TQDSD_EOF);
}

// The largest read timeout lies beyond the clock's range: it never runs out,
// whether it is set on the open source or carried to a redirection's
// connection. The answers come after silences longer than the connection's
// 500 ms wait, so the deadline is looked at.
TEST(HttpSource, TheLargestReadTimeoutWaitsForALateAnswer) {
    std::string const late = Counted("late answer");
    struct Case {
        char const* name;
        std::vector<Script> scripts;
        int redirections;
    };
    // An empty first piece makes the server pause before its first real byte. In the second case
    // the answer is also cut after 20 bytes, inside the name of the length field, so a further
    // silence falls within the head.
    std::vector<Case> const cases = {
        {"on the open source", {{{"", late}, true, std::chrono::milliseconds(1500)}}, 0},
        {"after a redirection",
         {{{"HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n"}, true},
          {{"", late.substr(0, 20), late.substr(20)}, true, std::chrono::milliseconds(1500)}},
         1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.scripts);
        TQURLxClient urls;
        TQDataSourceDescriptor* source = urls.ConnectURL(server.Url("/"), TQ_PROTOCOL_IN, "", "");
        // Set before the first read, and thus before any redirection is followed; the second case
        // passes only if the new connection takes the value over.
        source->SetReadTimeout(LONG_MAX);
        EXPECT_EQ(source->ReadTimeout(), LONG_MAX);
        Reading reading = ReadAll(urls, source);
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.data, "late answer");
        EXPECT_EQ(reading.last(), TQDSD_EOF);
        EXPECT_EQ(source->RedirectionCount(), c.redirections);
    }
}

TEST(HttpSource, SendsOneRequestLineWithTheHostAndPort) {
    ScriptedServer server({{{Counted("a")}}, {{Counted("b")}}, {{Counted("c")}}});
    // The fragment stays with the client, and an empty path is requested as "/". Bytes that may
    // not stand in a request line are percent-encoded one by one: the two UTF-8 bytes of the
    // accented letter become %C3%A9, and the quotes in the query become %22.
    Fetch(server.Url("/p?q=1#fragment"));
    Fetch(server.Url(""));
    Fetch(server.Url("/a b/\xc3\xa9?x=\"y\""));
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    EXPECT_EQ(requests[0], "GET /p?q=1 HTTP/1.1\r\n" + host +
                               "Accept: */*\r\nConnection: Keep-Alive\r\n"
                               "User-Agent: Pexo/1.7 (Dravoni, Pexo-lib)\r\n\r\n");
    // The 2 covers the CRLF of the request line, so the comparison also proves that the Host field
    // follows it directly.
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n") + 2 + host.size()),
              "GET / HTTP/1.1\r\n" + host);
    EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")),
              "GET /a%20b/%C3%A9?x=%22y%22 HTTP/1.1");
}

TEST(HttpSource, LogsTheRequestAndTheResponseHead) {
    ScriptedServer server({{{Counted("0123456789")}, true}});
    TQURLxClient urls;
    TQDataSourceDescriptor* source = urls.ConnectURL(server.Url("/log"), TQ_PROTOCOL_IN, "", "");
    // Connecting alone logs nothing; the request enters the log once the source is read.
    EXPECT_EQ(urls.GetLog(source), "");
    Reading reading = ReadAll(urls, source);
    EXPECT_EQ(reading.data, "0123456789");
    // The request is logged as it was sent, with its closing blank line. The response head is
    // logged without its final line ends, which a single newline replaces.
    EXPECT_EQ(reading.log,
              "\n" + server.Requests().at(0) + "\n" + "\nHTTP/1.1 200 OK\r\nContent-Length: 10\n");
    EXPECT_EQ(urls.GetLog(source), "");
    EXPECT_EQ(source->Status(), 200);
}

TEST(HttpSource, BytesThatArrivedAreDeliveredBeforeTheSocketIsAskedAgain) {
    // Forty chunks in one write, then the server closes: a source that read
    // the socket before using what it holds would meet the close first.
    std::string body;
    std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 40; ++i) {
        // Chunk i repeats one letter i + 1 times, so a lost or doubled chunk shows in the data.
        // Sizes are written in hexadecimal: the tenth chunk is announced as "a" and the last, of
        // 40 bytes, as "28". In all 820 bytes are sent.
        std::string chunk(static_cast<std::size_t>(i + 1), static_cast<char>('a' + i % 26));
        body += chunk;
        char size[8];
        std::snprintf(size, sizeof size, "%x", i + 1);
        response += std::string(size) + "\r\n" + chunk + "\r\n";
    }
    response += "0\r\n\r\n";
    ScriptedServer server({{{response}}});
    Reading reading = Fetch(server.Url("/"));
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.data, body);
    EXPECT_EQ(reading.last(), TQDSD_EOF);
}

TEST(HttpSource, MultipartStreamsOfJpegFramesWithTheQuirksOfCameras) {
    std::vector<std::string> frames = Frames(12);
    struct Case {
        char const* name;
        MultipartStyle style;
    };
    MultipartStyle plain;
    // Some streams put the two dashes into the parameter already. The lines in the body may then
    // equal the parameter or carry two further dashes; both forms have to be recognised.
    MultipartStyle doubled;
    doubled.parameter = "--myboundary";
    doubled.delimiter = "--myboundary";
    MultipartStyle doubledAsWritten = doubled;
    doubledAsWritten.delimiter = "----myboundary";
    MultipartStyle noFirst;
    noFirst.firstDelimiter = false;
    MultipartStyle lfOnly;
    lfOnly.eol = "\n";
    MultipartStyle capitals;
    // The quotes belong to the header syntax and not to the boundary, while its capitals must be
    // kept, since delimiters are compared with regard to case.
    capitals.parameter = "\"FrameBoundary\"";
    capitals.delimiter = "--FrameBoundary";
    MultipartStyle closedByServer;
    closedByServer.closing = false;
    MultipartStyle preamble;
    // The boundary is named in the middle of a line here. A delimiter counts only at the start of
    // a line, so the reader has to go on to the next one.
    preamble.preamble = "This is a preamble.\r\n\r\nIt names --frame but is no part of it.\r\n";
    std::vector<Case> const cases = {
        {"plain", plain},
        {"dashes in the parameter", doubled},
        {"dashes in the parameter and added", doubledAsWritten},
        {"no first delimiter", noFirst},
        {"LF-only lines", lfOnly},
        {"quoted capitals", capitals},
        {"ended by closing the connection", closedByServer},
        {"a preamble before the first delimiter", preamble},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string response = MultipartResponse(frames, c.style);
        // Cuts inside heads, delimiters and frames.
        ScriptedServer server({{SplitAt(response, {7, 80, 100, 1500, 1503, 4000, 4001})}});
        Reading reading = Fetch(server.Url("/stream.mjpg"));
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.data, Prefixed(frames));
        EXPECT_EQ(reading.last(), TQDSD_EOF);
        // Data before the head has come say 1; from the head on, 3.
        auto first = std::find(reading.states.begin(), reading.states.end(), TQDSD_PART);
        EXPECT_TRUE(std::all_of(reading.states.begin(), first, [](int s) { return s == 1; }));
        EXPECT_TRUE(std::all_of(first, reading.states.end() - 1, [](int s) { return s == 3; }));
    }

    // Delimiters that differ only in case are not this stream's.
    MultipartStyle wrongCase;
    wrongCase.delimiter = "--FRAME";
    MultipartStyle unclosed;
    unclosed.closing = false;
    // The first part is complete and its successor starts with "--FRAME". The reader therefore
    // delivers one frame, and then finds no delimiter where one is due.
    std::string body = MultipartBody({frames[0]}, unclosed) + MultipartBody({frames[1]}, wrongCase);
    ScriptedServer server({{{"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                             "boundary=frame\r\n\r\n" +
                             body}}});
    Reading reading = Fetch(server.Url("/"));
    EXPECT_EQ(reading.data, Prefixed({frames[0]}));
    EXPECT_EQ(reading.last(), TQDSD_ERROR);
    EXPECT_TRUE(Contains(reading.log, "error: multipart part without its boundary")) << reading.log;
}

TEST(HttpSource, EmptyPartsAndTheirHeadsInTheLog) {
    // An empty part is not dropped: it appears in the output as a prefix without data, so the
    // receiver still sees three parts.
    std::string response = MultipartResponse({"abc", "", "defgh"}, MultipartStyle());
    ScriptedServer server({{{response}}});
    Reading reading = Fetch(server.Url("/"));
    EXPECT_EQ(reading.data, Prefixed({"abc", "", "defgh"}));
    EXPECT_EQ(reading.last(), TQDSD_EOF);
    EXPECT_TRUE(
        Contains(reading.log, "\n--frame\r\nContent-Type: image/jpeg\r\ncontent-LENGTH: 5\n"))
        << reading.log;
}

TEST(HttpSource, FollowsRedirectionsToHttpAndDiscardsTheirBodies) {
    ScriptedServer server;
    std::string absolute = server.Url("/dir/second");
    // Content-Location comes first, so a search that accepted the end of a field name would pick
    // /wrong. The absolute address works before the script is added because the server already has
    // its port.
    server.Add({{"HTTP/1.1 302 Found\r\nContent-Location: /wrong\r\nLocation: " + absolute +
                 "\r\nContent-Length: 25\r\n\r\nthis body is not for you"},
                true});
    // The relative reference replaces the last segment of /dir/second and keeps the directory. A
    // chunked body is announced but never sent, and the connection stays open, so a client that
    // waited for that body before moving on would stall.
    server.Add({{"HTTP/1.1 301 Moved\r\nLocation: third?x=1\r\nTransfer-Encoding: chunked\r\n\r\n"},
                true});
    // A reference that starts with two slashes names a new host and port and keeps the scheme of
    // the current URL.
    server.Add({{"HTTP/1.1 303 See Other\r\nLocation: //127.0.0.1:" +
                 std::to_string(server.port()) + "/final#frag\r\n\r\n"}});
    server.Add({{Counted("arrived")}});
    TQURLxClient urls;
    TQDataSourceDescriptor* source = urls.ConnectURL(server.Url("/start"), TQ_PROTOCOL_IN, "", "");
    Reading reading = ReadAll(urls, source);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.data, "arrived");
    EXPECT_EQ(reading.last(), TQDSD_EOF);
    // Each hop is reported to the caller by one state of its own and delivers no data with it.
    EXPECT_EQ(std::count(reading.states.begin(), reading.states.end(), TQDSD_REDIRECTED), 3);
    EXPECT_EQ(reading.printed, "redircounter: 1\nredircounter: 2\nredircounter: 3\n");
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /dir/second HTTP/1.1");
    EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")), "GET /dir/third?x=1 HTTP/1.1");
    EXPECT_EQ(requests[3].substr(0, requests[3].find("\r\n")), "GET /final HTTP/1.1");
    EXPECT_EQ(source->RedirectionCount(), 3);
    // After the last hop the source describes the URL it finally reached, with the fragment kept
    // out of the path.
    EXPECT_EQ(source->Url().path, "/final");
}

TEST(HttpSource, RefusesRedirectionsItMustNotFollow) {
    struct Case {
        std::string location;
        int count; // redirections before the refused one
        std::string error;
    };
    // The first three rows change the scheme, the fourth has a port above 65535, and the last one
    // loops: three redirections are followed and the fourth is refused.
    std::vector<Case> const cases = {
        {"https://127.0.0.1/secure", 0, "redirection to https is not supported"},
        {"ftp://127.0.0.1/file", 0,
         "redirection to a URL other than http is not followed: ftp://127.0.0.1/file"},
        {"file:///etc/passwd", 0,
         "redirection to a URL other than http is not followed: file:///etc/passwd"},
        {"http://127.0.0.1:99999/", 0, "wrong URL scheme, wrong port number"},
        {"/again", 3, "too much redirections"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.location);
        ScriptedServer server;
        // Adds the redirections that are followed and the one that is refused. The answer queued
        // after them must never be asked for, which the count of requests confirms: one for a
        // refusal at once, four for the loop.
        for (int i = 0; i <= c.count; ++i)
            server.Add({{"HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\n\r\n"}, true});
        server.Add({{Counted("never")}});
        Reading reading = Fetch(server.Url("/"));
        EXPECT_EQ(reading.error, c.error);
        EXPECT_EQ(reading.data, "");
        EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(c.count + 1));
        EXPECT_TRUE(Contains(reading.log, "error: " + c.error)) << reading.log;
    }
}

TEST(HttpSource, EndsInAnErrorForEveryFaultOfTheServer) {
    struct Case {
        char const* name;
        std::string response;
        std::string delivered;
        std::string error; // in the log
    };
    // Both texts overrun a limit without ever ending their line: 5000 bytes against 4096 for a
    // chunk-size line, and more than 9000 against 8192 for a response head.
    std::string longLine(5000, 'a');
    std::string hugeHead = "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x');
    // The overflow rows sit just past a limit: 18446744073709551616 and hexadecimal
    // 10000000000000000 are both 2 to the power 64, and 4294967296 is one more than a part length
    // of 32 bits can hold. In the chunk end row "Wiki" is delivered before the fault is met. The
    // last row's 28 bytes are complete, but its "--b" stands inside a line and is no delimiter.
    std::vector<Case> const cases = {
        {"status 404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "",
         "the server answered \"HTTP/1.1 404 Not Found\""},
        {"status 307", "HTTP/1.1 307 Temporary\r\nLocation: /x\r\nContent-Length: 1\r\n\r\nx", "",
         "the server answered \"HTTP/1.1 307 Temporary\""},
        {"no Location", "HTTP/1.1 302 Found\r\nContent-Location: /x\r\n\r\n", "",
         "redirection without a Location field"},
        {"status line", "HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\nx", "", "malformed status line"},
        {"field", "HTTP/1.1 200 OK\r\nno colon\r\nContent-Length: 1\r\n\r\nx", "",
         "malformed header field"},
        {"length overflow", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", "",
         "malformed Content-Length"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "",
         "malformed Content-Length"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx", "",
         "malformed Content-Length"},
        {"gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", "",
         "unsupported transfer coding \"gzip\""},
        {"gzip and chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n", "",
         "unsupported transfer coding \"gzip, chunked\""},
        {"chunk overflow",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "",
         "malformed chunk-size line"},
        {"chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "",
         "malformed chunk-size line"},
        {"chunk end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWikiXX\r\n",
         "Wiki", "chunk data not followed by CRLF"},
        {"chunk line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + longLine, "",
         "chunk-size line longer than 4096 bytes"},
        {"head", hugeHead, "", "response head longer than 8192 bytes"},
        {"no boundary", "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n", "",
         "multipart response without boundary"},
        {"part length",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
         "--b\r\nContent-Length: 4294967296\r\n\r\n",
         "", "multipart part longer than 4294967295 bytes"},
        {"part without length",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
         "boundary=b\r\n\r\n--b\r\nContent-Type: image/jpeg\r\n\r\nxx",
         "", "multipart part without a valid Content-Length"},
        {"part head",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
         "--b\r\nX: " +
             std::string(9000, 'x'),
         "", "multipart part head longer than 8192 bytes"},
        {"part without length after a preamble",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
         "A preamble.\r\n--b\r\nContent-Type: image/jpeg\r\n\r\nxx",
         "", "multipart part without a valid Content-Length"},
        {"preamble line",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
         "A preamble.\r\n\r\n" +
             std::string(9000, 'p'),
         "", "multipart preamble line longer than 8192 bytes"},
        {"only a preamble",
         "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n"
         "Content-Length: 28\r\n\r\nNo part.\r\n\r\nNo --b either.\r\n",
         "", "multipart body without a delimiter line"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection stays open after the response, so the source has to find each fault in
        // the bytes it holds and cannot lean on a close.
        ScriptedServer server({{{c.response}, true}});
        TQURLxClient urls;
        TQDataSourceDescriptor* source = urls.ConnectURL(server.Url("/"), TQ_PROTOCOL_IN, "", "");
        Reading reading = ReadAll(urls, source);
        // Nothing is thrown for a faulty answer: the state says that it failed and the log says
        // why.
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.data, c.delivered);
        EXPECT_EQ(reading.last(), TQDSD_ERROR);
        EXPECT_TRUE(Contains(reading.log, "\nerror: " + c.error + "\n")) << reading.log;
        TQInputStreamBinary more(16);
        // The error is final. A further call repeats the state and adds no byte to the buffer.
        EXPECT_EQ(urls.GetData(source, more), TQDSD_ERROR);
        EXPECT_EQ(more.length(), 0u);
    }
}

TEST(HttpSource, ABodyCutShortByTheServerIsAFailure) {
    ScriptedServer server({{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"}},
                           {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi"}},
                           {{"HTTP/1.1 200 OK\r\nContent-Le"}}});
    // The order follows the scripts: five of ten counted bytes, two of a chunk of four, and a head
    // that breaks off inside a field name. What came before the break is delivered in the first
    // two cases; a partial head delivers nothing.
    for (char const* delivered : {"01234", "Wi", ""}) {
        SCOPED_TRACE(delivered);
        Reading reading = Fetch(server.Url("/"));
        EXPECT_EQ(reading.data, delivered);
        EXPECT_EQ(reading.error, "connection closed by the server before the end of the response");
        EXPECT_TRUE(Contains(reading.log, "error: connection closed by the server")) << reading.log;
    }
}

// A reset ends the source in a failure after the bytes that came before it,
// never in the end of the data: in a body that the close would end, between
// the parts of a stream and in a counted body, whether the reset comes with
// the last bytes or while the source waits for more.
TEST(HttpSource, AResetIsAFailureAfterTheBytesThatCameBeforeIt) {
    std::string text;
    // The text has at least 3000 bytes and only slightly more, so the announced length of 9000 in
    // the last case is never reached.
    for (int i = 0; text.size() < 3000; ++i)
        text += "line " + std::to_string(i) + " before the reset\n";
    std::string fields = "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n";
    MultipartStyle unclosed;
    unclosed.closing = false;
    struct Case {
        char const* name;
        std::string response;
        std::string delivered;
    };
    // In the first two cases an orderly close at the same place would be a regular end, so the
    // source must tell a reset from a close. In the counted case either would be a failure, and
    // the message must name the reset.
    std::vector<Case> const cases = {
        {"ended by the close", Framed("", text, Framing::UntilClose), text},
        {"between parts",
         Framed(fields, MultipartBody({"abc", "defgh"}, unclosed), Framing::UntilClose),
         Prefixed({"abc", "defgh"})},
        {"counted", "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + text, text},
    };
    std::string const failure = std::string("read failed: ") + std::strerror(ECONNRESET);
    for (Case const& c : cases) {
        for (int pause : {0, 300}) {
            SCOPED_TRACE(std::string(c.name) + ", reset after " + std::to_string(pause) + " ms");
            // An empty last piece: the reset follows the pause.
            ScriptedServer server(
                {{{c.response, ""}, false, std::chrono::milliseconds(pause), true}});
            Reading reading = Fetch(server.Url("/"));
            EXPECT_TRUE(reading.data == c.delivered);
            EXPECT_EQ(reading.error, failure);
            EXPECT_TRUE(Contains(reading.log, "\nerror: " + failure + "\n")) << reading.log;
        }
    }
}

// A connect that is never answered gives up after the read timeout, when the
// source is opened and when a redirection leads there, with the reason.
TEST(HttpSource, AConnectThatIsNeverAnsweredFailsAfterTheReadTimeout) {
    UnansweringListener silent;
    std::string const target = "127.0.0.1:" + std::to_string(silent.port());
    std::string const failure = "can't connect to " + target + " within 1 s";
    TQURLxClient urls;
    // The source is built by hand because ConnectURL of the client connects at once and would
    // leave no moment to shorten the default of 60 seconds.
    TQDataSourceDescriptor opening(&urls, "http://" + target + "/", TQ_PROTOCOL_IN, "", "");
    opening.SetReadTimeout(1);
    EXPECT_EQ(Thrown([&] { opening.ConnectURL(); }), failure);

    ScriptedServer server(
        {{{"HTTP/1.1 302 Found\r\nLocation: http://" + target + "/next\r\n\r\n"}, true}});
    TQDataSourceDescriptor* source = urls.ConnectURL(server.Url("/"), TQ_PROTOCOL_IN, "", "");
    // The first connection already stands when the timeout is set; it applies here to the connect
    // that the redirection starts.
    source->SetReadTimeout(1);
    Reading reading = ReadAll(urls, source);
    EXPECT_EQ(reading.error, failure);
    EXPECT_TRUE(Contains(reading.log, "\nerror: " + failure + "\n")) << reading.log;
    TQInputStreamBinary more(16);
    // The failure was thrown once by the read before; from then on the source answers with the
    // error state.
    EXPECT_EQ(urls.GetData(source, more), TQDSD_ERROR);
}

TEST(HttpSource, InterimAnswersAndNoContent) {
    // The interim head has to be skipped and the real answer read after it. The 204 answer has no
    // length and its connection stays open, so the status alone must end it; waiting for a close
    // would run into the guard.
    ScriptedServer server({{{"HTTP/1.1 100 Continue\r\n\r\n", Counted("after 100")}},
                           {{"HTTP/1.1 204 No Content\r\n\r\n"}, true}});
    EXPECT_EQ(Fetch(server.Url("/")).data, "after 100");
    Reading empty = Fetch(server.Url("/"));
    EXPECT_EQ(empty.data, "");
    EXPECT_EQ(empty.last(), TQDSD_EOF);
}

// The exported functions over HTTP.

struct ApiReading {
    // The result of reading through the exported functions. largestBuffer is the most that the
    // library still held for the handle after a call, beyond what had fitted into the caller's
    // room.
    std::string data;
    std::vector<int> states;
    std::size_t largestBuffer = 0;
};

ApiReading ReadThroughApi(void const* handle, unsigned int room) {
    ApiReading reading;
    std::vector<char> buffer(room);
    int idle = 0;
    Captured([&] {
        for (;;) {
            // The size goes in as the room and comes back as the number of bytes delivered, so it
            // is set anew before each call.
            unsigned int size = room;
            int state = GetData(handle, buffer.data(), size);
            reading.states.push_back(state);
            reading.data.append(buffer.data(), size);
            auto held = strmmap.find(handle);
            if (held != strmmap.end())
                reading.largestBuffer =
                    std::max<std::size_t>(reading.largestBuffer, held->second->length());
            // The counter grows only for states that are not final and is reset below when bytes
            // came, so it limits calls in a row without data.
            if (state >= TQDSD_EOF || ++idle > 100000)
                break;
            if (size > 0)
                idle = 0;
        }
    });
    return reading;
}

TEST(LibraryApiOverHttp, PullsOnlyWhatTheCallerHasRoomFor) {
    // 5 MB in parts of 100 KB, read through a room of 1000 bytes.
    std::vector<std::string> parts;
    for (int i = 0; i < 50; ++i)
        parts.emplace_back(100000, static_cast<char>('A' + i % 26));
    ScriptedServer server({{{MultipartResponse(parts, MultipartStyle())}, true}});
    void const* handle = ConnectURL(server.Url("/big").c_str(), 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    ApiReading reading = ReadThroughApi(handle, 1000);
    EXPECT_TRUE(reading.data == Prefixed(parts));
    EXPECT_EQ(reading.states.back(), TQDSD_EOF);
    // Calls before the head has come (on a slow machine) say 1; from the
    // head on, part bytes say 3, also those still buffered after the
    // source's end.
    std::size_t first = 0;
    // Finds the first call that did not say plain data; the loop after it requires the part state
    // up to the last entry.
    while (first < reading.states.size() && reading.states[first] == TQDSD_DATA)
        ++first;
    for (std::size_t i = first; i + 1 < reading.states.size(); ++i)
        ASSERT_EQ(reading.states[i], TQDSD_PART) << i;
    // The limit is 525288 bytes, about a tenth of the stream, so the test fails if the library
    // reads far ahead of a caller with little room.
    EXPECT_LT(reading.largestBuffer, 1000u + 512u * 1024u);
    DisconnectPEXO(handle);
}

TEST(LibraryApiOverHttp, FailuresBecomeStateFiveWithTheMessageInTheLog) {
    ScriptedServer server;
    server.Add({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123"}});
    // The second case uses up four scripts: three redirections that are followed and the one that
    // is refused. With fewer of them it would take the script meant for the next case.
    for (int i = 0; i < 4; ++i)
        server.Add({{"HTTP/1.1 302 Found\r\nLocation: /loop\r\n\r\n"}, true});
    server.Add({{"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1/\r\n\r\n"}, true});
    server.Add({{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123", ""},
                false,
                std::chrono::milliseconds(300),
                true});
    struct Case {
        std::string data;
        std::string error;
    };
    // The cases must stand in the order of the scripts, since each handle takes the next unused
    // ones.
    for (Case const& c :
         {Case{"0123", "connection closed by the server before the end of the response"},
          Case{"", "too much redirections"}, Case{"", "redirection to https is not supported"},
          Case{"0123", std::string("read failed: ") + std::strerror(ECONNRESET)}}) {
        SCOPED_TRACE(c.error);
        void const* handle = ConnectURL(server.Url("/").c_str(), 1, "user", nullptr);
        ASSERT_NE(handle, nullptr);
        // With room for 3 bytes "0123" needs two calls, so the bytes already held must be handed
        // out before the error is reported.
        ApiReading reading = ReadThroughApi(handle, 3);
        EXPECT_EQ(reading.data, c.data);
        EXPECT_EQ(reading.states.back(), TQDSD_ERROR);
        unsigned int size = 3;
        char buffer[3];
        EXPECT_EQ(GetData(handle, buffer, size), TQDSD_ERROR);
        EXPECT_EQ(size, 0u);
        char const* log = GetLog(handle);
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(Contains(log, "\nerror: " + c.error + "\n")) << log;
        EXPECT_STREQ(GetLog(handle), "");
        DisconnectPEXO(handle);
    }
    // Without a handle there is no source to ask, so the reason for a failed connect is fetched
    // with a null handle.
    EXPECT_EQ(ConnectURL("http://127.0.0.1:1/", 1, nullptr, nullptr), nullptr);
    char const* failure = GetLog(nullptr);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(std::string(failure), "ConnectURL(http://127.0.0.1:1/): can't create data source "
                                    "descriptor: can't connect to 127.0.0.1:1\n");
}

// A control byte in a response head reaches the log escaped, so that the log
// reads to its end, through the exported functions too.
TEST(LibraryApiOverHttp, ControlBytesOfAHeadReachTheLogEscaped) {
    // The zero byte is appended as a character, because a literal that contained it would end
    // there when turned into a string. The same head is served twice, for the direct and for the
    // exported reading.
    std::string const head =
        std::string("HTTP/1.1 302 Found\r\nLocation: /a") + '\0' + "b\x1b[2J\r\n\r\n";
    ScriptedServer server({{{head}, true}, {{head}, true}});
    // Only the control bytes within the line are escaped; the line ends of the head stay as they
    // are. The redirection is refused because of those bytes.
    std::string const logged =
        "\r\nLocation: /a\\x00b\\x1b[2J\n\nerror: control character in URL\n";
    Reading reading = Fetch(server.Url("/"));
    EXPECT_EQ(reading.error, "control character in URL");
    EXPECT_TRUE(Contains(reading.log, logged)) << reading.log;

    void const* handle = ConnectURL(server.Url("/").c_str(), 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadThroughApi(handle, 100).states.back(), TQDSD_ERROR);
    // The exported log is a C string, so an unescaped zero byte would cut it off before the error
    // line.
    char const* log = GetLog(handle);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(Contains(log, logged)) << log;
    DisconnectPEXO(handle);
}

} // namespace
