// http_load: the HTTP comparison's own load client, for what wrk cannot do
// (bench/http_server_compare.sh): connections that each open a context of
// their own before they load it, whole visits of "/" that follow its forward,
// and time stamps per request for bench/hop_table.py. Like wrk, a few threads
// (-t, default 2) each drive their share of the connections (-c, default 10)
// through epoll, every connection one request at a time, for -d seconds
// (default 5).
//
//   http_load [-c N] [-t N] [-d S] [--close] [--mode page|own|visit]
//             [--fresh P] [--stale P] [--stall S] [--trace FILE] PORT PATH
//
// page   every request GETs PATH (a context's page, its narvoid in the query)
// own    each connection first GETs "/" and takes the narvoid of the context
//        the server opened for it, then GETs PATH?narvoid=that (counted)
// visit  GET "/", then the forward that page makes a browser do (a POST of
//        its form to PATH): one visit, counted with its whole time
//
// With --mode own, --fresh P sends P % of the requests to "/" again (a new
// context for the connection, which makes the server retire another once
// its bound is reached) and --stale P sends P % as POSTs of the page's form
// naming one of the connection's earlier contexts (mostly retired by then).
//
// Prints one line: count/s, p50 and p99 in microseconds, errors (socket
// failures, answers not complete within the stall time, --stall, 5 s by
// default), answers other than 2xx, the count, and of the errors the answers
// that did not come within the stall time (stalled). With
// --trace, every request's local port, send time and receive time
// (steady-clock nanoseconds, the clock the library's hop trace uses).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

enum class Mode { Page, Own, Visit };

struct Options {
    int connections = 10;
    int threads = 2;
    double seconds = 5;
    bool close = false;
    Mode mode = Mode::Page;
    int fresh = 0;    // own: % of requests that open a new context
    int stale = 0;    // own: % of requests that name an earlier context
    double stall = 5; // s: an answer later than this is an error

    std::string trace;
    unsigned short port = 0;
    std::string path;
};

struct Stamp {
    unsigned int port;
    std::int64_t sent;
    std::int64_t received;
};

struct Connection {
    int fd = -1;
    unsigned int localPort = 0;
    int step = 0;                     // own: 0 "/", 1 the page; visit: 0 "/", 1 the forward
    std::string narvoid;              // own: the connection's context
    std::vector<std::string> earlier; // own: contexts it had before (the last 16)
    std::string out;
    std::size_t written = 0;
    std::string in;
    std::int64_t sent = 0;  // this request
    std::int64_t begun = 0; // this visit
    bool draining = false;  // answered; waits for the server's close
};

struct Tally {
    std::vector<std::int64_t> latencies; // ns, counted requests or visits
    std::vector<Stamp> stamps;
    std::uint64_t errors = 0;
    std::uint64_t non2xx = 0;
    std::uint64_t stalled = 0;
};

class Worker {
public:
    Worker(Options const& options, int connections, std::int64_t until)
        : options_(options), until_(until), stall_(static_cast<std::int64_t>(options.stall * 1e9)),
          random_(static_cast<unsigned int>(until) ^ static_cast<unsigned int>(connections)),
          connections_(static_cast<std::size_t>(connections)) {}

    void Run() {
        epoll_ = ::epoll_create1(0);
        for (Connection& c : connections_)
            Open(c);
        std::vector<epoll_event> events(connections_.size() + 1);
        while (Now() < until_) {
            int const n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < n; ++i) {
                Connection& c =
                    *static_cast<Connection*>(events[static_cast<std::size_t>(i)].data.ptr);
                if (events[static_cast<std::size_t>(i)].events & EPOLLOUT)
                    Write(c);
                else
                    Read(c);
            }
            std::int64_t const now = Now();
            for (Connection& c : connections_)
                if (c.fd >= 0 && c.sent != 0 && now - c.sent > stall_) {
                    ++tally.errors;
                    ++tally.stalled;
                    Reopen(c);
                }
        }
        for (Connection& c : connections_)
            if (c.fd >= 0)
                ::close(c.fd);
        ::close(epoll_);
    }

    Tally tally;

