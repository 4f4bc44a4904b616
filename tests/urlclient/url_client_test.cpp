// The URL client and the five exported functions over files: sources read in
// blocks, sinks, refusals, handles and logs. The HTTP source has tests of its
// own (http_source_test.cpp).
#include "urlclient/library_api.h"
#include "urlclient/url_client.h"

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "base/files.h"
#include "support/capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Makes content in which a lost, repeated or swapped block shows. The i * 7 term alone repeats
// every 256 bytes, so blocks of 16384 would look alike; i / 251 shifts the pattern. Offset 0 holds
// 0, while offset 16384 holds 65, because 16384 * 7 is a multiple of 256 and 16384 / 251 is 65.
std::string Pattern(std::size_t n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return text;
}

// Takes the length from the buffer, so zero bytes in the content are kept.
std::string Text(TQInputStreamBinary const& buffer) {
    return std::string(reinterpret_cast<char const*>(buffer.GetBuffer()), buffer.length());
}

using URLClient = TempDirTest;

TEST_F(URLClient, FileSourceDeliversBlocksThenTheEnd) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> blocks;
    };
    // A source reads up to 16384 bytes a call, and the end has a call of its own. 32773 bytes come
    // as 16384, 16384 and 5, then TQDSD_EOF. A file of exactly 16384 bytes gives one more block of
    // length 0 before the end, and an empty file gives just that empty block. So TQDSD_DATA with
    // no bytes doesn't mean that the file is finished.
    std::vector<Case> const cases = {
        {0, {0}},
        {100, {100}},
        {16384 * 2 + 5, {16384, 16384, 5}},
        {16384, {16384, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.size);
        std::string content = Pattern(c.size);
        Write("source.bin", content);
        TQURLxClient urls;
        TQDataSourceDescriptor* source = nullptr;
        // Connecting a file source prints its path, hence the capture. The printed path keeps its
        // leading slash, though the file that is opened is source.bin in the test's directory.
        std::string printed = Captured(
            [&] { source = urls.ConnectURL("file:///source.bin", TQ_PROTOCOL_IN, "", ""); });
        EXPECT_EQ(printed, "url path: /source.bin\n");
        // A starting size of 1 makes the buffer grow while the blocks arrive.
        TQInputStreamBinary out(1);
        for (std::size_t block : c.blocks) {
            unsigned int before = out.length();
            EXPECT_EQ(urls.GetData(source, out), TQDSD_DATA);
            EXPECT_EQ(out.length() - before, block);
        }
        EXPECT_EQ(urls.GetData(source, out), TQDSD_EOF);
        EXPECT_EQ(Text(out), content);
        EXPECT_EQ(urls.GetLog(source), "");
    }
}

TEST_F(URLClient, FileSinkTruncatesWritesAndReportsAFailedFile) {
    Write("out.txt", "old content that must go");
    TQURLxClient urls;
    TQDataSourceDescriptor* sink = urls.ConnectURL("file:///out.txt", TQ_PROTOCOL_OUT, "", "");
    // The old content is gone as soon as the sink is connected, before anything is written.
    EXPECT_EQ(Read("out.txt"), "");
    TQInputStreamBinary in(4);
    in.AddChars("abc", 3);
    EXPECT_EQ(urls.WriteData(sink, in), TQDSD_DATA);
    // A successful write takes the bytes out of the caller's buffer, so the buffer can be filled
    // again without sending "abc" twice.
    EXPECT_EQ(in.length(), 0u);
    in.AddChars("defgh", 5);
    EXPECT_EQ(urls.WriteData(sink, in), TQDSD_DATA);
    // The buffer is empty by now. Such a write succeeds and adds nothing to the file.
    EXPECT_EQ(urls.WriteData(sink, in), TQDSD_DATA);
    // The sink is still connected here, so written bytes can be read from the file without waiting
    // for Disconnect.
    EXPECT_EQ(Read("out.txt"), "abcdefgh");
    // A read on a sink and a write on a source are refused.
    EXPECT_EQ(urls.GetData(sink, in), TQDSD_ERROR);
    Write("in.txt", "x");
    TQDataSourceDescriptor* source = nullptr;
    Captured([&] { source = urls.ConnectURL("file:///in.txt", TQ_PROTOCOL_IN, "", ""); });
    in.AddChars("y", 1);
    EXPECT_EQ(urls.WriteData(source, in), TQDSD_ERROR);
    // A refused write leaves the caller's bytes where they were.
    EXPECT_EQ(in.length(), 1u);

    // A sink on a full device says so, and keeps saying so.
    if (TryOpenFile("/dev/full")) {
        // Writes to /dev/full fail with ENOSPC. The link gives the device a name in the test's
        // directory, which is where these file URLs are looked up.
        std::filesystem::create_symlink("/dev/full", At("full"));
        TQDataSourceDescriptor* broken = urls.ConnectURL("file:///full", TQ_PROTOCOL_OUT, "", "");
        TQInputStreamBinary bytes(4);
        bytes.AddChars("data", 4);
        EXPECT_EQ(urls.WriteData(broken, bytes), TQDSD_ERROR);
        // Unlike a successful write, a failed one leaves all 4 bytes in the buffer.
        EXPECT_EQ(bytes.length(), 4u);
        EXPECT_EQ(urls.WriteData(broken, bytes), TQDSD_ERROR);
        // Two writes failed, but the log holds a single error line.
        EXPECT_EQ(urls.GetLog(broken),
                  std::string("\nerror: can't write full: ") + std::strerror(ENOSPC) + "\n");
    }
}

