// The DHTML widget manager of an application context: registrations and the
// bridge, answers to bridge requests (through the context's own request
// jobs), modal widgets and their levels, and what happens to registrations
// when their elements or the page go.
#include "contexts/widgets/widget_manager.h"

#include "context_support.h"
#include "contexts/application_context.h"
#include "model/html/element_family.h"
#include "reader/data_reader.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
std::size_t Count(std::string const& text, std::string const& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// An element read from HTML text; the caller owns it.
TQXMLComplexElement* Element(std::string const& html) {
    TQXMLComplexElement* element = nullptr;
    TQDataReader reader;
    reader.ReadHTMLElement(html, element, 0);
    return element;
}

// Gives each test a context with a small page: "w" is a direct child of the body, "deep" sits
// inside a paragraph, and "b" is a button. Tests reach the manager directly through Manager() or,
// as a browser would, through Bridge().
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_unique<TQHTMLKontextN>(&host, 0, "index.html", params, nullptr);
        Load("<html><head><title>t</title></head><body>"
             "<div id='w'>text</div><p><span id='deep'>deep</span></p>"
             "<button id='b'>b</button></body></html>");
    }
    // Replaces the context's page by one read from the text (the old one
    // deleted, as the template loaders do).
    void Load(std::string const& html) {
        // Deleting the old page is what makes the manager drop its registrations. The pointer may
        // be null, as it is for a page put aside.
        delete context->document;
        context->document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString(html, *context->document, 0);
    }
    std::string Page() { return context->document->GetBuffer(); }
    TQWidgetManager& Manager() { return context->widgetManager; }
    // Registers a handler that answers its element id and the action's
    // parameter.
    std::string Register(std::string const& id, std::string const& event = "onclick",
                         std::string const& answer = "") {
        // The handler copies the answer and the event, since it runs during a later request, when
        // the references passed here are gone. Without a fixed answer, "onchange" on "b" with the
        // parameter 7 gives "onchange@b(7);".
        return Manager().AddWidgetObject(
            id, *context, event,
            [answer, event](std::string element, TQHTMLinHeader& in) {
                std::string parameter;
                // The parameter stays empty when the request has no such field, which gives
                // "onclick@w();".
                in.GetFormString("narvoactionparam1", parameter);
                return answer.empty() ? event + "@" + element + "(" + parameter + ");" : answer;
            },
            parameters);
    }
    // A bridge request as the browser's FormData carries it.
    std::string Bridge(std::map<std::string, std::string> fields, int* status = nullptr) {
        auto post = Request(TQ_REQUEST_POST, "/narvowidget.handler", std::move(fields));
        // Only the response body matters here, so the text printed while serving is caught and
        // dropped.
        Captured([&] { Serve(*context, *post); });
        if (status)
            *status = post->out.status;
        return Body(*post);
    }

    // The context is given the host and the parameters, so they are declared before it and
    // destroyed after it.
    Host host;
    std::map<std::string, std::string> params;
    std::map<std::string, std::string> parameters;
    std::unique_ptr<TQHTMLKontextN> context;
};

