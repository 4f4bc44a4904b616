// Form widgets on contexts that the library retires on its own, under load:
// an application's widgets shown on every browser's page (each visit's
// handler connects them to its own context) while the bound on living
// contexts retires the visits, and each visit's own widget destroyed with
// it at the same time.
#include "app_support.h"
#include "contexts/widgets/form_widgets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The application's widgets, which every visit shows.
struct Shared {
    std::mutex mutex; // the application's own: one use of its widgets at a time
    TQWidget_SelectN setting;
    TQWidget_InputTextN note{""};
    std::atomic<int> deleted{0}; // visits the library has deleted
};

// A browser's visit: a page with the application's widgets and one of its own.
class Visit : public PageContext {
public:
    Visit(TQNarvoApplication* owner, TQHTMLStartKontextN* opener, std::shared_ptr<Shared> shared)
        : PageContext(owner, "page.html", opener,
                      "<html><body><select name='setting'></select><input name='note'>"
                      "<input name='own'></body></html>"),
          shared_(std::move(shared)) {
        own_.Connect("own", *this);
        commands["/show"] = TQMemberCommand(&Visit::Show);
    }
    ~Visit() override { ++shared_->deleted; }

    // Shows the application's widgets on this visit's page, the note
    // holding the visit's identifier; the page is the answer.
    void Show(TQHTMLinHeader&, TQHTMLoutHeader&, std::string) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->setting.Connect("setting", *this);
        shared_->note.Connect("note", *this);
        shared_->note.SetText(GetMainContextID());
    }
    // The browser chose a setting: taken when the setting is still shown here.
    void CommandNarvoWidgetHandler(std::map<TQWidgetN*, std::string>& events) override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (auto const& event : events)
            if (event.first == &shared_->setting && shared_->setting.Context() == this)
                shared_->setting.InversSelected(event.second);
    }

private:
    std::shared_ptr<Shared> shared_;
    TQWidget_InputTextN own_{"own"};
};

class ContextWidgets : public AppTest {
protected:
    // One request on a connection of its own; the answer's body.
    std::string Ask(std::string const& head, std::string const& body = std::string()) {
        Client client(Port());
        std::string request = head + " HTTP/1.1\r\nHost: a\r\n";
        if (!body.empty())
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
        if (!client.Send(request + "\r\n" + body))
            return std::string();
        std::vector<Reply> const replies = client.Read(1);
        return replies.empty() ? std::string() : replies[0].body;
    }
};

TEST_F(ContextWidgets, ApplicationWidgetsMoveBetweenVisitsWhileTheBoundRetiresThem) {
    auto const shared = std::make_shared<Shared>();
    shared->setting.AddOptions({{"A", "a"}, {"B", "b"}});
    Start([shared](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
        return new Visit(application, opener, shared);
    });
    app->SetContextLimit(3);

    int const browsers = 12;
    int const visits = 10;
    std::atomic<int> shown{0};
    std::vector<std::thread> browsing;
    for (int b = 0; b < browsers; ++b)
        browsing.emplace_back([&] {
            for (int v = 0; v < visits; ++v) {
                std::string const id = ForwardedId(Ask("GET /"));
                if (id.empty()) {
                    ADD_FAILURE() << "no visit was opened";
                    return;
                }
                // The bound may retire the visit before its page is shown.
                if (Ask("GET /show?narvoid=" + id).find("value=\"" + id + "\"") !=
                    std::string::npos)
                    ++shown;
                Ask("POST /statement_account_onchange.cmd",
                    "narvocommand=narvowidgethandler&narvowidget=setting&narvooption=" +
                        std::string(v % 2 ? "a" : "b") + "&narvoid=" + id);
            }
        });
    for (std::thread& thread : browsing)
        thread.join();

    EXPECT_GT(shown.load(), 0) << "no visit showed the note";
    EXPECT_GT(shared->deleted.load(), 0) << "the bound retired no visit";
    // The widgets name a living context, or none.
    for (TQWidgetN* widget :
         {static_cast<TQWidgetN*>(&shared->setting), static_cast<TQWidgetN*>(&shared->note)}) {
        TQHTMLStartKontextN* const context = widget->Context();
        EXPECT_TRUE(!context || !FiledId(context).empty()) << widget->GetName();
    }
}

} // namespace
