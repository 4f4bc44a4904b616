// http_crowd: newcomers at a server's connection limit, for
// bench/http_crowd.sh. One thread drives every connection through epoll; only
// 127.0.0.1 is ever contacted, and every run ends within its time bound.
//
//   http_crowd burst PORT BUSY NEWCOMERS [AT_ONCE]
//       BUSY kept-alive connections ask without a pause (GET /narvocss.css,
//       each request as soon as the last answer is in); once each has had an
//       answer, NEWCOMERS connections come as fast as AT_ONCE (default 200)
//       of them at a time allow, each with one request. Ends when every
//       newcomer has its answer or 30 s after the first came.
//   http_crowd mixed PORT KEPT FRESH SECONDS
//       KEPT clients ask without a pause on a kept-alive connection (a new
//       one when the server closes theirs or turns them away) and FRESH
//       clients open a new connection for every request, for SECONDS.
//
// A request on a fresh connection is timed from the connect to its whole
// answer; one without an answer 10 s after its connect (or its send, on a
// kept-alive connection) counts as unanswered and its connection is given
// up. Prints one summary line per kind of request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kAnswerLimit{10};
constexpr std::chrono::seconds kBurstLimit{30};
constexpr std::chrono::seconds kFillLimit{30};
constexpr std::chrono::milliseconds kRetry{100};

enum class Kind { Kept, Newcomer, Fresh };

struct Tally {
    std::vector<double> milliseconds; // answered requests
    unsigned long ok = 0, busy = 0, other = 0;
    unsigned long unanswered = 0; // none within the limit, or closed without one
    unsigned long closed = 0;     // of those: closed (or reset) without one
    unsigned long connectFailures = 0;
    std::vector<double> connects; // ms from the connect to the connection

    void Answered(int status, Clock::duration took) {
        milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
        (status == 200 ? ok : status == 503 ? busy : other) += 1;
    }
    void Add(Tally const& more) {
        milliseconds.insert(milliseconds.end(), more.milliseconds.begin(), more.milliseconds.end());
        connects.insert(connects.end(), more.connects.begin(), more.connects.end());
        ok += more.ok;
        busy += more.busy;
        other += more.other;
        unanswered += more.unanswered;
        closed += more.closed;
        connectFailures += more.connectFailures;
    }
    unsigned long Started() const { return milliseconds.size() + unanswered + connectFailures; }
    // The q-quantile of every request started, those without an answer
    // counting as slower than any answer (printed as "none").
    std::string Quantile(double q) const {
        std::vector<double> sorted = milliseconds;
        std::sort(sorted.begin(), sorted.end());
        std::size_t const n = Started();
        if (n == 0)
            return "-";
        std::size_t const at = static_cast<std::size_t>(q * static_cast<double>(n - 1));
        if (at >= sorted.size())
            return "none";
        char text[32];
        std::snprintf(text, sizeof text, "%.1f ms", sorted[at]);
        return text;
    }
    void Print(char const* label, double seconds) const {
        std::vector<double> sortedConnects = connects;
        std::sort(sortedConnects.begin(), sortedConnects.end());
        double const slowConnect =
            sortedConnects.empty() ? 0.0 : sortedConnects[(sortedConnects.size() - 1) * 99 / 100];
        std::printf("%s: started %lu, answered %zu (200: %lu, 503: %lu, other: %lu), "
                    "unanswered %lu (closed without an answer %lu), connect failures %lu, "
                    "connect p99 %.1f ms, %.0f answers/s, p50 %s, p99 %s\n",
                    label, Started(), milliseconds.size(), ok, busy, other, unanswered, closed,
                    connectFailures, slowConnect,
                    seconds > 0 ? static_cast<double>(milliseconds.size()) / seconds : 0.0,
                    Quantile(0.5).c_str(), Quantile(0.99).c_str());
    }
};

struct Connection {
    Kind kind = Kind::Kept;
    int fd = -1;
    bool connected = false;
    bool fresh = true;         // the request is the connection's first
    Clock::time_point started; // of the request (its connect when fresh)
    std::string in;
    bool done = false;        // a newcomer that has its answer (or none)
    Clock::time_point reopen; // when a client without a connection opens one
};

// The status of the whole answer at the front of text and its length, or 0.
std::size_t WholeAnswer(std::string const& text, int& status, bool& closes) {
    std::size_t const end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return 0;
    std::size_t length = 0;
    std::size_t const field = text.find("Content-Length: ");
    if (field != std::string::npos && field < end)
        length = std::strtoul(text.c_str() + field + 16, nullptr, 10);
    if (text.size() < end + 4 + length)
        return 0;
    status = text.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(text.c_str() + 9) : 0;
    std::size_t const close = text.find("Connection: close");
    closes = close != std::string::npos && close < end;
    return end + 4 + length;
}

