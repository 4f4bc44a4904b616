// The application context: its commands, its own page for the index
// commands, and the reload-status page with its polls, through the
// context's request jobs.
#include "contexts/application_context.h"

#include "context_support.h"
#include "model/html/element_family.h"
#include "reader/data_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Work that is done once the status hook has been asked `polls` times.
class Working : public TQHTMLKontextN {
public:
    // pollsNeeded is the number of polls answered with "not done yet". With 1, the first poll
    // compares 1 > 1 and goes on, and the second compares 2 > 1 and is done.
    Working(TQContextHost* host, std::map<std::string, std::string>& parameters, int pollsNeeded,
            bool content)
        : TQHTMLKontextN(host, 0, "start.html", parameters, nullptr), polls_(pollsNeeded),
          content_(content) {}

    TQXMLComplexElement* _reloadStatusPageHTML_content(std::string) override {
        // Null stands for a status page without progress content; the polling test covers both
        // forms.
        if (!content_)
            return nullptr;
        auto* progress = new TQHTML_p2;
        progress->id = "progress";
        return progress;
    }
    bool _reloadStatusPageHTML_status() override { return ++asked > polls_; }

    std::atomic<int> asked{0};

private:
    int polls_;
    bool content_;
};

// googletest builds a new fixture for each test, so no host or parameter map carries over.
// Contexts made inside a test body are destroyed before the host they point to.
class ApplicationContext : public ::testing::Test {
protected:
    Host host;
    std::map<std::string, std::string> params;
};

TEST_F(ApplicationContext, ItsCommandsAreThereEvenWithoutTheStandardOnes) {
    // Differs from params by this one key, so any difference between the two contexts below comes
    // from it.
    std::map<std::string, std::string> bare = {{"no_standard_handler", ""}};
    TQHTMLKontextN plain(&host, 0, "start.html", params, nullptr);
    TQHTMLKontextN without(&host, 0, "start.html", bare, nullptr);
    for (char const* name :
         {"/narvowidget.handler", "/reloadstatuspage", "/reloadstatuspageA", "reloadstatuspage"}) {
        EXPECT_EQ(plain.commands.count(name), 1u) << name;
        EXPECT_EQ(without.commands.count(name), 1u) << name;
    }
    // These four are the standard commands the key leaves out: present once in the plain context
    // and absent in the other, while the four above stay in both.
    for (char const* name : {"/", "/index.html", "narvoreloadcommand", "narvowidgethandler"}) {
        EXPECT_EQ(plain.commands.count(name), 1u) << name;
        EXPECT_EQ(without.commands.count(name), 0u) << name;
    }
    EXPECT_EQ(plain._ApplicationEntryPoint(), "start.html");
    EXPECT_EQ(plain.forwardTitle, "");
}

TEST_F(ApplicationContext, TheIndexCommandsShowItsOwnPage) {
    TQHTMLKontextN context(&host, 0, "start.html", params, nullptr);
    context.document = new TQHTML_Document2;
    TQDataReader reader;
    reader.ReadHTMLDocumentFromString("<html><body><p>mine</p></body></html>", *context.document,
                                      0);
    for (char const* path : {"/", "/index.html"}) {
        auto get = Request(TQ_REQUEST_GET, path);
        Serve(context, *get);
        // The context has to answer with its own document; a new context here would mean that the
        // index command had opened another page instead.
        EXPECT_EQ(get->out.newContext, nullptr) << path;
        EXPECT_NE(Body(*get).find("<p>mine</p>"), std::string::npos) << path;
    }
    // The path is not one of the command names checked above, so the narvocommand parameter has to
    // select the handler.
    auto reload = Request(TQ_REQUEST_POST, "/x", {{"narvocommand", "narvoreloadcommand"}});
    Serve(context, *reload);
    EXPECT_EQ(reload->out.status, 265);
    EXPECT_NE(Body(*reload).find("<p>mine</p>"), std::string::npos);
}