private:
    void Open(Connection& c, int step = 0, std::string const& narvoid = std::string()) {
        for (int attempt = 0; attempt < 100 && Now() < until_; ++attempt) {
            c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(options_.port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                int const on = 1;
                ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
                sockaddr_in local{};
                socklen_t length = sizeof local;
                ::getsockname(c.fd, reinterpret_cast<sockaddr*>(&local), &length);
                c.localPort = ntohs(local.sin_port);
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.ptr = &c;
                ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
                c.step = options_.mode == Mode::Own ? step : 0;
                c.narvoid = narvoid;
                Send(c);
                return;
            }
            ++tally.errors;
            ::close(c.fd);
            c.fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // A context of one's own stays the connection's across reconnects.
    void Reopen(Connection& c) {
        int const step = c.draining ? c.step : 0;
        std::string const narvoid = c.narvoid;
        ::close(c.fd);
        c.fd = -1;
        c.sent = 0;
        c.draining = false;
        Open(c, step, narvoid);
    }

    void Send(Connection& c) {
        std::string target = options_.path;
        std::string body;
        bool post = false;
        int const roll = static_cast<int>(random_() % 100);
        if (options_.mode == Mode::Own && c.step == 1 && roll < options_.fresh)
            c.step = 0;
        if (options_.mode != Mode::Page && c.step == 0) {
            target = "/";
        } else if (options_.mode == Mode::Own && roll < options_.fresh + options_.stale &&
                   !c.earlier.empty()) {
            post = true;
            body = "narvocommand=refresh&narvoid=" + c.earlier[random_() % c.earlier.size()];
        } else if (options_.mode == Mode::Own) {
            target +=
                (target.find('?') == std::string::npos ? "?narvoid=" : "&narvoid=") + c.narvoid;
        } else if (options_.mode == Mode::Visit) {
            post = true;
            body = "forward=forward&narvoid=" + c.narvoid;
        }
        c.out = (post ? "POST " : "GET ") + target +
                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(options_.port) + "\r\n";
        if (options_.close)
            c.out += "Connection: close\r\n";
        if (post)
            c.out += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n";
        c.out += "\r\n" + body;
        c.written = 0;
        c.in.clear();
        c.sent = Now();
        if (c.step == 0)
            c.begun = c.sent;
        Write(c);
    }

    void Write(Connection& c) {
        while (c.written < c.out.size()) {
            ssize_t const n =
                ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
            if (n < 0 && errno == EAGAIN) {
                epoll_event event{};
                event.events = EPOLLIN | EPOLLOUT;
                event.data.ptr = &c;
                ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
                return;
            }
            if (n <= 0) {
                ++tally.errors;
                Reopen(c);
                return;
            }
            c.written += static_cast<std::size_t>(n);
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &c;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
    }

    void Read(Connection& c) {
        char block[16384];
        bool ended = false;
        for (;;) {
            ssize_t const n = ::recv(c.fd, block, sizeof block, 0);
            if (n < 0 && errno == EAGAIN)
                break;
            if (n <= 0) {
                ended = true;
                break;
            }
            if (!c.draining)
                c.in.append(block, static_cast<std::size_t>(n));
        }
        if (!c.draining)
            TakeAnswer(c);
        if (ended) {
            // The server closes after an answer that said so (and so keeps
            // the closed connection's TIME_WAIT, as with wrk); a close
            // within an answer loses the request.
            if (!c.draining)
                ++tally.errors;
            Reopen(c);
        }
    }

    void TakeAnswer(Connection& c) {
        std::size_t const headEnd = c.in.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        std::string head = c.in.substr(0, headEnd + 2);
        for (char& ch : head)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t length = 0;
        std::size_t const field = head.find("\r\ncontent-length:");
        if (field != std::string::npos)
            length = std::strtoul(head.c_str() + field + 17, nullptr, 10);
        if (c.in.size() < headEnd + 4 + length)
            return;
        Answered(c, head, c.in.substr(headEnd + 4, length));
    }

    void Answered(Connection& c, std::string const& head, std::string const& body) {
        std::int64_t const now = Now();
        int const status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        if (!options_.trace.empty())
            tally.stamps.push_back({c.localPort, c.sent, now});
        bool const closes =
            options_.close || head.find("\r\nconnection: close") != std::string::npos;
        bool counted = true;
        if (status < 200 || status > 299) {
            ++tally.non2xx;
            c.step = 0;
        } else if (options_.mode != Mode::Page && c.step == 0) {
            std::size_t const end = body.rfind("kjyde");
            std::size_t const begin = end == std::string::npos ? end : body.rfind("narvoid0x", end);
            if (begin == std::string::npos) {
                ++tally.errors;
            } else {
                if (!c.narvoid.empty()) {
                    if (c.earlier.size() == 16)
                        c.earlier.erase(c.earlier.begin());
                    c.earlier.push_back(c.narvoid);
                }
                c.narvoid = body.substr(begin, end + 5 - begin);
                c.step = 1;
            }
            counted = false;
        } else if (options_.mode == Mode::Visit) {
            c.step = 0;
        }
        if (counted && now < until_)
            tally.latencies.push_back(now - (options_.mode == Mode::Visit ? c.begun : c.sent));
        c.sent = 0;
        if (closes) {
            c.draining = true;
            return;
        }
        Send(c);
    }

    Options const& options_;
    std::int64_t const until_;
    std::int64_t const stall_;
    std::minstd_rand random_;
    int epoll_ = -1;
    std::vector<Connection> connections_;
};

int Usage() {
    std::fprintf(stderr, "usage: http_load [-c N] [-t N] [-d S] [--close] [--mode page|own|visit] "
                         "[--fresh P] [--stale P] [--stall S] [--trace FILE] PORT PATH\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        bool const more = i + 1 < argc;
        if (a == "-c" && more)
            options.connections = std::atoi(argv[++i]);
        else if (a == "-t" && more)
            options.threads = std::atoi(argv[++i]);
        else if (a == "-d" && more)
            options.seconds = std::atof(argv[++i]);
        else if (a == "--close")
            options.close = true;
        else if (a == "--fresh" && more)
            options.fresh = std::atoi(argv[++i]);
        else if (a == "--stale" && more)
            options.stale = std::atoi(argv[++i]);
        else if (a == "--stall" && more)
            options.stall = std::atof(argv[++i]);
        else if (a == "--trace" && more)
            options.trace = argv[++i];
        else if (a == "--mode" && more) {
            std::string const m = argv[++i];
            if (m == "page")
                options.mode = Mode::Page;
            else if (m == "own")
                options.mode = Mode::Own;
            else if (m == "visit")
                options.mode = Mode::Visit;
            else
                return Usage();
        } else
            rest.push_back(a);
    }
    if (rest.size() != 2 || options.connections < 1 || options.threads < 1 || options.seconds <= 0)
        return Usage();
    options.port = static_cast<unsigned short>(std::strtoul(rest[0].c_str(), nullptr, 10));
    options.path = rest[1];
    options.threads = std::min(options.threads, options.connections);

    std::int64_t const start = Now();
    std::int64_t const until = start + static_cast<std::int64_t>(options.seconds * 1e9);
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < options.threads; ++t) {
        int const share = options.connections / options.threads +
                          (t < options.connections % options.threads ? 1 : 0);
        workers.push_back(std::make_unique<Worker>(options, share, until));
    }
    std::vector<std::thread> threads;
    for (auto& worker : workers)
        threads.emplace_back([&worker] { worker->Run(); });
    for (auto& thread : threads)
        thread.join();

    Tally all;
    for (auto& worker : workers) {
        all.latencies.insert(all.latencies.end(), worker->tally.latencies.begin(),
                             worker->tally.latencies.end());
        all.stamps.insert(all.stamps.end(), worker->tally.stamps.begin(),
                          worker->tally.stamps.end());
        all.errors += worker->tally.errors;
        all.non2xx += worker->tally.non2xx;
        all.stalled += worker->tally.stalled;
    }
    auto const percentile = [&all](double share) -> double {
        if (all.latencies.empty())
            return 0;
        auto const at =
            all.latencies.begin() +
            static_cast<std::ptrdiff_t>(share * static_cast<double>(all.latencies.size() - 1));
        std::nth_element(all.latencies.begin(), at, all.latencies.end());
        return static_cast<double>(*at) / 1000.0;
    };
    double const rate = static_cast<double>(all.latencies.size()) / options.seconds;
    double const p50 = percentile(0.5);
    double const p99 = percentile(0.99);
    std::printf(
        "rate %.0f p50_us %.0f p99_us %.0f errors %llu non2xx %llu count %zu stalled %llu\n", rate,
        p50, p99, static_cast<unsigned long long>(all.errors),
        static_cast<unsigned long long>(all.non2xx), all.latencies.size(),
        static_cast<unsigned long long>(all.stalled));
    if (!options.trace.empty()) {
        std::FILE* file = std::fopen(options.trace.c_str(), "w");
        if (!file) {
            std::perror(options.trace.c_str());
            return 1;
        }
        for (Stamp const& s : all.stamps)
            std::fprintf(file, "%u %lld %lld\n", s.port, static_cast<long long>(s.sent),
                         static_cast<long long>(s.received));
        std::fclose(file);
    }
    return 0;
}
