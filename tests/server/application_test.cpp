// The application end to end: TQNarvoApplicationServerOnly on port 0, real
// connections over 127.0.0.1 and ::1 from curl and raw clients, contexts
// filed and removed by answers, limits, and shutting down with connections
// still open.
#include "app_support.h"

#include "base/logger.h"
#include "base/socket.h"
#include "server/interface_device.h"
#include "server/worker_base.h"
#include "support/text_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

std::string Request(std::string const& path, std::string const& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A command that answers the text.
TQContextCommand Says(std::string text) {
    return [text](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
        out.SetHTMLResponse200(text);
    };
}

TEST(Application, ServerPortIsTheChosenPortOnceBound) {
    TQPersistentAppStorage storage;
    TQNarvoApplicationServerOnly app(storage,
                                     {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)});
    EXPECT_EQ(app.ServerPort(0), 0u);
    EXPECT_EQ(app.ServerPort(5), 0u);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app._GetExtendedParam("startpath", "nix"), "nix");
    EXPECT_EQ(app.GetAppstorage(), &storage);
    app.Run();
    ASSERT_TRUE(Eventually([&] { return app.ServerPort(0) != 0; }));
    EXPECT_EQ(app.ServerPort(5), 0u);
    Client client(app.ServerPort(0));
    EXPECT_TRUE(client.Connected());
}

TEST(Application, WithoutHttpInterfacesNothingListens) {
    TQPersistentAppStorage storage;
    for (auto const& interfaces : {std::vector<TQNarvoInterfaceProps>{},
                                   std::vector<TQNarvoInterfaceProps>{
                                       TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_IN)}}) {
        TQNarvoApplicationServerOnly app(storage, interfaces);
        app.Run();
        std::this_thread::sleep_for(50ms);
        std::lock_guard<std::mutex> lock(app.deviceMutex);
        for (auto const& props : app.interfaces)
            EXPECT_EQ(props.device, nullptr);
        EXPECT_TRUE(app.contexts.empty());
    }
}

// A copy carries the settings, never the device, which only one may own.
TEST(Application, InterfaceCopiesShareNoDevice) {
    TQNarvoInterfaceProps props("h", 80, TQ_PROTOCOL_HTTP, {{"k", "v"}});
    props.device = std::make_unique<TQNarvoInterfaceDevice>(nullptr);
    TQNarvoInterfaceProps const copy(props);
    EXPECT_EQ(copy.name, "h");
    EXPECT_EQ(copy.port, 80u);
    EXPECT_EQ(copy.extras.at("k"), "v");
    EXPECT_EQ(copy.device, nullptr);
    EXPECT_NE(props.device, nullptr);
}

TEST(Application, PipesAreIgnoredUntilAContextInstallsItsHandler) {
    TQPersistentAppStorage storage;
    ::signal(SIGPIPE, SIG_DFL);
    TQNarvoApplicationServerOnly app(storage, {});
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    app.CreateDefaultContext();
    ::sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &TQHTMLStartKontextN::SignalHandler);
    // A write to a pipe nobody reads fails instead of ending the process.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    ::close(ends[1]);
}

class AppServer : public AppTest {};

TEST_F(AppServer, TheFirstConnectionCreatesEinzigAndOnlyIt) {
    Start();
    EXPECT_TRUE(Contexts().empty());
    EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Url("/narvocss.css")), "200");
    auto const first = Contexts();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first.count("einzig"), 1u);
    EXPECT_NE(dynamic_cast<TQHTMLStartKontextN*>(first.at("einzig")), nullptr);
    EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Url("/narvocss.css")), "200");
    EXPECT_EQ(Contexts(), first);
}

TEST_F(AppServer, AKeptAliveConnectionServesSeveralUrls) {
    Start();
    Command(Einzig(), "/one", Says("first"));
    Command(Einzig(), "/two", Says("second"));
    std::string const out = Curl("-w '[%{http_code} %{num_connects}]' " + Url("/one") + " " +
                                 Url("/two?x=1") + " " + Url("/one"));
    EXPECT_EQ(out, "first[200 1]second[200 0]first[200 0]");
}

