// The second-generation context without a server: requests are handed to its
// entries as the HTTP worker does, with their records in a block of their own,
// and answered by its request jobs on a real scheduler.
#include "contexts/start_context_n.h"

#include "base/exception.h"
#include "base/scheduler.h"
#include "context_support.h"
#include "contexts/context_host.h"
#include "model/html/element_family.h"
#include "storage/app_storage.h"
#include "support/capture.h"
#include "support/text_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Answers with the command's name: which command ran.
TQContextCommand Named() {
    // The echoed text is the string the context passes in, not the key the handler was registered
    // under. One Named() under several keys therefore still shows which command was chosen.
    return [](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string command) {
        out.SetHTMLResponse200("ran " + command);
    };
}

// Contexts get a pointer to host and must go before it does. Those made by Make are locals of the
// test body, so they are destroyed ahead of the fixture's members.
class SecondContext : public ::testing::Test {
protected:
    // The map goes in by reference, so a test that brings its own declares it ahead of the context
    // and keeps it until the context is gone.
    std::unique_ptr<TQHTMLStartKontextN> Make(std::map<std::string, std::string>& parameters,
                                              TQContextFactory factory = nullptr) {
        return std::make_unique<TQHTMLStartKontextN>(&host, 0, "", parameters, nullptr, "",
                                                     std::move(factory));
    }
    // A context with the page read from the text.
    std::unique_ptr<TQHTMLStartKontextN> WithPage(std::string const& html) {
        auto context = Make(params);
        ReadPage(*context, html);
        return context;
    }

    Host host;
    std::map<std::string, std::string> params;
};

TEST_F(SecondContext, ConstructionTakesPathsAndStandardCommandsFromTheParameters) {
    // With an empty map the constructor falls back to its defaults: start path "nix" and the four
    // standard commands.
    auto plain = Make(params);
    EXPECT_EQ(plain->startPath, "nix");
    EXPECT_EQ(plain->cgiBinPath, "");
    for (char const* name : {"/index.html", "/", "narvoreloadcommand", "narvowidgethandler"})
        EXPECT_EQ(plain->commands.count(name), 1u) << name;
    EXPECT_EQ(plain->GetSize(), std::make_pair(0, 0));

    // The no_standard_handler entry keeps the constructor from registering the standard commands,
    // which leaves the command map empty.
    std::map<std::string, std::string> own = {
        {"startpath", "www"}, {"cgibinpath", "cgi"}, {"no_standard_handler", ""}};
    auto bare = Make(own);
    EXPECT_EQ(bare->startPath, "www");
    EXPECT_EQ(bare->cgiBinPath, "cgi");
    EXPECT_TRUE(bare->commands.empty());
    // The fallback is returned for a missing name. The count on the caller's own map then shows
    // that asking did not add the name, as operator[] on a map would.
    EXPECT_EQ(bare->_GetExtendedParam("missing", "fallback"), "fallback");
    EXPECT_EQ(own.count("missing"), 0u) << "a look-up never inserts";
    // Removing a name that was not registered is allowed and changes nothing.
    bare->RemoveHandler("not registered");
    EXPECT_TRUE(bare->commands.empty());
}

TEST_F(SecondContext, TheIdentifierNamesTheContextAndIsItsMainIdentifier) {
    auto context = Make(params);
    std::string const id = context->GetMainContextID();
    std::string const fresh = TQHTMLStartKontextN::_newContextID(context.get());
    // The identifier from the constructor and the one from the static function must have the same
    // form: the 9 characters "narvoid0x", 32 digits of 4 bits each, and the 5 characters "kjyde",
    // 46 in all.
    for (std::string const& made : {id, fresh}) {
        EXPECT_EQ(made.rfind("narvoid0x", 0), 0u) << made;
        EXPECT_EQ(made.substr(made.size() - 5), "kjyde");
        EXPECT_EQ(made.size(), 9u + 32u + 5u) << "128 bits, as hexadecimal digits: " << made;
        // The search starts behind the prefix and must stop first at the "k" of the suffix, which
        // is no hexadecimal digit: index 46 - 5 = 41.
        EXPECT_EQ(made.find_first_not_of("0123456789abcdef", 9), made.size() - 5) << made;
    }
    EXPECT_NE(fresh, id) << "a new identifier is never a living context's";

    // The main identifier is one whose number is 0. "a" has 1 and is passed over; "b" and "c" both
    // have 0, and "b" wins although it is written last, because it sorts first.
    context->ids = {{"a", 1}, {"c", 0}, {"b", 0}};
    EXPECT_EQ(context->GetMainContextID(), "b");
    // Without an entry of number 0 there is no main identifier, and the result is an empty string
    // rather than an exception.
    context->ids = {{"a", 1}};
    EXPECT_EQ(context->GetMainContextID(), "");
}

