// The console start-up with its standard input on a pipe: an application runs
// and serves until "quit", SIGINT or SIGTERM, also after the end of its
// input, and is destroyed before its storage. And the sample application as
// a child process, as a service manager or a shell starts it.
#include "server/console_startup.h"

#include "app_support.h"
#include "base/exception.h"
#include "support/capture.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Standard input from a pipe while it lives; the test writes the console's
// words into it.
class ConsoleInput {
public:
    ConsoleInput() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        writer_ = ends[1];
    }
    ~ConsoleInput() {
        End();
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    void Type(std::string const& text) {
        EXPECT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The end of the input.
    void End() {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
    }

private:
    int saved_ = -1;
    int writer_ = -1;
};

// An application that notes what it sees of its storage when destroyed.
class NotingApp : public TQNarvoApplicationServerOnly {
public:
    NotingApp(TQPersistentAppStorage& appStorage, std::atomic<bool>& destroyed)
        : TQNarvoApplicationServerOnly(appStorage,
                                       {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)}),
          destroyed_(destroyed) {}
    ~NotingApp() override {
        { std::lock_guard<std::mutex> watched(watch); }
        scheduler.Stop(); // the jobs end before this part of the object goes
        // The storage must still be there (AddressSanitizer would tell).
        storageAlive = GetAppstorage()->PageStored("none") == TQ_MIME_TYPE_NONE;
        destroyed_ = true;
    }
    int Run() override {
        int const result = TQNarvoApplicationServerOnly::Run();
        ran = true;
        return result;
    }

    // Held by the test while it looks at the application.
    static inline std::mutex watch;
    static inline std::atomic<bool> ran{false};
    static inline std::atomic<bool> storageAlive{false};

private:
    std::atomic<bool>& destroyed_;
};

class Console : public TempDirTest {
protected:
    // Runs TQRunApplication in another thread; returns its future.
    std::future<int> Launch() {
        return std::async(std::launch::async, [this] {
            return TQRunApplication(
                "app", "second",
                [this](TQAppViewportBase* viewport, bool flag) -> TQNarvoApplication* {
                    EXPECT_FALSE(flag);
                    EXPECT_EQ(viewport->GetAppname(true), "app");
                    EXPECT_EQ(viewport->GetAppname(false), "second");
                    auto* made = new NotingApp(*viewport->storage, destroyed);
                    app = made;
                    return made;
                },
                0, nullptr);
        });
    }
    // Waits until the application listens; its port.
    unsigned int Serving() {
        EXPECT_TRUE(Eventually([&] { return app.load() != nullptr && NotingApp::ran; }));
        unsigned int port = 0;
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> watching(NotingApp::watch);
            return (port = app.load()->ServerPort(0)) != 0;
        }));
        return port;
    }

    ConsoleInput input;
    std::atomic<NotingApp*> app{nullptr};
    std::atomic<bool> destroyed{false};
};

TEST_F(Console, ServesUntilQuit) {
    StandardOutput out(At("stdout.txt"));
    auto run = Launch();
    unsigned int const port = Serving();
    EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" +
                     std::to_string(port) + "/narvocss.css"),
              "200");
    input.Type("hello QUIT ");
    EXPECT_EQ(run.wait_for(200ms), std::future_status::timeout) << "QUIT is not quit";
    input.Type("quit\n");
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(NotingApp::storageAlive) << "the application goes before its storage";
    EXPECT_NE(out.Text().find("going to run\n"), std::string::npos);
}

// A program started without a console reads an input that ends at once.
TEST_F(Console, AtTheEndOfTheInputItSaysSoAndServesUntilAStopSignal) {
    StandardOutput out(At("stdout.txt"));
    auto run = Launch();
    unsigned int const port = Serving();
    input.Type("hello");
    input.End();
    std::string const line = "standard input has ended; serving on until SIGINT or SIGTERM (kill " +
                             std::to_string(::getpid()) + ")\n";
    ASSERT_TRUE(Eventually([&] { return out.Text().find(line) != std::string::npos; }))
        << out.Text();
    EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:" +
                     std::to_string(port) + "/narvocss.css"),
              "200");
    EXPECT_FALSE(destroyed);
    ::kill(::getpid(), SIGTERM);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    EXPECT_TRUE(destroyed);
}