TEST_F(AppServer, FormsReachTheCommand) {
    Start();
    std::mutex seenMutex;
    std::vector<std::map<std::string, std::string>> seen;
    Command(Einzig(), "/form",
            [&](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string) {
                std::lock_guard<std::mutex> lock(seenMutex);
                seen.push_back(in.form);
                out.SetHTMLResponse200("thanks");
            });
    Write(At("upload.bin"), std::string("bytes\0and\r\nmore", 15));
    EXPECT_EQ(
        Curl("-w '[%{http_code}]' --data-urlencode 'name=caf\xC3\xA9 & co' -d n=2 " + Url("/form")),
        "thanks[201]");
    EXPECT_EQ(Curl("-w '[%{http_code}]' -F 'text=caf\xC3\xA9' -F 'file=@" + At("upload.bin") +
                   "' " + Url("/form")),
              "thanks[201]");
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].at("name"), "caf\xC3\xA9 & co");
    EXPECT_EQ(seen[0].at("n"), "2");
    EXPECT_EQ(seen[1].at("text"), "caf\xC3\xA9");
    EXPECT_EQ(seen[1].at("file"), std::string("bytes\0and\r\nmore", 15));
}

TEST_F(AppServer, AMissingPageIsTheErrorPage) {
    Start();
    std::string const out = Curl("-i " + Url("/nothing/here.html"));
    EXPECT_EQ(out.rfind("HTTP/1.1 404 ", 0), 0u) << out;
    EXPECT_NE(out.find("<h1>Error 404 - not found</h1>The requested page was not found or the "
                       "project was timed out."),
              std::string::npos);
    EXPECT_NE(out.find("Startseite"), std::string::npos);
}

// An application that forgot its context factory: "/" has no page to show.
TEST_F(AppServer, AnIndexWithoutAFactoryAnswersAnEmptyPageAndLogsWhy) {
    LogCapture failures(TQ_LOG_FAILURE);
    Start();
    EXPECT_EQ(Curl("-w '[%{http_code}]' " + Url("/")), "[200]");
    EXPECT_EQ(failures.Text(), "no page to answer: the context factory made no context, and this "
                               "context has no page\n");
}

TEST_F(AppServer, ServesOverIPv4AndIPv6) {
    Start();
    Command(Einzig(), "/where", Says("here"));
    EXPECT_EQ(Curl(Url("/where")), "here");
    EXPECT_EQ(Curl(Url6("/where")), "here");
    Client six(Port(), true);
    ASSERT_TRUE(six.Connected());
    ASSERT_TRUE(six.Send(Request("/where")));
    auto const replies = six.Read(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "here");
}

TEST_F(AppServer, TwoInterfacesServeTheSameContexts) {
    Start(TQNarvoApplication::NoContexts(),
          {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP),
           TQNarvoInterfaceProps("localhost", 0, TQ_PROTOCOL_HTTP),
           TQNarvoInterfaceProps("nowhere", 0, TQ_PROTOCOL_OUT)});
    Command(Einzig(), "/which", Says("one context"));
    EXPECT_NE(Port(0), Port(1));
    EXPECT_EQ(Port(2), 0u);
    EXPECT_EQ(Curl(Url("/which", 0)), "one context");
    EXPECT_EQ(Curl(Url("/which", 1)), "one context");
    EXPECT_EQ(Contexts().size(), 1u);
}

