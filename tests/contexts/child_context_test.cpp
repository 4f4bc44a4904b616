// Child contexts: opening one (modal, not modal, as an inset of the parent's
// page), closing it, and what the parent shows then; requests run through
// the contexts' own request jobs, the closing one under both contexts' locks.
#include "contexts/child_context.h"

#include "base/exception.h"
#include "context_support.h"
#include "contexts/start_context_n.h"
#include "support/capture.h"
#include "support/text_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A parent with a page that notes every child it is told has closed.
struct Told : TQHTMLStartKontextN {
    Told(::Host& host, std::map<std::string, std::string>& params)
        : TQHTMLStartKontextN(&host, 0, "index.html", params, nullptr, "", nullptr) {
        // The page text is what the tests look for later: an answer holding "<p>parent</p>" came
        // from this context and not from a child.
        ReadPage(*this, "<html><body><p>parent</p></body></html>");
    }
    void ChildClosed(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command,
                     TQHTMLStartKontextN* child) override {
        // Notes the child before handing on to the base class, so the base behaviour stays in
        // force. Only the pointer is kept; the tests compare it and never follow it through this
        // list.
        closed.push_back(child);
        TQHTMLStartKontextN::ChildClosed(in, out, command, child);
    }
    // A vector and not a set, so that a child reported twice shows as two entries and fails the
    // comparison with a list of one.
    std::vector<TQHTMLStartKontextN*> closed;
};

// Host and parameters belong to the fixture, so they outlive the contexts a test body creates:
// those are locals and are destroyed before the fixture is.
class ChildContexts : public ::testing::Test {
protected:
    // A context with a page read from the HTML text (none for "").
    std::unique_ptr<TQHTMLStartKontextN> Make(std::string const& html,
                                              TQHTMLStartKontextN* opener = nullptr,
                                              std::string entry = "index.html") {
        auto context =
            std::make_unique<TQHTMLStartKontextN>(&host, 0, entry, params, opener, "", nullptr);
        // Contexts without a page are needed on purpose: opening an inset must refuse such a
        // parent, and closing a child has to pick another answer when the parent has nothing to
        // show.
        if (!html.empty())
            ReadPage(*context, html);
        // A handler that closes the context, as an application's would.
        context->commands["close"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                        TQHTMLoutHeader& out, std::string command) {
            // Requests reach this handler by the form field narvocommand=close. The tests' other
            // handlers are filed under a path such as "/open" and are reached by a request for
            // that path without the field.
            self->CloseContext(in, out, command);
        };
        return context;
    }

    // Takes the child out of the answer the way the worker files it.
    static std::unique_ptr<TQHTMLStartKontextN> Adopt(Exchange& exchange) {
        // The failed expectation does not stop the helper, so the null case returns an empty owner
        // instead of going on to use the pointer.
        auto* child = static_cast<TQHTMLStartKontextN*>(exchange.out.newContext);
        EXPECT_NE(child, nullptr) << "the answer declares no child";
        if (!child)
            return nullptr;
        child->ids = exchange.out.declareIds;
        // The answer must drop its pointer before the unique_ptr takes over, so that from here on
        // the child has a single owner.
        exchange.out.SetNewContext(nullptr);
        return std::unique_ptr<TQHTMLStartKontextN>(child);
    }

