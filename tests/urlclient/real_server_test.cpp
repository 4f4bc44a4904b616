// The HTTP source against a server nobody here wrote: Debian's nginx, started
// on 127.0.0.1 by the test. A file, a redirection chain, chunked and
// close-delimited bodies (nginx's server-side includes take the length away;
// with chunked coding switched off it ends the body by closing), and an
// MJPEG stream from a real encoder sent counted, chunked and close-delimited.
#include "urlclient/url_client.h"

#include "base/byte_buffer.h"
#include "parts.h"
#include "support/capture.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads in binary mode. A file that can't be opened gives an empty string, not an error.
std::string Slurp(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DataDir() {
    return std::string(std::getenv("PEXO_TEST_DATA")) + "/data/mjpeg";
}

// The encoder's frames, one file each (see data/mjpeg/README.md).
std::vector<std::string> EncoderFrames() {
    std::vector<std::string> frames;
    for (int i = 0; i < 12; ++i) {
        // The number is padded to two digits, from frame00.jpg to frame11.jpg, and the frames are
        // kept in stream order.
        std::string name = DataDir() + "/frame" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
        frames.push_back(Slurp(name));
        // Slurp gives "" for a missing file, so this floor reports it here, by name, instead of as
        // a puzzling difference in the stream later.
        EXPECT_GT(frames.back().size(), 1000u) << name;
    }
    return frames;
}

// What one download leaves behind. The states are in call order, one for each GetData call that
// returned; a call that threw adds none and leaves its message in error.
struct Reading {
    std::string data;
    std::vector<int> states;
    std::string error;
    std::string log;
    std::string printed;
    // Bytes delivered with each state.
    std::map<int, std::size_t> bytesWith;
    // Gives 0 when the first GetData call threw, as there is no state to show.
    int last() const { return states.empty() ? 0 : states.back(); }
};

// Runs one download to its end. Failures while reading end up in error, but ConnectURL is called
// outside the try block, so a refused connection leaves this function as an exception. Data and
// log are taken after the loop, so what arrived before a failure can still be checked.
Reading Fetch(std::string const& url) {
    Reading reading;
    TQURLxClient urls;
    TQDataSourceDescriptor* source = urls.ConnectURL(url, TQ_PROTOCOL_IN, "", "");
    TQInputStreamBinary out(4096);
    reading.printed = Captured([&] {
        try {
            for (;;) {
                // The buffer gathers the whole download, so one call's share is the growth in
                // length: 4096 before and 12288 after count as 8192.
                unsigned int before = out.length();
                TQDSDState state = urls.GetData(source, out);
                reading.states.push_back(state);
                reading.bytesWith[state] += out.length() - before;
                // TQDSD_EOF and the states above it end the loop; the lower ones ask for another
                // call.
                if (state >= TQDSD_EOF)
                    break;
            }
        } catch (std::exception const& failure) {
            reading.error = failure.what();
        }
    });
    reading.data.assign(reinterpret_cast<char const*>(out.GetBuffer()), out.length());
    reading.log = urls.GetLog(source);
    return reading;
}

bool Contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// Puts the test files into the temporary directory and starts an nginx on it for each test.
class RealServer : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A megabyte of bytes of every value, beyond what one read takes.
        file_.resize(1 << 20);
        std::mt19937 random(31);
        for (char& byte : file_)
            byte = static_cast<char>(random());
        Write(At("file.bin"), file_);
        std::filesystem::copy_file(DataDir() + "/stream.mjpg", At("stream.mjpg"));
        // /r1, /r2 and /r3 form a chain of three hops that ends at /file.bin. The second sends a
        // relative Location, since absolute_redirect is off, and the third a full URL. @PORT@
        // stands where the port belongs, because the number is known only once the server exists.
        // The last two locations serve the same directory as the root, but with other framings.
        std::string const directives =
            "location = /r1 { return 301 /r2; }\n"
            "location = /r2 { absolute_redirect off; return 302 /r3; }\n"
            "location = /r3 { return 303 http://127.0.0.1:@PORT@/file.bin; }\n"
            "location = /loop { return 302 /loop; }\n"
            "location /chunked/ { alias \"" +
            dir_ + "/\"; ssi on; ssi_types *; }\n" + "location /close/ { alias \"" + dir_ +
            "/\"; ssi on; ssi_types *; chunked_transfer_encoding off; }\n";
        server_ = std::make_unique<NginxServer>(dir_, directives);
        ASSERT_NE(server_->port(), 0u) << server_->Report();
    }
    void TearDown() override {
        // The server goes first, since it serves from the directory that the base class manages.
        server_.reset();
        TempDirTest::TearDown();
    }

    std::string file_;
    std::unique_ptr<NginxServer> server_;
};