TEST_F(URLClient, RefusesWhatItCannotOpenAndHandlesItDoesNotHold) {
    TQURLxClient urls;
    ::mkdir(At("adir").c_str(), 0755);
    // One refused connection: message is what the exception's what() gives, and reason is the
    // detail behind it, from GetOption().
    struct Case {
        char const* url;
        int direction;
        char const* message;
        std::string reason;
    };
    std::string const missing = std::strerror(ENOENT);
    // Direction 1 reads and 2 writes; 3 is neither and is refused with a message of its own and no
    // reason. The other cases share one message and differ in the reason. An http URL is refused
    // as a sink in the same words as an unknown scheme. The last case counts on nothing listening
    // on port 1.
    std::vector<Case> const cases = {
        {"file:///x", 3, "direction must be TQ_PROTOCOL_IN or TQ_PROTOCOL_OUT", ""},
        {"not a url", 1, "can't create data source descriptor", "missing URL scheme"},
        {"file:///missing.txt", 1, "can't create data source descriptor",
         "can't open file missing.txt: " + missing},
        {"file:///adir", 1, "can't create data source descriptor",
         std::string("can't open file adir: ") + std::strerror(EISDIR)},
        {"file:///", 2, "can't create data source descriptor",
         "can't open file: no file name in the URL"},
        {"file:///no/such/dir/x", 2, "can't create data source descriptor",
         "can't open file no/such/dir/x: " + missing},
        {"https://127.0.0.1/", 1, "can't create data source descriptor",
         "currently not supported protocol"},
        {"http://127.0.0.1/", 2, "can't create data source descriptor",
         "currently not supported protocol"},
        {"ftp://127.0.0.1/", 1, "can't create data source descriptor",
         "currently not supported protocol"},
        {"gopher://h/", 1, "can't create data source descriptor",
         "currently not supported protocol"},
        {"http://127.0.0.1:1/", 1, "can't create data source descriptor",
         "can't connect to 127.0.0.1:1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            // The capture sits inside the try block, so the exception has to pass through it to
            // reach the handler below.
            Captured([&] {
                urls.ConnectURL(c.url, static_cast<TQNarvoProtocols>(c.direction), "", "");
            });
            ADD_FAILURE() << "no failure";
        } catch (TQException& failure) {
            EXPECT_STREQ(failure.what(), c.message);
            EXPECT_EQ(failure.GetOption(), c.reason);
        }
    }

    Write("f", "1");
    TQDataSourceDescriptor* source = nullptr;
    Captured([&] { source = urls.ConnectURL("file:///f", TQ_PROTOCOL_IN, "", ""); });
    urls.Disconnect(source);
    TQInputStreamBinary buffer(1);
    // A disconnected source and a null pointer get the same answers: an error state, an empty log,
    // and a Disconnect without effect. This needs the client to check a handle against those it
    // holds before using it.
    for (TQDataSourceDescriptor const* refused :
         {source, static_cast<TQDataSourceDescriptor*>(nullptr)}) {
        EXPECT_EQ(urls.GetData(refused, buffer), TQDSD_ERROR);
        EXPECT_EQ(urls.WriteData(refused, buffer), TQDSD_ERROR);
        EXPECT_EQ(urls.GetLog(refused), "");
        urls.Disconnect(refused);
    }
}

