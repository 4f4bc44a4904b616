// The connection limit of a whole application (TQNarvoApplicationServerOnly
// on port 0) over 127.0.0.1: who gets a place, what a peer whose place is
// taken reads, and how fast newcomers beyond the limit are answered, with
// raw clients that send nothing, too slowly, or in pauses.
#include "app_connection.h"
#include "support/tcp_queues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection is taken for a newcomer only once it has waited a second for
// its peer: this long, every connection held so far has.
constexpr auto kQuiet = 1100ms;

// A connection that sends nothing, or its first head too slowly, is closed
// once the head deadline (10 s) has passed since it was accepted, not after
// the 60 s of an idle connection, nor 10 s after its first byte.
TEST_F(AppConnection, TheFirstHeadIsDueTenSecondsAfterTheAcceptance) {
    auto const start = Clock::now();
    Client silent(Port());
    Client slow(Port());
    auto const ending = [start](Client& client) {
        return std::async(std::launch::async, [&client, start] {
            client.ReadsEnd();
            return Clock::now() - start;
        });
    };
    auto silentEnd = ending(silent);
    auto slowEnd = ending(slow);
    std::this_thread::sleep_for(7s);
    // A byte every half second, never the last one.
    std::string const head = Get("/x?narvocommand=echo");
    for (std::size_t sent = 0;
         sent + 1 < head.size() && slowEnd.wait_for(500ms) == std::future_status::timeout; ++sent)
        slow.Send(head.substr(sent, 1));
    auto const slowTook = slowEnd.get();
    auto const replies = Replies(slow.Received());
    ASSERT_EQ(replies.size(), 1u) << slow.Received();
    EXPECT_EQ(replies[0].status, 408);
    EXPECT_LT(slowTook, 15s);
    auto const silentTook = silentEnd.get();
    EXPECT_TRUE(silent.Received().empty());
    EXPECT_GE(silentTook, 9s);
    EXPECT_LT(silentTook, 15s);
    EXPECT_TRUE(SeenRequests().empty());
}

// At the limit, a newcomer takes the place of the connection that has waited
// longest for its peer (a second at least) with nothing of a request on its
// way: first the one silent since its acceptance, then the one idle since
// its answer, then the one whose head stopped growing, whose peer is told
// (408).
TEST_F(AppConnection, ANewcomerTakesThePlaceOfTheConnectionThatWaitedLongest) {
    app->SetConnectionLimit(3);
    Client silent(Port());
    ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == 1; }));
    Client idle(Port());
    ASSERT_TRUE(idle.Send(Get("/idle?narvocommand=echo")));
    ASSERT_EQ(idle.Read(1).size(), 1u);
    // Its wait begins once the server's send has returned, a moment after
    // the answer arrived: the next connection comes clearly later.
    std::this_thread::sleep_for(200ms);
    Client halfHead(Port());
    ASSERT_TRUE(halfHead.Send("GET /half HTTP/1.1\r\nHo"));
    ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == 3; }));
    std::this_thread::sleep_for(kQuiet);
    Client* const expected[] = {&silent, &idle, &halfHead};
    std::vector<std::unique_ptr<Client>> newcomers;
    for (Client* gone : expected) {
        newcomers.push_back(std::make_unique<Client>(Port()));
        ASSERT_TRUE(newcomers.back()->Send(Get("/new?narvocommand=echo")));
        auto const replies = newcomers.back()->Read(1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, 200);
        EXPECT_TRUE(gone->ReadsEnd());
        EXPECT_LE(app->OpenConnections(), 3u);
    }
    EXPECT_TRUE(Replies(silent.Received()).empty());
    EXPECT_EQ(Replies(idle.Received()).size(), 1u);
    auto const told = Replies(halfHead.Received());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].status, 408);
    // The newcomers were served all along.
    ASSERT_TRUE(newcomers.back()->Send(Get("/again?narvocommand=echo")));
    EXPECT_EQ(newcomers.back()->Read(2).size(), 2u);
}