    // Opens an inset child of the parent: from a request carrying the
    // geometry, or, while an inset is open (when every request reloads),
    // directly.
    std::unique_ptr<TQHTMLStartKontextN> OpenInset(TQHTMLStartKontextN& parent,
                                                   std::string const& geometry, std::string* page) {
        // Released at once because the child travels as a raw pointer through the handler and the
        // answer; the Adopt call at the end of this helper makes it owned again.
        TQHTMLStartKontextN* fresh =
            Make("<html><body><p>inset</p></body></html>", &parent).release();
        fresh->SetSize(400, 300);
        // The handler keeps a raw pointer to this one child and stays in the parent's commands
        // after the helper returns. The next OpenInset overwrites it; a test should not request
        // "/open" itself in between, or the same child would be opened twice.
        parent.commands["/open"] = [fresh](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                           TQHTMLoutHeader& out, std::string) {
            self->SetNewContextModalInset(fresh, out, in, TQ_INSET_CENTERED);
        };
        auto request = Request(TQ_REQUEST_POST, "/open", {{"narvogeometry", geometry}});
        // A non-empty insetId means an inset is still open. A served "/open" would then be
        // answered by a reload and the handler would not run, so the second branch calls it
        // without a request job.
        if (parent.insetId.empty()) {
            Serve(parent, *request);
        } else {
            // Puts the answer into the state it shows while a request job is running, since no job
            // does that here.
            request->out.SetState(TQ_RESPONSE_BUSY);
            parent.commands["/open"](&parent, request->in, request->out, "/open");
        }
        // Callers that only need the child pass null and the page is not read.
        if (page)
            *page = Body(*request);
        return Adopt(*request);
    }

    Host host;
    std::map<std::string, std::string> params;
};

// Two modal openings in one answer: the later one wins, in the page, in the answer's new context
// and as the parent's open child.
TEST_F(ChildContexts, AModalChildAnswersWithItsPageAndBecomesTheOpenChild) {
    auto parent = Make("<html><body><p>parent</p></body></html>");
    auto first = Make("<html><body><p>first</p></body></html>", parent.get()).release();
    auto second = Make("<html><body><p>second</p></body></html>", parent.get()).release();
    // Both ids are read before the request, because the answer lets the first child go when the
    // second is opened and its pointer must not be used after that.
    std::string const firstId = first->GetMainContextID();
    std::string const secondId = second->GetMainContextID();
    parent->commands["/open"] = [&](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                    TQHTMLoutHeader& out, std::string) {
        self->SetNewContextModal(first, out);
        // A second opening in the same answer: the answer lets the first go.
        self->SetNewContextModal(second, out);
    };
    auto get = Request(TQ_REQUEST_GET, "/open");
    Serve(*parent, *get);
    EXPECT_EQ(get->out.status, 264);
    EXPECT_NE(Body(*get).find("<p>second</p>"), std::string::npos) << Body(*get);
    // The replaced child's id is not dropped from the map: it stays declared with 1, while the
    // child that is really delivered has 0.
    EXPECT_EQ(get->out.declareIds, (std::map<std::string, int>{{firstId, 1}, {secondId, 0}}));
    EXPECT_EQ(parent->openChild, second);
    auto child = Adopt(*get);
    EXPECT_EQ(child.get(), second);

    TQHTMLoutHeader out;
    // A null context is refused with an exception, and the two checks after it show that neither
    // the answer nor the open child was touched.
    EXPECT_EQ(Thrown([&] { parent->SetNewContextModal(nullptr, out); }), "context must set");
    EXPECT_EQ(out.newContext, nullptr);
    EXPECT_EQ(parent->openChild, second) << "nothing changes before the throw";
}

