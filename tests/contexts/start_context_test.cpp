/*
 * Checks the base context: its defaults, the queue that handles requests one by one, the stack of
 * pages, and the scripts it answers itself. Requests enter through the context's entries, are
 * worked off by jobs on a scheduler, and the tests wait for the ready state before they read a
 * record. RecordingContext stands in where the handler's behaviour matters; Page does so for the
 * stack, writing its calls into a log that outlives it. Schedulers are declared before their
 * contexts, so that a context is destroyed while its scheduler still exists.
 */
#include "contexts/start_context.h"

#include "base/exception.h"
#include "base/scheduler.h"
#include "context_support.h"
#include "contexts/browser_script.h"
#include "contexts/page_worker.h"
#include "support/recording_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(StartContext, ScriptNamesShareOneReadingOfTheClock) {
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 7);
    std::string const& name = context.varScriptPath;
    ASSERT_EQ(name.rfind("/varscript", 0), 0u);
    ASSERT_EQ(name.substr(name.size() - 3), ".js");
    // "/varscript" has 10 characters and ".js" has 3, so what lies between them is size - 13 long.
    // The loader path and the hook must carry the same digits, which fails if the clock is read
    // once for each name.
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
    // The base class has no page and no handler of its own, yet each of the three types must end
    // in an answer.
    for (TQRequestType type : {TQ_REQUEST_GET, TQ_REQUEST_POST, TQ_REQUEST_NARVO}) {
        auto exchange = Request(type, "/");
        Enter(context, *exchange);
        ASSERT_TRUE(AwaitReady(*exchange)) << type;
        EXPECT_EQ(exchange->out.status, 404) << type;
    }
    std::string script;
    context._DHTMLResponse(script);
    // This is the bare script text. Sent as a response it ends in one more line break, as the
    // expected body in the script test further down shows.
    EXPECT_EQ(script, "\nvar Jetzt = new Date();\nvar inhalt = \"Hallo\"+Jetzt.getSeconds();\n"
                      "setContent(\"id\",\"Uhr\",\"null\",inhalt);\n");
}

TEST(StartContext, RequestsAreHandledOneAtATimeInArrivalOrder) {
    TQVizuveScheduler2 scheduler;
    RecordingContext context(scheduler);
    std::vector<std::shared_ptr<Exchange>> exchanges;
    for (int i = 0; i < 20; ++i) {
        // GET and POST alternate, so the order is also checked across the two kinds: both must go
        // through one queue.
        exchanges.push_back(
            Request(i % 2 ? TQ_REQUEST_POST : TQ_REQUEST_GET, "/" + std::to_string(i)));
        Enter(context, *exchanges.back());
    }
    for (auto& exchange : exchanges) {
        ASSERT_TRUE(AwaitReady(*exchange));
        EXPECT_EQ(exchange->out.status, 264);
    }
    auto const seen = context.Seen();
    // The loop below indexes up to 19, so a missing entry has to end the test here.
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
    // A throw gives 500 even though the handler had already set 264. A handler that sets only a
    // status or a response without the ready state keeps its status. Doing nothing at all, or a
    // type no handler exists for, gives 500.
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
        // The previous request has been awaited by now, so the answer is not exchanged under a
        // request that still needs the old one.
        context.SetAnswer(c.answer);
        auto exchange = Request(c.type, "/");
        // All cases use the GET entry, so the outcome depends on the type given to Request and not
        // on the entry called.
        context.HTMLGetIN(exchange->in, exchange->out);
        ASSERT_TRUE(AwaitReady(*exchange)) << c.what;
        EXPECT_EQ(exchange->out.status, c.status) << c.what;
    }
}

// The connection may end while its request waits in the queue: the context
// holds the records until it has answered them.
TEST(StartContext, QueuedRecordsOutliveTheirConnection) {
    TQVizuveScheduler2 scheduler;
    // Declared before the context, whose destruction waits for its request
    // job: the job reads them to the end.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    RecordingContext context(scheduler);
    context.SetAnswer([&](TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        // The first request blocks here and keeps the second in the queue until the gate opens.
        opened.wait();
        RecordingContext::PageAnswer(in, out);
    });
    auto first = Request(TQ_REQUEST_GET, "/first");
    auto second = Request(TQ_REQUEST_GET, "/second");
    // A weak_ptr sees whether the records still exist without keeping them alive itself.
    std::weak_ptr<Exchange> watch = second;
    Enter(context, *first);
    Enter(context, *second);
    // The test gives up its share while the request is still waiting, as a closed connection
    // would. From here on only the context's side can hold the records.
    second.reset();
    gate.set_value();
    ASSERT_TRUE(AwaitReady(*first));
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // There is no record left to await, so the release is polled, with a limit of 30 seconds that
    // turns a leak into a failure instead of a hang.
    while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.expired()) << "the records are released after the answer";
    ASSERT_EQ(context.Seen().size(), 2u);
    EXPECT_EQ(context.Seen()[1].path, "/second");
}