// Whether the server's side of the client's connection has read every byte
// sent to it: its receive queue, as the kernel lists it, is empty. Tells the
// test that a request reached the server without a guess at how long that
// takes on a loaded machine.
bool ServerReadAll(Client const& client, unsigned int serverPort) {
    TcpQueues const queues = QueuesOnPort(serverPort);
    auto const found = queues.unread.find(client.LocalPort());
    return found != queues.unread.end() && found->second == 0;
}

// Only when every place serves a request is a newcomer turned away.
TEST_F(AppConnection, WhenEveryPlaceServesARequestTheNewcomerIsAnswered503) {
    app->SetConnectionLimit(2);
    HeldCommand slow;
    Command(Einzig(), "/slow", slow.Answering("slow"));
    Client first(Port());
    ASSERT_TRUE(first.Send(Get("/slow")));
    ASSERT_TRUE(slow.Entered());
    // The second request queues behind the first at the context: in progress too.
    Client second(Port());
    ASSERT_TRUE(second.Send(Get("/slow")));
    ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == 2; }));
    // Read, the request is parsed at once: the reading job waits for nothing
    // in between.
    ASSERT_TRUE(Eventually([&] { return ServerReadAll(second, Port()); }));
    std::this_thread::sleep_for(200ms);
    {
        Client turnedAway(Port());
        turnedAway.Send(Get("/narvocss.css"));
        EXPECT_TRUE(turnedAway.ReadsEnd());
        auto const replies = Replies(turnedAway.Received());
        ASSERT_EQ(replies.size(), 1u) << turnedAway.Received();
        EXPECT_EQ(replies[0].status, 503);
        EXPECT_EQ(replies[0].fields.at("Connection"), "close");
    }
    slow.Release();
    ASSERT_EQ(first.Read(1).size(), 1u);
    ASSERT_EQ(second.Read(1).size(), 1u);
    // Both wait between requests now: once one has for a second, a newcomer
    // takes its place.
    EXPECT_TRUE(Eventually(
        [&] { return Curl("-o /dev/null -w '%{http_code}' " + Url("/narvocss.css")) == "200"; }));
}

// At the limit, the connection that has waited longest sends a request as a
// newcomer arrives, round after round: the request is answered, and the
// newcomer takes the place of the next one. Its request may be whole in the
// server's socket, or a head begun that is finished after the newcomer has
// been let in.
TEST_F(AppConnection, AConnectionWhoseRequestIsOnItsWayIsNotTakenForANewcomer) {
    struct Load {
        char const* name;
        std::string first; // sent before the newcomer connects
        std::string rest;  // sent once it has been let in
    } const loads[] = {
        {"a whole request", Get("/mine?narvocommand=echo"), ""},
        {"half a head", "GET /mine?narvocommand=echo HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n\r\n"},
    };
    unsigned int const places = 12;
    app->SetConnectionLimit(places);
    // The held connections, the one that has waited longest first.
    std::deque<std::unique_ptr<Client>> held;
    auto const served = [&](Client& client, std::size_t replies) {
        auto const got = client.Read(replies);
        return got.size() == replies && got.back().status == 200;
    };
    while (held.size() < places) {
        held.push_back(std::make_unique<Client>(Port()));
        ASSERT_TRUE(held.back()->Send(Get("/held?narvocommand=echo")));
        ASSERT_TRUE(served(*held.back(), 1));
    }
    std::map<Client*, std::size_t> answers; // answers each held client has had
    for (auto const& client : held)
        answers[client.get()] = 1;
    for (Load const& load : loads) {
        for (int round = 0; round < 15; ++round) {
            SCOPED_TRACE(std::string(load.name) + ", round " + std::to_string(round));
            // Each round makes two of the connections that waited long fresh.
            if (round % 5 == 0)
                std::this_thread::sleep_for(kQuiet);
            std::unique_ptr<Client> sender = std::move(held.front());
            held.pop_front();
            ASSERT_TRUE(sender->Send(load.first));
            auto newcomer = std::make_unique<Client>(Port());
            // One that waited long makes room (which one of two answered at
            // about the same moment waited longer is the server's to say).
            auto gone = held.end();
            ASSERT_TRUE(Eventually([&] {
                sender->Answers();
                for (gone = held.begin(); gone != held.end(); ++gone) {
                    (*gone)->Answers();
                    if ((*gone)->Ended())
                        return true;
                }
                return sender->Ended();
            }));
            ASSERT_FALSE(sender->Ended()) << "the one whose request is on its way was taken";
            EXPECT_EQ(Replies((*gone)->Received()).size(), answers[gone->get()]);
            held.erase(gone);
            if (!load.rest.empty()) {
                ASSERT_TRUE(sender->Send(load.rest));
            }
            ASSERT_TRUE(served(*sender, ++answers[sender.get()])) << sender->Received();
            ASSERT_TRUE(newcomer->Send(Get("/new?narvocommand=echo")));
            ASSERT_TRUE(served(*newcomer, 1));
            answers[newcomer.get()] = 1;
            held.push_back(std::move(sender));
            held.push_back(std::move(newcomer));
            EXPECT_LE(app->OpenConnections(), places);
        }
    }
}