TEST_F(RealServer, AFileInEveryFramingArrivesByteForByte) {
    struct Case {
        char const* path;
        char const* framing; // in the response head
    };
    // The expected header lines are in lower case because the log is lowered before the search.
    // 1048576 is the file's 1 << 20 bytes.
    for (Case const& c : {Case{"/file.bin", "content-length: 1048576"},
                          Case{"/chunked/file.bin", "transfer-encoding: chunked"},
                          Case{"/close/file.bin", "connection: close"}}) {
        SCOPED_TRACE(c.path);
        Reading reading = Fetch(server_->Url(c.path));
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.last(), TQDSD_EOF);
        EXPECT_EQ(reading.data.size(), file_.size());
        EXPECT_TRUE(reading.data == file_) << "the bytes differ";
        std::string lowered = reading.log;
        for (char& byte : lowered)
            byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
        EXPECT_TRUE(Contains(lowered, c.framing)) << reading.log;
    }
    // Nothing else frames the close-delimited body.
    Reading closed = Fetch(server_->Url("/close/file.bin"));
    EXPECT_FALSE(Contains(closed.log, "Content-Length")) << closed.log;
    EXPECT_FALSE(Contains(closed.log, "Transfer-Encoding")) << closed.log;
}

TEST_F(RealServer, FollowsARedirectionChainAndStopsALoop) {
    Reading reading = Fetch(server_->Url("/r1"));
    EXPECT_EQ(reading.error, "");
    EXPECT_TRUE(reading.data == file_) << "the bytes differ";
    EXPECT_EQ(reading.last(), TQDSD_EOF);
    // One line is printed for each hop: /r1 to /r2, /r2 to /r3, and /r3 to /file.bin.
    EXPECT_EQ(reading.printed, "redircounter: 1\nredircounter: 2\nredircounter: 3\n");
    EXPECT_TRUE(Contains(reading.log, "HTTP/1.1 301 Moved Permanently")) << reading.log;
    // The line break in front ties the match to the start of a header line, and the bare path
    // shows that the client had to resolve a relative reference.
    EXPECT_TRUE(Contains(reading.log, "\r\nLocation: /r3")) << reading.log;
    EXPECT_TRUE(Contains(reading.log, "HTTP/1.1 303 See Other")) << reading.log;

    Reading loop = Fetch(server_->Url("/loop"));
    // The loop ends with an exception out of GetData, and none of the redirect bodies is handed on
    // as data.
    EXPECT_EQ(loop.error, "too much redirections");
    EXPECT_EQ(loop.data, "");
}

TEST_F(RealServer, MjpegFromARealEncoderIsSplitInEveryFraming) {
    std::vector<std::string> frames = EncoderFrames();
    for (char const* path : {"/stream.mjpg", "/chunked/stream.mjpg", "/close/stream.mjpg"}) {
        SCOPED_TRACE(path);
        Reading reading = Fetch(server_->Url(path));
        EXPECT_EQ(reading.error, "");
        EXPECT_EQ(reading.last(), TQDSD_EOF);
        // Each of the 12 frames comes with a 4-byte length, so the total is the sum of the frame
        // sizes plus 48. The expected bytes are the same for all three paths, as the transfer
        // framing must be gone before the parts are split.
        EXPECT_EQ(reading.data.size(), Prefixed(frames).size());
        EXPECT_TRUE(reading.data == Prefixed(frames)) << "the parts differ from the frames";
        // All of it with 3, which tells a caller that lengths come with it.
        EXPECT_EQ(reading.bytesWith[TQDSD_PART], reading.data.size());
        EXPECT_TRUE(Contains(reading.log, "multipart/x-mixed-replace;boundary=pexoframe"))
            << reading.log;
    }
}

} // namespace