// The default context's index forwards to the factory's context, which the
// server files under its identifier; requests that carry it go there, others
// to "einzig", and an identifier nobody knows is reported.
TEST_F(AppServer, RequestsFollowTheirNarvoid) {
    Start([](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        auto* page = new PageContext(application, "page.html", opener,
                                     "<html><body><p>child page</p>"
                                     "<form action='page.html'></form>"
                                     "</body></html>");
        page->commands["/page.html"] = page->commands.at("/index.html");
        page->commands["/who"] = Says("child");
        return page;
    });
    Command(Einzig(), "/who", Says("einzig"));
    std::string const forward = Curl("-w '[%{http_code}]' " + Url("/"));
    EXPECT_NE(forward.find("action=\"page.html\""), std::string::npos) << forward;
    EXPECT_EQ(forward.substr(forward.size() - 5), "[201]");
    std::string const id = ForwardedId(forward);
    ASSERT_FALSE(id.empty()) << forward;
    auto const filed = Contexts();
    ASSERT_EQ(filed.size(), 2u);
    ASSERT_EQ(filed.count(id), 1u);
    EXPECT_NE(filed.at(id), filed.at("einzig"));

    std::string const page = Curl("-d narvoid=" + id + " " + Url("/page.html"));
    EXPECT_NE(page.find("<p>child page</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("narvoid='" + id + "'"), std::string::npos) << "the identifier script";
    EXPECT_EQ(Curl(Url("/who?narvoid=" + id)), "child");
    EXPECT_EQ(Curl(Url("/who")), "einzig");
    StandardOutput out(At("stdout.txt"));
    EXPECT_EQ(Curl(Url("/who?narvoid=nobody")), "einzig");
    EXPECT_NE(out.Text().find("incoming: nobody not known.\n"), std::string::npos);
}

// Answers file the contexts they open under every identifier they declare and
// remove those they close with every entry that files them; "einzig" is
// neither replaced nor removed.
TEST_F(AppServer, AnswersFileAndRemoveContexts) {
    Start();
    TQNarvoApplication* application = app.get();
    auto opens = [application](std::map<std::string, int> ids) {
        return [application, ids](TQHTMLStartKontextN* self, TQHTMLinHeader&, TQHTMLoutHeader& out,
                                  std::string) {
            out.SetNewContext(new PageContext(application, "", self, "<p>new</p>"));
            out.declareIds = ids;
            out.SetHTMLResponse200("opened");
        };
    };
    TQHTMLStartKontextN* einzig = Einzig();
    Command(einzig, "/open", opens({{"a", 0}, {"b", 1}}));
    Command(einzig, "/replace", opens({{"a", 0}}));
    Command(einzig, "/steal", opens({{"einzig", 0}}));
    Command(einzig, "/close",
            [](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
                out.RemoveContext("einzig");
                out.RemoveContext("a");
                out.RemoveContext("unknown");
                out.SetHTMLResponse200("closed");
            });

    EXPECT_EQ(Curl(Url("/open")), "opened");
    auto filed = Contexts();
    ASSERT_EQ(filed.size(), 3u);
    EXPECT_EQ(filed.at("a"), filed.at("b"));
    {
        std::lock_guard<std::mutex> lock(app->contextMutex);
        EXPECT_EQ(app->contexts.at("a")->ids, (std::map<std::string, int>{{"a", 0}, {"b", 1}}));
    }

    EXPECT_EQ(Curl(Url("/replace")), "opened");
    auto replaced = Contexts();
    EXPECT_EQ(replaced.count("b"), 0u) << "the replaced context is gone with all its entries";
    ASSERT_EQ(replaced.count("a"), 1u);
    EXPECT_NE(replaced.at("a"), filed.at("a"));

    EXPECT_EQ(Curl(Url("/steal")), "opened");
    EXPECT_EQ(Contexts().at("einzig"), einzig);

    EXPECT_EQ(Curl(Url("/open")), "opened");
    EXPECT_EQ(Curl(Url("/close")), "closed");
    auto const left = Contexts();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.at("einzig"), einzig);
}

// A connection whose peer hangs up while its request is being handled: the
// answer goes nowhere, the records stay valid until the handler is done, and
// the server goes on.
TEST_F(AppServer, APeerThatLeavesDuringASlowHandlerCostsNothing) {
    Start();
    std::atomic<int> handled{0};
    Command(Einzig(), "/slow",
            [&](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string) {
                std::this_thread::sleep_for(200ms);
                out.SetHTMLResponse200(std::string(100000, 'x') + in.target);
                ++handled;
            });
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<Client>(Port()));
            ASSERT_TRUE(clients.back()->Send(Request("/slow?n=" + std::to_string(i))));
        }
    }
    ASSERT_TRUE(Eventually([&] { return handled == 4 && app->OpenConnections() == 0; }));
    Command(Einzig(), "/fast", Says("still here"));
    EXPECT_EQ(Curl(Url("/fast")), "still here");
}

// A peer that resets its connection while its request is being handled can
// get no answer: its place and socket go at once, not when the handler is
// done (which may be never for an application that waits on a device).
TEST_F(AppServer, APeerThatResetsDuringASlowHandlerGivesItsPlaceBackAtOnce) {
    Start();
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> entered{0};
    Command(Einzig(), "/slow",
            [&](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
                ++entered;
                std::unique_lock<std::mutex> lock(mutex);
                opened.wait(lock, [&] { return open; });
                out.SetHTMLResponse200("late");
            });
    {
        Client client(Port());
        ASSERT_TRUE(client.Send(Request("/slow")));
        ASSERT_TRUE(Eventually([&] { return entered == 1; }));
        client.Reset();
    }
    EXPECT_TRUE(Eventually([&] { return app->OpenConnections() == 0; }))
        << "the reset connection waits for its handler";
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    Command(Einzig(), "/fast", Says("still here"));
    EXPECT_EQ(Curl(Url("/fast")), "still here");
}