// Clients beyond the limit that arrive at once, each with a whole request:
// every one gets its answer or a 503, none a close without an answer.
TEST_F(AppConnection, ClientsBeyondTheLimitGetTheirAnswerOrA503) {
    struct Load {
        unsigned int places;
        int clients;
    } const loads[] = {{1, 20}, {4, 40}, {16, 60}};
    for (Load const& load : loads) {
        SCOPED_TRACE(std::to_string(load.clients) + " clients for " + std::to_string(load.places) +
                     " places");
        app->SetConnectionLimit(load.places);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < load.clients; ++i) {
            clients.push_back(std::make_unique<Client>(Port()));
            ASSERT_TRUE(clients.back()->Send(Get("/c" + std::to_string(i) + "?narvocommand=echo")));
        }
        unsigned int answered = 0;
        for (auto& client : clients) {
            auto const replies = client->Read(1);
            ASSERT_EQ(replies.size(), 1u) << "an end without an answer: " << client->Received();
            if (replies[0].status == 200) {
                ++answered;
            } else {
                EXPECT_EQ(replies[0].status, 503);
            }
        }
        EXPECT_GE(answered, load.places);
        clients.clear();
        ASSERT_TRUE(AllClosed());
    }
}

// Newcomers that connect one after the other, each sending a whole request at
// once: the statuses of the answers that arrived whole by the deadline (0 for
// a connection closed without one), as many as there are newcomers.
std::vector<int> NewcomersAnswered(unsigned int port, int count, Clock::time_point deadline) {
    std::vector<std::unique_ptr<Client>> newcomers;
    for (int i = 0; i < count; ++i) {
        newcomers.push_back(std::make_unique<Client>(port));
        newcomers.back()->Send(Get("/narvocss.css"));
    }
    std::vector<int> statuses;
    std::vector<bool> done(newcomers.size(), false);
    std::size_t left = newcomers.size();
    while (left > 0 && Clock::now() < deadline) {
        std::vector<pollfd> entries;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < newcomers.size(); ++i) {
            if (!done[i]) {
                entries.push_back(pollfd{newcomers[i]->Descriptor(), POLLIN, 0});
                which.push_back(i);
            }
        }
        ::poll(entries.data(), entries.size(), 100);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].revents == 0)
                continue;
            Client& newcomer = *newcomers[which[k]];
            if (newcomer.Answers() >= 1)
                statuses.push_back(Replies(newcomer.Received()).front().status);
            else if (newcomer.Ended())
                statuses.push_back(0);
            else
                continue;
            done[which[k]] = true;
            --left;
        }
    }
    return statuses;
}