TEST_F(ApplicationContext, TheReloadStatusPagePollsAndThenPostsToTheTarget) {
    for (bool content : {false, true}) {
        // A fresh context for each pass, so the count of polls starts at zero again.
        Working context(&host, params, 1, content);
        // Has to come before the page is requested: the target given here appears in the title and
        // as the action of the final form.
        context._reloadStatusPageHTML("next.html");
        std::string const id = context.GetMainContextID();
        auto get = Request(TQ_REQUEST_GET, "/reloadstatuspage");
        Serve(context, *get);
        EXPECT_EQ(get->out.status, 264) << "without the command: the page, with 200";
        std::string const page = Body(*get);
        for (std::string const& part :
             {std::string("<meta charset=\"utf-8\" />"),
              std::string("<title>Loading... next.html</title>"), "narvoid=\"" + id + "\";",
              std::string("function doloadXMLDocument()"),
              std::string("\teval(xmlhttpreq.responseText);\n"),
              std::string("action=\"reloadstatuspageA\" id=\"idreloadstatuspage\" method=\"POST\""),
              std::string("value=\"reloadstatuspage\""),
              std::string("action=\"next.html\" id=\"idloadfinalpage\" method=\"POST\""),
              std::string("\n  doloadXMLDocument();\n")})
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
        // The order matters in the browser: the script call that starts the polling must stand
        // after the elements its answers refer to. A missing progress element gives npos, the
        // largest value, and so fails the comparison with start; start itself was already looked
        // for in the loop above.
        std::size_t const finalForm = page.find("idloadfinalpage");
        std::size_t const progress = page.find("id=\"progress\"");
        std::size_t const start = page.find("\n  doloadXMLDocument();\n");
        if (content) {
            EXPECT_LT(finalForm, progress);
            EXPECT_LT(progress, start);
        } else {
            EXPECT_EQ(progress, std::string::npos);
        }

        // The first poll finds the work going on, the second finds it done.
        std::string const answers[] = {"//narvojs\ndoloadXMLDocument();\n",
                                       "//narvojs\ndocument.getElementById('idloadfinalpage')."
                                       "submit();\n"};
        // Each answer is a script the page evaluates: one asks again, the other submits the final
        // form. Fetching the page must not have asked the status hook, or the first poll here
        // would already report the end.
        for (std::string const& answer : answers) {
            auto poll = Request(TQ_REQUEST_POST, "/reloadstatuspageA",
                                {{"narvoid", id}, {"narvocommand", "reloadstatuspage"}});
            Serve(context, *poll);
            EXPECT_EQ(Body(*poll), answer);
            EXPECT_EQ(poll->out.status, 265);
        }
    }
}

TEST_F(ApplicationContext, TheBridgeIsAnsweredThroughTheWidgetManager) {
    TQHTMLKontextN context(&host, 0, "start.html", params, nullptr);
    context.document = new TQHTML_Document2;
    TQDataReader reader;
    reader.ReadHTMLDocumentFromString("<html><body><b id='x'>x</b></body></html>",
                                      *context.document, 0);
    std::map<std::string, std::string> none;
    // The handler receives the element's id, so "x" yields "hit('x');", which the answer carries
    // after its fixed first line.
    context.widgetManager.AddWidgetObject(
        "x", context, "onclick",
        [](std::string id, TQHTMLinHeader&) { return "hit('" + id + "');"; }, none);
    // The action and element must match the event and id registered above, as together they pick
    // the handler.
    auto post = Request(TQ_REQUEST_POST, "/narvowidget.handler",
                        {{"narvoaction", "onclick"}, {"narvoactionelement", "x"}});
    Serve(context, *post);
    EXPECT_EQ(Body(*post), "// NarvoWidget handler\nhit('x');");

    // A command map copied into another kind of context answers nothing there.
    TQHTMLStartKontextN other(&host, 0, "", params, nullptr, "", nullptr);
    // Looks the command up with at(), which throws if the name is missing; operator[] would
    // quietly insert an empty entry. The handler then runs with a context of the base type, so it
    // has to find out which kind it was given before using the widget manager.
    other.commands["/narvowidget.handler"] = context.commands.at("/narvowidget.handler");
    auto elsewhere = Request(TQ_REQUEST_POST, "/narvowidget.handler");
    Serve(other, *elsewhere);
    EXPECT_EQ(elsewhere->out.status, 265);
    EXPECT_EQ(Body(*elsewhere), "");
}

} // namespace
