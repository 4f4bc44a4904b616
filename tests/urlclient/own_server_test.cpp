// The library's own server as the URL client's peer: a file under an
// application's start path, downloaded through the exported functions, arrives
// byte for byte.
#include "server/application.h"
#include "storage/app_storage.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "urlclient/library_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

class OwnServer : public TempDirTest {};

TEST_F(OwnServer, AFileItServesIsDownloadedByteForByte) {
    std::filesystem::create_directory("root");
    // The size is 3145745 bytes, or 48 full buffers of 65536 and 17 bytes over, so the download
    // can't end on a buffer boundary.
    std::string file(3 * 1024 * 1024 + 17, '\0');
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    for (char& byte : file)
        byte = static_cast<char>(random());
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before the server starts.
    std::ofstream("root/data.bin", std::ios::binary).write(file.data(), file.size());

    TQPersistentAppStorage storage;
    // Port 0 lets the system pick a free port, which ServerPort(0) reports once it is bound.
    TQNarvoApplicationServerOnly app(storage,
                                     {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)},
                                     TQNarvoApplication::NoContexts(), {{"startpath", "root"}});
    app.Run();
    Eventually([&] { return app.ServerPort(0) != 0; });
    ASSERT_NE(app.ServerPort(0), 0u);

    std::string const url = "http://127.0.0.1:" + std::to_string(app.ServerPort(0)) + "/data.bin";
    void const* handle = ConnectURL(url.c_str(), 1, "", "");
    ASSERT_NE(handle, nullptr) << GetLog(nullptr);
    std::string received;
    char buffer[65536];
    int state = 0;
    do {
        // GetData overwrites size with the count it delivered, so the capacity must be set again
        // on each pass.
        unsigned int size = sizeof buffer;
        state = GetData(handle, buffer, size);
        // Appending before the state is tested keeps bytes that come with the last state.
        received.append(buffer, size);
    } while (state < 4);
    EXPECT_EQ(state, 4) << GetLog(handle);
    EXPECT_EQ(received.size(), file.size());
    EXPECT_TRUE(received == file) << "the bytes differ";
    DisconnectPEXO(handle);
}

} // namespace
