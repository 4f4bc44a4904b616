// Closing contexts end to end: a dialog closed by its own handler, by its
// parent's and by another context's, after which the parent answers and the
// application goes promptly; and what a browser gets when its request lands
// on the default context "einzig", which every browser shares: never a page
// that points into another browser's context.
#include "app_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TQContextCommand Says(std::string text) {
    return [text](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
        out.SetHTMLResponse200(text);
    };
}

TQContextCommand Closes() {
    return [](TQHTMLStartKontextN* self, TQHTMLinHeader& in, TQHTMLoutHeader& out,
              std::string command) { self->CloseContext(in, out, command); };
}

// Destroys the application on a thread of its own. A deadlock cannot be
// recovered from: after the guard the test program ends with a failure
// instead of hanging.
void DestroyedPromptly(std::unique_ptr<TQNarvoApplicationServerOnly>& app) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread destroying([&] {
        app.reset();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, 30s, [&] { return done; })) {
        std::fprintf(stderr, "deadlock: the application is not destroyed\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    destroying.join();
}

// A context with a page that counts how often it was told of a closing
// child.
class Counting : public PageContext {
public:
    Counting(TQNarvoApplication* owner, TQHTMLStartKontextN* opener, std::string const& text,
             std::atomic<int>& told)
        : PageContext(owner, "page.html", opener, "<html><body><p>" + text + "</p></body></html>"),
          told_(told) {}
    void ChildClosed(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command,
                     TQHTMLStartKontextN* child) override {
        ++told_;
        PageContext::ChildClosed(in, out, command, child);
    }

private:
    std::atomic<int>& told_;
};

// A parent that opens a modal dialog ("/open") and cancels it from its own
// handler ("/cancel").
class DialogParent : public Counting {
public:
    DialogParent(TQNarvoApplication* owner, TQHTMLStartKontextN* opener,
                 std::atomic<TQHTMLStartKontextN*>& dialog, std::atomic<int>& told)
        : Counting(owner, opener, "parent", told) {
        commands["/open"] = [owner, &dialog](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                             TQHTMLoutHeader& out, std::string) {
            auto* child = new PageContext(owner, "dialog.html", self,
                                          "<html><body><p>dialog</p></body></html>");
            child->commands["/close"] = Closes();
            child->commands["/who"] = Says("dialog");
            self->SetNewContextModal(child, out);
            dialog = child;
        };
        commands["/cancel"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                 TQHTMLoutHeader& out, std::string command) {
            if (self->openChild)
                self->openChild->CloseContext(in, out, command);
        };
        commands["/who"] = Says("parent");
    }
};

// Contexts made one at a time in one block: the next takes the place of the
// last one deleted, as an allocator may hand a freed block on.
class Recycled : public Counting {
public:
    Recycled(TQNarvoApplication* owner, std::string const& text, std::atomic<int>& told)
        : Counting(owner, nullptr, text, told) {}
    static void* operator new(std::size_t size) {
        if (size > sizeof block || taken.exchange(true))
            throw std::bad_alloc();
        return block;
    }
    static void operator delete(void*) { taken = false; }

private:
    alignas(std::max_align_t) static inline unsigned char block[16384];
    static inline std::atomic<bool> taken{false};
};

class ContextClosing : public AppTest {
protected:
    void TearDown() override {
        DestroyedPromptly(app);
        AppTest::TearDown();
    }

    // Whether the context filed as `id` is gone and its parent was told
    // `times` in all. A context unfiled by an answer is retired, and its
    // parent told, only after that answer is sent: the one can be seen
    // before the other.
    bool GoneAndTold(std::string const& id, std::atomic<int> const& told, int times) {
        return Eventually([&] { return Contexts().count(id) == 0 && told.load() >= times; });
    }
};

TEST_F(ContextClosing, ADialogClosesFromItsOwnItsParentsAndAnotherContextsHandler) {
    enum Caller { kOwn, kParent, kOther };
    struct Case {
        char const* what;
        Caller caller;
        char const* answer; // what the closing request answers
    } const cases[] = {
        {"the dialog's own handler: the parent's page", kOwn, "<p>parent</p>"},
        {"the parent's handler: its page", kParent, "<p>parent</p>"},
        {"another context's handler: its own answer", kOther, "closed elsewhere"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<TQHTMLStartKontextN*> dialog{nullptr};
        std::atomic<TQHTMLStartKontextN*> parent{nullptr};
        std::atomic<int> told{0};
        Start([&](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
            auto* made = new DialogParent(application, opener, dialog, told);
            parent = made;
            return made;
        });
        Command(Einzig(), "/closedialog",
                [&dialog](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out,
                          std::string command) {
                    dialog.load()->CloseContext(in, out, command);
                    if (out.status >= 500)
                        out.SetHTMLResponse200("closed elsewhere");
                });
        std::string const id = ForwardedId(Curl(Url("/")));
        ASSERT_FALSE(id.empty());
        EXPECT_NE(Curl(Url("/open?narvoid=" + id)).find("<p>dialog</p>"), std::string::npos);
        ASSERT_NE(dialog.load(), nullptr);
        std::string const dialogId = FiledId(dialog.load());
        ASSERT_FALSE(dialogId.empty());
        {
            std::lock_guard<std::mutex> lock(parent.load()->mutex);
            ASSERT_EQ(parent.load()->openChild, dialog.load());
        }

        std::string const closing = c.caller == kOwn      ? "/close?narvoid=" + dialogId
                                    : c.caller == kParent ? "/cancel?narvoid=" + id
                                                          : "/closedialog";
        std::string const answer = Curl(Url(closing));
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
        ASSERT_TRUE(GoneAndTold(dialogId, told, 1)) << told.load();
        EXPECT_EQ(told.load(), 1) << "the parent is told once";
        {
            std::lock_guard<std::mutex> lock(parent.load()->mutex);
            EXPECT_EQ(parent.load()->openChild, nullptr);
        }
        // The parent still answers, and so does the application.
        EXPECT_EQ(Curl(Url("/who?narvoid=" + id)), "parent");
        EXPECT_NE(Curl(Url("/open?narvoid=" + id)).find("<p>dialog</p>"), std::string::npos);
        DestroyedPromptly(app);
    }
}

// A page opens a modal dialog; the browser goes back to the page, which
// opens an inset dialog. Each dialog's close acts on its own: the modal
// one's leaves the inset on the page (its answer is the page, inset and all,
// not the script for a frame it is not), and the inset's later close still
// takes the inset off and answers its frame with that script.
TEST_F(ContextClosing, ClosingADialogLeavesAnotherDialogsInset) {
    struct Case {
        char const* what;
        bool elsewhere;     // closed from another context's handler
        char const* answer; // what the modal dialog's closing request answers
    } const cases[] = {
        {"by its own handler: the page with the inset", false, "<p>parent</p>"},
        {"by another context's handler, told when it goes", true, "closed elsewhere"},
    };
    std::string const reloadScript = "parent.document.getElementById('narvoreloadbutton').click();";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<TQHTMLStartKontextN*> modal{nullptr};
        std::atomic<TQHTMLStartKontextN*> inset{nullptr};
        std::atomic<TQHTMLStartKontextN*> parent{nullptr};
        std::atomic<int> told{0};
        Start([&](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
            auto* made = new DialogParent(application, opener, modal, told);
            made->commands["/inset"] = [application, &inset](TQHTMLStartKontextN* self,
                                                             TQHTMLinHeader& in,
                                                             TQHTMLoutHeader& out, std::string) {
                auto* child = new PageContext(application, "inset.html", self,
                                              "<html><body><p>inset</p></body></html>");
                child->SetSize(300, 200);
                child->commands["/close"] = Closes();
                self->SetNewContextModalInset(child, out, in, TQ_INSET_CENTERED);
                inset = child;
            };
            parent = made;
            return made;
        });
        Command(Einzig(), "/closedialog",
                [&modal](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out,
                         std::string command) {
                    modal.load()->CloseContext(in, out, command);
                    out.SetHTMLResponse200("closed elsewhere");
                });
        std::string const id = ForwardedId(Curl(Url("/")));
        ASSERT_FALSE(id.empty());
        EXPECT_NE(Curl(Url("/open?narvoid=" + id)).find("<p>dialog</p>"), std::string::npos);
        ASSERT_NE(modal.load(), nullptr);
        std::string const modalId = FiledId(modal.load());
        ASSERT_FALSE(modalId.empty());
        std::string const shown = Curl("-d narvoid=" + id + " " + Url("/inset"));
        ASSERT_NE(inset.load(), nullptr);
        std::string const insetId = FiledId(inset.load());
        ASSERT_FALSE(insetId.empty());
        std::string const frame = "genericid=\"modalbox" + insetId + "\"";
        ASSERT_NE(shown.find(frame), std::string::npos) << shown;

        std::string const closed =
            Curl(c.elsewhere ? Url("/closedialog") : Url("/close?narvoid=" + modalId));
        EXPECT_NE(closed.find(c.answer), std::string::npos) << closed;
        EXPECT_EQ(closed.find(reloadScript), std::string::npos) << closed;
        ASSERT_TRUE(GoneAndTold(modalId, told, 1)) << told.load();
        EXPECT_EQ(told.load(), 1);
        // Every request to the page is still a reload: its page, inset and all.
        std::string const page = Curl(Url("/who?narvoid=" + id));
        EXPECT_NE(page.find("<p>parent</p>"), std::string::npos) << page;
        EXPECT_NE(page.find(frame), std::string::npos) << page;
        {
            std::lock_guard<std::mutex> lock(parent.load()->mutex);
            EXPECT_EQ(parent.load()->openChild, inset.load());
        }

        std::string const reload = Curl(Url("/close?narvoid=" + insetId));
        EXPECT_NE(reload.find(reloadScript), std::string::npos) << reload;
        EXPECT_EQ(reload.find("<p>parent</p>"), std::string::npos) << reload;
        ASSERT_TRUE(GoneAndTold(insetId, told, 2)) << told.load();
        EXPECT_EQ(told.load(), 2);
        {
            std::lock_guard<std::mutex> lock(parent.load()->mutex);
            EXPECT_EQ(parent.load()->openChild, nullptr);
        }
        std::string const after =
            Curl("-d narvoid=" + id + " -d narvocommand=narvoreloadcommand " + Url("/index.html"));
        EXPECT_NE(after.find("<p>parent</p>"), std::string::npos) << after;
        EXPECT_EQ(after.find("modalbox"), std::string::npos) << after;
        EXPECT_EQ(Curl(Url("/who?narvoid=" + id)), "parent");
        DestroyedPromptly(app);
    }
}

// One dialog closed at the same instant by its own handler, its parent's and
// another context's ("einzig"), round after round: whichever sides come
// first, and in whatever order, the parent is told of each dialog once.
TEST_F(ContextClosing, AParentIsToldOnceOfADialogClosedFromThreeSidesAtOnce) {
    // The dialog open now; its deletion takes it out, under the mutex that
    // the other context's handler holds while it closes the dialog.
    struct Open {
        std::mutex mutex;
        TQHTMLStartKontextN* dialog = nullptr;
        std::atomic<int> deleted{0};
    };
    struct Dialog : PageContext {
        Dialog(TQNarvoApplication* owner, TQHTMLStartKontextN* opener, Open& open)
            : PageContext(owner, "dialog.html", opener, "<html><body><p>dialog</p></body></html>"),
              open_(open) {
            commands["/close"] = Closes();
        }
        ~Dialog() override {
            {
                std::lock_guard<std::mutex> lock(open_.mutex);
                if (open_.dialog == this)
                    open_.dialog = nullptr;
            }
            ++open_.deleted;
        }
        Open& open_;
    };
    auto const open = std::make_shared<Open>(); // the last contexts go in TearDown
    std::atomic<TQHTMLStartKontextN*> unused{nullptr};
    std::atomic<int> told{0};
    std::atomic<TQHTMLStartKontextN*> parent{nullptr};
    Start([&, open](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        auto* made = new DialogParent(application, opener, unused, told);
        made->commands["/open"] = [application, open](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                                      TQHTMLoutHeader& out, std::string) {
            auto* dialog = new Dialog(application, self, *open);
            self->SetNewContextModal(dialog, out);
            std::lock_guard<std::mutex> lock(open->mutex);
            open->dialog = dialog;
        };
        parent = made;
        return made;
    });
    Command(Einzig(), "/closedialog",
            [open](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out,
                   std::string command) {
                std::lock_guard<std::mutex> lock(open->mutex);
                if (open->dialog)
                    open->dialog->CloseContext(in, out, command);
                out.SetHTMLResponse200("closed elsewhere");
            });
    std::string const id = ForwardedId(Curl(Url("/")));
    ASSERT_FALSE(id.empty());

    int const rounds = 100;
    for (int round = 1; round <= rounds; ++round) {
        Client opening(Port());
        ASSERT_TRUE(opening.Send("GET /open?narvoid=" + id + " HTTP/1.1\r\nHost: a\r\n\r\n"));
        ASSERT_NE(opening.Read(1).at(0).body.find("<p>dialog</p>"), std::string::npos);
        std::string dialogId;
        {
            std::lock_guard<std::mutex> lock(open->mutex);
            ASSERT_NE(open->dialog, nullptr);
            dialogId = FiledId(open->dialog);
        }
        ASSERT_FALSE(dialogId.empty());
        std::string const paths[] = {"/close?narvoid=" + dialogId, "/cancel?narvoid=" + id,
                                     "/closedialog"};
        // Connected first, then sent together.
        std::vector<std::unique_ptr<Client>> sides;
        for (int n = 0; n < 3; ++n)
            sides.push_back(std::make_unique<Client>(Port()));
        std::vector<std::thread> sending;
        for (int n = 0; n < 3; ++n)
            sending.emplace_back([&sides, &paths, n] {
                ASSERT_TRUE(sides[n]->Send("GET " + paths[n] + " HTTP/1.1\r\nHost: a\r\n\r\n"));
                EXPECT_EQ(sides[n]->Read(1).size(), 1u) << paths[n];
            });
        for (std::thread& thread : sending)
            thread.join();
        ASSERT_TRUE(Eventually([&] { return open->deleted.load() == round; }));
        ASSERT_EQ(told.load(), round)
            << "the parent was told " << told.load() << " times of " << round << " dialogs";
    }
    {
        std::lock_guard<std::mutex> lock(parent.load()->mutex);
        EXPECT_EQ(parent.load()->openChild, nullptr);
    }
    DestroyedPromptly(app); // before what the contexts refer to goes
}

// A child is filed after its parent was retired, while another browser's
// context lives at the parent's address (an allocator hands freed blocks on
// at once): the child must not take that context for its parent.
TEST_F(ContextClosing, AChildIsNeverLinkedToAContextMadeWhereItsGoneParentWas) {
    Start();
    Einzig();
    // Files the context under its main identifier (as an answer that
    // declared it) and retires what the answer removed, as the server does.
    auto const answer = [this](TQHTMLStartKontextN* fresh, std::string const& removed) {
        TQContextNote note;
        if (fresh) {
            note.newContext = fresh;
            note.declareIds[fresh->GetMainContextID()] = 0;
        }
        if (!removed.empty())
            note.removeIds.push_back(removed);
        app->RetireContexts(app->FileContexts(note));
    };
    std::atomic<int> told{0};
    auto* parent = new Recycled(app.get(), "parent", told);
    std::string const parentId = parent->GetMainContextID();
    answer(parent, "");
    // The parent opens a child in a handler; before the answer files it,
    // another connection's answer closes the parent.
    auto* child = new PageContext(app.get(), "dialog.html", parent,
                                  "<html><body><p>dialog</p></body></html>");
    Command(child, "/close", Closes());
    answer(nullptr, parentId);
    auto* other = new Recycled(app.get(), "another browser", told);
    ASSERT_EQ(static_cast<void*>(other), static_cast<void*>(parent)) << "the block is handed on";
    std::string const otherId = other->GetMainContextID();
    answer(other, "");
    std::string const childId = child->GetMainContextID();
    answer(child, "");

    EXPECT_EQ(child->Parent(), nullptr);
    std::string const closed = Curl(Url("/close?narvoid=" + childId)); // deletes the child
    EXPECT_NE(closed.find("<p>dialog</p>"), std::string::npos) << "its own page: " << closed;
    EXPECT_EQ(told.load(), 0) << "another browser's context was told of the close";
    EXPECT_EQ(Contexts().count(otherId), 1u);
    DestroyedPromptly(app); // before `told` goes
}

// A dialog that the library retires on its own (the bound on living
// contexts takes it: it is idle and the least used) was never closed, yet
// its parent must learn it is gone: otherwise the inset stays and every
// later request to the parent stays a reload.
TEST_F(ContextClosing, AParentWhoseDialogWasRetiredAnswersItsOwnPagesAgain) {
    std::atomic<TQHTMLStartKontextN*> dialog{nullptr};
    std::atomic<TQHTMLStartKontextN*> parent{nullptr};
    std::atomic<int> told{0};
    Start([&](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        auto* made = new DialogParent(application, opener, dialog, told);
        if (!parent.load())
            parent = made;
        return made;
    });
    std::string const id = ForwardedId(Curl(Url("/")));
    ASSERT_FALSE(id.empty());
    EXPECT_NE(Curl(Url("/open?narvoid=" + id)).find("<p>dialog</p>"), std::string::npos);
    ASSERT_NE(dialog.load(), nullptr);
    std::string const dialogId = FiledId(dialog.load());
    ASSERT_FALSE(dialogId.empty());

    // A parent with an open dialog is never retired, so the next visit makes
    // the dialog the one to go.
    app->SetContextLimit(2);
    ASSERT_FALSE(ForwardedId(Curl(Url("/"))).empty());
    ASSERT_TRUE(GoneAndTold(dialogId, told, 1)) << told.load();
    EXPECT_EQ(Contexts().count(id), 1u);
    EXPECT_EQ(told.load(), 1) << "the parent is told once";
    {
        std::lock_guard<std::mutex> lock(parent.load()->mutex);
        EXPECT_EQ(parent.load()->openChild, nullptr);
    }
    EXPECT_EQ(Curl(Url("/who?narvoid=" + id)), "parent");
}

// A context that "einzig" forwarded a browser to is no longer known to it.
// When the bound retires such a context, the retirement must not wait for
// "einzig", which holds its mutex for whole requests: every retirement, and
// the answers of the connections that retire, would queue up behind it.
TEST_F(ContextClosing, ARetirementWaitsForNoBusyParentThatForgotTheChild) {
    struct Visit : PageContext {
        // The count outlives the test's body: the application, and with it
        // the last contexts, goes in TearDown.
        using Count = std::shared_ptr<std::atomic<int>>;
        Visit(TQNarvoApplication* owner, TQHTMLStartKontextN* opener, Count deleted)
            : PageContext(owner, "page.html", opener, "<html><body><p>visit</p></body></html>"),
              deleted_(deleted) {
            commands["/spawn"] = [owner, deleted](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                                  TQHTMLoutHeader& out, std::string) {
                self->SetNewContextNotModal(new Visit(owner, self, deleted), "page.html", out);
            };
        }
        ~Visit() override { ++*deleted_; }
        Count deleted_;
    };
    auto const deleted = std::make_shared<std::atomic<int>>(0);
    Start([deleted](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        return new Visit(application, opener, deleted);
    });
    app->SetContextLimit(2);
    ASSERT_FALSE(ForwardedId(Curl(Url("/"))).empty());
    std::string const second = ForwardedId(Curl(Url("/")));
    ASSERT_FALSE(second.empty());

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    Command(Einzig(), "/hold",
            [&](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out, std::string) {
                std::unique_lock<std::mutex> lock(mutex);
                holding = true;
                changed.notify_all();
                changed.wait_for(lock, 30s, [&] { return release; });
                holding = false;
                changed.notify_all();
                out.SetHTMLResponse200("held");
            });
    std::thread held([&] { EXPECT_EQ(Curl(Url("/hold")), "held"); });
    // Waits for the handler to leave the hold as well: the test's stack
    // holds what it waits on, and the answer reaches curl by a socket only.
    struct Release {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& release;
        bool& holding;
        std::thread& held;
        ~Release() {
            {
                std::unique_lock<std::mutex> lock(mutex);
                release = true;
                changed.notify_all();
                changed.wait_for(lock, 30s, [&] { return !holding; });
            }
            held.join();
        }
    } const releasing{mutex, changed, release, holding, held};
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return holding; }));
    }

    // The second visit's context opens a third: the bound retires the
    // first, whose parent "einzig" is busy.
    std::string const third = ForwardedId(Curl(Url("/spawn?narvoid=" + second)));
    ASSERT_FALSE(third.empty());
    EXPECT_TRUE(Eventually([&] { return deleted->load() == 1; }, 5s))
        << "the first visit's context was not deleted while \"einzig\" was busy";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(release) << "\"einzig\" was still busy";
}