TEST_F(AppServer, APortInUseIsBoundOnceItIsFree) {
    auto blocker = std::make_unique<TQSocketIPvx>();
    unsigned int port = 0;
    ASSERT_EQ(blocker->BindAndListen("", port, 4, 0), 0);
    Start(TQNarvoApplication::NoContexts(),
          {TQNarvoInterfaceProps("127.0.0.1", port, TQ_PROTOCOL_HTTP)});
    auto const state = [&] {
        std::lock_guard<std::mutex> lock(app->deviceMutex);
        auto const& device = app->interfaces[0].device;
        return device ? device->State() : -1;
    };
    ASSERT_TRUE(Eventually([&] { return state() == 0; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(state(), 0) << "the port is taken";
    blocker.reset();
    ASSERT_TRUE(Eventually([&] { return state() == 1; })) << "the bind job tries again";
    EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Url("/narvocss.css")), "200");
    EXPECT_EQ(Port(), port);
}

TEST_F(AppServer, DestroyingTheApplicationEndsItsConnections) {
    Start();
    std::atomic<bool> entered{false};
    Command(Einzig(), "/slow",
            [&](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
                entered = true;
                std::this_thread::sleep_for(300ms);
                out.SetHTMLResponse200("late");
            });
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) { // idle after one answer
        clients.push_back(std::make_unique<Client>(Port()));
        ASSERT_TRUE(clients.back()->Send(Request("/narvocss.css")));
        ASSERT_EQ(clients.back()->Read(1).size(), 1u);
    }
    clients.push_back(std::make_unique<Client>(Port())); // in the middle of a head
    ASSERT_TRUE(clients.back()->Send("GET /x HTTP/1.1\r\nHost: 12"));
    clients.push_back(std::make_unique<Client>(Port())); // waiting for its answer
    ASSERT_TRUE(clients.back()->Send(Request("/slow")));
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    ASSERT_TRUE(Eventually([&] { return app->OpenConnections() == 6; }));
    auto destroyed = std::async(std::launch::async, [&] { app.reset(); });
    ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready) << "deadlock guard";
    for (auto& client : clients)
        EXPECT_TRUE(client->ReadsEnd());
}

TEST_F(AppServer, ContextsNobodyUsesAreFreedAfterTheirTimeOut) {
    sweep = 50ms;
    Start([](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        auto* page = new PageContext(application, "page.html", opener, "<p>x</p>");
        page->SetTimeout(1);
        return page;
    });
    std::string const first = ForwardedId(Curl(Url("/")));
    std::string const second = ForwardedId(Curl(Url("/")));
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    EXPECT_EQ(Contexts().size(), 3u);
    ASSERT_TRUE(Eventually([&] { return Contexts().size() == 1; }));
    EXPECT_EQ(Contexts().count("einzig"), 1u) << "the default context stays";
}

// The contexts the map files, each once, "einzig" left out.
std::set<TQHTMLStartKontext*> Living(std::map<std::string, TQHTMLStartKontext*> const& filed) {
    std::set<TQHTMLStartKontext*> living;
    for (auto const& entry : filed)
        if (entry.first != "einzig")
            living.insert(entry.second);
    return living;
}

// A freed context's identifier is never given to the context made after it,
// wherever the allocator puts that one: a stale page or bookmark reaches no
// other browser's context, only "einzig".
TEST_F(AppServer, AFreedContextsIdentifierReachesNothing) {
    Start([](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        auto* page = new PageContext(application, "page.html", opener, "<p>x</p>");
        page->commands["/who"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                    TQHTMLoutHeader& out, std::string) {
            out.SetHTMLResponse200("context " + self->GetMainContextID());
        };
        page->commands["/close"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                      TQHTMLoutHeader& out, std::string) {
            out.RemoveContext(self->GetMainContextID());
            out.SetHTMLResponse200("closed");
        };
        return page;
    });
    app->SetContextLimit(0); // every context made below lives on
    Command(Einzig(), "/who", Says("einzig"));
    std::string const freed = ForwardedId(Curl(Url("/")));
    ASSERT_FALSE(freed.empty());
    EXPECT_EQ(Curl(Url("/who?narvoid=" + freed)), "context " + freed);
    EXPECT_EQ(Curl(Url("/close?narvoid=" + freed)), "closed");
    ASSERT_EQ(Contexts().count(freed), 0u);

    // New contexts, one per visit, where the freed one was and elsewhere.
    std::string visits;
    for (int n = 0; n < 200; ++n)
        visits += " " + Url("/?visit=" + std::to_string(n));
    Curl(visits); // one connection, one after the other
    EXPECT_EQ(Living(Contexts()).size(), 200u);
    EXPECT_EQ(Contexts().count(freed), 0u);
    StandardOutput out(At("stdout.txt"));
    EXPECT_EQ(Curl(Url("/who?narvoid=" + freed)), "einzig");
    EXPECT_NE(out.Text().find("incoming: " + freed + " not known.\n"), std::string::npos);
}