// An identifier is not the context's address: a context made where a freed
// one was gets an identifier of its own, so a stale page, bookmark or widget
// request of the freed one reaches no other context.
TEST_F(SecondContext, IdentifiersOfFreedContextsAreNeverGivenAgain) {
    constexpr int kContexts = 10000;
    std::set<std::string> seen;
    int naming = 0; // identifiers that spell their context's address
    for (int n = 0; n < kContexts; ++n) {
        // The context dies at the end of each turn, so the allocator may hand the same address to
        // the next one. An identifier derived from the address would then come up again in the
        // set.
        auto context = Make(params);
        std::ostringstream address;
        address << static_cast<void const*>(context.get());
        std::string const id = context->GetMainContextID();
        // substr(2) drops the "0x" in front of the printed pointer, since the digits alone are
        // what an identifier could contain.
        if (id.find(address.str().substr(2)) != std::string::npos)
            ++naming;
        seen.insert(id);
    }
    // A set keeps equal strings once, so a single repeated identifier would make it smaller than
    // the number of contexts.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kContexts));
    EXPECT_EQ(naming, 0);
}

TEST_F(SecondContext, SizeKeepsNegativeValuesOut) {
    auto context = Make(params);
    // Each value is judged by itself: -1 leaves the width at 0 while 300 is taken. In the second
    // call 40 is taken and -5 leaves the height at 300.
    context->SetSize(-1, 300);
    EXPECT_EQ(context->GetSize(), std::make_pair(0, 300));
    context->SetSize(40, -5);
    EXPECT_EQ(context->GetSize(), std::make_pair(40, 300));
}

TEST_F(SecondContext, TheFirstRenderingCarriesTheIdentifierScriptOnce) {
    auto context = WithPage("<html><head></head><body><p>x</p></body></html>");
    // The script of the first rendering writes the identifier in single quotes. The one from
    // InsertFormNarvoid uses double quotes, so searches in these tests can tell the two apart.
    std::string const script = "narvoid='" + context->GetMainContextID() + "'";
    std::string const first = context->GetBuffer();
    EXPECT_NE(first.find(script), std::string::npos) << first;
    // Equal texts show that the second rendering neither adds the script again nor drops it from
    // the page.
    std::string const second = context->GetBuffer();
    EXPECT_EQ(second, first);
    EXPECT_THROW(Make(params)->GetTheDocument(), TQException);

    // Rendered once without a page, the flag is spent: a page loaded later
    // gets no identifier script.
    auto late = Make(params);
    EXPECT_EQ(late->GetBuffer(), "");
    late->document = new TQHTML_Document2;
    EXPECT_EQ(late->GetBuffer().find("narvoid='"), std::string::npos);
}

TEST_F(SecondContext, TheCommandComesFromNarvocommandElseFromThePath) {
    struct Case {
        char const* path;
        std::map<std::string, std::string> form;
        char const* ran;
    } const cases[] = {
        {"/page.cmd", {{"narvocommand", "narvoreloadcommand"}}, "ran narvoreloadcommand"},
        {"/page.cmd", {{"narvocommand", ""}}, "ran /page.cmd"},
        {"/page.cmd", {}, "ran /page.cmd"},
    };
    auto context = Make(params);
    context->commands["/page.cmd"] = Named();
    // This replaces the standard reload handler with one that names itself, which both the first
    // case and the inset check at the end rely on.
    context->commands["narvoreloadcommand"] = Named();
    // A filled narvocommand wins over the path. An empty one counts as absent, so the second and
    // third cases both run the handler registered for the path.
    for (auto const& c : cases) {
        auto get = Request(TQ_REQUEST_GET, c.path, c.form);
        Serve(*context, *get);
        EXPECT_EQ(Body(*get), c.ran) << c.path;
        EXPECT_EQ(get->out.status, 264);
    }
    // While an inset is open every request reloads, built-in paths too.
    context->insetId = "modalboxX";
    auto script = Request(TQ_REQUEST_GET, "/narvodhtml.js");
    Serve(*context, *script);
    EXPECT_EQ(Body(*script), "ran narvoreloadcommand");
}