// Every place is held by a connection whose request is under way: by clients
// whose requests wait for a context that takes its time (each of their
// connections busy at every moment), or by clients that keep asking without a
// pause. A burst of newcomers is answered at once, each with a 503 (or a 200
// where a place came free), not one a second while the places are busy.
TEST_F(AppConnection, EveryNewcomerToPlacesBusyServingIsAnsweredWithinSeconds) {
    struct Load {
        char const* name;
        bool stuck; // the requests wait for the context, else clients keep asking
    } const loads[] = {
        {"requests waiting for a context that takes its time", true},
        {"clients asking without a pause", false},
    };
    unsigned int const places = 8;
    int const newcomers = 200;
    HeldCommand stuck;
    Command(Einzig(), "/stuck", stuck.Answering("stuck"));
    app->SetConnectionLimit(places);
    for (Load const& load : loads) {
        SCOPED_TRACE(load.name);
        std::vector<std::unique_ptr<Client>> held;
        std::atomic<bool> stop{false};
        std::vector<std::thread> asking;
        std::atomic<int> failures{0};
        if (load.stuck) {
            while (held.size() < places) {
                held.push_back(std::make_unique<Client>(Port()));
                ASSERT_TRUE(held.back()->Send(Get("/stuck")));
                ASSERT_TRUE(stuck.Entered());
            }
            ASSERT_TRUE(Eventually([&] {
                for (auto const& client : held)
                    if (!ServerReadAll(*client, Port()))
                        return false;
                return app->OpenConnections() == places;
            }));
        } else {
            for (unsigned int i = 0; i < places; ++i) {
                held.push_back(std::make_unique<Client>(Port()));
                ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == i + 1; }));
            }
            for (auto& client : held) {
                asking.emplace_back([&stop, &failures, &client] {
                    for (std::size_t n = 1; !stop; ++n) {
                        auto const replies = client->Send(Get("/ask?narvocommand=echo"))
                                                 ? client->Read(n)
                                                 : std::vector<Reply>();
                        if (replies.size() != n || replies.back().status != 200) {
                            ++failures;
                            return;
                        }
                    }
                });
            }
        }
        std::vector<int> const statuses = NewcomersAnswered(Port(), newcomers, Clock::now() + 15s);
        EXPECT_EQ(statuses.size(), static_cast<std::size_t>(newcomers))
            << "newcomers answered within 15 s";
        for (int status : statuses)
            EXPECT_TRUE(status == 503 || status == 200) << status;
        EXPECT_LE(app->OpenConnections(), places);
        stop = true;
        for (auto& thread : asking)
            thread.join();
        EXPECT_EQ(failures.load(), 0) << "a held client lost its answer";
        if (load.stuck) {
            stuck.Release();
            for (auto& client : held) {
                auto const replies = client->Read(1);
                ASSERT_EQ(replies.size(), 1u);
                EXPECT_EQ(replies[0].status, 200);
            }
        }
        held.clear();
        ASSERT_TRUE(AllClosed());
    }
}

// Peers that send a head a byte at a time and connect again when the server
// has closed or refused them. The test's own thread drives them in rounds, so
// that it knows every connection they made.
class TricklingPeers {
public:
    TricklingPeers(unsigned int port, std::size_t count) : port_(port), peers_(count) {}

    // A byte to each peer. A peer whose connection has ended, or which was
    // answered (503, or 408 for its head), connects again and sends its first
    // byte at once. Returns the number of connections made.
    unsigned int Round() {
        unsigned int made = 0;
        for (Peer& peer : peers_) {
            if (peer.client && Holds(*peer.client) &&
                peer.client->Send(head_.substr(peer.sent % head_.size(), 1))) {
                ++peer.sent;
                continue;
            }
            peer.client = std::make_unique<Client>(port_);
            peer.sent = peer.client->Send(head_.substr(0, 1)) ? 1 : 0;
            ++made;
        }
        return made;
    }
    // Whether the server has read every byte sent on the connections that may
    // hold a place (neither answered nor ended).
    bool AllRead(TcpQueues const& queues) {
        for (Peer& peer : peers_) {
            if (!peer.client || !Holds(*peer.client))
                continue;
            auto const found = queues.unread.find(peer.client->LocalPort());
            if (found != queues.unread.end() && found->second != 0)
                return false;
        }
        return true;
    }
    void Close() { peers_.clear(); }

private:
    struct Peer {
        std::unique_ptr<Client> client;
        std::size_t sent = 0;
    };
    static bool Holds(Client& client) {
        client.Answers();
        return client.Received().empty() && !client.Ended();
    }