TEST_F(Console, InterruptAndTerminateStopTheApplication) {
    for (int signal : {SIGINT, SIGTERM}) {
        destroyed = false;
        app = nullptr;
        NotingApp::ran = false;
        auto run = Launch();
        Serving();
        // The console installs its handlers once the application runs.
        ASSERT_TRUE(Eventually([signal] {
            struct sigaction current {};
            ::sigaction(signal, nullptr, &current);
            return current.sa_handler != SIG_DFL;
        }));
        ::kill(::getpid(), signal);
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready) << signal;
        EXPECT_EQ(run.get(), 0);
        EXPECT_TRUE(destroyed);
        struct sigaction restored {};
        ::sigaction(signal, nullptr, &restored);
        EXPECT_EQ(restored.sa_handler, SIG_DFL) << "the previous handling is back";
    }
}

// Peers that asked for a large file and read nothing hold their answering
// jobs in sends; "quit" and the stop signals still end the program at once.
TEST_F(Console, QuitAndStopSignalsDoNotWaitForPeersThatDoNotRead) {
    ASSERT_EQ(::mkdir("nix", 0755), 0); // the default start path
    Write("nix/large.bin", std::string(16 << 20, 'l'));
    for (int stop : {0, SIGINT, SIGTERM}) {
        destroyed = false;
        app = nullptr;
        NotingApp::ran = false;
        auto run = Launch();
        unsigned int const port = Serving();
        std::vector<int> peers;
        for (int i = 0; i < 3; ++i) {
            int const fd = NonReadingPeer(port, "GET /large.bin HTTP/1.1\r\nHost: h\r\n\r\n");
            ASSERT_GE(fd, 0);
            peers.push_back(fd);
        }
        std::this_thread::sleep_for(1s); // the sends stall on the full windows
        ASSERT_TRUE(Eventually([stop] {
            struct sigaction current {};
            ::sigaction(stop == 0 ? SIGTERM : stop, nullptr, &current);
            return current.sa_handler != SIG_DFL;
        }));
        if (stop == 0)
            input.Type("quit\n");
        else
            ::kill(::getpid(), stop);
        auto const ended = run.wait_for(10s);
        for (int fd : peers)
            ::close(fd);
        ASSERT_EQ(ended, std::future_status::ready) << "stopped by " << stop;
        EXPECT_EQ(run.get(), 0);
        EXPECT_TRUE(destroyed);
    }
}

TEST_F(Console, AFactoryThatMakesNothingFailsBeforeRunning) {
    StandardOutput out(At("stdout.txt"));
    std::string const thrown = Thrown([] {
        TQRunApplication(
            "a", "b", [](TQAppViewportBase*, bool) { return nullptr; }, 0, nullptr);
    });
    EXPECT_EQ(thrown, "Can't create the app.");
    EXPECT_EQ(out.Text().find("going to run"), std::string::npos);
    EXPECT_THROW(TQRunApplication("a", "b", nullptr, 0, nullptr), std::bad_function_call);
}

TEST_F(Console, TheViewportKeepsNamesAndArguments) {
    char first[] = "prog";
    char* argv[] = {first, nullptr};
    int prepared = 0;
    TQAppViewportBase viewport("one", "two", nullptr, [&](TQPersistentAppStorage&) { ++prepared; });
    EXPECT_EQ(prepared, 1);
    ASSERT_NE(viewport.storage, nullptr);
    TQNarvoCLAppAddOn console(viewport, 1, argv);
    EXPECT_EQ(console.appName, "one");
    EXPECT_EQ(viewport.argc, 1);
    EXPECT_EQ(viewport.argv, argv);
    EXPECT_FALSE(console.quit);
    input.Type("a b quit c");
    EXPECT_EQ(console._Xrun(), 1);
    EXPECT_TRUE(console.quit);
}