// The command map is asked first; these paths have no entry there, so the answer comes from the
// stored pages or from the scripts the context makes itself.
TEST_F(SecondContext, PathsWithoutCommandAreStoredPagesOrBuiltInScripts) {
    TQPersistentAppStorage::StoredPages pages;
    pages.emplace("/hello.html",
                  TQStringStorage("/hello.html", TQ_MIME_TYPE_TEXT_HTML, "<p>[[who]]</p>", false));
    pages.emplace("/dot.png",
                  TQStringStorage("/dot.png", TQ_MIME_TYPE_IMAGE_PNG, "iVBORw0KAAA=", true));
    host.storage.SetStoredPages(pages);
    // The stored page holds [[who]], which is replaced by this variable when the page is served:
    // "<p>[[who]]</p>" goes out as "<p>world</p>".
    host.storage.SetStringVariable("who", "world");
    auto context = Make(params);
    // bodyStart is a std::string because the image's start contains null bytes. It is built with
    // an explicit length of 8; read as a C string it would end after 6.
    struct Case {
        std::string path;
        std::string type;
        std::string bodyStart;
    } const cases[] = {
        {"/hello.html", "text/html", "<p>world</p>"},
        {"/dot.png", "image/png", std::string("\x89PNG\r\n\0\0", 8)},
        {context->varScriptPath, "text/html", "\nvar Jetzt"},
        {context->dynLoadPath, "text/javascript", "\nfunction " + context->dynLoadHook},
        {"/narvodhtml.js", "text/javascript", ""},
        {"/narvocss.css", "text/css", ""},
        {"/narvogeometry.js", "text/javascript", "\n    \n// remember"},
    };
    for (auto const& c : cases) {
        auto get = Request(TQ_REQUEST_GET, c.path);
        Serve(*context, *get);
        EXPECT_EQ(get->out.status, 264) << c.path;
        EXPECT_NE(get->out.headerText.find("Content-Type: " + c.type), std::string::npos)
            << c.path << "\n"
            << get->out.headerText;
        // Only the beginning is compared, since the rest of the generated scripts may change
        // without breaking this test.
        EXPECT_EQ(Body(*get).compare(0, c.bodyStart.size(), c.bodyStart), 0) << c.path;
    }
    // The loader script fetches another script, and the address it uses must carry the main
    // identifier of this very context.
    auto loader = Request(TQ_REQUEST_GET, context->dynLoadPath);
    Serve(*context, *loader);
    EXPECT_NE(Body(*loader).find("?narvoid=" + context->GetMainContextID() + "\");"),
              std::string::npos);
}

TEST_F(SecondContext, PostAnswersThePageAsCreatedUnlessTheHandlerAnswered) {
    auto context = WithPage("<html><body><p>page</p></body></html>");
    // A handler that leaves the response untouched makes the context send its page. The same path
    // is used for a POST here and for a GET at the end, which differ only in the status.
    context->commands["/quiet"] = [](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader&,
                                     std::string) {};
    context->commands["/own"] = Named();
    auto quiet = Request(TQ_REQUEST_POST, "/quiet");
    Serve(*context, *quiet);
    // The status field holds the program's own number: 265 goes with the header line "201 Created"
    // checked next.
    EXPECT_EQ(quiet->out.status, 265);
    EXPECT_EQ(quiet->out.headerText.rfind("HTTP/1.1 201 Created\r\n", 0), 0u);
    EXPECT_NE(Body(*quiet).find("<p>page</p>"), std::string::npos);

    auto own = Request(TQ_REQUEST_POST, "/own");
    Serve(*context, *own);
    EXPECT_EQ(own->out.status, 265) << "SetHTMLResponse200 answers a POST as Created";
    EXPECT_EQ(Body(*own), "ran /own");

    // Without a command nor a file: "not found", for a POST and for NARVO
    // (which reaches page workers only, and this context has none).
    for (TQRequestType type : {TQ_REQUEST_POST, TQ_REQUEST_NARVO}) {
        auto missing = Request(type, "/nothing.html");
        // The output printed while serving is collected because for NARVO the status must appear
        // there as well as in the record.
        std::string const out = Captured([&] { Serve(*context, *missing); });
        EXPECT_EQ(missing->out.status, 404) << type;
        if (type == TQ_REQUEST_NARVO) {
            EXPECT_NE(out.find("Response-Staus: 404"), std::string::npos) << out;
        }
    }

    // A GET whose handler answers nothing gets the page with 200.
    auto get = Request(TQ_REQUEST_GET, "/quiet");
    Serve(*context, *get);
    EXPECT_EQ(get->out.status, 264);
    EXPECT_NE(Body(*get).find("<p>page</p>"), std::string::npos);
}

