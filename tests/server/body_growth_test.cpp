// How much the HTTP worker allocates while a large request body arrives in
// the small pieces a connection reads, and while a file in a form is
// decoded. The program replaces operator new (tests/support/failing_new.h)
// to count the bytes, so it runs as a program of its own.
#include "support/failing_new.h"
#include "worker_support.h"

#include "base/byte_buffer.h"
#include "server/form_decoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// The pieces a connection reads (at most 4096 bytes each).
constexpr std::size_t kRead = 4096;

std::string ChunkedText(std::string const& body) {
    // Chunks of uneven sizes, from one byte to more than a read.
    static std::size_t const kSizes[] = {1, 4096, 70001, 13, 999, 8192};
    std::string text;
    std::size_t at = 0;
    for (std::size_t i = 0; at < body.size(); ++i) {
        std::size_t const size = std::min(kSizes[i % std::size(kSizes)], body.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        text += line + body.substr(at, size) + "\r\n";
        at += size;
    }
    return text + "0\r\n\r\n";
}

// Room for a body grows in proportion to what it holds. Grown by a fixed
// step (128 KiB), it was allocated and copied whole again and again: for 8
// MB, 32 times the body in all, quadratic in its size (a 48 MB upload took
// seconds where 6 MB took a tenth).
TEST(BodyGrowth, ABodyOfMegabytesInSmallPiecesIsNotCopiedOverAndOver) {
    TQHTTPLimits limits;
    limits.bodyBytes = 32 << 20;
    std::string body(8 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    std::string const post = "POST /upload HTTP/1.1\r\nHost: h\r\n"
                             "Content-Type: application/octet-stream\r\n";
    struct Case {
        char const* name;
        std::string request;
    } const cases[] = {
        {"with a length",
         post + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"in chunks", post + "Transfer-Encoding: chunked\r\n\r\n" + ChunkedText(body)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerHarness h(limits);
        for (std::size_t at = 0; at + kRead < c.request.size(); at += kRead)
            h.buffer->reads.push_back(c.request.substr(at, kRead));
        std::string const last = c.request.substr(h.buffer->reads.size() * kRead);
        // Counted until the body is complete, before the context copies it.
        failing_new::Arm(0);
        h.Pump();
        failing_new::Disarm();
        unsigned long long const allocated = failing_new::countedBytes;
        auto const replies = Replies(h.Feed({last}));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, 200);
        auto const seen = h.context.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].body == body) << seen[0].body.size() << " bytes arrived";
        EXPECT_LT(allocated, 8 * body.size());
    }
}

// A file in a form is held where the request shows it, in its two maps, and
// nowhere else. Before, a copy of it came on top, and its text with every
// control byte escaped for a log line that nobody read: about five times the
// file in all, for a firmware image of tens of megabytes on a small device.
TEST(BodyGrowth, AFileInAFormIsHeldOnlyWhereTheRequestShowsIt) {
    std::string file(8 << 20, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 7 % 251);
    std::string const text =
        "--b\r\nContent-Disposition: form-data; name=\"firmware\"; "
        "filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
        file + "\r\n--b--\r\n";
    TQInputStreamBinary body(1);
    body.AddChars(text.data(), static_cast<unsigned int>(text.size()));
    std::map<std::string, std::string> headers{{"content-type", "multipart/form-data; boundary=b"}};
    std::map<std::string, std::string> form;
    failing_new::Arm(0);
    int const fields = TQDecodeFormData(headers, form, std::string(), body);
    failing_new::Disarm();
    EXPECT_EQ(fields, 1);
    EXPECT_TRUE(form["firmware"] == file);
    EXPECT_TRUE(headers["#formulardata0rhv"] == file);
    EXPECT_LT(failing_new::countedBytes, 3 * file.size());
}

} // namespace