TEST_F(Widgets, RegisteringInstallsTheBridgeOnceAndGivesTheElementItsEvent) {
    // The result is the script that repeats the change in the browser. It is empty when nothing
    // was registered, so callers can append it without a check.
    EXPECT_EQ(Register("w"), "document.getElementById(\"w\").setAttribute(\"onclick\","
                             "\"narvowidgethandler(this, 'onclick');\");\n");
    EXPECT_EQ(Register("w", "onchange"), "document.getElementById(\"w\").setAttribute(\"onchange\","
                                         "\"narvowidgethandler(this, 'onchange');\");\n");
    EXPECT_EQ(Register("missing"), "");
    EXPECT_EQ(Register(""), "") << "an empty id names no element";
    std::string const page = Page();
    // Two successful and two failed registrations have run by now; the page must still hold one
    // bridge and one form.
    EXPECT_EQ(Count(page, "id=\"narvowidget\""), 1u) << page;
    EXPECT_EQ(Count(page, "<form id=\"narvowidgetform\""), 1u);
    // The hidden field carries the main context's id along with each bridge request.
    EXPECT_NE(page.find("name=\"narvoid\" type=\"hidden\" value=\"" + context->GetMainContextID()),
              std::string::npos);
    EXPECT_NE(page.find("onclick=\"narvowidgethandler(this, 'onclick');\""), std::string::npos);
    EXPECT_NE(page.find("onchange=\"narvowidgethandler(this, 'onchange');\""), std::string::npos);
    EXPECT_NE(page.find("function narvosubmit(theform)"), std::string::npos);
    EXPECT_EQ(Manager().widgets.count("missing"), 0u);
    // A lookup that fails returns a placeholder with this marker instead of throwing, so callers
    // have to test the marker.
    EXPECT_EQ(Manager()._FindWidgetObject("missing").marker, "narvodummy");
    // Both events of "w" share one entry with two handlers; this lookup goes by element, not by
    // id.
    EXPECT_EQ(Manager()._FindWidgetObject(Manager().widgets.at("w").element).handlers.size(), 2u);

    // Silent registrations leave the element alone, and mark the caller's map.
    EXPECT_EQ(Manager().AddWidgetObjectSilent("b", *context, "onclick", nullptr, parameters), "");
    EXPECT_EQ(parameters.at("silent"), "true");
    // The silent call above wrote "silent" into the fixture's map, and Register passes that same
    // map. So the result is empty although "b" exists, and the next check finds no event attribute
    // on it.
    EXPECT_EQ(Register("b", "onkeyup"), "") << "the same map registers silently";
    EXPECT_EQ(Page().find("narvowidgethandler(this, 'onkeyup')"), std::string::npos);

    Manager().clear();
    EXPECT_TRUE(Manager().widgets.empty());
    // No element has the id "x", so this fails; neither it nor the clear before it may leave the
    // page with a second bridge.
    EXPECT_EQ(Register("x"), "");
    EXPECT_EQ(Count(Page(), "id=\"narvowidget\""), 1u);
}

TEST_F(Widgets, TheBridgeRequestRunsTheHandlerOfTheElementAndEvent) {
    Register("w");
    // Registering the same element and event again replaces the handler: the first case below gets
    // "second();" alone, not both answers.
    Register("w", "onclick", "second();");
    Register("b", "onchange");
    // The third case asks "b" for an event it was not registered for, as it only has "onchange".
    // The last one sends no fields at all, and "nix" then stands in for both names.
    struct Case {
        std::map<std::string, std::string> fields;
        std::string answer;
    } const cases[] = {
        {{{"narvoaction", "onclick"}, {"narvoactionelement", "w"}}, "second();"},
        {{{"narvoaction", "onchange"}, {"narvoactionelement", "b"}, {"narvoactionparam1", "7"}},
         "onchange@b(7);"},
        {{{"narvoaction", "onclick"}, {"narvoactionelement", "b"}},
         "// a handler for b/onclick was not found.\n"},
        {{}, "// a handler for nix/nix was not found.\n"},
    };
    for (auto const& c : cases) {
        int status = 0;
        EXPECT_EQ(Bridge(c.fields, &status), "// NarvoWidget handler\n" + c.answer);
        EXPECT_EQ(status, 265) << "the bridge posts: 201 Created";
    }
    // Called without the bridge here, because Bridge drops the printed text, and that text is what
    // is compared.
    std::string const out = Captured([&] {
        TQHTMLinHeader in;
        in.form = {{"narvoaction", "a"}, {"narvoactionelement", "e"}, {"narvoactionparam1", "p"}};
        TQHTMLoutHeader response;
        Manager().RequestWidget(in, response);
    });
    EXPECT_EQ(out, "content: a\ncontent1: e\ncontent2: p\n");
}

// What the request says goes into a line comment: it must not be able to end
// the comment, nor make the answer look like markup.
TEST_F(Widgets, TheNotFoundAnswerCannotBeMadeToRunScript) {
    // The strings hold what ends a script line (line feed, carriage return, U+2028, U+2029), what
    // starts markup, and a zero byte. The two separator literals are split before "alert" because
    // a hex escape takes in every hex digit that follows, and "a" is one. The last string needs
    // its length, or it would end at the zero byte.
    std::string const hostile[] = {"x\nalert(1)//",
                                   "x\ralert(1)//",
                                   "x\xE2\x80\xA8"
                                   "alert(1)//",
                                   "x\xE2\x80\xA9"
                                   "alert(1)",
                                   "<!-- x",
                                   "</script><script>alert(1)</script>",
                                   std::string("x\0y", 3)};
    for (std::string const& text : hostile) {
        std::string const answer = Bridge({{"narvoaction", text}, {"narvoactionelement", text}});
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(answer.rfind("// NarvoWidget handler\n// a handler for ", 0), 0u) << answer;
        // One line break ends the header line and one ends the answer. A third would mean that the
        // request's text had broken out of the comment.
        EXPECT_EQ(Count(answer, "\n"), 2u) << answer;
        EXPECT_EQ(answer.back(), '\n');
        for (char const* bad : {"\r", "<", "\xE2\x80\xA8", "\xE2\x80\xA9"})
            EXPECT_EQ(answer.find(bad), std::string::npos) << answer;
        // Searched as a character of its own: in the list above, a zero byte would be an empty
        // string, which is found in any text.
        EXPECT_EQ(answer.find('\0'), std::string::npos) << answer;
    }
    std::string const lines = Captured([&] {
        TQHTMLinHeader in;
        in.form = {{"narvoaction", "a\nforged line"}};
        TQHTMLoutHeader response;
        Manager().RequestWidget(in, response);
    });
    // The three printed fields take one line each, so the line break inside the action must not
    // add a fourth.
    EXPECT_EQ(Count(lines, "\n"), 3u) << lines;
}