    unsigned int port_;
    std::vector<Peer> peers_;
    std::string const head_ = "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: " + std::string(4000, 'b');
};

// Peers that connect and send nothing, and peers that send a head a byte at
// a time and connect again when closed, hold every place; a normal client
// is still answered at once, and the places come back when they go.
//
// The server gives a newcomer the place of a connection that has waited a
// second for its peer with nothing of a request unread; connections it took
// within that second keep theirs. So each normal client comes once the peers
// hold every place and the server has held one of them that long: fewer than
// all places were taken since (each taken by a connection of the test, and
// taken once the server has accepted it, and read its first byte), and no
// byte of a trickling peer is left unread. On a loaded machine the server
// takes and reads late; the test waits for it rather than for the clock.
TEST_F(AppConnection, SilentAndSlowPeersLockNobodyOut) {
    unsigned int const places = 8;
    app->SetConnectionLimit(places);
    // When the server had taken each connection the test made, as far as the
    // test saw it (max: not yet).
    std::vector<Clock::time_point> taken;
    auto const made = [&](unsigned int connections) {
        taken.insert(taken.end(), connections, Clock::time_point::max());
    };
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 30; ++i)
        silent.push_back(std::make_unique<Client>(Port()));
    made(30);
    TricklingPeers slow(Port(), 10);
    made(slow.Round());
    // Rounds at the peers' pace (a byte every 200 ms) until the condition
    // holds; false at the deadlock guard. The peers pause while the test
    // waits for the server and while a normal client is served.
    auto const trickleUntil = [&](auto condition) {
        auto const guard = Clock::now() + 30s;
        auto next = Clock::now() + 200ms;
        while (!condition()) {
            if (Clock::now() > guard)
                return false;
            if (Clock::now() >= next) {
                made(slow.Round());
                next = Clock::now() + 200ms;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };
    // The server has accepted every connection made (admitted or refused it)
    // and read every byte of the peers that may hold a place.
    auto const settled = [&] {
        TcpQueues const queues = QueuesOnPort(Port());
        if (queues.backlog != 0 || !slow.AllRead(queues))
            return false;
        auto const now = Clock::now();
        for (auto& at : taken)
            at = std::min(at, now);
        return true;
    };
    // Beyond the server's second, for a head the server reads before it
    // notes when it began.
    auto const held = kQuiet + 400ms;
    auto const takenLately = [&] {
        auto const since = Clock::now() - held;
        return static_cast<std::size_t>(std::count_if(
            taken.begin(), taken.end(), [since](Clock::time_point at) { return at > since; }));
    };
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(trickleUntil([&] { return app->OpenConnections() == places; }))
            << "the peers no longer hold every place";
        ASSERT_TRUE(Eventually([&] { return settled() && takenLately() < places; }));
        auto const start = Clock::now();
        Client client(Port());
        made(1);
        ASSERT_TRUE(client.Send(Get("/narvocss.css")));
        auto const replies = client.Read(1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, 200);
        EXPECT_LT(Clock::now() - start, 10s);
        EXPECT_LE(app->OpenConnections(), places);
        // Its place is the peers' again once the server has let it go.
        client.Close();
        if (replies[0].status == 200) {
            ASSERT_TRUE(Eventually([&] { return app->OpenConnections() < places; }));
        }
    }
    slow.Close();
    silent.clear();
    EXPECT_TRUE(AllClosed());
}