TEST(StartContext, DestroyingAContextAnswersWhatItStillQueues) {
    TQVizuveScheduler2 scheduler;
    scheduler.Stop(); // jobs are taken but never run
    auto exchange = Request(TQ_REQUEST_GET, "/");
    {
        // The block ends the context's life before the exchange's, so the record can be read after
        // the destructor has answered it.
        TQHTMLStartKontext context(scheduler, 0);
        context.HTMLGetIN(exchange->in, exchange->out);
        EXPECT_EQ(context.requests.size(), 1u);
        // Still idle: queuing alone does not touch the response, and the stopped scheduler runs no
        // job.
        EXPECT_EQ(exchange->out.GetState(), TQ_RESPONSE_IDLE);
    }
    EXPECT_EQ(exchange->out.GetState(), TQ_RESPONSE_READY);
    // Destruction answers with 500, unlike the 404 that Retire gives in the second-generation
    // context.
    EXPECT_EQ(exchange->out.status, 500);
}

// A page with a text of its own whose handler results the test decides; it
// records its calls and its deletion in a shared log.
class Page : public TQContextWorkerObject {
public:
    // The one text serves as the page's name in the log and as its visible content, so two pages
    // differ in both.
    Page(std::string text, std::string& log) : TQContextWorkerObject(nullptr, text), log_(log) {
        AddToBody(new TQHTML_text2(text));
    }
    ~Page() override { log_ += "~" + name + " "; }
    // The result steers the stack: this page itself stays, another page is shown or gone back to,
    // and null closes this one.
    TQContextWorkerObject* Work(TQHTMLinHeader&, TQHTMLoutHeader& out, std::string url) override {
        log_ += name + ".Work(" + url + ") ";
        if (answerItself)
            out.SetHTMLResponse200("answered by " + name);
        return next;
    }
    // Returning itself means the page accepts being shown. The log entry tells a POST, which calls
    // this, from a GET, which does not.
    TQContextWorkerObject* Enter(TQHTMLinHeader&, TQHTMLoutHeader&, std::string) override {
        log_ += name + ".Enter ";
        return this;
    }
    TQContextWorkerObject* Back(TQHTMLinHeader&, TQHTMLoutHeader&, std::string) override {
        log_ += name + ".Back ";
        return backResult;
    }

    TQContextWorkerObject* next = this;
    // Null here makes the page decline when the one above it closes, and the request moves on to
    // the page below.
    TQContextWorkerObject* backResult = this;
    bool answerItself = false;

private:
    // The destructor writes here too, so the string must outlive the page.
    std::string& log_;
};

// A context with pages A (the bottom), and the requests it answers.
class PageStackTest : public ::testing::Test {
protected:
    // Only A goes onto the stack. B and C exist beside it until a test pushes them or a handler
    // returns them.
    void SetUp() override {
        context = std::make_unique<TQHTMLStartKontext>(scheduler, 0);
        a = new Page("A", log);
        context->pages.push_back(a);
        b = new Page("B", log);
        c = new Page("C", log);
    }
    // Pages the test made that are not on the stack are the test's to delete
    // (a test sets its pointer to null once the stack has deleted a page).
    void TearDown() override {
        for (Page* page : {b, c}) {
            // Only the pointers are compared. A page on the stack is left to the context, which
            // deletes it in the reset below; deleting it here too would free it twice.
            bool const stacked = context && std::find(context->pages.begin(), context->pages.end(),
                                                      page) != context->pages.end();
            if (page && !stacked)
                delete page;
        }
        context.reset();
    }

    std::shared_ptr<Exchange> Run(TQRequestType type, std::string path) {
        auto exchange = Request(type, path);
        Enter(*context, *exchange);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(AwaitReady(*exchange)) << path;
        return exchange;
    }
    std::vector<TQContextWorkerObject*> Stack() {
        return std::vector<TQContextWorkerObject*>(context->pages.begin(), context->pages.end());
    }