// Centering uses the visible window and the scroll offset. For a 400 by 300 child in the first
// case, top is 100 + (800 - 300) / 2 = 350 and left is 0 + (1000 - 400) / 2 = 300. Without
// geometry the same sum starts from zeros and gives -150 and -200. In the last case both sums
// leave the range of int and are held at its ends. Top-left ignores the scroll offset.
TEST_F(ChildContexts, AnInsetIsPlacedFromTheBrowsersGeometry) {
    struct Case {
        char const* geometry;
        TQInsetPosition position;
        int top;
        int left;
    } const cases[] = {
        {"boh:500;bow:900;wih:800;wiw:1000;mpx:1;mpy:2;pxo:0;pyo:100", TQ_INSET_CENTERED, 350, 300},
        {"boh:500;bow:900;wih:800;wiw:1000;mpx:1;mpy:2;pxo:0;pyo:100", TQ_INSET_TOP_LEFT, 0, 0},
        {"", TQ_INSET_CENTERED, -150, -200},
        {"empty", TQ_INSET_CENTERED, -150, -200},
        // What a peer sends is added up without overflowing.
        {"boh:1;bow:1;wih:2147483647;wiw:-2147483648;mpx:0;mpy:0;pxo:-2147483648;pyo:2147483647",
         TQ_INSET_CENTERED, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.geometry);
        auto parent = Make("<html><body><p>parent</p></body></html>");
        auto* child = Make("<html><body><p>inset</p></body></html>", parent.get()).release();
        // The size has to be set before the inset is opened, since both the frame's width and the
        // centered position are worked out from it.
        child->SetSize(400, 300);
        auto request = Request(TQ_REQUEST_POST, "/open", {{"narvogeometry", c.geometry}});
        request->out.SetHTTPScheme(TQ_SCHEME_CREATED, "");
        parent->SetNewContextModalInset(child, request->out, request->in, c.position);
        std::string const id = child->GetMainContextID();
        std::string const page = Body(*request);
        EXPECT_EQ(request->out.status, 265);
        EXPECT_EQ(request->out.newContext, child);
        EXPECT_EQ(parent->openChild, child);
        // The parent remembers the frame by this id, built from the child's context id. The page
        // holds two elements made from it: the frame itself and, with "div" in front, the layer.
        EXPECT_EQ(parent->insetId, "modalbox" + id);
        EXPECT_NE(page.find("src=\"index.html?narvoid=" + id + "\""), std::string::npos) << page;
        EXPECT_NE(page.find("width=\"400px\""), std::string::npos);
        EXPECT_NE(page.find("top:" + std::to_string(c.top) + "px; left:" + std::to_string(c.left) +
                            "px;"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("genericid=\"modalbox" + id + "\""), std::string::npos);
        EXPECT_NE(page.find("genericid=\"divmodalbox" + id + "\""), std::string::npos);
        EXPECT_NE(page.find("opacity:0.6;"), std::string::npos);
        EXPECT_NE(page.find("the iframe will be loaded."), std::string::npos);
        EXPECT_NE(page.find("narvoreloadbutton"), std::string::npos);
        // The returned owner is discarded, so the child is deleted here, ahead of its parent,
        // which goes at the end of the round.
        Adopt(*request);
    }
}

TEST_F(ChildContexts, WhileAnInsetIsOpenTheParentReloadsAndTheReloadFormIsAddedOnce) {
    auto parent = Make("<html><body><p>parent</p></body></html>");
    parent->commands["narvoreloadcommand"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                                TQHTMLoutHeader& out, std::string command) {
        // Answers with the command it was called by, so that the last check can tell that a
        // request for quite another path was turned into the reload command.
        out.SetHTMLResponse200(command + ":" + self->GetBuffer());
    };
    std::string page;
    auto first = OpenInset(*parent, "boh:10;bow:20;wih:30;wiw:40;mpx:0;mpy:0;pxo:7;pyo:8", &page);
    // The scroll offsets pxo:7 and pyo:8 come back as scrollTo(7,8), so the parent's page returns
    // to where the user had scrolled it.
    EXPECT_NE(page.find("scrollTo(7,8);"), std::string::npos) << page;
    // The first inset is still open, so this goes through the direct branch of OpenInset. It finds
    // a page that already has the reload form and must not add another.
    auto second = OpenInset(*parent, "", &page);
    EXPECT_EQ(Count(page, "id=\"narvoreloadbutton\""), 1u) << page;
    EXPECT_NE(page.find("action=\"index.html\""), std::string::npos);
    EXPECT_EQ(parent->openChild, second.get()) << "the later inset is the open child";

    auto other = Request(TQ_REQUEST_GET, "/narvodhtml.js");
    Serve(*parent, *other);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(Body(*other).rfind("narvoreloadcommand:", 0), 0u);
}

// The closing inset presses the reload form's button in the parent's page:
// a page loaded after the first inset closed needs the form as well.
TEST_F(ChildContexts, EveryPageThatShowsAnInsetHoldsTheReloadForm) {
    // Each case replaces the parent's page between two insets, in a different way. The new page
    // comes without the reload form, so opening the second inset has to add it again.
    struct Case {
        char const* what;
        std::function<void(TQHTMLStartKontextN&)> replace;
    } const cases[] = {
        {"a template loaded from the stored pages",
         [](TQHTMLStartKontextN& parent) {
             std::map<std::string, TQStringStorage> stored;
             stored.emplace("second.html",
                            TQStringStorage("second.html", TQ_MIME_TYPE_TEXT_HTML,
                                            "<html><body><p>second</p></body></html>", false));
             parent._loadDocumentTemplate("second.html", stored);
         }},
        {"a forwarding page",
         [this](TQHTMLStartKontextN& parent) {
             auto request = Request(TQ_REQUEST_POST, "/x");
             // The child's only purpose is to make the parent switch to a forwarding page. It is
             // released into an answer that lives no longer than this handler and is not adopted.
             parent.SetNewContextNotModal(Make("", &parent).release(), "next.html", request->out);
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = Make("<html><body><p>parent</p></body></html>");
        std::string page;
        auto first = OpenInset(*parent, "", &page);
        ASSERT_EQ(Count(page, "id=\"narvoreloadbutton\""), 1u) << page;
        auto close = Request(TQ_REQUEST_POST, "/index.html", {{"narvocommand", "close"}});
        Serve(*first, *close);
        // The inset must really be closed here: only with an empty insetId does the next OpenInset
        // send a served request instead of calling the handler directly.
        ASSERT_EQ(parent->insetId, "");

        c.replace(*parent);
        auto second = OpenInset(*parent, "", &page);
        // Exactly one is expected: none would mean that the replaced page was taken to have the
        // form still, two that it was added without looking.
        EXPECT_EQ(Count(page, "id=\"narvoreloadbutton\""), 1u) << page;
        EXPECT_EQ(Count(page, "value=\"narvoreloadcommand\""), 1u) << page;
    }
}

// Two contexts whose handlers close each other's children at the same time
// wait for no lock of the other: each answer is its own, and each parent is
// told of its closed child when the child is removed.
TEST_F(ChildContexts, ContextsClosingEachOthersChildrenAtOnceWaitForNoLock) {
    // The parents are declared before the children, so the children are destroyed first.
    Told x(host, params);
    Told y(host, params);
    auto xChild = Make("<html><body></body></html>", &x);
    auto yChild = Make("<html><body></body></html>", &y);
    // Makes the child its parent's open child directly, without an answer that would carry it.
    x._pushStack(xChild.get());
    y._pushStack(yChild.get());

    // Both handlers hold their context's lock before either closes.
    std::mutex mutex;
    std::condition_variable bothIn;
    int inside = 0;
    auto closes = [&](TQHTMLStartKontextN* other) {
        // The child is captured by value because it is a parameter of the outer lambda and is gone
        // once that returns; the mutex, the condition and the counter live in the test body and
        // are shared by reference.
        return [&, other](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out,
                          std::string command) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++inside;
                bothIn.notify_all();
                // A meeting point for both handlers. The first to arrive waits until the count is
                // 2, so neither can finish its close before the other context's lock is taken too.
                // The predicate also covers a wake-up without a notification.
                bothIn.wait(lock, [&] { return inside == 2; });
            }
            // Outside the inner block, so the meeting point's mutex is free again and the other
            // handler can wake up while this one closes.
            other->CloseContext(in, out, command);
        };
    };
    // Crossed on purpose: x's handler closes y's child and y's handler closes x's. If a close
    // waited here for the lock of the closed child's parent, each job would wait for the lock the
    // other holds.
    x.commands["/cross"] = closes(yChild.get());
    y.commands["/cross"] = closes(xChild.get());
    auto atX = Request(TQ_REQUEST_GET, "/cross");
    auto atY = Request(TQ_REQUEST_GET, "/cross");
    x.HTMLGetIN(atX->in, atX->out);
    y.HTMLGetIN(atY->in, atY->out);
    if (!AwaitReady(*atX) || !AwaitReady(*atY)) {
        // The request jobs wait for each other for ever: nothing can end.
        std::fprintf(stderr, "deadlock: contexts closing each other's children\n");
        std::fflush(stderr);
        // Ends the process without running destructors, which could themselves wait for the stuck
        // jobs.
        std::_Exit(1);
    }
    // The id to remove appears in the answer of the context whose handler did the closing, not in
    // that of the child's parent.
    EXPECT_EQ(atX->out.removeIds, std::list<std::string>{yChild->GetMainContextID()});
    EXPECT_EQ(atY->out.removeIds, std::list<std::string>{xChild->GetMainContextID()});
    EXPECT_NE(Body(*atX).find("<p>parent</p>"), std::string::npos) << "x answers its own page";
    EXPECT_TRUE(x.closed.empty() && y.closed.empty()) << "told when the children go";

    for (auto pair : {std::make_pair(&x, xChild.get()), std::make_pair(&y, yChild.get())}) {
        // The test plays the removal itself: the child is retired first, then its parent is told.
        // Only the second step makes the parent call ChildClosed and forget its open child.
        pair.second->Retire();
        pair.first->ChildRemoved(pair.second);
        EXPECT_EQ(pair.first->closed, (std::vector<TQHTMLStartKontextN*>{pair.second}));
        EXPECT_EQ(pair.first->openChild, nullptr);
    }
}

// A child closed from two sides, its own handler, its parent's and another
// context's, in every order before it is removed: the parent is told once,
// and a close from the child's own handler answers the parent's page.
TEST_F(ChildContexts, AParentIsToldOnceOfAChildClosedFromTwoSides) {
    enum Side { kOwn, kParent, kOther };
    char const* const names[] = {"own", "parent", "other"};
    // Runs all nine pairs, including the same side twice, each with fresh contexts so that no
    // round sees the state left by another.
    for (Side first : {kOwn, kParent, kOther}) {
        for (Side second : {kOwn, kParent, kOther}) {
            SCOPED_TRACE(std::string(names[first]) + " then " + names[second]);
            Told parent(host, params);
            auto other = Make("<html><body><p>other</p></body></html>");
            auto child = Make("<html><body><p>child</p></body></html>", &parent);
            parent._pushStack(child.get());
            TQHTMLStartKontextN* const closing = child.get();
            TQContextCommand const closes = [closing](TQHTMLStartKontextN*, TQHTMLinHeader& in,
                                                      TQHTMLoutHeader& out, std::string command) {
                closing->CloseContext(in, out, command);
            };
            parent.commands["/closechild"] = closes;
            other->commands["/closechild"] = closes;
            for (Side side : {first, second}) {
                auto close = Request(TQ_REQUEST_GET, "/closechild", {{"narvocommand", "close"}});
                // With the form field in place, the request would name the "close" command, and
                // the unrelated context would run its own handler from Make and close itself.
                // Without it the path picks "/closechild", which closes the child.
                if (side != kOwn)
                    close->in.form.clear();
                Serve(side == kOwn      ? *child
                      : side == kParent ? static_cast<TQHTMLStartKontextN&>(parent)
                                        : *other,
                      *close);
                // Holds for the second close as well: a child already closed, even by its own
                // handler, still answers with the parent's page.
                if (side == kOwn) {
                    EXPECT_NE(Body(*close).find("<p>parent</p>"), std::string::npos)
                        << Body(*close);
                }
            }
            child->Retire();
            parent.ChildRemoved(child.get());
            // Two closes but one removal, so exactly one entry: the notice belongs to the removal
            // and does not add up with the closes.
            EXPECT_EQ(parent.closed, std::vector<TQHTMLStartKontextN*>{child.get()});
            EXPECT_EQ(parent.openChild, nullptr);
        }
    }
}

TEST_F(ChildContexts, AnInsetNeedsTheParentsPageBeforeTheChildIsTaken) {
    auto parent = Make("");
    // Stays owned by the test: the call is expected to throw before it takes the child, so
    // releasing it here would leave it without an owner.
    auto child = Make("<html><body></body></html>", parent.get());
    auto request = Request(TQ_REQUEST_POST, "/open");
    EXPECT_EQ(Thrown([&] {
                  parent->SetNewContextModalInset(child.get(), request->out, request->in,
                                                  TQ_INSET_CENTERED);
              }),
              "no HTML document defined");
    EXPECT_EQ(request->out.newContext, nullptr);
    EXPECT_TRUE(request->out.declareIds.empty());
    EXPECT_EQ(parent->openChild, nullptr);
    // This parent still has no page, yet the message is the one for a missing context, so the null
    // check comes before the page check.
    EXPECT_EQ(Thrown([&] {
                  parent->SetNewContextModalInset(nullptr, request->out, request->in,
                                                  TQ_INSET_CENTERED);
              }),
              "context must set");
}

// Follows one inset through its whole end: the child's close answers with a script for the frame,
// and the request which that script causes brings back the parent's page.
TEST_F(ChildContexts, AClosingInsetReloadsTheParentWithoutTheInset) {
    auto parent = Make("<html><body><p>parent</p></body></html>");
    auto child = OpenInset(*parent, "", nullptr);
    std::string const id = child->GetMainContextID();

    auto close = Request(TQ_REQUEST_POST, "/index.html", {{"narvocommand", "close"}});
    Serve(*child, *close);
    EXPECT_EQ(close->out.removeIds, std::list<std::string>{id});
    EXPECT_EQ(close->out.status, 265);
    std::string const reload = Body(*close);
    // The answer is shown inside the frame, so the script has to go through parent.document to
    // reach the button in the page around it.
    EXPECT_NE(reload.find("parent.document.getElementById('narvoreloadbutton').click();"),
              std::string::npos)
        << reload;
    EXPECT_EQ(parent->insetId, "");
    EXPECT_EQ(parent->openChild, nullptr);

    // The frame's script presses the reload button: the parent's own page,
    // without frame and layer, reload form kept.
    auto again = Request(TQ_REQUEST_POST, "/index.html", {{"narvocommand", "narvoreloadcommand"}});
    // No handler is set for narvoreloadcommand in this test, so what comes back is the context's
    // own way of answering a reload.
    Serve(*parent, *again);
    std::string const page = Body(*again);
    EXPECT_NE(page.find("<p>parent</p>"), std::string::npos) << page;
    // One search covers both elements, since the layer's id "divmodalbox..." contains "modalbox"
    // too.
    EXPECT_EQ(page.find("modalbox"), std::string::npos) << page;
    EXPECT_NE(page.find("narvoreloadbutton"), std::string::npos);
}

// The answer is chosen in steps: the parent's page if there is a parent with one, else the child's
// own page, else an empty body. The status is 264 in each case, even with nothing to show.
TEST_F(ChildContexts, WhatAClosingContextAnswers) {
    struct Case {
        char const* what;
        // Says whether the child knows its parent. A parent context exists in every case, but with
        // false here the child is made without an opener.
        bool parent;
        bool parentPage;
        bool ownPage;
        char const* answer; // in the body; "" for an empty body
    } const cases[] = {
        {"a modal child: the parent's page", true, true, true, "<p>parent</p>"},
        {"a child of a parent without page: the child's own page", true, false, true,
         "<p>child</p>"},
        {"no parent: its own page", false, false, true, "<p>child</p>"},
        {"no parent, no page: nothing", false, false, false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = Make(c.parentPage ? "<html><body><p>parent</p></body></html>" : "");
        auto child = Make(c.ownPage ? "<html><body><p>child</p></body></html>" : "",
                          c.parent ? parent.get() : nullptr);
        // Done even for a child without an opener, so the last check can show both outcomes: a
        // child that knows its parent is taken off it by closing, while one that does not leaves
        // the openChild of that context alone.
        parent->_pushStack(child.get());
        auto close = Request(TQ_REQUEST_GET, "/x", {{"narvocommand", "close"}});
        Serve(*child, *close);
        EXPECT_EQ(close->out.removeIds, std::list<std::string>{child->GetMainContextID()});
        EXPECT_EQ(close->out.status, 264);
        // An empty search text is found in any string and would prove nothing, so the empty answer
        // is compared as a whole.
        if (*c.answer)
            EXPECT_NE(Body(*close).find(c.answer), std::string::npos) << Body(*close);
        else
            EXPECT_EQ(Body(*close), "");
        EXPECT_EQ(parent->openChild, c.parent ? nullptr : child.get());
    }
}

// The child changes its parent only under the parent's mutex; the parent
// never waits for its child's.
TEST_F(ChildContexts, ClosingTakesTheParentsLockAndOpeningNeverTheChilds) {
    auto parent = Make("<html><body><p>parent</p></body></html>");
    auto* fresh = Make("<html><body><p>child</p></body></html>", parent.get()).release();
    {
        // Held by the test while the parent opens the child. If opening took the child's lock, the
        // request would not be answered.
        std::lock_guard<std::mutex> childBusy(fresh->mutex);
        parent->commands["/open"] = [fresh](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                            TQHTMLoutHeader& out,
                                            std::string) { self->SetNewContextModal(fresh, out); };
        auto open = Request(TQ_REQUEST_GET, "/open");
        Serve(*parent, *open);
        EXPECT_NE(Body(*open).find("<p>child</p>"), std::string::npos);
        // Released again straight away: letting the owner go out of scope here would delete the
        // child while its mutex is still locked by the guard above.
        EXPECT_EQ(Adopt(*open).release(), fresh);
    }
    std::unique_ptr<TQHTMLStartKontextN> child(fresh);
    ASSERT_EQ(parent->openChild, child.get());

    // The parent is busy with a request of its own (its job holds its lock)
    // while the child closes.
    std::promise<void> release;
    // A shared future can be copied, so the handler carries its own copy and stays copyable
    // itself.
    std::shared_future<void> released = release.get_future().share();
    parent->commands["/busy"] = [released](TQHTMLStartKontextN*, TQHTMLinHeader&,
                                           TQHTMLoutHeader& out, std::string) {
        released.wait();
        out.SetHTMLResponse200("busy");
    };
    auto busy = Request(TQ_REQUEST_GET, "/busy");
    parent->HTMLGetIN(busy->in, busy->out);
    // The close may start only once the parent's handler is running and its job holds the lock.
    // Otherwise the child could win the race and finish at once, and the check for waiting would
    // fail.
    while (busy->out.GetState() != TQ_RESPONSE_BUSY)
        std::this_thread::yield();
    auto close = Request(TQ_REQUEST_GET, "/x", {{"narvocommand", "close"}});
    child->HTMLGetIN(close->in, close->out);
    // Gives the child time to reach the parent's lock. A slow machine cannot make the next check
    // fail, since the parent stays busy until the promise is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(close->out.GetState(), TQ_RESPONSE_READY) << "the child waits for its parent";
    EXPECT_EQ(parent->openChild, child.get());
    release.set_value();
    // Both answers are awaited before openChild is read again, so no job is changing it any more.
    AwaitAnswer(*busy);
    AwaitAnswer(*close);
    EXPECT_EQ(parent->openChild, nullptr);
    EXPECT_NE(Body(*close).find("<p>parent</p>"), std::string::npos);
}

// A parent being removed forgets its children under their locks before it
// is deleted: a child that closes meanwhile either still reaches it whole,
// or finds it gone and answers with its own page.
TEST_F(ChildContexts, AChildWhoseParentIsGoneClosesWithoutTouchingIt) {
    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closing while the parent goes" : "closing after it went");
        auto parent = Make("<html><body><p>parent</p></body></html>");
        auto child = Make("<html><body><p>child</p></body></html>", parent.get());
        parent->_pushStack(child.get());
        std::promise<void> entered;
        child->commands["close"] = [&entered, closeFirst](TQHTMLStartKontextN* self,
                                                          TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                          std::string command) {
            if (closeFirst) {
                // Tells the test that the handler is running, so the removal starts while this job
                // holds the child's lock. A promise can be set only once, which is enough for the
                // one close of each round.
                entered.set_value();
                // The removal now waits for this job's lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            self->CloseContext(in, out, command);
        };
        auto close = Request(TQ_REQUEST_GET, "/x", {{"narvocommand", "close"}});
        auto remove = [&] {
            // The order matters: the child must have forgotten the parent before the parent is
            // deleted, or a later close would follow a dangling pointer.
            child->ForgetRelative(parent.get());
            parent.reset();
        };
        if (closeFirst) {
            child->HTMLGetIN(close->in, close->out);
            entered.get_future().wait();
            std::thread removing(remove);
            AwaitAnswer(*close);
            // The thread works on the test's locals by reference, so it has to end before this
            // round does.
            removing.join();
            EXPECT_NE(Body(*close).find("<p>parent</p>"), std::string::npos) << Body(*close);
        } else {
            remove();
            Serve(*child, *close);
            EXPECT_NE(Body(*close).find("<p>child</p>"), std::string::npos) << Body(*close);
        }
        EXPECT_EQ(child->parent, nullptr);
    }
}

TEST_F(ChildContexts, ANotModalChildLeavesTheOpenChildAndNamesItsTitle) {
    // Built by hand because Make passes an empty text where "Weiter" stands, and that text is what
    // should turn up as the title of the forwarding page.
    auto parent =
        std::make_unique<TQHTMLStartKontextN>(&host, 0, "", params, nullptr, "Weiter", nullptr);
    auto* modal = Make("<html><body></body></html>", parent.get()).release();
    auto* other = Make("<html><body></body></html>", parent.get()).release();
    auto request = Request(TQ_REQUEST_POST, "/x");
    parent->SetNewContextModal(modal, request->out);
    // Opened in the same answer after the modal child. The parent's open child must remain the
    // modal one, while the answer's text and page now belong to the forwarding.
    parent->SetNewContextNotModal(other, "next.html", request->out);
    EXPECT_EQ(parent->openChild, modal);
    EXPECT_EQ(request->out.schemeText, "next.html");
    EXPECT_NE(Body(*request).find("<title>Weiter</title>"), std::string::npos) << Body(*request);
}

TEST(ChildPages, ReloadFormsAndForwardingPage) {
    struct Case {
        // A string of its own, because the page objects in the table are temporaries and are gone
        // before the loop reads the text.
        std::string html;
        std::vector<std::string> holds;
        std::vector<std::string> lacks;
    } const cases[] = {
        {TQHTMLReloadPost("page.html", "ID").GetBuffer(),
         {"action=\"page.html\"", "method=\"POST\"", "visibility:collapse;",
          "id=\"narvoreloadbutton\"", "type=\"submit\"", "name=\"narvoid\"", "value=\"ID\"",
          "value=\"narvoreloadcommand\""},
         {}},
        {TQHTMLReloadPost("", "").GetBuffer(),
         {"value=\"narvoreloadcommand\""},
         {"action=", "name=\"narvoid\""}},
        {TQHTMLReloadPostFromChild("ignored").GetBuffer(),
         {"<script", "parent.document.getElementById('narvoreloadbutton').click();"},
         {"ignored"}},
        {TQHTMLForwardPost("t.html", "", "T").GetBuffer(),
         {"<title>T</title>", "Forwarding to address t.html.", "action=\"t.html\"",
          "id=\"narvoforwardbutton\"", "document.getElementById('narvoforwardbutton').click();"},
         {"name=\"narvoid\""}},
    };
    // Parts that must be missing matter as much as those that must be there: an empty address
    // drops the action attribute and an empty id drops the narvoid field, while the reload command
    // stays. The reload from a child does not use its argument at all.
    for (auto const& c : cases) {
        for (std::string const& part : c.holds)
            EXPECT_NE(c.html.find(part), std::string::npos) << part << "\n" << c.html;
        for (std::string const& part : c.lacks)
            EXPECT_EQ(c.html.find(part), std::string::npos) << part << "\n" << c.html;
    }
}

} // namespace