TEST_F(Widgets, ChangesReachTheTreeAndTheBrowserAlike) {
    Register("w");
    // Each call changes the element in the server's tree and returns the script for the same
    // change in the browser. The script is compared here, the tree further down through the
    // rendered page.
    EXPECT_EQ(Manager().ChangeWidgetAttribute("w", "title", "hi"),
              "document.getElementById(\"w\").setAttribute(\"title\",\"hi\");\n");
    EXPECT_EQ(Manager().ChangeWidgetHTML("w", "<b>new</b>"),
              "document.getElementById(\"w\").innerHTML=\"<b>new</b>\";\n");
    // The attribute is set to an empty text, not taken away, so the page still renders onclick=""
    // on the element.
    EXPECT_EQ(Manager().RemoveActionWidgetObject("w", "onclick"),
              "document.getElementById(\"w\").setAttribute(\"onclick\",\"\");\n");
    std::string const page = Page();
    EXPECT_NE(page.find("<div id=\"w\" onclick=\"\" title=\"hi\"><b>new</b></div>"),
              std::string::npos)
        << page;
    // "w" was registered for "onclick" only, so there is no action to remove and nothing to send.
    EXPECT_EQ(Manager().RemoveActionWidgetObject("w", "onchange"), "");
    for (std::string const& none : {Manager().ChangeWidgetAttribute("nope", "a", "b"),
                                    Manager().ChangeWidgetHTML("nope", "x"),
                                    Manager().RemoveActionWidgetObject("nope", "onclick")})
        EXPECT_EQ(none, "");
    EXPECT_EQ(Bridge({{"narvoaction", "onclick"}, {"narvoactionelement", "w"}}),
              "// NarvoWidget handler\nonclick@w();")
        << "the handler stays registered";
}

TEST_F(Widgets, RemovingAPlainWidgetTakesOnlyADirectChildOfTheBody) {
    Register("w");
    Register("deep");
    std::string const removal = "{\nvar elem = document.getElementById(\"w\");\n"
                                "elem.parentElement.removeChild(elem);\n}\n";
    std::string out =
        Captured([&] { EXPECT_EQ(Manager().RemoveWidgetObject("w", *context), removal); });
    // The removal also prints its result after "ret: ", and does so even when the result is empty,
    // as the last check shows.
    EXPECT_EQ(out, "ret: " + removal + "\n");
    EXPECT_EQ(Page().find("id=\"w\""), std::string::npos);
    // "deep" lies in a span inside a paragraph. Its registration goes, which the empty widget map
    // confirms, but the element stays in the page.
    Manager().RemoveWidgetObject("deep", *context);
    EXPECT_NE(Page().find("id=\"deep\""), std::string::npos) << "deeper elements stay in the tree";
    EXPECT_TRUE(Manager().widgets.empty());
    out = Captured([&] { EXPECT_EQ(Manager().RemoveWidgetObject("w", *context), ""); });
    EXPECT_EQ(out, "ret: \n");
}