    // Declared first and so destroyed last, since the pages write to it as they are deleted.
    std::string log;
    TQVizuveScheduler2 scheduler;
    std::unique_ptr<TQHTMLStartKontext> context;
    Page* a = nullptr;
    Page* b = nullptr;
    Page* c = nullptr;
};

// A -> B -> A goes back to A: B is deleted once and A is never stacked twice
// (which would delete it twice with the context).
TEST_F(PageStackTest, AGetShowsAPageAndGoesBackToOneOnTheStack) {
    // The map leads from a path to the page whose Work handles it; next then decides which page is
    // shown.
    a->commands["/b"] = a;
    a->next = b;
    auto first = Run(TQ_REQUEST_GET, "/b");
    EXPECT_EQ(first->out.status, 264);
    EXPECT_EQ(Body(first->out), b->GetBuffer());
    EXPECT_EQ(Stack(), (std::vector<TQContextWorkerObject*>{a, b}));

    b->commands["/a"] = b;
    // A is already on the stack, so the pages above it are removed instead of A being pushed
    // again.
    b->next = a;
    auto second = Run(TQ_REQUEST_GET, "/a");
    EXPECT_EQ(Body(second->out), a->GetBuffer());
    EXPECT_EQ(Stack(), std::vector<TQContextWorkerObject*>{a});
    EXPECT_EQ(log, "A.Work(/b) B.Work(/a) ~B ");
    // The stack has deleted B. Without this the clean-up would find it unstacked and delete it a
    // second time.
    b = nullptr;
    context.reset();
    EXPECT_EQ(log, "A.Work(/b) B.Work(/a) ~B ~A ");
}

TEST_F(PageStackTest, ANullResultClosesTheTopPageUntilOneTakesTheRequest) {
    context->pages.push_back(b);
    context->pages.push_back(c);
    c->commands["/close"] = c;
    c->next = nullptr;
    b->backResult = nullptr; // B does not take it: A is next
    auto exchange = Run(TQ_REQUEST_GET, "/close");
    // C's null closes C, B's null closes B, and A takes the request by returning itself. Each page
    // is deleted before the next one is asked.
    EXPECT_EQ(log, "C.Work(/close) ~C B.Back ~B A.Back ");
    EXPECT_EQ(Stack(), std::vector<TQContextWorkerObject*>{a});
    EXPECT_EQ(Body(exchange->out), a->GetBuffer());
    b = c = nullptr;

    // The last page stays, whatever its handler says.
    a->commands["/close"] = a;
    // A returns null as C did, but it is the only page left: it stays on the stack and is sent as
    // the answer.
    a->next = nullptr;
    auto last = Run(TQ_REQUEST_GET, "/close");
    EXPECT_EQ(Stack(), std::vector<TQContextWorkerObject*>{a});
    EXPECT_EQ(last->out.status, 264);
    EXPECT_EQ(Body(last->out), a->GetBuffer());
}

TEST_F(PageStackTest, APostEntersANewPageAndAnswersCreated) {
    a->commands["/b"] = a;
    a->next = b;
    auto exchange = Run(TQ_REQUEST_POST, "/b");
    // A GET shows the new page without a call to Enter, as the log of the first stack test has
    // none; a POST adds it.
    EXPECT_EQ(log, "A.Work(/b) B.Enter ");
    EXPECT_EQ(exchange->out.status, 265);
    EXPECT_EQ(exchange->out.headerText.rfind("HTTP/1.1 201 Created\r\n", 0), 0u);
    EXPECT_EQ(Body(exchange->out), b->GetBuffer());
    EXPECT_EQ(Stack(), (std::vector<TQContextWorkerObject*>{a, b}));
}

TEST_F(PageStackTest, APageMayAnswerItself) {
    a->commands["/self"] = a;
    a->answerItself = true;
    // An answer the page has set itself is kept for all three types, status included, and the page
    // is not rendered over it.
    for (TQRequestType type : {TQ_REQUEST_GET, TQ_REQUEST_POST, TQ_REQUEST_NARVO}) {
        auto exchange = Run(type, "/self");
        EXPECT_EQ(exchange->out.status, 264) << type;
        EXPECT_EQ(Body(exchange->out), "answered by A") << type;
    }
}

