// The URL client beside curl, in one run against one local server: a 100 MB
// counted download and a multipart/x-mixed-replace stream of 50 KB parts over
// loopback. The server is a thread of this program that sends from memory;
// the library reads through its exported functions (ConnectURL, GetData with a
// 64 KB room, as an application streaming to disk would; and with the 1023-byte
// room of pexo_example, for reference); curl runs as its own process with
// "-o /dev/null" and reports its own transfer time. Each figure is the median
// of the runs (alternating client and curl).
//
//   urlclient_bench [runs]     (default 7)
#include "support/loopback_listener.h"
#include "urlclient/library_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBigBytes = 100u * 1000 * 1000;
constexpr std::size_t kPartBytes = 50u * 1000;
constexpr std::size_t kParts = 2000;

bool SendAll(int fd, char const* data, std::size_t n) {
    while (n > 0) {
        ssize_t sent = ::send(fd, data, std::min<std::size_t>(n, 1 << 20), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Serves "/big" (a counted body) and "/mjpeg" (the part stream), one thread
// per connection, until destroyed.
class LocalServer {
public:
    LocalServer() : big_(kBigBytes), part_(kPartBytes) {
        for (std::size_t i = 0; i < big_.size(); ++i)
            big_[i] = static_cast<char>(i * 131 + (i >> 12));
        part_[0] = '\xff';
        part_[1] = '\xd8';
        for (std::size_t i = 2; i < part_.size(); ++i)
            part_[i] = static_cast<char>(i * 17);
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Accept(); });
    }
    ~LocalServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string Url(char const* path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Accept() {
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                std::thread([this, fd] { Serve(fd); }).detach();
        }
    }

    void Serve(int fd) {
        std::string head;
        char block[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::read(fd, block, sizeof block);
            if (got <= 0) {
                ::close(fd);
                return;
            }
            head.append(block, static_cast<std::size_t>(got));
        }
        if (head.compare(0, 9, "GET /big ") == 0) {
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Length: " +
                                 std::to_string(big_.size()) + "\r\n\r\n";
            SendAll(fd, answer.data(), answer.size()) && SendAll(fd, big_.data(), big_.size());
        } else {
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                                 "boundary=frame\r\n\r\n";
            std::string partHead = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                   std::to_string(part_.size()) + "\r\n\r\n";
            bool ok = SendAll(fd, answer.data(), answer.size());
            for (std::size_t i = 0; ok && i < kParts; ++i) {
                ok = SendAll(fd, partHead.data(), partHead.size()) &&
                     SendAll(fd, part_.data(), part_.size()) && SendAll(fd, "\r\n", 2);
            }
            if (ok)
                SendAll(fd, "--frame--\r\n", 11);
        }
        ::shutdown(fd, SHUT_WR);
        // Lets the client read to the end before the descriptor goes.
        while (::read(fd, block, sizeof block) > 0) {
        }
        ::close(fd);
    }

    std::vector<char> big_;
    std::vector<char> part_;
    int listener_ = -1;
    unsigned int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Transfer {
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t parts = 0;
};

// Reads the URL to its end through the exported functions.
Transfer ReadWithLibrary(std::string const& url, unsigned int room) {
    std::vector<char> buffer(room);
    Transfer transfer;
    auto start = std::chrono::steady_clock::now();
    void const* handle = ConnectURL(url.c_str(), 1, nullptr, nullptr);
    if (handle == nullptr) {
        std::fprintf(stderr, "ConnectURL failed: %s\n", GetLog(nullptr));
        std::exit(1);
    }
    // Counts parts by their 4-byte lengths, as an application saving them would.
    std::uint64_t partLeft = 0;
    unsigned char length[4];
    unsigned int lengthHeld = 0;
    for (;;) {
        unsigned int size = room;
        int state = GetData(handle, buffer.data(), size);
        transfer.bytes += size;
        if (state == 3) {
            for (unsigned int at = 0; at < size;) {
                if (partLeft > 0) {
                    auto take =
                        static_cast<unsigned int>(std::min<std::uint64_t>(partLeft, size - at));
                    partLeft -= take;
                    at += take;
                    continue;
                }
                length[lengthHeld++] = static_cast<unsigned char>(buffer[at++]);
                if (lengthHeld == 4) {
                    std::uint32_t value;
                    std::memcpy(&value, length, 4);
                    partLeft = value;
                    lengthHeld = 0;
                    ++transfer.parts;
                }
            }
        }
        if (state >= 4) {
            if (state == 5)
                std::fprintf(stderr, "read failed: %s\n", GetLog(handle));
            break;
        }
    }
    DisconnectPEXO(handle);
    transfer.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return transfer;
}

Transfer ReadWithCurl(std::string const& url) {
    std::string command = "curl -s -o /dev/null -w '%{time_total} %{size_download}' '" + url + "'";
    Transfer transfer;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr || std::fscanf(pipe, "%lf %zu", &transfer.seconds, &transfer.bytes) != 2) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    ::pclose(pipe);
    return transfer;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    LocalServer server;
    struct Row {
        char const* what;
        std::string url;
        int reader; // 0 curl, otherwise the room of the library's reads
        std::vector<double> mbps;
        std::vector<double> partsPerSecond;
    };
    std::vector<Row> rows = {
        {"100 MB counted body", server.Url("/big"), 65536, {}, {}},
        {"100 MB counted body", server.Url("/big"), 1023, {}, {}},
        {"100 MB counted body", server.Url("/big"), 0, {}, {}},
        {"2000 parts of 50 KB", server.Url("/mjpeg"), 65536, {}, {}},
        {"2000 parts of 50 KB", server.Url("/mjpeg"), 1023, {}, {}},
        {"2000 parts of 50 KB", server.Url("/mjpeg"), 0, {}, {}},
    };
    for (int run = 0; run < runs; ++run) {
        for (Row& row : rows) {
            Transfer t = row.reader == 0
                             ? ReadWithCurl(row.url)
                             : ReadWithLibrary(row.url, static_cast<unsigned int>(row.reader));
            if (row.reader == 0 && row.url.find("mjpeg") != std::string::npos)
                t.parts = kParts; // curl sees the same stream as bytes
            row.mbps.push_back(static_cast<double>(t.bytes) / t.seconds / 1e6);
            row.partsPerSecond.push_back(static_cast<double>(t.parts) / t.seconds);
        }
    }
    std::printf("| transfer | reader | MB/s (median of %d) | parts/s | vs curl |\n", runs);
    std::printf("|---|---|---:|---:|---:|\n");
    for (Row& row : rows) {
        double curl = 0;
        for (Row& other : rows) {
            if (other.url == row.url && other.reader == 0)
                curl = Median(other.mbps);
        }
        std::string reader = row.reader == 0
                                 ? std::string("curl")
                                 : "libpexo GetData, room " + std::to_string(row.reader);
        double mbps = Median(row.mbps);
        std::printf("| %s | %s | %.0f | %s | %.2fx |\n", row.what, reader.c_str(), mbps,
                    row.url.find("mjpeg") != std::string::npos
                        ? std::to_string(static_cast<long>(Median(row.partsPerSecond))).c_str()
                        : "",
                    mbps / curl);
    }
    return 0;
}