TEST_F(Widgets, ModalWidgetsStackWithIdsOfTheirOwnAndLeaveByIdentity) {
    // Nothing here deletes the element: a call that succeeds takes it over.
    auto show = [&](std::string const& id) {
        return Manager().AddModalWidget(id, Element("<div id='" + id + "'>" + id + "</div>"),
                                        *context);
    };
    // The first level is 1000: the lock has that number and the envelope the next one. Levels are
    // 5 apart, so "b" gets 1005 and "c" 1010.
    std::string const a = show("a");
    EXPECT_NE(a.find("'modallock1000'"), std::string::npos) << a;
    EXPECT_NE(a.find("'modalenvelope1001'"), std::string::npos);
    EXPECT_NE(a.find("z-index:1000;"), std::string::npos);
    EXPECT_NE(a.find("document.body.appendChild(newelem);"), std::string::npos);
    EXPECT_NE(show("b").find("'modallock1005'"), std::string::npos);

    // A plain widget's removal leaves the modal levels alone.
    Register("w");
    // Had this removal given up a modal level, "c" would be placed at 1005 and share its ids with
    // "b".
    Manager().RemoveWidgetObject("w", *context);
    EXPECT_NE(show("c").find("'modallock1010'"), std::string::npos);

    // The first one leaves, by identity: the others keep their places, and
    // the next one goes above the highest.
    std::string const removal = Manager().RemoveWidgetObject("a", *context);
    // The script has to take away three elements: the widget, its lock and its envelope.
    for (char const* id : {"\"a\"", "\"modallock1000\"", "\"modalenvelope1001\""})
        EXPECT_NE(removal.find(id), std::string::npos) << id << "\n" << removal;
    // "b" at 1005 and "c" at 1010 are left, so the next level is 1015. Deriving it from the number
    // of widgets, 1000 + 2 * 5, would give 1010 again and repeat the ids of "c".
    EXPECT_NE(show("d").find("'modallock1015'"), std::string::npos);
    std::string page = Page();
    EXPECT_EQ(page.find("modallock1000"), std::string::npos) << page;
    EXPECT_EQ(page.find(">a</div>"), std::string::npos);
    for (char const* id : {"modallock1005", "modallock1010", "modallock1015"})
        EXPECT_EQ(Count(page, std::string("id=\"") + id + "\""), 1u) << id;

    // Shown again under its id, a modal widget replaces its earlier showing.
    std::string const again = show("b");
    // The script first removes the old showing at 1005, then adds the new one above "d", which
    // holds the highest level, 1015.
    EXPECT_NE(again.find("getElementById(\"modallock1005\")"), std::string::npos) << again;
    EXPECT_NE(again.find("'modallock1020'"), std::string::npos);
    page = Page();
    EXPECT_EQ(Count(page, ">b</div>"), 1u) << page;
    EXPECT_EQ(page.find("modallock1005"), std::string::npos);

    for (char const* id : {"b", "c", "d"})
        Manager().RemoveWidgetObject(id, *context);
    EXPECT_TRUE(Manager().modalStack.empty());
    // With the stack empty, the levels start again at 1000.
    EXPECT_NE(show("e").find("'modallock1000'"), std::string::npos);
    EXPECT_EQ(Manager().AddModalWidget("", nullptr, *context), "");

    // Its element has no handlers of its own: events on it are not found.
    EXPECT_EQ(Bridge({{"narvoaction", "onclick"}, {"narvoactionelement", "e"}}),
              "// NarvoWidget handler\n// a handler for e/onclick was not found.\n");
}

// A handler that removes the widget whose event it answers (a dialog's close
// button inside the dialog) goes with it while it runs.
TEST_F(Widgets, AHandlerMayRemoveItsOwnWidget) {
    // The dialog has to be in the page before its button is registered, since an id that names no
    // element registers nothing.
    Manager().AddModalWidget(
        "dialog", Element("<div id='dialog'><button id='close'>x</button></div>"), *context);
    Manager().AddWidgetObject(
        "close", *context, "onclick",
        [this](std::string, TQHTMLinHeader&) {
            // The removal deletes the button together with the registration that holds this
            // handler. "done();" in the answer shows that the handler still ran to its end, so the
            // manager must not depend on the stored one during the call.
            return Manager().RemoveWidgetObject("dialog", *context) + "done();";
        },
        parameters);
    std::string const answer =
        Bridge({{"narvoaction", "onclick"}, {"narvoactionelement", "close"}});
    EXPECT_NE(answer.find("getElementById(\"modalenvelope1001\")"), std::string::npos) << answer;
    // "done();" has seven characters. The header line keeps the answer longer than that; with a
    // shorter one the subtraction would wrap around.
    EXPECT_EQ(answer.substr(answer.size() - 7), "done();");
    EXPECT_TRUE(Manager().widgets.empty()) << "the button went with the dialog";
    EXPECT_EQ(Page().find("close"), std::string::npos);
}