TEST_F(PageStackTest, NarvoRunsWorkAloneAndKeepsTheStack) {
    a->commands["/n"] = a;
    // B is returned but ignored: it is neither entered nor pushed, and the answer has no content.
    // The clean-up deletes it.
    a->next = b;
    auto exchange = Run(TQ_REQUEST_NARVO, "/n");
    EXPECT_EQ(exchange->out.status, 265);
    EXPECT_EQ(exchange->out.contentSize, 0);
    EXPECT_EQ(Stack(), std::vector<TQContextWorkerObject*>{a});
    EXPECT_EQ(Run(TQ_REQUEST_NARVO, "/unknown")->out.status, 404);
}

TEST_F(PageStackTest, WithoutAHandlerTheContextAnswersItsScripts) {
    // "frame" sorts first but has number 1, so the loader script below must name "main".
    context->ids = {{"frame", 1}, {"main", 0}};
    struct Case {
        std::string path;
        char const* type;
        std::string body;
    } const cases[] = {
        {context->varScriptPath, "text/html",
         "\nvar Jetzt = new Date();\nvar inhalt = \"Hallo\"+Jetzt.getSeconds();\n"
         "setContent(\"id\",\"Uhr\",\"null\",inhalt);\n\n"},
        {context->dynLoadPath, "text/javascript",
         "\nfunction " + context->dynLoadHook + "\n{\n  LoadJavaScript(\"" +
             context->varScriptPath.substr(1) + "?narvoid=main\");\n  window.setTimeout(\"" +
             context->dynLoadHook + "\",1000);\n}\n"},
        {"/narvodhtml.js", "text/javascript", TQGetDHTML_JS()},
        {"/narvocss.css", "text/css", TQGetDHTML_CSS()},
    };
    for (auto const& script : cases) {
        // No page has a command for these paths, so the request passes the stack and reaches the
        // context's own answers.
        auto exchange = Run(TQ_REQUEST_GET, script.path);
        EXPECT_EQ(exchange->out.status, 264) << script.path;
        EXPECT_NE(
            exchange->out.headerText.find(std::string("Content-Type: ") + script.type + "\r\n"),
            std::string::npos)
            << script.path;
        EXPECT_EQ(Body(exchange->out), script.body) << script.path;
    }
    // The scripts are not answered to a POST, and nothing else is found.
    EXPECT_EQ(Run(TQ_REQUEST_POST, "/narvodhtml.js")->out.status, 404);
    EXPECT_EQ(Run(TQ_REQUEST_GET, "/missing.html")->out.status, 404);
}

TEST_F(PageStackTest, ThePagesAreDeletedTopFirst) {
    context->pages.push_back(b);
    context->pages.push_back(c);
    context.reset();
    EXPECT_EQ(log, "~C ~B ~A ");
    // With the context gone nothing counts as stacked, so pointers left set would be deleted again
    // in the clean-up.
    b = c = nullptr;
}

TEST(StartContext, PrepareDynamicHtmlNamesTheMainIdentifier) {
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 0);
    TQHTML_Document2 page;
    // With no identifiers the call must leave the page free of script links, as they could not
    // name a context.
    context.PrepareDynamicHTML(*page.Html());
    std::string const bare = page.GetBuffer();
    EXPECT_EQ(bare.find("narvoid"), std::string::npos) << "no main identifier: nothing";

    context.ids = {{"a-frame", 1}, {"main", 0}};
    context.PrepareDynamicHTML(*page.Html());
    std::string const text = page.GetBuffer();
    // The links in the page are relative, so the leading "/" of the path is dropped before
    // searching.
    std::string const dyn = context.dynLoadPath.substr(1);
    std::string::size_type const first = text.find("src=\"narvodhtml.js?narvoid=main\"");
    std::string::size_type const second = text.find("src=\"" + dyn + "?narvoid=main\"");
    std::string::size_type const third = text.find("href=\"narvocss.css?narvoid=main\"");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    // The three links must stand in this order and inside the head: first the script library, then
    // the loader, then the style sheet.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, text.find("</head>"));
    // The hook is defined by the loader script and first runs one second after the page has
    // loaded.
    EXPECT_NE(text.find("onload=\"window.setTimeout('" + context.dynLoadHook + "',1000);\""),
              std::string::npos)
        << text;
}

} // namespace
