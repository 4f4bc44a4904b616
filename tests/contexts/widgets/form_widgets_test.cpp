// Form widgets on a second-generation context: connecting to the page's
// element, the command forms, list and text state written into the page,
// the round trip of a submitted widget form through the context, and a page
// that the context replaced.
#include "contexts/widgets/form_widgets.h"

#include "base/exception.h"
#include "context_support.h"
#include "contexts/start_context_n.h"
#include "reader/data_reader.h"
#include "support/capture.h"
#include "support/text_count.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// How many options the page marks as selected.
std::size_t Marks(std::string const& page) {
    return Count(page, "selected=\"selected\"");
}

// A context that shows what its widgets received.
class WidgetPage : public TQHTMLStartKontextN {
public:
    WidgetPage(TQContextHost* host, std::map<std::string, std::string>& parameters)
        : TQHTMLStartKontextN(host, 0, "index.html", parameters, nullptr, "", nullptr) {}

    void CommandNarvoWidgetHandler(std::map<TQWidgetN*, std::string>& events) override {
        received = events;
        for (auto const& event : events)
            if (auto* list = dynamic_cast<TQWidget_SelectN*>(event.first))
                list->InversSelected(event.second);
    }

    std::map<TQWidgetN*, std::string> received;
};

class FormWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_unique<WidgetPage>(&host, params);
        Load();
    }
    void Load(std::string const& body = "<select name='colour'><option>old</option></select>"
                                        "<input name='note'>") {
        delete context->document;
        context->document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString("<html><body>" + body + "</body></html>",
                                          *context->document, 0);
    }
    std::string Page() { return context->document->GetBuffer(); }

    Host host;
    std::map<std::string, std::string> params;
    std::unique_ptr<WidgetPage> context;
};