TEST_F(SecondContext, CommandFormsAreNumberedAndFormsCarryTheIdentifier) {
    auto context = WithPage("<html><body>"
                            "<form action='a'><input name='narvoid' value='old'></form>"
                            "<form action='b'></form>"
                            "<button name='go'>go</button><button name='stop'>stop</button>"
                            "</body></html>");
    // Each connected element gets a form of its own, numbered from 0: "go" takes formcommand0 and
    // "stop" formcommand1. The unknown name returns false and uses up no number, so the counter
    // ends at 2.
    EXPECT_TRUE(context->_connect_element_method_POST("go", TQ_EVENT_CLICK));
    EXPECT_TRUE(context->_connect_element_method_POST("stop", TQ_EVENT_CLICK));
    EXPECT_FALSE(context->_connect_element_method_POST("nobody", TQ_EVENT_CLICK));
    EXPECT_EQ(context->formCounter, 2u);
    // The first form already has a narvoid field, whose value is overwritten instead of a second
    // field being added. The forms without one receive a new field.
    context->InsertFormNarvoid("ID7");
    std::string const page = context->GetBuffer();
    EXPECT_NE(page.find("id=\"formcommand0\""), std::string::npos) << page;
    EXPECT_NE(page.find("id=\"formcommand1\""), std::string::npos);
    EXPECT_NE(page.find("onclick=\"javascript:document.forms['formcommand1'].submit();\""),
              std::string::npos);
    EXPECT_EQ(page.find("value=\"old\""), std::string::npos) << "the value is replaced";
    // The two forms of the page and the two command forms, one field each.
    EXPECT_EQ(Count(page, "name=\"narvoid\""), 4u);
    EXPECT_NE(page.find("narvoid=\"ID7\";"), std::string::npos);
    // There is no page to insert into, which is an exception and not a silent no-op.
    EXPECT_THROW(Make(params)->InsertFormNarvoid("x"), TQException);
}

// Where a page carries the context's identifier: the page held at the first
// rendering gets the script; a page loaded later has neither script nor
// fields until the application calls InsertFormNarvoid, which puts both in.
TEST_F(SecondContext, APageLoadedLaterCarriesTheIdentifierOnceTheApplicationInsertsIt) {
    auto context = WithPage("<html><body><form action='a'></form></body></html>");
    std::string const id = context->GetMainContextID();
    std::string const first = context->GetBuffer();
    EXPECT_NE(first.find("narvoid='" + id + "'"), std::string::npos) << first;
    // The first rendering brings the script alone; the hidden field in the form appears only
    // through InsertFormNarvoid.
    EXPECT_EQ(Count(first, "name=\"narvoid\""), 0u) << first;

    std::map<std::string, TQStringStorage> stored;
    stored.emplace("next.html",
                   TQStringStorage("next.html", TQ_MIME_TYPE_TEXT_HTML,
                                   "<html><body><form action='b'></form></body></html>", false));
    // Loading replaces the page the context holds. The rest of the test reads the new page, so a
    // failed load ends it here.
    ASSERT_TRUE(context->_loadDocumentTemplate("next.html", stored));
    std::string const loaded = context->GetBuffer();
    // The bare identifier is searched for, which rules out the script and the form field in one
    // check.
    EXPECT_EQ(loaded.find(id), std::string::npos) << loaded;

    context->InsertFormNarvoid(id);
    std::string const marked = context->GetBuffer();
    EXPECT_NE(marked.find("narvoid=\"" + id + "\";"), std::string::npos) << marked;
    EXPECT_NE(marked.find("name=\"narvoid\" type=\"hidden\" value=\"" + id + "\""),
              std::string::npos)
        << marked;
}