TEST_F(URLClient, DescriptorTakesItsUserAndCannotConnectTwice) {
    TQURLxClient urls;
    // User and password come from the URL when the arguments are empty; arguments that are given
    // take their place, as the next descriptor shows.
    TQDataSourceDescriptor named(&urls, "http://a:b@h/", TQ_PROTOCOL_IN, "", "");
    EXPECT_EQ(named.Url().user, "a");
    TQDataSourceDescriptor replaced(&urls, "http://a:b@h/", TQ_PROTOCOL_IN, "u", "p");
    EXPECT_EQ(replaced.Url().user, "u");
    EXPECT_EQ(replaced.Url().password, "p");
    EXPECT_EQ(replaced(), 0);
    EXPECT_EQ(
        Thrown([&] { TQDataSourceDescriptor d(nullptr, "http://h/", TQ_PROTOCOL_IN, "", ""); }),
        "missing URL client or descriptor ID");

    Write("f", "12345");
    TQDataSourceDescriptor file(&urls, "file:///f", TQ_PROTOCOL_IN, "", "");
    // Constructing a descriptor doesn't open anything; ConnectURL does, and it works once per
    // descriptor.
    Captured([&] { file.ConnectURL(); });
    EXPECT_EQ(Thrown([&] { file.ConnectURL(); }),
              "there is an existing connection; can't connect twice");
    // The open connection goes with the move: the new descriptor reads the file, and the old one
    // answers with an error state.
    TQDataSourceDescriptor moved(std::move(file));
    TQInputStreamBinary out(1);
    EXPECT_EQ(moved.GetData(out), TQDSD_DATA);
    EXPECT_EQ(Text(out), "12345");
    EXPECT_EQ(file.GetData(out), TQDSD_ERROR);
}

// The five exported functions over files.
using LibraryAPI = TempDirTest;

// Opens a URL with no user or password, passed as null pointers, and hides what connecting prints.
// Gives null when the connection is refused; the reason then waits in GetLog(nullptr).
void const* Open(char const* url, int read) {
    void const* handle = nullptr;
    Captured([&] { handle = ConnectURL(url, read, nullptr, nullptr); });
    return handle;
}

TEST_F(LibraryAPI, HandsOutAFileInTheCallersPiecesThenTheEnd) {
    std::string content = Pattern(5000);
    Write("five.bin", content);
    // A nonzero second argument opens a source, so 7 serves as well as 1; 0 opens a sink.
    void const* handle = Open("file:///five.bin", 7);
    ASSERT_NE(handle, nullptr);
    std::string received;
    char buffer[1023];
    // Room 0 asks nothing of the source: nothing is read, nothing reported.
    unsigned int none = 0;
    EXPECT_EQ(GetData(handle, buffer, none), TQDSD_NONE);
    EXPECT_EQ(none, 0u);
    // strmmap leads from a handle to the bytes read ahead for it. Length 0 shows that the call
    // above didn't touch the file.
    EXPECT_EQ(strmmap.at(handle)->length(), 0u);
    // 5000 bytes in pieces of 1023 make four full pieces, 4092 bytes, and a last one of 908.
    for (unsigned int expected : {1023u, 1023u, 1023u, 1023u, 908u}) {
        // On entry size is the room in the buffer, and on return the bytes delivered, so it is set
        // again for each call.
        unsigned int size = sizeof buffer;
        EXPECT_EQ(GetData(handle, buffer, size), TQDSD_DATA);
        EXPECT_EQ(size, expected);
        received.append(buffer, size);
    }
    unsigned int size = sizeof buffer;
    EXPECT_EQ(GetData(handle, buffer, size), TQDSD_EOF);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(received, content);
    // The end stays reported.
    size = 0;
    // With room 0 the answer was TQDSD_NONE at the start; once the end is reached, it is
    // TQDSD_EOF.
    EXPECT_EQ(GetData(handle, buffer, size), TQDSD_EOF);
    DisconnectPEXO(handle);
    size = 10;
    EXPECT_EQ(GetData(handle, buffer, size), TQDSD_ERROR);
    // For a handle that isn't held, size stays as the caller set it. A refused read on a held
    // handle sets it to 0, as the sink test below shows.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(GetLog(handle), nullptr);
    DisconnectPEXO(handle);
}

