#include "contexts/start_context.h"

#include "base/exception.h"
#include "base/scheduler.h"
#include "support/recording_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The records of one request in a block of their own, as the HTTP worker
// keeps them: the response's keeper points at the block.
struct Exchange {
    TQHTMLinHeader in;
    TQHTMLoutHeader out;
    std::mutex lock;
    std::condition_variable signal;
};

std::shared_ptr<Exchange> MakeExchange(TQRequestType type, std::string path = "/") {
    auto exchange = std::make_shared<Exchange>();
    exchange->out.Reset(&exchange->signal, &exchange->lock);
    exchange->out.keeper = exchange;
    exchange->in.requestType = type;
    exchange->in.path = path;
    return exchange;
}

void Enter(TQHTMLStartKontext& context, Exchange& exchange) {
    switch (exchange.in.requestType) {
    case TQ_REQUEST_POST:
        context.HTMLPostIN(exchange.in, exchange.out);
        break;
    case TQ_REQUEST_NARVO:
        context.HTMLNarvoIN(exchange.in, exchange.out);
        break;
    default:
        context.HTMLGetIN(exchange.in, exchange.out);
    }
}

// Waits (a deadlock guard only) for the answer.
bool AwaitReady(Exchange& exchange) {
    std::unique_lock<std::mutex> guard(exchange.lock);
    return exchange.signal.wait_for(guard, std::chrono::seconds(30), [&] {
        return exchange.out.GetState() == TQ_RESPONSE_READY;
    });
}

TEST(StartContext, ScriptNamesShareOneReadingOfTheClock) {
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 7);
    std::string const& name = context.varScriptPath;
    ASSERT_EQ(name.rfind("/varscript", 0), 0u);
    ASSERT_EQ(name.substr(name.size() - 3), ".js");
    std::string const t = name.substr(10, name.size() - 13);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(context.dynLoadPath, "/dynload" + t + ".js");
    EXPECT_EQ(context.dynLoadHook, "dynloadhook" + t + "()");
    EXPECT_EQ(context.number, 7u);
    EXPECT_TRUE(context.ids.empty() && context.pages.empty() && context.startPath.empty());
}

TEST(StartContext, TheDefaultsAnswerNotFound) {
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 0);
    for (TQRequestType type : {TQ_REQUEST_GET, TQ_REQUEST_POST, TQ_REQUEST_NARVO}) {
        auto exchange = MakeExchange(type);
        Enter(context, *exchange);
        ASSERT_TRUE(AwaitReady(*exchange)) << type;
        EXPECT_EQ(exchange->out.status, 404) << type;
    }
    std::string script;
    context._DHTMLResponse(script);
    EXPECT_EQ(script, "\nvar Jetzt = new Date();\nvar inhalt = \"Hallo\"+Jetzt.getSeconds();\n"
                      "setContent(\"id\",\"Uhr\",\"null\",inhalt);\n");
}

TEST(StartContext, RequestsAreHandledOneAtATimeInArrivalOrder) {
    TQVizuveScheduler2 scheduler;
    RecordingContext context(scheduler);
    std::vector<std::shared_ptr<Exchange>> exchanges;
    for (int i = 0; i < 20; ++i) {
        exchanges.push_back(MakeExchange(i % 2 ? TQ_REQUEST_POST : TQ_REQUEST_GET,
                                         "/" + std::to_string(i)));
        Enter(context, *exchanges.back());
    }
    for (auto& exchange : exchanges) {
        ASSERT_TRUE(AwaitReady(*exchange));
        EXPECT_EQ(exchange->out.status, 264);
    }
    auto const seen = context.Seen();
    ASSERT_EQ(seen.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(seen[i].path, "/" + std::to_string(i));
        EXPECT_EQ(seen[i].type, i % 2 ? TQ_REQUEST_POST : TQ_REQUEST_GET);
    }
}

// A handler that throws or returns without answering, and a request type
// without a handler, still end in the ready state: the connection would
// otherwise wait for an answer as long as it lives.
TEST(StartContext, EveryRequestEndsAnswered) {
    struct Case {
        char const* what;
        TQRequestType type;
        RecordingContext::Answer answer;
        int status;
    } const cases[] = {
        {"throws", TQ_REQUEST_GET,
         [](TQHTMLinHeader&, TQHTMLoutHeader& out) {
             out.SetState(TQ_RESPONSE_BUSY);
             out.status = 264;
             throw TQException("handler failed");
         },
         500},
        {"says nothing", TQ_REQUEST_POST, [](TQHTMLinHeader&, TQHTMLoutHeader&) {}, 500},
        {"forgets the state", TQ_REQUEST_GET,
         [](TQHTMLinHeader&, TQHTMLoutHeader& out) { out.SetHTMLResponse200("x"); }, 264},
        {"sets not found", TQ_REQUEST_NARVO,
         [](TQHTMLinHeader&, TQHTMLoutHeader& out) { out.status = 404; }, 404},
        {"pre-post", TQ_REQUEST_PREPOST, RecordingContext::PageAnswer, 500},
        {"unknown type", static_cast<TQRequestType>(9), RecordingContext::PageAnswer, 500},
    };
    TQVizuveScheduler2 scheduler;
    RecordingContext context(scheduler);
    for (auto const& c : cases) {
        context.SetAnswer(c.answer);
        auto exchange = MakeExchange(c.type);
        context.HTMLGetIN(exchange->in, exchange->out);
        ASSERT_TRUE(AwaitReady(*exchange)) << c.what;
        EXPECT_EQ(exchange->out.status, c.status) << c.what;
    }
}

// The connection may end while its request waits in the queue: the context
// holds the records until it has answered them.
TEST(StartContext, QueuedRecordsOutliveTheirConnection) {
    TQVizuveScheduler2 scheduler;
    RecordingContext context(scheduler);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    context.SetAnswer([&](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        opened.wait();
        RecordingContext::PageAnswer(in, out);
    });
    auto first = MakeExchange(TQ_REQUEST_GET, "/first");
    auto second = MakeExchange(TQ_REQUEST_GET, "/second");
    std::weak_ptr<Exchange> watch = second;
    Enter(context, *first);
    Enter(context, *second);
    second.reset();
    gate.set_value();
    ASSERT_TRUE(AwaitReady(*first));
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.expired()) << "the records are released after the answer";
    ASSERT_EQ(context.Seen().size(), 2u);
    EXPECT_EQ(context.Seen()[1].path, "/second");
}

TEST(StartContext, DestroyingAContextAnswersWhatItStillQueues) {
    TQVizuveScheduler2 scheduler;
    scheduler.Stop(); // jobs are taken but never run
    auto exchange = MakeExchange(TQ_REQUEST_GET);
    {
        TQHTMLStartKontext context(scheduler, 0);
        context.HTMLGetIN(exchange->in, exchange->out);
        EXPECT_EQ(context.requests.size(), 1u);
        EXPECT_EQ(exchange->out.GetState(), TQ_RESPONSE_IDLE);
    }
    EXPECT_EQ(exchange->out.GetState(), TQ_RESPONSE_READY);
    EXPECT_EQ(exchange->out.status, 500);
}

} // namespace
