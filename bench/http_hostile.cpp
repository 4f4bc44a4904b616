// http_hostile: peers that a server must survive, for bench/http_hostile.sh.
// Each mode holds its peers while a normal client (a new connection, one GET
// with "Connection: close") asks every half second and times its answer.
//
//   http_hostile silent PORT N SECONDS     N connections that send nothing
//   http_hostile slowloris PORT N SECONDS  N connections that send one byte
//                                          of a head every 3 s, and connect
//                                          again when the server closes them
//   http_hostile pipeline PORT COUNT RUNS  COUNT GETs in one write on one
//                                          connection, RUNS times
//   http_hostile nonreading PORT N PATH    N connections that GET PATH and
//                                          never read; held until standard
//                                          input ends
//
// The probes print one line: answered with 200, other answers (503 ...),
// unanswered within 20 s, the median and the slowest answer time. Only
// 127.0.0.1 is ever contacted.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kProbeLimit = 20.0; // s: an answer later than this counts as none
constexpr std::chrono::milliseconds kProbeEvery{500};
constexpr std::chrono::seconds kTrickle{3};

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A non-blocking connect to 127.0.0.1; -1 when no socket could be made.
int ConnectNonBlocking(unsigned short port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the fd has the event or the time is up.
bool WaitFor(int fd, short event, Clock::time_point until) {
    for (;;) {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, event, 0};
        int const ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool SendAll(int fd, std::string const& bytes, Clock::time_point until) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, until))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Counts the whole answers (head and Content-Length body) at the start of text.
std::size_t WholeAnswers(std::string const& text, int* firstStatus) {
    std::size_t at = 0;
    std::size_t count = 0;
    for (;;) {
        std::size_t const end = text.find("\r\n\r\n", at);
        if (end == std::string::npos)
            return count;
        if (count == 0 && firstStatus && text.compare(at, 9, "HTTP/1.1 ") == 0)
            *firstStatus = std::atoi(text.c_str() + at + 9);
        std::size_t length = 0;
        std::size_t const field = text.find("Content-Length: ", at);
        if (field != std::string::npos && field < end)
            length = std::strtoul(text.c_str() + field + 16, nullptr, 10);
        if (text.size() < end + 4 + length)
            return count;
        at = end + 4 + length;
        ++count;
    }
}

// Reads until `count` whole answers are there, the stream ends or the time is up.
std::size_t ReadAnswers(int fd, std::size_t count, Clock::time_point until, int* status) {
    std::string in;
    char block[65536];
    std::size_t whole = 0;
    while ((whole = WholeAnswers(in, status)) < count) {
        if (!WaitFor(fd, POLLIN, until))
            break;
        ssize_t const n = ::recv(fd, block, sizeof block, 0);
        if (n > 0)
            in.append(block, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return whole;
}

struct Probe {
    int status = 0; // 0: no answer in time
    double seconds = 0;
};

Probe AskOnce(unsigned short port) {
    Probe probe;
    auto const start = Clock::now();
    auto const until = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(kProbeLimit));
    int const fd = ConnectNonBlocking(port);
    if (fd < 0)
        return probe;
    std::string const request =
        "GET /narvocss.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (WaitFor(fd, POLLOUT, until) && SendAll(fd, request, until) &&
        ReadAnswers(fd, 1, until, &probe.status) == 1)
        probe.seconds = Seconds(start);
    else
        probe.status = 0;
    ::close(fd);
    if (probe.status == 0)
        probe.seconds = Seconds(start);
    return probe;
}

// Asks every half second for the time and prints the summary line.
void Probes(unsigned short port, double seconds, char const* label) {
    std::vector<Probe> probes;
    auto const start = Clock::now();
    while (Seconds(start) < seconds) {
        auto const next = Clock::now() + kProbeEvery;
        probes.push_back(AskOnce(port));
        std::this_thread::sleep_until(next);
    }
    int ok = 0;
    int other = 0;
    int none = 0;
    std::vector<double> times;
    for (Probe const& probe : probes) {
        if (probe.status == 200)
            ++ok;
        else if (probe.status != 0)
            ++other;
        else
            ++none;
        if (probe.status == 200)
            times.push_back(probe.seconds);
    }
    std::sort(times.begin(), times.end());
    double const median = times.empty() ? 0 : times[times.size() / 2];
    double const slowest = times.empty() ? 0 : times.back();
    std::printf("%s: probes %zu, 200: %d, other: %d, unanswered: %d, median %.3f s, "
                "slowest %.3f s\n",
                label, probes.size(), ok, other, none, median, slowest);
    std::fflush(stdout);
}

