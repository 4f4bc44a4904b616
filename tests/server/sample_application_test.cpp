// The sample application: it serves like any application (the default
// context "einzig" is a second-generation context, whatever its own start
// context would be), and its start context answers "/spezial" from its page.
#include "server/sample_application.h"

#include "app_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The sample application with the port it listens on recorded instead of a
// browser opened.
class RecordingThreeApp : public TQNarvoThreeApp {
public:
    using TQNarvoThreeApp::TQNarvoThreeApp;
    ~RecordingThreeApp() override { scheduler.Stop(); }

    void AppStart(std::string, int port, std::string const&, TQNarvoInterfaceDevice*) override {
        std::lock_guard<std::mutex> lock(portMutex_);
        port_ = static_cast<unsigned int>(port);
    }
    unsigned int Port() {
        std::lock_guard<std::mutex> lock(portMutex_);
        return port_;
    }

private:
    std::mutex portMutex_;
    unsigned int port_ = 0;
};

TEST(SampleApplication, ServesLikeAnyApplication) {
    TQPersistentAppStorage storage;
    RecordingThreeApp app(storage, {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)});
    app.Run();
    ASSERT_TRUE(Eventually([&] { return app.Port() != 0; }));
    std::string const url = "http://127.0.0.1:" + std::to_string(app.Port());
    EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' " + url + "/narvocss.css"), "200");
    EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' " + url + "/spezial"), "404");
    std::lock_guard<std::mutex> lock(app.contextMutex);
    ASSERT_EQ(app.contexts.size(), 1u);
    EXPECT_NE(dynamic_cast<TQHTMLStartKontextN*>(app.contexts.at("einzig")), nullptr);
}

struct Exchange {
    TQHTMLinHeader in;
    TQHTMLoutHeader out;
    std::mutex lock;
    std::condition_variable signal;
};

// A GET of the path handed to the context as the worker does; waits for it.
std::shared_ptr<Exchange> Get(TQHTMLStartKontext& context, std::string const& path) {
    auto exchange = std::make_shared<Exchange>();
    exchange->out.Reset(&exchange->signal, &exchange->lock);
    exchange->out.keeper = exchange;
    exchange->in.method = "GET";
    exchange->in.path = exchange->in.target = path;
    exchange->in.dirPart = path.substr(0, path.rfind('/'));
    exchange->in.lastPart = path.substr(path.rfind('/') + 1);
    context.HTMLGetIN(exchange->in, exchange->out);
    std::unique_lock<std::mutex> guard(exchange->lock);
    EXPECT_TRUE(exchange->signal.wait_for(guard, std::chrono::seconds(30), [&] {
        return exchange->out.GetState() == TQ_RESPONSE_READY;
    }));
    return exchange;
}

TEST(SampleApplication, TheStartContextAnswersSpezialFromItsPage) {
    TQPersistentAppStorage storage;
    TQNarvoThreeApp app(storage, {});
    std::unique_ptr<TQHTMLStartKontext> context(app._newTQHTMLStartKontext());
    ASSERT_NE(dynamic_cast<TQHTMLStartKontextNarvoThree*>(context.get()), nullptr);
    ASSERT_EQ(context->pages.size(), 1u);
    EXPECT_EQ(context->pages.back()->name, "nthree");
    LogCapture network(TQ_LOG_NETWORK);
    auto const spezial = Get(*context, "/spezial");
    EXPECT_EQ(spezial->out.status, 264);
    EXPECT_NE(network.Text().find("TQContextWorkerObject_NarvoThree::Work(): /spezial\n"),
              std::string::npos)
        << network.Text();
    auto const other = Get(*context, "/other.html");
    EXPECT_EQ(other->out.status, 404) << "no start path: the file check finds nothing";
    EXPECT_EQ(context->pages.size(), 1u);
    context->Retire();
}

} // namespace