// Beyond the bound on living contexts, filing a new one retires those used
// least recently; a context handling a request, one with an open child, and
// "einzig" stay whatever the count.
TEST_F(AppServer, LivingContextsAreBounded) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    // A page that opens a child of its kind ("/open") and holds a request
    // until it is released ("/hold").
    std::function<TQHTMLStartKontextN*(TQHTMLStartKontextN*, TQNarvoApplication*)> make =
        [&](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
            auto* page = new PageContext(application, "page.html", opener, "<p>x</p>");
            page->commands["/open"] = [&, application](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                                       TQHTMLoutHeader& out, std::string) {
                self->SetNewContextModal(make(self, application), out);
            };
            page->commands["/hold"] = [&](TQHTMLStartKontextN*, TQHTMLinHeader&,
                                          TQHTMLoutHeader& out, std::string) {
                holding = true;
                released.wait_for(30s);
                out.SetHTMLResponse200("held");
            };
            return page;
        };
    Start(make);
    app->SetContextLimit(2);
    TQHTMLStartKontext* const einzig = Einzig();
    auto visit = [&] {
        std::string const id = ForwardedId(Curl(Url("/")));
        EXPECT_FALSE(id.empty());
        return id;
    };
    auto lives = [&](std::string const& id) { return Contexts().count(id) == 1; };

    std::string const parent = visit();
    auto const before = Contexts();
    Curl("-o /dev/null " + Url("/open?narvoid=" + parent));
    std::string child;
    for (auto const& entry : Contexts())
        if (before.count(entry.first) == 0)
            child = entry.first;
    ASSERT_FALSE(child.empty()) << "the child is filed";
    ASSERT_EQ(Living(Contexts()).size(), 2u);
    auto holder =
        std::async(std::launch::async, [&] { return Curl(Url("/hold?narvoid=" + child)); });
    ASSERT_TRUE(Eventually([&] { return holding.load(); }));

    // The parent has an open child, the child handles a request, the new
    // context is the one a browser is about to load: none may go.
    std::string const idle = visit();
    EXPECT_EQ(Living(Contexts()).size(), 3u);
    std::string const next = visit();
    EXPECT_FALSE(lives(idle)) << "the idle one went";
    EXPECT_TRUE(lives(next));
    EXPECT_TRUE(lives(parent) && lives(child));
    EXPECT_EQ(Living(Contexts()).size(), 3u);

    release.set_value();
    EXPECT_EQ(holder.get(), "held");
    for (int n = 0; n < 20; ++n)
        visit();
    auto const left = Contexts();
    EXPECT_EQ(Living(left).size(), 2u);
    EXPECT_EQ(left.at("einzig"), einzig);
    EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + Url("/")), "201") << "it still answers";
    app.reset(); // before the commands' captures go
}

// Without a free descriptor, a waiting connection cannot be accepted; the
// accept loop pauses instead of trying again at once, and takes the
// connection once a descriptor is free.
TEST_F(AppServer, AcceptingPausesWhileNoDescriptorIsFree) {
    Start();
    LogCapture failures(TQ_LOG_FAILURE);
    // The undefined-behaviour sanitizer checks a stream's type once and needs
    // a descriptor for that: check it now, while there are some (the line end
    // reaches the locale's character type, which a flush does not).
    __logger.Debugstream(TQ_LOG_FAILURE) << std::endl;
    int const client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        filler.push_back(fd);
        if (filler.size() > 100000)
            break;
    }
    // Hold every descriptor but none: the client's connect needs none.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(1s);
    std::size_t const pauses = Count(failures.Text(), "accept: no descriptor free");
    for (int fd : filler)
        ::close(fd);
    EXPECT_GE(pauses, 1u);
    EXPECT_LE(pauses, 30u) << "about one try in 100 ms, not a spinning loop";
    std::string const request = Request("/narvocss.css");
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char head[12] = {};
    timeval guard{30, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    EXPECT_EQ(::recv(client, head, sizeof head, MSG_WAITALL), 12);
    EXPECT_EQ(std::string(head, 12), "HTTP/1.1 200");
    ::close(client);
}