class Crowd {
public:
    explicit Crowd(unsigned short port) : port_(port), poll_(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~Crowd() {
        for (Connection& c : connections_)
            Drop(c);
        ::close(poll_);
    }

    void Add(Kind kind) {
        newcomersOpen += kind == Kind::Newcomer ? 1 : 0;
        connections_.emplace_back();
        connections_.back().kind = kind;
        Open(connections_.back());
    }
    // Runs until the time or until done() holds; done() is asked after every
    // round of events (and may add connections).
    template <class Done>
    void Run(Clock::time_point until, Done done) {
        epoll_event events[256];
        while (Clock::now() < until && !done()) {
            int const n = ::epoll_wait(poll_, events, 256, 5);
            for (int i = 0; i < n; ++i)
                Ready(*static_cast<Connection*>(events[i].data.ptr), events[i].events);
            auto const now = Clock::now();
            for (Connection& c : connections_) {
                if (c.fd >= 0 && now - c.started > kAnswerLimit)
                    Failed(c, false);
                else if (c.fd < 0 && !c.done && now >= c.reopen)
                    Open(c);
            }
        }
    }
    // No new connections or requests from now on.
    void Stop() { stopping_ = true; }
    std::deque<Connection>& Connections() { return connections_; }

    Tally fresh;           // requests on fresh connections (the kept-alive clients' too)
    Tally kept;            // later requests on kept-alive connections
    Tally newcomers;       // a burst's newcomers (not in `fresh`)
    int newcomersOpen = 0; // without their answer (or the end of waiting for it)
    Clock::time_point lastNewcomerAnswer;

private:
    void Open(Connection& c) {
        c.connected = false;
        c.fresh = true;
        c.in.clear();
        c.started = Clock::now();
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (c.fd < 0 ||
            (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
             errno != EINPROGRESS)) {
            Failed(c, true);
            return;
        }
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN;
        event.data.ptr = &c;
        ::epoll_ctl(poll_, EPOLL_CTL_ADD, c.fd, &event);
    }
    void Drop(Connection& c) {
        if (c.fd >= 0)
            ::close(c.fd); // also takes it out of the epoll set
        c.fd = -1;
    }
    Tally& Of(Connection const& c) {
        return c.kind == Kind::Newcomer ? newcomers : c.fresh ? fresh : kept;
    }
    void Failed(Connection& c, bool connecting) {
        (connecting ? Of(c).connectFailures : Of(c).unanswered) += 1;
        Drop(c);
        // A client whose connect failed at once (no descriptor or port free)
        // tries again a little later.
        Next(c, connecting ? kRetry : Clock::duration::zero());
    }
    // After an answer, or none: a newcomer is done, the others open a new
    // connection (on the next turn of the loop).
    void Next(Connection& c, Clock::duration pause = Clock::duration::zero()) {
        if (c.kind == Kind::Newcomer || stopping_) {
            newcomersOpen -= c.kind == Kind::Newcomer ? 1 : 0;
            c.done = true;
        }
        c.reopen = Clock::now() + pause;
    }
    void Ask(Connection& c) {
        std::string const request =
            std::string("GET /narvocss.css HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
            (c.kind == Kind::Kept ? "" : "Connection: close\r\n") + "\r\n";
        if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            Failed(c, false);
    }
    void Ready(Connection& c, std::uint32_t events) {
        if (c.fd < 0)
            return;
        if (!c.connected) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0 || (events & EPOLLERR)) {
                Failed(c, true);
                return;
            }
            c.connected = true;
            Of(c).connects.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - c.started).count());
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = &c;
            ::epoll_ctl(poll_, EPOLL_CTL_MOD, c.fd, &event);
            Ask(c);
            return;
        }
        char block[16384];
        ssize_t n;
        while ((n = ::recv(c.fd, block, sizeof block, 0)) > 0)
            c.in.append(block, static_cast<std::size_t>(n));
        int status = 0;
        bool closes = false;
        std::size_t const whole = WholeAnswer(c.in, status, closes);
        if (whole != 0) {
            Of(c).Answered(status, Clock::now() - c.started);
            if (c.kind == Kind::Newcomer)
                lastNewcomerAnswer = Clock::now();
            if (c.kind == Kind::Kept && status == 200 && !closes && !stopping_) {
                c.in.erase(0, whole);
                c.fresh = false;
                c.started = Clock::now();
                Ask(c);
            } else {
                Drop(c);
                Next(c);
            }
            return;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            ++Of(c).closed;
            Failed(c, false); // closed without a whole answer
        }
    }

    unsigned short port_;
    int poll_;
    bool stopping_ = false;
    std::deque<Connection> connections_; // a deque: the epoll set points into it
};

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Runs the crowd in a thread of its own until `over` is set (or the time is
// up), so that its clients do not slow down the ones under measure.
class Background {
public:
    Background(Crowd& crowd, std::chrono::seconds most)
        : thread_([this, &crowd, most] {
              crowd.Run(Clock::now() + most, [this] { return over_.load(); });
          }) {}
    ~Background() { Join(); }
    void Join() {
        over_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> over_{false};
    std::thread thread_;
};

int Burst(unsigned short port, int busy, int count, int atOnce) {
    Crowd busyCrowd(port);
    for (int i = 0; i < busy; ++i)
        busyCrowd.Add(Kind::Kept);
    // The places fill: every busy connection has had an answer.
    auto const filled = [&] {
        return busyCrowd.fresh.milliseconds.size() >= static_cast<std::size_t>(busy);
    };
    busyCrowd.Run(Clock::now() + kFillLimit, filled);
    if (!filled()) {
        std::printf("burst: only %zu of %d busy connections were answered\n",
                    busyCrowd.fresh.milliseconds.size(), busy);
        return 1;
    }
    std::size_t const keptBefore = busyCrowd.kept.milliseconds.size();
    auto const first = Clock::now();
    Background asking(busyCrowd, kBurstLimit + std::chrono::seconds(1));
    Crowd crowd(port);
    int started = 0;
    // A newcomer comes as soon as one of those at once has its answer.
    crowd.Run(first + kBurstLimit, [&] {
        for (; crowd.newcomersOpen < atOnce && started < count; ++started)
            crowd.Add(Kind::Newcomer);
        return crowd.newcomersOpen == 0;
    });
    double const seconds = SecondsBetween(
        first, crowd.lastNewcomerAnswer > first ? crowd.lastNewcomerAnswer : Clock::now());
    // Those still waiting at the end have no answer.
    crowd.newcomers.unanswered += static_cast<unsigned long>(crowd.newcomersOpen);
    double const all = SecondsBetween(first, Clock::now());
    asking.Join();
    crowd.newcomers.Print("newcomers", seconds);
    std::printf("busy connections meanwhile: %.0f requests/s over %.2f s\n",
                static_cast<double>(busyCrowd.kept.milliseconds.size() - keptBefore) / all, all);
    return 0;
}

int Mixed(unsigned short port, int kept, int freshClients, double seconds) {
    auto const start = Clock::now();
    auto const end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Crowd keptCrowd(port);
    Crowd freshCrowd(port);
    for (int i = 0; i < kept; ++i)
        keptCrowd.Add(Kind::Kept);
    for (int i = 0; i < freshClients; ++i)
        freshCrowd.Add(Kind::Fresh);
    // Each crowd in a thread of its own; then the requests under way get
    // their time to be answered.
    auto const drive = [end](Crowd& crowd) {
        crowd.Run(end, [] { return false; });
        crowd.Stop();
        crowd.Run(Clock::now() + kAnswerLimit + std::chrono::seconds(1), [&] {
            for (Connection const& c : crowd.Connections())
                if (c.fd >= 0)
                    return false;
            return true;
        });
    };
    std::thread keptThread(drive, std::ref(keptCrowd));
    drive(freshCrowd);
    keptThread.join();
    double const took = SecondsBetween(start, Clock::now());
    Tally fresh = freshCrowd.fresh;
    fresh.Add(keptCrowd.fresh);
    fresh.Print("requests on fresh connections", seconds);
    keptCrowd.kept.Print("later requests on kept-alive connections", seconds);
    std::printf("run: %.1f s with the requests' end\n", took);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string const mode = argc > 1 ? argv[1] : "";
    auto const number = [&](int at) { return std::atoi(argv[at]); };
    if (mode == "burst" && (argc == 5 || argc == 6))
        return Burst(static_cast<unsigned short>(number(2)), number(3), number(4),
                     argc == 6 ? number(5) : 200);
    if (mode == "mixed" && argc == 6)
        return Mixed(static_cast<unsigned short>(number(2)), number(3), number(4),
                     std::atof(argv[5]));
    std::fprintf(stderr, "usage: http_crowd burst PORT BUSY NEWCOMERS [AT_ONCE]\n"
                         "       http_crowd mixed PORT KEPT FRESH SECONDS\n");
    return 2;
}