// Peers that send their bodies too slowly, or stop sending them, hold every
// place only until their bodies fall behind their pace: each is answered 408
// and its connection ends, and a normal client is served again.
TEST_F(AppConnection, BodiesThatFallBehindTheirPaceAreAnsweredTimeoutAndFreeTheirPlaces) {
    TQHTTPLimits limits;
    limits.bodyGrace = 2s;
    limits.bodyBytesPerSecond = 500;
    app->SetHTTPLimits(limits);
    app->SetConnectionLimit(4);
    std::string const post = "POST /slow?narvocommand=echo HTTP/1.1\r\nHost: h\r\n";
    struct Case {
        char const* name;
        std::string start; // the head and what follows it at once
        std::string piece; // sent every 250 ms until the end; none: stopped
    } const cases[] = {
        {"a byte at a time", post + "Content-Length: 100000\r\n\r\n", "x"},
        {"a chunk at a time", post + "Transfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n"},
        {"stopped", post + "Content-Length: 100000\r\n\r\n" + std::string(10, 'x'), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Client>> peers;
        for (int i = 0; i < 4; ++i) {
            peers.push_back(std::make_unique<Client>(Port()));
            ASSERT_TRUE(peers.back()->Send(c.start));
        }
        auto const ended = [&] {
            for (auto& peer : peers) {
                if (!peer->Ended())
                    return false;
            }
            return true;
        };
        // A deadlock guard only: the pace runs out about two seconds in.
        for (auto const until = Clock::now() + 30s; !ended() && Clock::now() < until;) {
            for (auto& peer : peers) {
                peer->Answers();
                if (!peer->Ended() && !c.piece.empty())
                    peer->Send(c.piece);
            }
            std::this_thread::sleep_for(250ms);
        }
        for (auto& peer : peers) {
            EXPECT_TRUE(peer->Ended());
            auto const replies = Replies(peer->Received());
            ASSERT_EQ(replies.size(), 1u) << peer->Received();
            EXPECT_EQ(replies[0].status, 408);
            EXPECT_EQ(replies[0].fields.at("Connection"), "close");
        }
        // The peers are still connected: their places are free, or theirs
        // to take, all the same.
        std::string status;
        for (auto const until = Clock::now() + 20s; status != "200" && Clock::now() < until;) {
            status = Curl("-o /dev/null -w '%{http_code}' " + Url("/narvocss.css"));
            if (status != "200")
                std::this_thread::sleep_for(500ms);
        }
        EXPECT_EQ(status, "200");
        // The next peers find every place free.
        peers.clear();
        ASSERT_TRUE(AllClosed());
    }
    EXPECT_TRUE(SeenRequests().empty());
}

// At the limit a body that stopped growing is taken for a newcomer, as a
// head that did is, once it has waited a second (its peer is told: 408); a
// body under way at an ordinary pace (50 KB/s, the default limits) is not,
// and arrives whole.
TEST_F(AppConnection, ABodyThatStoppedIsTakenForANewcomerButNotOneUnderWay) {
    EchoAt("/upload");
    app->SetConnectionLimit(4);
    std::string const post = "POST /stopped?narvocommand=echo HTTP/1.1\r\nHost: h\r\n";
    std::string const starts[] = {
        post + "Content-Length: 100000\r\n\r\n" + std::string(10, 'x'),
        post + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n",
        post + "Content-Length: 100000\r\n\r\n",
    };
    std::vector<std::unique_ptr<Client>> stopped;
    for (std::string const& start : starts) {
        stopped.push_back(std::make_unique<Client>(Port()));
        ASSERT_TRUE(stopped.back()->Send(start));
    }
    ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == 3; }));
    std::string const body(200000, 'u');
    Client uploader(Port());
    ASSERT_TRUE(uploader.Send("POST /upload HTTP/1.1\r\nHost: h\r\n"
                              "Content-Type: application/octet-stream\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n"));
    std::atomic<bool> uploaded{false};
    std::thread sending([&] {
        for (std::size_t at = 0; at < body.size(); at += 2500) {
            if (!uploader.Send(body.substr(at, 2500)))
                break;
            std::this_thread::sleep_for(50ms);
        }
        uploaded = true;
    });
    std::this_thread::sleep_for(kQuiet);
    // Newcomers take the stopped bodies' places, then those of the newcomers
    // answered at least a second before (three newcomers earlier).
    std::vector<std::unique_ptr<Client>> newcomers;
    while (!uploaded || newcomers.size() < stopped.size()) {
        newcomers.push_back(std::make_unique<Client>(Port()));
        ASSERT_TRUE(newcomers.back()->Send(Get("/new?narvocommand=echo")));
        auto const replies = newcomers.back()->Read(1);
        ASSERT_EQ(replies.size(), 1u) << newcomers.size();
        EXPECT_EQ(replies[0].status, 200) << newcomers.size();
        EXPECT_FALSE(uploader.Ended());
        std::this_thread::sleep_for(400ms);
    }
    sending.join();
    for (auto& peer : stopped) {
        EXPECT_TRUE(peer->ReadsEnd());
        auto const told = Replies(peer->Received());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].status, 408);
    }
    auto const replies = uploader.Read(1);
    ASSERT_EQ(replies.size(), 1u) << uploader.Received();
    EXPECT_EQ(replies[0].status, 201);
    EXPECT_GE(ArrivedWhole("/upload", body), 1u);
}