// The connection limit must hold on the 32-bit target: each connection's
// jobs run on threads with small stacks. The client reads every answer as
// it arrives. Under a sanitizer on a loaded machine, making 256 connections
// can take longer than the server keeps an idle one (60 s): a connection
// idle for 20 s is used again meanwhile, as a browser would use it.
TEST_F(AppServer, HoldsTwoHundredFiftySixKeptAliveConnections) {
    using Clock = std::chrono::steady_clock;
    Start();
    struct Held {
        std::unique_ptr<Client> client;
        std::size_t asked = 0;    // requests sent
        std::size_t answered = 0; // whole answers received
        Clock::time_point last;   // of the last request or answer
        void Ask(std::string const& path) {
            ASSERT_TRUE(client->Send(Request(path)));
            ++asked;
            last = Clock::now();
        }
    };
    std::vector<Held> held(256);
    // Until every request is answered, reading what arrives and asking again
    // on connections idle for 20 s; false when one ends, or when no answer
    // comes for 60 s (a deadlock guard).
    auto const answerAll = [&] {
        Clock::time_point progress = Clock::now();
        for (;;) {
            std::vector<pollfd> waiting;
            for (Held const& one : held)
                if (one.answered < one.asked)
                    waiting.push_back(pollfd{one.client->Descriptor(), POLLIN, 0});
            if (waiting.empty())
                return true;
            ::poll(waiting.data(), waiting.size(), 100);
            auto const now = Clock::now();
            for (Held& one : held) {
                if (one.answered < one.asked) {
                    std::size_t const answers = one.client->Answers();
                    if (answers > one.answered) {
                        one.answered = answers;
                        one.last = progress = now;
                    } else if (one.client->Ended()) {
                        ADD_FAILURE() << "connection " << &one - held.data() << " ended";
                        return false;
                    }
                } else if (now - one.last > 20s) {
                    one.Ask("/narvocss.css");
                }
            }
            if (now - progress > 60s) {
                ADD_FAILURE() << "no answer for a minute";
                return false;
            }
        }
    };
    for (Held& one : held) {
        one.client = std::make_unique<Client>(Port());
        ASSERT_TRUE(one.client->Connected()) << &one - held.data();
        one.Ask("/narvocss.css");
    }
    ASSERT_TRUE(answerAll());
    EXPECT_EQ(app->OpenConnections(), 256u);
    for (Held& one : held)
        one.Ask("/narvodhtml.js");
    ASSERT_TRUE(answerAll());
    for (Held const& one : held) {
        auto const replies = Replies(one.client->Received());
        ASSERT_EQ(replies.size(), one.asked);
        for (Reply const& reply : replies)
            EXPECT_EQ(reply.status, 200);
    }
}

// When an interface listens, a full application opens its address in the
// first browser it finds: here a fake one that records its arguments.
TEST_F(AppServer, ListeningOpensTheStartPageInABrowser) {
    std::string const bin = At("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    Write(bin + "/google-chrome", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + At("args.tmp") +
                                      "' && /bin/mv '" + At("args.tmp") + "' '" + At("args") +
                                      "'\n");
    ASSERT_EQ(::chmod((bin + "/google-chrome").c_str(), 0755), 0);
    char const* path = std::getenv("PATH");
    std::string const oldPath = path ? path : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1); // the fake comes first
    {
        TQNarvoApplication browsing(storage,
                                    {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)});
        browsing.Run();
        bool const opened = Eventually([&] { return ::access(At("args").c_str(), F_OK) == 0; });
        ::setenv("PATH", oldPath.c_str(), 1);
        ASSERT_TRUE(opened);
        std::ifstream in(At("args"));
        std::string const args(std::istreambuf_iterator<char>(in), {});
        std::string const start = "--incognito\nhttp://127.0.0.1:";
        ASSERT_EQ(args.rfind(start, 0), 0u) << args;
        unsigned int const port = static_cast<unsigned int>(std::stoul(args.substr(start.size())));
        EXPECT_EQ(args, start + std::to_string(port) + "\n");
        Client client(port); // the bound port, not 0
        EXPECT_TRUE(client.Connected());
    }
}

} // namespace