// pexo_sample_app as a child process in the test's directory.
class SampleApp : public TempDirTest {
protected:
    void Start(ChildProcess::Input input) {
        app = std::make_unique<ChildProcess>(
            ChildCommand(PEXO_SAMPLE_APP_EMULATOR, PEXO_SAMPLE_APP, {"0"}), input, At("out.txt"));
    }
    // The base URL its banner names.
    std::string Url() {
        std::string const before = "open http://127.0.0.1:";
        std::size_t at = std::string::npos;
        EXPECT_TRUE(Eventually([&] { return (at = Said().find(before)) != std::string::npos; }))
            << Said();
        if (at == std::string::npos)
            return std::string();
        at += before.size();
        return "http://127.0.0.1:" + Said().substr(at, Said().find('/', at) - at);
    }
    std::string Said() { return Read(At("out.txt")); }

    std::unique_ptr<ChildProcess> app;
};

TEST_F(SampleApp, WithoutAConsoleItServesUntilSIGTERM) {
    for (ChildProcess::Input input : {ChildProcess::Input::devNull, ChildProcess::Input::closed}) {
        SCOPED_TRACE(input == ChildProcess::Input::devNull ? "</dev/null" : "<&-");
        Start(input);
        std::string const url = Url();
        std::string const line =
            "standard input has ended; serving on until SIGINT or SIGTERM (kill " +
            std::to_string(app->Pid()) + ")\n";
        ASSERT_TRUE(Eventually([&] { return Said().find(line) != std::string::npos; })) << Said();
        // "/" forwards the browser to a page of the application's own.
        EXPECT_NE(ForwardedId(Output("curl -s " + url + "/")), "");
        EXPECT_FALSE(app->Ended()) << Said();
        app->Signal(SIGTERM);
        ASSERT_TRUE(app->EndsWithin(30s)) << Said();
        EXPECT_TRUE(WIFEXITED(app->Status()) && WEXITSTATUS(app->Status()) == 0)
            << app->Status() << "\n"
            << Said();
    }
}

// Its banner tells to type quit only where someone can: at a terminal. With
// any other input, ended or not, it names Ctrl-C and the process to kill.
TEST_F(SampleApp, ItsBannerTellsToTypeQuitOnlyAtATerminal) {
    struct Case {
        ChildProcess::Input input;
        char const* what;
        bool terminal;
    };
    for (Case const& c : {Case{ChildProcess::Input::devNull, "</dev/null", false},
                          Case{ChildProcess::Input::closed, "<&-", false},
                          Case{ChildProcess::Input::pipe, "a pipe", false},
                          Case{ChildProcess::Input::terminal, "a terminal", true}}) {
        SCOPED_TRACE(c.what);
        Start(c.input);
        ASSERT_NE(Url(), "");
        std::string const said = Said();
        std::size_t const open = said.find("open http://127.0.0.1:");
        std::string const banner = said.substr(open, said.find('\n', open) - open);
        if (c.terminal) {
            EXPECT_NE(banner.find("(type quit or press Ctrl-C to stop)"), std::string::npos)
                << banner;
        } else {
            EXPECT_EQ(banner.find("quit"), std::string::npos) << banner;
            EXPECT_NE(
                banner.find("(stop it with Ctrl-C or kill " + std::to_string(app->Pid()) + ")"),
                std::string::npos)
                << banner;
        }
        // Stopped as its banner says.
        if (c.terminal)
            app->Type("quit\n");
        else
            app->Signal(SIGTERM);
        ASSERT_TRUE(app->EndsWithin(30s)) << Said();
        EXPECT_TRUE(WIFEXITED(app->Status()) && WEXITSTATUS(app->Status()) == 0) << app->Status();
    }
}

TEST_F(SampleApp, QuitStillQuits) {
    Start(ChildProcess::Input::pipe);
    std::string const url = Url();
    EXPECT_NE(ForwardedId(Output("curl -s " + url + "/")), "");
    app->Type("quit\n");
    ASSERT_TRUE(app->EndsWithin(30s)) << Said();
    EXPECT_TRUE(WIFEXITED(app->Status()) && WEXITSTATUS(app->Status()) == 0) << app->Status();
    EXPECT_EQ(Said().find("standard input has ended"), std::string::npos) << Said();
}

} // namespace