// At the limit an upload that pauses now and then, as one from a disk, a
// pipe or a mobile link does, but keeps its pace counted from its head is
// never taken for a newcomer: each newcomer comes well into a pause, while
// the remaining place serves a slow request, and is turned away; each upload
// gets its answer with its body whole. The newcomers ask what the server
// answers itself (501 for a method it does not serve): let in, they would
// not wait for the context that the slow request holds.
TEST_F(AppConnection, AnUploadThatPausesButKeepsItsPaceKeepsItsPlace) {
    EchoAt("/upload");
    app->SetConnectionLimit(3);
    HeldCommand held;
    Command(Einzig(), "/slow", held.Answering("slow"));
    Client slow(Port());
    ASSERT_TRUE(slow.Send(Get("/slow")));
    ASSERT_TRUE(held.Entered());
    // 4000 bytes every 2 s: four times the pace the server asks for (500
    // bytes a second), with pauses well beyond the second of quiet after
    // which a stalled request may be taken.
    std::size_t const piece = 4000;
    int const pieces = 5;
    std::string body;
    for (int i = 0; i < pieces; ++i)
        body += std::string(piece, static_cast<char>('a' + i));
    std::string const post = "POST /upload HTTP/1.1\r\nHost: h\r\n"
                             "Content-Type: application/octet-stream\r\n";
    struct Upload {
        char const* name;
        std::string head;
        bool chunked;
    } const uploads[] = {
        {"with a length", post + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
         false},
        {"in chunks", post + "Transfer-Encoding: chunked\r\n\r\n", true},
    };
    std::vector<std::unique_ptr<Client>> uploaders;
    for (std::size_t u = 0; u < std::size(uploads); ++u)
        uploaders.push_back(std::make_unique<Client>(Port()));
    for (int i = 0; i < pieces; ++i) {
        SCOPED_TRACE("piece " + std::to_string(i + 1));
        auto const sent = Clock::now();
        for (std::size_t u = 0; u < std::size(uploads); ++u) {
            std::string const data = body.substr(i * piece, piece);
            std::string bytes = i == 0 ? uploads[u].head : std::string();
            bytes += uploads[u].chunked ? "fa0\r\n" + data + "\r\n" : data;
            if (uploads[u].chunked && i + 1 == pieces)
                bytes += "0\r\n\r\n";
            EXPECT_TRUE(uploaders[u]->Send(bytes)) << uploads[u].name;
        }
        if (i + 1 == pieces)
            break;
        std::this_thread::sleep_until(sent + 1500ms);
        ASSERT_EQ(NewcomerStatus("DELETE /new HTTP/1.1\r\nHost: h\r\n\r\n"), 503);
        std::this_thread::sleep_until(sent + 2s);
    }
    held.Release();
    auto const slowReplies = slow.Read(1);
    ASSERT_EQ(slowReplies.size(), 1u);
    EXPECT_EQ(slowReplies[0].status, 200);
    for (std::size_t u = 0; u < std::size(uploads); ++u) {
        SCOPED_TRACE(uploads[u].name);
        auto const replies = uploaders[u]->Read(1);
        ASSERT_EQ(replies.size(), 1u) << uploaders[u]->Received();
        EXPECT_EQ(replies[0].status, 201);
    }
    EXPECT_EQ(ArrivedWhole("/upload", body), std::size(uploads));
}