// Registrations never outlive their elements: elements deleted by other means,
// a page that is replaced, a page put aside, and the manager's own end.
TEST_F(Widgets, RegistrationsGoWithTheirElementsAndTheirPage) {
    Register("w");
    Register("deep");
    Manager().AddModalWidget("m", Element("<div id='m'>m</div>"), *context);
    // The paragraph holding "deep" is deleted by the page's own code.
    context->document->Html()->TheBody()->RemoveSubelements();
    // Checked before the manager is called again: the entries must go as their elements are
    // deleted, not at the next lookup.
    EXPECT_TRUE(Manager().widgets.empty());
    EXPECT_TRUE(Manager().modalStack.empty());
    EXPECT_EQ(Manager().ChangeWidgetHTML("deep", "x"), "");

    // A new page: the old one's registrations and modal levels are gone at
    // once, and the next registration equips the new page.
    Register("w");
    Manager().AddModalWidget("m", Element("<div id='m'>m</div>"), *context);
    Load("<html><body><div id='w'>new</div></body></html>");
    // The manager's pointer to the page is cleared when that page is deleted, so it cannot dangle
    // until the next registration.
    EXPECT_EQ(Manager().currentDocument, nullptr);
    EXPECT_TRUE(Manager().widgets.empty());
    // The new page has a "w" too, but it is not registered yet, and changes apply to registered
    // elements only.
    EXPECT_EQ(Manager().ChangeWidgetAttribute("w", "title", "x"), "");
    EXPECT_EQ(Manager().RemoveWidgetObject("w", *context), "");
    EXPECT_NE(Register("w"), "");
    EXPECT_EQ(Count(Page(), "id=\"narvowidget\""), 1u);
    EXPECT_NE(Manager()
                  .AddModalWidget("m", Element("<div id='m'>m</div>"), *context)
                  .find("'modallock1000'"),
              std::string::npos);

    // A page put aside, not deleted: the next registration lets it go.
    std::unique_ptr<TQHTML_Document2> aside(context->document);
    // Read before the pages change, because afterwards "w" names an element of the new page.
    TQXMLComplexElement* old = Manager().widgets.at("w").element;
    // Cleared so that Load does not delete the page that "aside" now owns.
    context->document = nullptr;
    Load("<html><body><div id='w'>third</div></body></html>");
    Register("w");
    // The registration on the new page cut the links from the old page and its element to the
    // manager. Deleting the old page below therefore cannot remove the new entry for "w".
    EXPECT_EQ(old->widgetManager, nullptr);
    EXPECT_EQ(aside->widgetManager, nullptr);
    aside.reset();
    EXPECT_EQ(Manager().widgets.count("w"), 1u);

    EXPECT_EQ(Manager().widgets.at("w").element->widgetManager, &Manager());
}

// A manager that ends before the page unlinks what it pointed at.
TEST_F(Widgets, AManagerThatEndsFirstLeavesNoLinkBehind) {
    // This context outlives the manager of the inner block, the reverse of the usual order, in
    // which the page goes first.
    TQHTMLStartKontextN other(&host, 0, "", params, nullptr, "", nullptr);
    other.document = new TQHTML_Document2;
    TQDataReader reader;
    reader.ReadHTMLDocumentFromString("<html><body><p id='w'>w</p></body></html>", *other.document,
                                      0);
    TQXMLComplexElement* element = other.document->FindObject("id", "w");
    {
        // The block ends this manager while the page and its elements live on; the checks inside
        // it prove that the links were set at all.
        TQWidgetManager own;
        own.AddWidgetObject("w", other, "onclick", nullptr, parameters);
        own.AddModalWidget("m", Element("<div>m</div>"), other);
        EXPECT_EQ(element->widgetManager, &own);
        EXPECT_EQ(other.document->widgetManager, &own);
    }
    EXPECT_EQ(element->widgetManager, nullptr);
    EXPECT_EQ(other.document->widgetManager, nullptr);
    std::list<TQXMLComplexElement*> divs;
    // Looks at every div in the page, since showing a modal widget adds elements besides the one
    // that was passed in. A link left on one of them would point at a manager that no longer
    // exists.
    other.document->FindObjects("div", divs, -1);
    for (TQXMLComplexElement* div : divs)
        EXPECT_EQ(div->widgetManager, nullptr);
}

TEST_F(Widgets, WithoutAPageNothingIsRegistered) {
    delete context->document;
    // Without this the manager would see a pointer to a deleted page instead of no page.
    context->document = nullptr;
    EXPECT_EQ(Thrown([&] { Register("w"); }), "no HTML document defined");
    auto* element = Element("<div>x</div>");
    // The call throws before it takes the element over, so ownership does not move on failure.
    EXPECT_EQ(Thrown([&] { Manager().AddModalWidget("m", element, *context); }),
              "no HTML document defined");
    delete element; // still the caller's
    EXPECT_TRUE(Manager().widgets.empty());
}

} // namespace