TEST_F(SecondContext, ThePageHoldsOneScrollScript) {
    auto context = WithPage("<html><body><p>x</p></body></html>");
    context->SetScrollTo(10, 20);
    // The second call replaces the script of the first, so a page does not scroll twice when the
    // position is set repeatedly.
    context->SetScrollTo(30, 40);
    std::string const page = context->GetBuffer();
    EXPECT_EQ(page.find("scrollTo(10,20);"), std::string::npos);
    EXPECT_NE(page.find("scrollTo(30,40);"), std::string::npos);
    context->UnsetScrollTo();
    // The search stops at the bracket and so would find a scroll script with whatever coordinates.
    EXPECT_EQ(context->GetBuffer().find("scrollTo("), std::string::npos);
}

TEST_F(SecondContext, TheIndexCommandForwardsToTheFactorysContext) {
    std::map<std::string, std::string> childParams;
    TQHTMLStartKontextN* made = nullptr;
    // The factory is called while the request is being handled. It keeps the pointer in made so
    // that the test can compare it with what the response holds, and it passes the opener on to
    // the new context.
    auto context = Make(params, [&](TQHTMLStartKontextN* opener, TQNarvoApplication*) {
        made = new TQHTMLStartKontextN(&host, 0, "page.html", childParams, opener, "", nullptr);
        return made;
    });
    auto get = Request(TQ_REQUEST_GET, "/");
    Serve(*context, *get);
    // The lines below dereference made, so the test must stop if the factory was not called.
    ASSERT_NE(made, nullptr);
    std::string const id = made->GetMainContextID();
    EXPECT_EQ(get->out.newContext, made) << "the response holds the new context";
    // The response also announces the new context's main identifier, with number 0 like the
    // entries GetMainContextID picks.
    EXPECT_EQ(get->out.declareIds, (std::map<std::string, int>{{id, 0}}));
    EXPECT_EQ(get->out.status, 265) << "the forwarding page is answered as Created";
    std::string const page = Body(*get);
    EXPECT_NE(page.find("<title>Forward</title>"), std::string::npos) << page;
    // "page.html", the third constructor argument of the new context, becomes the target of the
    // forwarding form and the entry point of the opening context. The identifier travels as a
    // field value.
    EXPECT_NE(page.find("action=\"page.html\""), std::string::npos);
    EXPECT_NE(page.find("value=\"" + id + "\""), std::string::npos);
    EXPECT_EQ(context->entryPoint, "page.html");

    // A target ending in "?" is a redirection carrying the identifier.
    auto redirected = Request(TQ_REQUEST_GET, "/x");
    auto* child = new TQHTMLStartKontextN(&host, 0, "", childParams, nullptr, "", nullptr);
    // The call below goes straight to the context without passing through a request job, so the
    // test sets the busy state by hand.
    redirected->out.SetState(TQ_RESPONSE_BUSY);
    // The trailing "?" selects a redirection with status 303 instead of the forwarding form, and
    // the identifier is appended behind it as "narvoid=".
    context->SetNewContextNotModal(child, "page.html?", redirected->out);
    EXPECT_EQ(redirected->out.status, 303);
    EXPECT_NE(redirected->out.headerText.find("page.html?narvoid=" + child->GetMainContextID()),
              std::string::npos)
        << redirected->out.headerText;
    EXPECT_THROW(context->SetNewContextNotModal(nullptr, "x", redirected->out), TQException);
}