// A connection taken for a newcomer is closed at once. A peer whose request
// had begun (a head that stopped, a body behind its pace) reads why first: a
// 408 that closes the connection, as for any request that ran out of time. A
// peer idle between requests reads just the end, as from any server that
// closes an idle connection.
TEST_F(AppConnection, APeerWhoseRequestHadBegunReadsATimeoutBeforeItsConnectionIsTaken) {
    app->SetConnectionLimit(1);
    std::string const post = "POST /stopped?narvocommand=echo HTTP/1.1\r\nHost: h\r\n";
    struct Case {
        char const* name;
        std::string request;
        std::size_t answered; // answers the peer reads before it falls silent
        bool told;            // it reads a 408 before the end
    } const cases[] = {
        {"a head that stopped", "GET /stopped?narvocommand=echo HTTP/1.1\r\nHo", 0, true},
        {"a body behind its pace", post + "Content-Length: 100000\r\n\r\n" + std::string(10, 'x'),
         0, true},
        {"a chunked body behind its pace",
         post + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n", 0, true},
        {"a connection idle between requests", Get("/idle?narvocommand=echo"), 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Client peer(Port());
        ASSERT_TRUE(peer.Send(c.request));
        ASSERT_EQ(peer.Read(c.answered).size(), c.answered);
        ASSERT_TRUE(
            Eventually([&] { return app->OpenConnections() == 1 && ServerReadAll(peer, Port()); }));
        // Twice the server's second: it notes the request a moment after it
        // has read it, later on a loaded machine.
        std::this_thread::sleep_for(2 * kQuiet);
        ASSERT_EQ(NewcomerStatus(Get("/new?narvocommand=echo")), 200);
        EXPECT_TRUE(peer.ReadsEnd());
        auto const replies = Replies(peer.Received());
        ASSERT_EQ(replies.size(), c.answered + (c.told ? 1 : 0)) << peer.Received();
        if (c.told) {
            EXPECT_EQ(replies.back().status, 408);
            EXPECT_EQ(replies.back().fields.at("Connection"), "close");
        }
        ASSERT_TRUE(AllClosed());
    }
    for (Seen const& seen : SeenRequests())
        EXPECT_NE(seen.path, "/stopped");
}

// Closing a connection idle between requests costs its client nothing;
// closing one whose request has begun costs it the request. So at the limit
// a newcomer takes the idle connection's place, though a stalled body has
// waited longer, and the body, sent on, is answered.
TEST_F(AppConnection, ANewcomerTakesAnIdleConnectionBeforeAStalledBodyThatWaitedLonger) {
    EchoAt("/upload");
    app->SetConnectionLimit(2);
    std::string const body(1000, 'u');
    Client stalled(Port());
    ASSERT_TRUE(stalled.Send("POST /upload HTTP/1.1\r\nHost: h\r\n"
                             "Content-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
    ASSERT_TRUE(Eventually([&] { return ServerReadAll(stalled, Port()); }));
    std::this_thread::sleep_for(kQuiet);
    Client idle(Port());
    ASSERT_TRUE(idle.Send(Get("/idle?narvocommand=echo")));
    ASSERT_EQ(idle.Read(1).size(), 1u);
    std::this_thread::sleep_for(2 * kQuiet);
    ASSERT_EQ(NewcomerStatus(Get("/new?narvocommand=echo")), 200);
    EXPECT_TRUE(idle.ReadsEnd());
    EXPECT_EQ(Replies(idle.Received()).size(), 1u);
    EXPECT_EQ(stalled.Answers(), 0u);
    ASSERT_FALSE(stalled.Ended()) << "the stalled body was taken";
    ASSERT_TRUE(stalled.Send(body.substr(10)));
    auto const replies = stalled.Read(1);
    ASSERT_EQ(replies.size(), 1u) << stalled.Received();
    EXPECT_EQ(replies[0].status, 201);
    EXPECT_GE(ArrivedWhole("/upload", body), 1u);
}

} // namespace