// Two browsers on an application whose factory makes a context per visit.
class SharedDefault : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Start([](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
            auto* page = new PageContext(application, "page.html", opener,
                                         "<html><body><p>a visit</p>"
                                         "<form action='page.html'></form></body></html>");
            page->commands["/close"] = Closes();
            return page;
        });
        a = ForwardedId(Curl(Url("/")));
        b = ForwardedId(Curl(Url("/")));
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        ASSERT_NE(a, b);
    }

    // The answer must be a start of the browser's own: a forwarding page to
    // a context that is new and filed.
    void ExpectANewStart(std::string const& answer) {
        std::string const fresh = ForwardedId(answer);
        EXPECT_FALSE(fresh.empty()) << answer;
        EXPECT_EQ(std::set<std::string>({a, b}).count(fresh), 0u) << answer;
        EXPECT_EQ(Contexts().count(fresh), 1u);
    }

    std::string a;
    std::string b;
};

// A page whose context closes itself goes back to its parent, the default
// context; the browser gets a context of its own, not the last one the
// default context made for another browser.
TEST_F(SharedDefault, AContextClosedUnderTheDefaultOneStartsItsBrowserAnew) {
    std::string const answer = Curl("-d narvoid=" + a + " " + Url("/close"));
    ExpectANewStart(answer);
    EXPECT_EQ(Contexts().count(a), 0u);
    EXPECT_EQ(Contexts().count(b), 1u);
}

// A form widget's request whose page outlived its context reaches the
// default context: it gets a start of its own.
TEST_F(SharedDefault, AWidgetRequestOfAGoneContextStartsItsBrowserAnew) {
    for (std::string const narvoid : {"narvoid0xdeadbeefkjyde", "einzig", ""}) {
        SCOPED_TRACE("narvoid " + narvoid);
        std::string fields = "-d narvocommand=narvowidgethandler -d narvowidget=colour "
                             "-d narvooption=r";
        if (!narvoid.empty())
            fields += " -d narvoid=" + narvoid;
        ExpectANewStart(Curl(fields + " " + Url("/statement_account_onchange.cmd")));
    }
}

} // namespace