// True when the server has closed the connection (or reset it).
bool ClosedByServer(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    char block[4096];
    ssize_t n;
    while ((n = ::recv(fd, block, sizeof block, MSG_DONTWAIT)) > 0) {
    }
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

int Silent(unsigned short port, int count, double seconds) {
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        int const fd = ConnectNonBlocking(port);
        if (fd >= 0)
            held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    char label[64];
    std::snprintf(label, sizeof label, "silent %d", count);
    Probes(port, seconds, label);
    int closed = 0;
    for (int fd : held) {
        closed += ClosedByServer(fd) ? 1 : 0;
        ::close(fd);
    }
    std::printf("silent %d: closed by the server meanwhile: %d\n", count, closed);
    return 0;
}

int Slowloris(unsigned short port, int count, double seconds) {
    std::string const head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " +
                             std::string(4096, 'b'); // never ends within a connection's life
    struct Peer {
        int fd = -1;
        std::size_t sent = 0;
    };
    std::vector<Peer> peers(static_cast<std::size_t>(count));
    std::atomic<bool> stop{false};
    std::atomic<long> reconnects{0};
    std::thread trickle([&] {
        while (!stop) {
            auto const next = Clock::now() + kTrickle;
            for (Peer& peer : peers) {
                if (peer.fd >= 0 && ClosedByServer(peer.fd)) {
                    ::close(peer.fd);
                    peer.fd = -1;
                    ++reconnects;
                }
                if (peer.fd < 0) {
                    peer.fd = ConnectNonBlocking(port);
                    peer.sent = 0;
                    continue; // its first byte with the next round
                }
                if (peer.sent < head.size() &&
                    ::send(peer.fd, head.data() + peer.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++peer.sent;
            }
            while (!stop && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(4)); // every peer has begun its head
    char label[64];
    std::snprintf(label, sizeof label, "slowloris %d", count);
    Probes(port, seconds, label);
    stop = true;
    trickle.join();
    for (Peer& peer : peers)
        if (peer.fd >= 0)
            ::close(peer.fd);
    std::printf("slowloris %d: connected again after the server closed them: %ld\n", count,
                reconnects.load());
    return 0;
}

int Pipeline(unsigned short port, int count, int runs) {
    std::string burst;
    for (int i = 0; i < count; ++i)
        burst +=
            "GET /narvocss.css?n=" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<double> times;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        auto const start = Clock::now();
        auto const until = start + std::chrono::seconds(60);
        int const fd = ConnectNonBlocking(port);
        if (fd >= 0 && WaitFor(fd, POLLOUT, until) && SendAll(fd, burst, until) &&
            ReadAnswers(fd, static_cast<std::size_t>(count), until, nullptr) ==
                static_cast<std::size_t>(count))
            times.push_back(Seconds(start));
        else
            ++failed;
        if (fd >= 0)
            ::close(fd);
    }
    std::sort(times.begin(), times.end());
    std::printf("pipeline %d: runs %d, failed %d, median %.3f s, slowest %.3f s\n", count, runs,
                failed, times.empty() ? 0 : times[times.size() / 2],
                times.empty() ? 0 : times.back());
    return 0;
}

int NonReading(unsigned short port, int count, std::string const& path) {
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int const small = 4096; // the server's sends stall soon
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            continue;
        }
        std::string const request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        SendAll(fd, request, Clock::now() + std::chrono::seconds(5));
        held.push_back(fd);
    }
    std::printf("nonreading %d: holding %zu\n", count, held.size());
    std::fflush(stdout);
    char scrap[64];
    while (::read(STDIN_FILENO, scrap, sizeof scrap) > 0) {
    }
    for (int fd : held)
        ::close(fd);
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: http_hostile silent|slowloris PORT N SECONDS\n"
                         "       http_hostile pipeline PORT COUNT RUNS\n"
                         "       http_hostile nonreading PORT N PATH\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return Usage();
    std::string const mode = argv[1];
    auto const port = static_cast<unsigned short>(std::strtoul(argv[2], nullptr, 10));
    int const count = std::atoi(argv[3]);
    if (mode == "silent")
        return Silent(port, count, std::atof(argv[4]));
    if (mode == "slowloris")
        return Slowloris(port, count, std::atof(argv[4]));
    if (mode == "pipeline")
        return Pipeline(port, count, std::atoi(argv[4]));
    if (mode == "nonreading")
        return NonReading(port, count, argv[4]);
    return Usage();
}