TEST(EventGeometry, ReadsTheEightValuesAndZeroForWhatIsMissing) {
    // The expected values follow the getters, not the field: mpx and mpy stand before pxo and pyo
    // in the text but come last in the array. Fractions are cut (12.5 gives 12), negative numbers
    // stay, and text without a number or a number beyond int gives 0.
    struct Case {
        char const* field; // null: no field
        int values[8];     // boh bow wih wiw pxo pyo mpx mpy
    } const cases[] = {
        {"boh:10;bow:20;wih:30;wiw:40;mpx:5;mpy:6;pxo:7;pyo:8", {10, 20, 30, 40, 7, 8, 5, 6}},
        {"boh:12.5;bow:-3;wih:30;wiw:40;mpx:5;mpy:6;pxo:7;pyo:8", {12, -3, 30, 40, 7, 8, 5, 6}},
        {nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"boh:10;wih:x;pyo:99999999999", {10, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto const& c : cases) {
        // A new record per case keeps the previous field out, so the null case really has no
        // narvogeometry entry.
        TQHTMLinHeader in;
        if (c.field)
            in.form["narvogeometry"] = c.field;
        TQEventGeometry const geometry(in);
        // The order here must match the order named beside values, as the loop compares by index
        // alone.
        int const got[8] = {geometry.offsetHeight(), geometry.offsetWidth(), geometry.innerHeight(),
                            geometry.innerWidth(),   geometry.pageXOffset(), geometry.pageYOffset(),
                            geometry.clientX(),      geometry.clientY()};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], c.values[i]) << (c.field ? c.field : "(none)") << " value " << i;
    }
}

TEST_F(SecondContext, TheInactivityTimeOutStartsAgainWithEveryRequest) {
    auto context = Make(params);
    context->SetTimeout(1);
    EXPECT_FALSE(context->TimedOut());
    // The limit is given in seconds, so 1100 ms lies just beyond the 1 set above.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(context->TimedOut());
    // Even a request for a built-in style sheet counts as activity and restarts the period.
    auto get = Request(TQ_REQUEST_GET, "/narvocss.css");
    Serve(*context, *get);
    EXPECT_FALSE(context->TimedOut());
    context->SetTimeout(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(context->TimedOut()) << "a time-out of 0 never passes";
}

// Retiring waits for the request that is being handled.
TEST_F(SecondContext, RetiringWaitsForTheRunningRequest) {
    std::promise<void> release;
    // A shared_future can be copied into the handler, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    auto context = Make(params);
    context->commands["/slow"] = [released](TQHTMLStartKontextN*, TQHTMLinHeader&,
                                            TQHTMLoutHeader& out, std::string) {
        released.wait();
        out.SetHTMLResponse200("slow");
    };
    auto slow = Request(TQ_REQUEST_GET, "/slow");
    // The entry only queues the request and returns, so the test can go on while the handler is
    // blocked.
    context->HTMLGetIN(slow->in, slow->out);
    // Retire must find the request already running. Were it still queued, it would be answered
    // with 404 and there would be nothing to wait for.
    while (slow->out.GetState() != TQ_RESPONSE_BUSY)
        std::this_thread::yield();
    // The flag is written by one thread and read by the other, hence atomic.
    std::atomic<bool> retired{false};
    std::thread retiring([&] {
        context->Retire();
        retired = true;
    });
    // The pause gives Retire time to return too early; without it the check could pass before the
    // thread had even started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(retired) << "the running request is waited for";
    release.set_value();
    // The thread uses the context, so it must end before the context is destroyed.
    retiring.join();
    context.reset();
    EXPECT_EQ(slow->out.GetState(), TQ_RESPONSE_READY);
    // The running request keeps the answer of its own handler and is not turned into "not found".
    EXPECT_EQ(slow->out.status, 264);
}

// What a retired context still queues is answered "not found", and its
// request jobs, which run later or never, leave it alone.
TEST_F(SecondContext, ARetiredContextsQueuedJobsNeverTouchIt) {
    host.scheduler.Stop(); // the request jobs stay queued and never run
    auto context = Make(params);
    auto first = Request(TQ_REQUEST_GET, "/a");
    auto second = Request(TQ_REQUEST_POST, "/b");
    context->HTMLGetIN(first->in, first->out);
    context->HTMLPostIN(second->in, second->out);
    // Nothing else can answer the two requests, as the scheduler is stopped: the 404 checked below
    // comes from retiring.
    context->Retire();
    // Once retired, the context refuses further use.
    EXPECT_FALSE(context->Use());
    // The context is destroyed before the records are read, which shows that the answers stand
    // without it.
    context.reset();
    for (auto* exchange : {first.get(), second.get()}) {
        EXPECT_EQ(exchange->out.GetState(), TQ_RESPONSE_READY);
        EXPECT_EQ(exchange->out.status, 404);
    }
}

} // namespace