TEST_F(FormWidgets, AListFillsItsElementAndMarksTheSelection) {
    TQWidget_SelectN list;
    EXPECT_EQ(list.Selected("Red"), "") << "nothing is selected before Connect";
    list.AddOptions({{"Red", "r"}, {"Blue", "b"}});
    list.Connect("colour", *context);
    EXPECT_EQ(context->connectedWidgets.at("colour"), &list);
    std::string page = Page();
    EXPECT_NE(page.find("<option value=\"b\">Blue</option><option value=\"r\">Red</option>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find(">old<"), std::string::npos);
    EXPECT_NE(
        page.find("onchange=\"javascript:document.forms['formcommand0'].elements['narvooption']"
                  ".value=this.options[this.options.selectedIndex].value;document.forms['"
                  "formcommand0'].submit();\""),
        std::string::npos)
        << page;
    for (std::string const& field :
         {std::string("id=\"formcommand0_text\" name=\"narvooption\" type=\"hidden\" value=\"1\""),
          "name=\"narvoid\" type=\"hidden\" value=\"" + context->GetMainContextID() + "\"",
          std::string("name=\"narvocommand\" type=\"hidden\" value=\"narvowidgethandler\""),
          std::string("name=\"narvowidget\" type=\"hidden\" value=\"colour\""),
          std::string("name=\"narvogeometry\" type=\"hidden\" value=\"empty\""),
          std::string("action=\"statement_account_onchange.cmd\""),
          std::string("onsubmit=\"narvogeometrycapture(this);\"")})
        EXPECT_NE(page.find(field), std::string::npos) << field;

    EXPECT_EQ(list.Selected("Blue"), "Blue");
    EXPECT_EQ(list.InversSelected("r"), "Red");
    page = Page();
    EXPECT_NE(page.find("<option selected=\"selected\" value=\"r\">Red</option>"),
              std::string::npos)
        << page;
    EXPECT_EQ(Marks(page), 1u);
    EXPECT_EQ(list.InversSelected("x"), "");
    EXPECT_EQ(list.Selected(), "Red");
    EXPECT_EQ(list.Selected("Green"), "") << "no such option";
    EXPECT_EQ(Marks(Page()), 0u);

    // A label added twice keeps the later value and gets a second element
    // until the list is connected again.
    list.Selected("Blue");
    list.AddOption("Blue", "b2");
    EXPECT_EQ(list.options.at("Blue"), "b2");
    EXPECT_NE(Page().find("<option value=\"b2\">Blue</option>"), std::string::npos);
    list.Connect("colour", *context);
    page = Page();
    EXPECT_EQ(page.find("value=\"b\""), std::string::npos) << page;
    EXPECT_NE(page.find("formcommand1"), std::string::npos);
    EXPECT_NE(page.find("selected=\"selected\" value=\"b2\""), std::string::npos);

    list.Clear();
    EXPECT_EQ(Page().find("<option"), std::string::npos);
    EXPECT_TRUE(list.options.empty());
    EXPECT_EQ(list.Selected(), "Blue") << "the selection stays";
}

TEST_F(FormWidgets, ATextFieldWritesItsTextIntoTheElement) {
    EXPECT_TRUE(context->_connect_element_method_POST("colour", TQ_EVENT_CLICK));
    TQWidget_InputTextN field("first");
    field.SetText("before");
    EXPECT_EQ(Page().find("before"), std::string::npos) << "only stored before Connect";
    field.Connect("note", *context);
    std::string page = Page();
    EXPECT_NE(page.find("value=\"before\""), std::string::npos) << page;
    EXPECT_NE(page.find("id=\"formcommand1\""), std::string::npos) << "the forms share one counter";
    EXPECT_NE(
        page.find("onchange=\"javascript:document.forms['formcommand1'].elements['narvooption']"
                  ".value=this.value;document.forms['formcommand1'].submit();\""),
        std::string::npos)
        << page;
    field.SetText("say \"hi\"");
    EXPECT_NE(Page().find("value=\"say &quot;hi&quot;\""), std::string::npos) << Page();
    field.Clear();
    EXPECT_EQ(field.GetText(), "");
}

TEST_F(FormWidgets, ConnectingNeedsANameAndAPage) {
    TQWidget_SelectN list;
    EXPECT_EQ(Thrown([&] { list.Connect("", *context); }),
              "widget can't connect; missing reference");
    EXPECT_TRUE(context->connectedWidgets.empty());

    TQWidget_SelectN absent;
    absent.Connect("nothing", *context);
    absent.AddOption("A", "a");
    EXPECT_EQ(absent.Selected("A"), "") << "no element: nothing to mark";
    EXPECT_EQ(context->formCounter, 0u) << "no element, no form";

    WidgetPage bare(&host, params);
    TQWidget_InputTextN field("");
    EXPECT_EQ(Thrown([&] { field.Connect("note", bare); }), "no HTML document defined");
    EXPECT_EQ(bare.connectedWidgets.count("note"), 1u) << "filed before it failed";
}

// A widget leaves the entries it made, and only those.
TEST_F(FormWidgets, WidgetsLeaveOnlyTheirOwnEntries) {
    WidgetPage other(&host, params);
    other.document = new TQHTML_Document2;
    auto first = std::make_unique<TQWidget_InputTextN>("");
    first->Connect("note", *context);
    TQWidget_InputTextN second("");
    second.Connect("note", *context);
    EXPECT_EQ(context->connectedWidgets.at("note"), &second);
    first.reset();
    EXPECT_EQ(context->connectedWidgets.at("note"), &second) << "the later widget stays filed";

    second.Connect("note", other);
    EXPECT_EQ(context->connectedWidgets.count("note"), 0u) << "it moved to the other context";
    second.Connect("renamed", other);
    EXPECT_EQ(other.connectedWidgets.count("note"), 0u);
    EXPECT_EQ(other.connectedWidgets.at("renamed"), &second);
}

TEST_F(FormWidgets, ASubmittedFormReachesTheApplicationAndThePageComesBack) {
    TQWidget_SelectN list;
    list.AddOptions({{"Red", "r"}, {"Blue", "b"}});
    list.Connect("colour", *context);
    auto post = Request(TQ_REQUEST_POST, "/statement_account_onchange.cmd",
                        {{"narvocommand", "narvowidgethandler"},
                         {"narvowidget", "colour"},
                         {"narvooption", "r"},
                         {"narvoid", context->GetMainContextID()}});
    std::string const out = Captured([&] { Serve(*context, *post); });
    EXPECT_NE(out.find("narvooption = r\n"), std::string::npos) << out;
    EXPECT_EQ(context->received, (std::map<TQWidgetN*, std::string>{{&list, "r"}}));
    EXPECT_EQ(post->out.status, 265);
    EXPECT_NE(Body(*post).find("selected=\"selected\" value=\"r\""), std::string::npos);

    // A widget name nobody connected reaches no handler, the page comes back.
    context->received.clear();
    auto unknown = Request(TQ_REQUEST_POST, "/x.cmd",
                           {{"narvocommand", "narvowidgethandler"}, {"narvowidget", "nobody"}});
    Captured([&] { Serve(*context, *unknown); });
    EXPECT_TRUE(context->received.empty());
    EXPECT_EQ(unknown->out.status, 265);
}

// A replaced page takes the widgets' elements with it: the widgets keep
// their state and touch no element until they are connected again.
TEST_F(FormWidgets, AReplacedPageLeavesTheWidgetsWithoutElement) {
    TQWidget_SelectN list;
    TQWidget_InputTextN field("t");
    list.AddOptions({{"Red", "r"}});
    list.Connect("colour", *context);
    field.Connect("note", *context);
    Load(); // the same names in a new page
    list.AddOption("Blue", "b");
    EXPECT_EQ(list.Selected("Blue"), "");
    list.Clear();
    field.SetText("new");
    std::string const page = Page();
    EXPECT_EQ(page.find("Blue"), std::string::npos) << page;
    EXPECT_EQ(page.find("value=\"new\""), std::string::npos) << page;
    EXPECT_NE(page.find(">old<"), std::string::npos);

    list.AddOption("Blue", "b");
    list.Connect("colour", *context);
    field.Connect("note", *context);
    EXPECT_EQ(list.Selected("Blue"), "Blue");
    EXPECT_NE(Page().find("<option selected=\"selected\" value=\"b\">Blue</option>"),
              std::string::npos)
        << Page();
    EXPECT_NE(Page().find("value=\"new\""), std::string::npos);
}

// The library deletes contexts on its own (a close, the inactivity sweep, the
// bound on living contexts) while the application's widgets live on: a
// deleted context detaches every widget that named it, which then changes
// only its own state and never reaches the freed context or page.
TEST_F(FormWidgets, WidgetsOutliveTheirContext) {
    TQWidget_SelectN list;
    TQWidget_InputTextN field("t");
    TQWidget_InputTextN replaced("r"); // its entry now holds `field`
    TQWidget_SelectN unnamed;
    list.AddOptions({{"Red", "r"}});
    list.Connect("colour", *context);
    replaced.Connect("note", *context);
    field.Connect("note", *context);
    EXPECT_THROW(unnamed.Connect("", *context), TQException);
    context.reset();

    for (TQWidgetN const* widget :
         {static_cast<TQWidgetN*>(&list), static_cast<TQWidgetN*>(&field),
          static_cast<TQWidgetN*>(&replaced), static_cast<TQWidgetN*>(&unnamed)})
        EXPECT_EQ(widget->context, nullptr);
    list.AddOption("Blue", "b");
    EXPECT_EQ(list.Selected("Blue"), "") << "no element to mark";
    list.Clear();
    EXPECT_TRUE(list.options.empty());
    field.SetText("new");
    EXPECT_EQ(field.GetText(), "new");
    replaced.Clear();
    unnamed.AddOption("A", "a");

    // Connected to a living context, a detached widget works again.
    context = std::make_unique<WidgetPage>(&host, params);
    Load();
    field.Connect("note", *context);
    EXPECT_NE(Page().find("value=\"new\""), std::string::npos) << Page();
}

// The library deletes contexts on threads of its own while an application
// moves a widget from context to context (connecting it from the handler of
// the one that shows it next): the widget leaves the context being deleted,
// or is detached by it, and never both half-way. Each context's own widget
// goes with it at the same time.
TEST_F(FormWidgets, AWidgetMovesOnWhileTheContextItLeftIsDeleted) {
    struct Owning : WidgetPage {
        Owning(TQContextHost* host, std::map<std::string, std::string>& parameters)
            : WidgetPage(host, parameters) {
            ReadPage(*this, "<html><body><select name='colour'></select><input name='own'>"
                            "</body></html>");
            own.Connect("own", *this);
        }
        TQWidget_InputTextN own{"mine"};
    };
    TQWidget_SelectN list;
    list.AddOptions({{"Red", "r"}, {"Blue", "b"}});
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Owning>> left; // contexts the list has moved on from
    bool done = false;
    std::thread deleting([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return done || !left.empty(); });
            if (left.empty())
                return;
            std::unique_ptr<Owning> gone = std::move(left.front());
            left.pop_front();
            lock.unlock();
            gone.reset();
            lock.lock();
        }
    });
    auto current = std::make_unique<Owning>(&host, params);
    list.Connect("colour", *current);
    for (int round = 0; round < 200; ++round) {
        auto next = std::make_unique<Owning>(&host, params);
        {
            std::lock_guard<std::mutex> lock(mutex);
            left.push_back(std::move(current));
        }
        changed.notify_all();
        list.Connect("colour", *next);
        list.Selected(round % 2 ? "Red" : "Blue");
        EXPECT_EQ(next->ConnectedWidget("colour"), &list);
        current = std::move(next);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    deleting.join();
    EXPECT_EQ(list.Context(), current.get());
    EXPECT_NE(current->GetBuffer().find("selected=\"selected\" value=\"r\""), std::string::npos);
    current.reset();
    EXPECT_EQ(list.Context(), nullptr);
}

} // namespace
