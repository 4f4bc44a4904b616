// A caller's buffer that gathers a whole download: what the URL client
// allocates while it reads a large source into one buffer, from a file and
// from a scripted server on 127.0.0.1. The program replaces operator new
// (tests/support/failing_new.h) to count the bytes, so it runs as a program
// of its own.
#include "support/failing_new.h"

#include "base/byte_buffer.h"
#include "support/capture.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "urlclient/url_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Gather = TempDirTest;

std::vector<std::string> Pieces(std::string const& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += size)
        pieces.push_back(text.substr(at, size));
    return pieces;
}

// The room of the caller's buffer grows with what it holds. Grown by its
// increment, it was allocated and copied whole again for each block the
// source delivered: for 8 MB from a file, about 250 times the download in all.
TEST_F(Gather, ADownloadGatheredInOneBufferIsNotCopiedOverAndOver) {
    std::string body(8 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 % 251);
    Write("source.bin", body);
    std::string const counted =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string const chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                ChunkedCoding(body, {1, 4096, 70001, 13, 8192});
    ScriptedServer server({{Pieces(counted, 65536), true, std::chrono::milliseconds(0)},
                           {Pieces(chunked, 65536), true, std::chrono::milliseconds(0)}});
    for (std::string const& url :
         {std::string("file:///source.bin"), server.Url("/counted"), server.Url("/chunked")}) {
        SCOPED_TRACE(url);
        TQURLxClient urls;
        TQDataSourceDescriptor* source = nullptr;
        Captured([&] { source = urls.ConnectURL(url, TQ_PROTOCOL_IN, "", ""); });
        ASSERT_NE(source, nullptr);
        TQInputStreamBinary out(1024);
        failing_new::Arm(0);
        TQDSDState state;
        do {
            state = urls.GetData(source, out);
        } while (state < TQDSD_EOF);
        failing_new::Disarm();
        EXPECT_EQ(state, TQDSD_EOF);
        EXPECT_TRUE(std::string(reinterpret_cast<char const*>(out.GetBuffer()), out.length()) ==
                    body)
            << out.length() << " bytes arrived";
        EXPECT_LT(failing_new::countedBytes, 8 * body.size());
    }
}

} // namespace
