// The colour dialog on the server: the selector context's page, script and
// commands through its request jobs, the dialog as a div, and as a modal
// widget of an application context.
#include "contexts/widgets/color_selector.h"

#include "context_support.h"
#include "model/html_document.h"
#include "reader/data_reader.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

namespace {

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
std::size_t Count(std::string const& text, std::string const& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A parent that records what its closing child posted.
class Opener : public TQHTMLStartKontextN {
public:
    // The parent gets a page of its own, whose paragraph lets a test recognise it in the answer to
    // the child's closing request.
    Opener(TQContextHost* host, std::map<std::string, std::string>& parameters)
        : TQHTMLStartKontextN(host, 0, "index.html", parameters, nullptr, "", nullptr) {
        document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString("<html><body><p>parent</p></body></html>", *document, 0);
    }

    // Takes its notes first and then lets the base class do the real closing, which the tests
    // observe through openChild and the response body. The colour is read from the request itself,
    // which shows that the parent receives the very request that closed the child.
    void ChildClosed(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command,
                     TQHTMLStartKontextN* child) override {
        closedBy = child;
        closedWith = command;
        in.GetFormString("narvocolor", colour);
        TQHTMLStartKontextN::ChildClosed(in, out, command, child);
    }

    // Compared by address only; the parent does not own the child through this pointer.
    TQHTMLStartKontextN* closedBy = nullptr;
    std::string closedWith;
    std::string colour;
};

class ColorSelector : public ::testing::Test {
protected:
    // Selectors and parents are locals of the test bodies, so they are gone before the host and
    // the parameters they were built with.
    Host host;
    std::map<std::string, std::string> params;
};

TEST_F(ColorSelector, ANewSelectorsPageIsTheDialogStartingAt87_6_234) {
    TQHTMLColorSelectorN selector(&host, 0, "pick.html", params, nullptr);
    ASSERT_NE(selector.document, nullptr);
    // Built from the template's text, not from a file that text would name.
    for (char const* id :
         {"tqColorDialog", "myCanvas0",  "myCanvas0t", "myCanvas1",    "myCanvas1t", "myCanvas2to",
          "myCanvas2tn",   "tq_ciH",     "tq_ciS",     "tq_ciV",       "tq_ciR",     "tq_ciG",
          "tq_ciB",        "tq_ciHTML",  "tq_ciOK",    "tq_ciCancel",  "tq_ciCOk",   "tq_ciCCncl",
          "tq_ciRinit",    "tq_ciGinit", "tq_ciBinit", "tq_ciCallback"})
        EXPECT_NE(selector.document->FindObject("id", id), nullptr) << id;

    // The script's address carries the context's id, because the browser fetches the script in a
    // request of its own and that request has to name this selector. TheScriptIsServedAsJavaScript
    // sends the same narvoid field.
    std::string const id = selector.GetMainContextID();
    TQXMLComplexElement* script = selector.document->FindObject("id", "tqcolordialogscript");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetAttributeText("src", ""), "color.js?narvoid=" + id);

    std::list<TQXMLComplexElement*> forms;
    selector.document->FindObjects("form", forms, -1);
    ASSERT_EQ(forms.size(), 2u);
    // Each form must name both the selector's address and its id, or the submitted command would
    // not lead back to this dialog. The closing requests in
    // OkAndCancelCloseTheSelectorAndHandTheRequestToTheParent send these same fields.
    for (TQXMLComplexElement* form : forms) {
        EXPECT_EQ(form->GetAttributeText("action", ""), "pick.html");
        EXPECT_EQ(form->GetAttributeText("method", ""), "POST");
        TQXMLComplexElement* narvoid = form->FindObject("name", "narvoid");
        ASSERT_NE(narvoid, nullptr);
        EXPECT_EQ(narvoid->GetAttributeText("value", ""), id);
        EXPECT_NE(form->FindObject("name", "narvogeometry"), nullptr);
    }
    EXPECT_EQ(selector.GetSize(), std::make_pair(385, 285));
    for (char const* command : {"OK.cmd", "Cancel.cmd", "/color.js", "/narvowidget.handler"})
        EXPECT_EQ(selector.commands.count(command), 1u) << command;

    // From here on the serialised text is checked rather than the element tree. The six canvas ids
    // looked up above correspond to the six end tags counted below.
    std::string const page = selector.GetBuffer();
    EXPECT_NE(page.find("<title>Farbauswahldialog</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("tqColorDialogInitRGB(87,6,234, 0, 0,\"\");"), std::string::npos) << page;
    // Empty canvases and scripts keep their end tags: a browser reads
    // "<canvas />" as a start tag that swallows what follows.
    EXPECT_EQ(Count(page, "</canvas>"), 6u) << page;
    EXPECT_EQ(page.find("<canvas id=\"myCanvas0\" height=\"202\" style=\"position:absolute; "
                        "top:10px; left:0px;\" width=\"202\" />"),
              std::string::npos);
}

TEST_F(ColorSelector, TheScriptIsServedAsJavaScript) {
    TQHTMLColorSelectorN selector(&host, 0, "pick.html", params, nullptr);
    auto get = Request(TQ_REQUEST_GET, "/color.js", {{"narvoid", selector.GetMainContextID()}});
    Serve(selector, *get);
    EXPECT_EQ(get->out.status, 264);
    // The body must equal the generated script exactly; this is the same string that the Node
    // tests parse and run.
    EXPECT_EQ(Body(*get), TQColorSelectorScriptString({}));
    EXPECT_NE(get->out.headerText.find("200 OK"), std::string::npos) << get->out.headerText;
    EXPECT_NE(get->out.headerText.find("text/javascript"), std::string::npos)
        << get->out.headerText;
}

// Plays a whole modal round for each button: the parent opens the selector in its own response,
// the test takes the child over, and a posted command closes it. The colour arrives as hexadecimal
// text; Cancel posts #5706ea, which is the starting colour 87, 6, 234 (0x57, 0x06, 0xea), and the
// parent can read it just as it can after OK.
TEST_F(ColorSelector, OkAndCancelCloseTheSelectorAndHandTheRequestToTheParent) {
    struct Case {
        char const* command;
        char const* colour;
        char const* said;
    } const cases[] = {
        {"OK.cmd", "#563f7f", "show color selector OK!!!!!!!!!!!!!! OK.cmd\n"},
        {"Cancel.cmd", "#5706ea", "show color selector cancel!!!!!!!!!!!!!! Cancel.cmd\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        Opener parent(&host, params);
        // A plain pointer, because ownership travels through the response: SetNewContextModal
        // files the selector as newContext, from where the unique_ptr below takes it.
        auto* selector = new TQHTMLColorSelectorN(&host, 0, "pick.html", params, &parent);
        auto open = Request(TQ_REQUEST_POST, "/index.html");
        open->out.SetState(TQ_RESPONSE_BUSY);
        parent.SetNewContextModal(selector, open->out);
        EXPECT_NE(Body(*open).find("tqColorDialog"), std::string::npos);
        // The worker files the child; here the test owns it.
        std::unique_ptr<TQHTMLStartKontextN> child(
            static_cast<TQHTMLStartKontextN*>(open->out.newContext));
        // The unique_ptr owns the child now, so the response must not go on naming it.
        open->out.SetNewContext(nullptr);
        std::string const id = child->GetMainContextID();

        auto close = Request(TQ_REQUEST_POST, "/pick.html",
                             {{"narvocommand", c.command},
                              {"narvocolor", c.colour},
                              {"narvoid", id},
                              {"narvogeometry", "empty"}});
        std::string const said = Captured([&] { Serve(*child, *close); });
        EXPECT_EQ(said, c.said);
        // Closing only lists the id for removal and leaves the child alive. That is why its
        // address can still be compared with closedBy, and why the unique_ptr may free it at the
        // end of the round.
        EXPECT_EQ(close->out.removeIds, std::list<std::string>{id});
        EXPECT_EQ(parent.closedBy, child.get());
        EXPECT_EQ(parent.closedWith, c.command);
        EXPECT_EQ(parent.colour, c.colour);
        // The parent has let go of the child, and the answer to the child's request is the
        // parent's page.
        EXPECT_EQ(parent.openChild, nullptr);
        EXPECT_NE(Body(*close).find("<p>parent</p>"), std::string::npos) << Body(*close);
    }
}

// The minimum is four texts, an action followed by red, green and blue: three texts throw, four do
// not. Thrown gives an empty string when nothing was thrown.
TEST_F(ColorSelector, TemplatesNeedAnActionAndThreeComponents) {
    TQHTMLColorSelectorN selector(&host, 0, "pick.html", params, nullptr);
    EXPECT_NE(Thrown([&] { selector._thehtmltemplate({"pick.html", "1", "2"}); }), "");
    EXPECT_NE(Thrown([] { TQColorSelectorDivString({"#", "1", "2"}); }), "");
    EXPECT_EQ(Thrown([] { TQColorSelectorDivString({"#", "1", "2", "3"}); }), "");
}

// The optional fifth text is script that runs ahead of the initialising call; leaving it out and
// passing it empty give the same result. The searched text includes the closing tags, so the
// script must also be the last thing in the div.
TEST(ColorSelectorDiv, IsTheDialogWithoutFormsItsButtonsCallingTheBridge) {
    struct Case {
        std::vector<std::string> texts;
        char const* script; // what the div's one script holds
    } const cases[] = {
        {{"#", "1", "2", "3"}, "  tqColorDialogInitRGB(1,2,3, 0, 0,\"\");\n"},
        {{"#", "1", "2", "3", ""}, "  tqColorDialogInitRGB(1,2,3, 0, 0,\"\");\n"},
        {{"#", "1", "2", "3", "var x = 1;\n"},
         "var x = 1;\n  tqColorDialogInitRGB(1,2,3, 0, 0,\"\");\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.texts.size());
        std::string const text = TQColorSelectorDivString(c.texts);
        EXPECT_NE(text.find(std::string("<script type=\"text/javascript\">\n") + c.script +
                            "</script>\n</div>\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(Count(text, "<script"), 1u);
        EXPECT_EQ(text.find("<form"), std::string::npos);

        // The text is read back as an element, so the id, style and buttons are checked on the
        // parsed tree. The reader hands over the element it made through this pointer, and the
        // unique_ptr frees it.
        TQXMLComplexElement* read = nullptr;
        TQDataReader reader;
        ASSERT_TRUE(reader.ReadHTMLElement(text, read, 0));
        std::unique_ptr<TQXMLComplexElement> div(read);
        EXPECT_EQ(div->GetAttributeText("id", ""), "tqColorDialog");
        EXPECT_EQ(div->GetAttributeText("style", "").find("position"), std::string::npos);
        // Without forms the buttons submit nothing themselves, so each click has to go through the
        // bridge call. Its last argument is the value that ColorModalWidget's Click posts as
        // narvoactionparam1.
        for (char const* button : {"tq_ciOK", "tq_ciCancel"}) {
            TQXMLComplexElement* element = div->FindObject("id", button);
            ASSERT_NE(element, nullptr) << button;
            EXPECT_EQ(element->GetAttributeText("onclick", ""),
                      "narvowidgethandlerP1(this, 'onclick', 'cooleFarbe');");
        }
    }
}

class ColorModalWidget : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_unique<TQHTMLKontextN>(&host, 0, "index.html", params, nullptr);
        context->document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString("<html><body><p>page</p></body></html>",
                                          *context->document, 0);
    }

    // A bridge request for the button's click.
    std::string Click(char const* button) {
        // Posts what the button's onclick passes on: the event, the element's id and the
        // parameter. The returned body carries the text the handler returned, or the message that
        // no such element was found; console output is captured and dropped.
        auto click = Request(TQ_REQUEST_POST, "/narvowidget.handler",
                             {{"narvoaction", "onclick"},
                              {"narvoactionelement", button},
                              {"narvoactionparam1", "cooleFarbe"}});
        Captured([&] { Serve(*context, *click); });
        return Body(*click);
    }

    Host host;
    std::map<std::string, std::string> params;
    // Declared last, so it is destroyed before the host and parameters it was built with.
    std::unique_ptr<TQHTMLKontextN> context;
};

TEST_F(ColorModalWidget, ShowsTheDialogOverThePageAndCallsTheHandlersOfItsButtons) {
    std::list<std::string> calls;
    // Makes a handler that logs its label with the id it was given and answers with a recognisable
    // script line. The label is copied into the handler, since the handler is called long after
    // record has returned.
    auto record = [&calls](char const* what) {
        return [&calls, what](std::string id, TQHTMLinHeader&) {
            calls.push_back(std::string(what) + " " + id);
            return std::string("answer('") + what + "');\n";
        };
    };
    // The returned id is the handle for the dialog; the removal below passes the same one to the
    // widget manager.
    EXPECT_EQ(TQColorSelectorDiv_ModalWidget(*context, TQRGB_t<unsigned char>(1, 128, 255),
                                             record("ok"), record("cancel")),
              "tqColorDialog");

    std::string const page = context->GetBuffer();
    EXPECT_NE(page.find("tqColorDialogInitRGB(1,128,255, 0, 0,\"\");"), std::string::npos);
    EXPECT_NE(page.find("function tqHSV2RGB("), std::string::npos);
    // The dialog has to sit inside the envelope, because removal is by the dialog's id and must
    // take the envelope and the lock with it.
    TQXMLComplexElement* envelope = context->document->FindObject("id", "modalenvelope1001");
    ASSERT_NE(envelope, nullptr);
    EXPECT_NE(envelope->FindObject("id", "tqColorDialog"), nullptr);
    EXPECT_NE(context->document->FindObject("id", "modallock1000"), nullptr);
    EXPECT_NE(context->document->FindObject("id", "narvowidget"), nullptr) << "the bridge";

    EXPECT_NE(Click("tq_ciOK").find("answer('ok');"), std::string::npos);
    EXPECT_NE(Click("tq_ciCancel").find("answer('cancel');"), std::string::npos);
    // One entry per click, in click order: each button reached its own handler and not the
    // other's.
    EXPECT_EQ(calls, (std::list<std::string>{"ok tq_ciOK", "cancel tq_ciCancel"}));

    // A handler closes it the documented way: dialog, lock and envelope go,
    // and so do its buttons' registrations.
    std::string const removal =
        Captured([&] { context->widgetManager.RemoveWidgetObject("tqColorDialog", *context); });
    EXPECT_NE(removal.find("modalenvelope1001"), std::string::npos) << removal;
    EXPECT_EQ(context->document->FindObject("id", "tqColorDialog"), nullptr);
    EXPECT_EQ(context->document->FindObject("id", "modallock1000"), nullptr);
    // A click that arrives after the removal, for instance from a page still open in a browser, is
    // answered with a message, and the call count stays at two.
    EXPECT_NE(Click("tq_ciOK").find("was not found"), std::string::npos);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ColorModalWidget, ASecondDialogReplacesTheFirst) {
    auto nothing = [](std::string, TQHTMLinHeader&) { return std::string(); };
    // Both rounds use the same context without removing anything in between, so the second call
    // itself has to clear away the first dialog.
    for (int round = 0; round < 2; ++round)
        Captured([&] {
            TQColorSelectorDiv_ModalWidget(*context, TQRGB_t<unsigned char>(9, 9, 9), nothing,
                                           nothing);
        });
    std::string const page = context->GetBuffer();
    EXPECT_EQ(Count(page, "id=\"tqColorDialog\""), 1u) << page;
    // The search text stops before the lock's number, so a lock left over from the first round
    // would be counted whatever its number.
    EXPECT_EQ(Count(page, "id=\"modallock"), 1u) << page;
}

TEST_F(ColorModalWidget, FailsLoudlyWhenTheContextHasNoPage) {
    delete context->document;
    // Cleared after the delete, so that the context sees a missing page and not a pointer to freed
    // memory.
    context->document = nullptr;
    bool called = false;
    auto handler = [&called](std::string, TQHTMLinHeader&) {
        called = true;
        return std::string();
    };
    std::string const failure = Thrown([&] {
        TQColorSelectorDiv_ModalWidget(*context, TQRGB_t<unsigned char>(), handler, handler);
    });
    // The message must hold both the outer statement and the underlying cause.
    EXPECT_NE(failure.find("the colour dialog could not be created"), std::string::npos) << failure;
    EXPECT_NE(failure.find("no HTML document defined"), std::string::npos) << failure;
    // A failed attempt leaves nothing registered, so no later click could reach a handler of a
    // dialog that was never shown.
    EXPECT_TRUE(context->widgetManager.widgets.empty());
    EXPECT_FALSE(called);
}

} // namespace