TEST_F(LibraryAPI, WritesThroughASinkAndRefusesWritesOnASource) {
    void const* sink = Open("file:///copy.txt", 0);
    ASSERT_NE(sink, nullptr);
    char text[] = "hello, file";
    EXPECT_EQ(WriteData(sink, text, 5), TQDSD_DATA);
    EXPECT_EQ(WriteData(sink, text + 5, 6), TQDSD_DATA);
    EXPECT_EQ(Read("copy.txt"), "hello, file");
    // A held handle with nothing to report gives an empty string; null is the answer for a handle
    // that isn't held.
    EXPECT_STREQ(GetLog(sink), "");
    unsigned int size = 4;
    char buffer[4];
    EXPECT_EQ(GetData(sink, buffer, size), TQDSD_ERROR);
    EXPECT_EQ(size, 0u);
    DisconnectPEXO(sink);

    // Bytes written to a source are refused and never come back as data.
    Write("in.txt", "abc");
    void const* source = Open("file:///in.txt", 1);
    char junk[] = "JUNK";
    EXPECT_EQ(WriteData(source, junk, 4), TQDSD_ERROR);
    size = sizeof buffer;
    // The refused write leaves the source in its error state, so even the file's own "abc" can't
    // be read any more.
    EXPECT_EQ(GetData(source, buffer, size), TQDSD_ERROR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(strmmap.at(source)->length(), 0u);
    DisconnectPEXO(source);
}

TEST_F(LibraryAPI, FailuresAreStatesAndLogTextsNeverExceptions) {
    // Failed connections are collected in one text that all callers share. Asking for it also
    // clears it, so this call drops what earlier tests may have left, and the next must give null.
    GetLog(nullptr);
    EXPECT_EQ(GetLog(nullptr), nullptr);
    EXPECT_EQ(Open("file:///missing", 1), nullptr);
    EXPECT_EQ(Open("no scheme", 1), nullptr);
    // A null URL is refused like a malformed one and shows up in the log as "null".
    EXPECT_EQ(ConnectURL(nullptr, 1, nullptr, nullptr), nullptr);
    char const* failures = GetLog(nullptr);
    ASSERT_NE(failures, nullptr);
    // The three failures stand in call order, one line each, with the URL, the message and the
    // reason.
    EXPECT_EQ(std::string(failures),
              "ConnectURL(file:///missing): can't create data source descriptor: can't open file "
              "missing: " +
                  std::string(std::strerror(ENOENT)) +
                  "\n"
                  "ConnectURL(no scheme): can't create data source descriptor: missing URL scheme\n"
                  "ConnectURL(null): missing URL\n");
    EXPECT_EQ(GetLog(nullptr), nullptr);

    unsigned int size = 1;
    char byte;
    EXPECT_EQ(GetData(nullptr, &byte, size), TQDSD_ERROR);
    EXPECT_EQ(WriteData(nullptr, &byte, 1), TQDSD_ERROR);
    DisconnectPEXO(nullptr);

    // Null buffers with a length are refused, not written through.
    Write("f", "data");
    void const* source = Open("file:///f", 1);
    size = 4;
    EXPECT_EQ(GetData(source, nullptr, size), TQDSD_ERROR);
    // size is set to 0, so a caller that ignores the state doesn't take the 4 for delivered bytes.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(WriteData(Open("file:///g", 0), nullptr, 3), TQDSD_ERROR);
}

TEST_F(LibraryAPI, HandlesAreNeverReusedForANewStream) {
    Write("a", "first");
    Write("b", "second");
    void const* first = Open("file:///a", 1);
    DisconnectPEXO(first);
    void const* second = Open("file:///b", 1);
    ASSERT_NE(second, nullptr);
    // The first stream is already gone, so a handle that was just the address of freed memory
    // could come back here. The old handle must stay refused, or its owner would read the bytes of
    // "b".
    EXPECT_NE(first, second);
    char buffer[16];
    unsigned int size = sizeof buffer;
    EXPECT_EQ(GetData(first, buffer, size), TQDSD_ERROR);
    size = sizeof buffer;
    EXPECT_EQ(GetData(second, buffer, size), TQDSD_DATA);
    EXPECT_EQ(std::string(buffer, size), "second");
    DisconnectPEXO(second);
}

} // namespace
