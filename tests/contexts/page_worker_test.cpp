/*
 * Drives a page object directly: frame contents are inserted, the printed page is read back, and
 * the requests those frames would send are answered from the same object. The shared fixture gives
 * the page one placeholder div, which an insert replaces when its attribute matches. Inserting
 * files a content under two ids, one for the frame and one for its script; PreWork later picks
 * between them by the narvoid field. Other tests cover links turned into form submissions, the
 * default handlers, and the error page read from a file.
 */
#include "contexts/page_worker.h"

#include "base/exception.h"
#include "base/scheduler.h"
#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "contexts/start_context.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// A content that answers with a fixed text, or has no answer.
class Content : public TQIFrameContent {
public:
    explicit Content(int answer, std::string text = "") : answer_(answer), text_(std::move(text)) {}
    int Work_IFrame(TQHTMLinHeader&, std::string url, std::string& first,
                    std::string& second) override {
        lastUrl = url;
        // Only the second text may reach the browser; the first is filled so that its use would
        // show up in the compared answer.
        first = "unused";
        second = text_;
        return answer_;
    }
    // Must be read while the page is alive, because the page deletes its contents.
    std::string lastUrl;

private:
    // Zero means no answer, which makes PreWork return null for the script request.
    int answer_;
    std::string text_;
};

// Takes the length from contentSize instead of looking for a terminating zero.
std::string Body(TQHTMLoutHeader const& out) {
    return std::string(out.content.get(), static_cast<std::size_t>(out.contentSize));
}

// A page with a placeholder element to put frames in place of.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* placeholder = new TQHTML_div2("", false);
        placeholder->ReplaceAttributeContent("class", "chart");
        page.AddToBody(placeholder);
    }
    // The order of these members matters: the context is built on the scheduler and the page on
    // the context, so destruction in reverse keeps each one alive for its user.
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context{scheduler, 0};
    TQContextWorkerObject page{&context, "page.html?x=1"};
    TQHTMLinHeader in;
    TQHTMLoutHeader out;
};

// One counter runs through frames and windows alike, also when no element matched: chart0, chart1,
// then chart2 with the suffix abcde that marks a window. Each id is also filed with an "s"
// appended, for the script that delivers the content.
TEST_F(PageTest, FramesAreNumberedPerPageAndFiledWithTheContext) {
    // The first two arguments name the attribute and value of the element to replace, the third is
    // the id prefix, and width comes before height.
    page.InsertIFrame("class", "chart", "chart", "320", "200", "page.html?x=1", new Content(1));
    page.InsertIFrame("class", "other", "chart", "320", "200", "page.html?x=1", new Content(1));
    page.InsertIWindow("id", "win", "chart", "100", "60", "page.html?x=1", new Content(1), "Title");
    EXPECT_EQ(page.frames.size(), 3u);
    for (char const* id : {"chart0", "chart1", "chart2abcde"}) {
        EXPECT_EQ(page.frames.count(id), 1u) << id;
        EXPECT_EQ(page.frameScripts.count(std::string(id) + "s"), 1u) << id;
        EXPECT_EQ(context.ids.at(id), 1) << id;
        EXPECT_EQ(context.ids.at(std::string(id) + "s"), 1) << id;
    }
    std::string const text = page.GetBuffer();
    // The first frame took the placeholder's place; the second had none.
    EXPECT_NE(
        text.find("<iframe class=\"chart\" height=\"200\" src=\"page.html?x=1&narvoid=chart0\" "
                  "width=\"320\">loading the graphic</iframe>"),
        std::string::npos)
        << text;
    // Without a matching element the frame is still added to the page.
    EXPECT_NE(text.find("src=\"page.html?x=1&narvoid=chart1\""), std::string::npos);
    EXPECT_EQ(text.find("<div class=\"chart\""), std::string::npos);
}

// The sizes given are those of the content, and the window around it is larger: width 100 gives
// 102px and height 60 gives 76px. The title bar gets 100 / 4 = 25px.
TEST_F(PageTest, AWindowHasATitleBarAQuarterOfItsWidth) {
    page.InsertIWindow("class", "chart", "w", "100", "60", "page.html?x=1", new Content(1),
                       "Chart");
    std::string const text = page.GetBuffer();
    EXPECT_NE(text.find("onmousedown=\"narvo_start_drag(this);\""), std::string::npos) << text;
    EXPECT_NE(text.find("width:102px"), std::string::npos) << text;
    EXPECT_NE(text.find("height:76px"), std::string::npos) << text;
    EXPECT_NE(text.find("id=\"class_narvo_windowname\" onmousedown=\"\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("width:25px"), std::string::npos) << text;
    EXPECT_NE(text.find("left:38px"), std::string::npos) << text;
    EXPECT_NE(text.find(">Chart</div>"), std::string::npos) << text;
    // The address already has a query, so the id is joined to it with an ampersand.
    EXPECT_NE(text.find("src=\"page.html?x=1&narvoid=w0abcde\""), std::string::npos) << text;
    EXPECT_EQ(text.find("<div class=\"chart\">"), std::string::npos) << "the placeholder is gone";

    // Width is passed as text but must be a number. The refused insert files nothing, so the count
    // stays at the one window above.
    EXPECT_THROW(page.InsertIWindow("id", "x", "w", "wide", "60", "s", nullptr, "T"),
                 std::invalid_argument);
    EXPECT_EQ(page.frames.size(), 1u);
}

// A content is deleted by the page that holds it, so it may be held once.
TEST_F(PageTest, AContentIsHeldOnceAndNeverNull) {
    auto* content = new Content(1);
    page.InsertIFrame("class", "chart", "c", "1", "1", "s", content);
    // The id prefix differs from the first insert, so it is the pointer that is recognised. The
    // refusal must not delete the content either, since the first frame still holds it.
    EXPECT_THROW(page.InsertIFrame("id", "a", "d", "1", "1", "s", content), TQException);
    EXPECT_THROW(page.InsertIFrame("id", "a", "d", "1", "1", "s", nullptr), TQException);
    EXPECT_EQ(page.frames.size(), 1u);
    EXPECT_EQ(page.frameScripts.size(), 1u);
}

// A frame is answered in two steps: "chart0" gets a small loading page at once, and "chart0s" runs
// the content and returns its text as a script. PreWork returns the page when it has answered and
// null when the request is left to others.
TEST_F(PageTest, PreWorkAnswersTheFramesRequests) {
    // The text goes between double quotes in the script exactly as it is, so the content has to
    // escape its own quotes.
    auto* answering = new Content(1, "<svg>\\\"x\\\"</svg>");
    auto* silent = new Content(0);
    page.InsertIFrame("class", "chart", "chart", "1", "1", "s", answering);
    page.InsertIFrame("id", "b", "chart", "1", "1", "s", silent);

    in.form["narvoid"] = "chart0";
    EXPECT_EQ(page.PreWork(in, out, "/page.html"), &page);
    // The record's own status word for a 200 answer, not the number printed in the status line.
    EXPECT_EQ(out.status, 264);
    EXPECT_NE(out.headerText.find("Content-Type: text/html\r\n"), std::string::npos);
    std::string const loading = Body(out);
    EXPECT_EQ(loading.rfind("<!DOCTYPE html>\n<html><head><title>Dravoni NarvoFrame</title>", 0),
              0u);
    // The frame was inserted with the address "s", so this address comes from the page's name.
    EXPECT_NE(loading.find("script_element.src=\"page.html?x=1&narvoid=chart0s\";\n"),
              std::string::npos);
    EXPECT_NE(loading.find("<body onload=\"window.setTimeout('DoReload()',1000);\">\n"
                           "loading the graphic...\n</body></html>\n"),
              std::string::npos);

    out.Reset(nullptr);
    in.form["narvoid"] = "chart0s";
    EXPECT_EQ(page.PreWork(in, out, "/page.html"), &page);
    EXPECT_EQ(Body(out), "document.body.innerHTML = \"<svg>\\\"x\\\"</svg>\";\n");
    EXPECT_NE(out.headerText.find("Content-Type: text/javascript\r\n"), std::string::npos);
    EXPECT_EQ(answering->lastUrl, "/page.html");

    // In turn: a content without an answer, a frame number never given out, and a name that is no
    // frame id. The status of 500 left by Reset shows that PreWork wrote nothing.
    for (char const* other : {"chart1s", "chart9", "page"}) {
        out.Reset(nullptr);
        in.form["narvoid"] = other;
        EXPECT_EQ(page.PreWork(in, out, "/page.html"), nullptr) << other;
        EXPECT_EQ(out.status, 500) << other;
    }
    in.form.clear();
    EXPECT_EQ(page.PreWork(in, out, "/page.html"), nullptr);
}

// Command keys start with a slash while the links do not: "/a" matches href "a". Both links to it
// share one hidden form, and "/b" has no link and gets none, hence a counter of 1. A click sets
// cf_option to 99 before submitting, where the form itself starts with 1.
TEST_F(PageTest, LinksToCommandsBecomeFormSubmissions) {
    page.AddToBody(new TQHTML_a2("a", "to a"));
    page.AddToBody(new TQHTML_a2("a", "to a again"));
    page.AddToBody(new TQHTML_a2("c", "to c"));
    page.AddToBody(new TQHTML_form2("x.cmd", "POST"));
    page.commands["/a"] = &page;
    page.commands["/b"] = &page;
    page.ReplaceHREFCommands();
    EXPECT_EQ(page.formCounter, 1u);
    std::string const text = page.GetBuffer();
    EXPECT_EQ(text.find("href=\"a\""), std::string::npos) << text;
    EXPECT_NE(text.find("href=\"c\""), std::string::npos) << "other links stay";
    std::string const click = "onclick=\"javascript:document.forms['formcommand0'].elements['cf_"
                              "option'].value='99';document.forms['formcommand0'].submit();\"";
    std::string::size_type const first = text.find(click);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(click, first + 1), std::string::npos) << "both links";
    EXPECT_NE(text.find("cursor:pointer"), std::string::npos);
    EXPECT_NE(text.find("<form action=\"a\" id=\"formcommand0\" method=\"POST\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<input id=\"formcommand0_text\" name=\"cf_option\" type=\"hidden\" "
                        "value=\"1\" />"),
              std::string::npos)
        << text;
    // The page's own form got the session field (whatever line ends the
    // printer puts between elements).
    std::string flat = text;
    flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
    EXPECT_NE(flat.find("<form action=\"x.cmd\" method=\"POST\"><input id=\"sessionid\" "
                        "name=\"sessionid\" type=\"hidden\" value=\"47K802QRT\" />"),
              std::string::npos)
        << text;

    // A key needs at least its slash; an empty one throws instead of being skipped.
    page.commands[""] = &page;
    EXPECT_THROW(page.ReplaceHREFCommands(), std::out_of_range);
}

TEST_F(PageTest, TheDefaultsStayAndLookUpCommands) {
    // The command map holds plain pointers, here to objects on the stack and in the fixture, so
    // the page must not delete them.
    TQContextWorkerObject other(nullptr, "other");
    page.commands["/o"] = &other;
    EXPECT_EQ(page.CommandHandler("/o"), &other);
    EXPECT_EQ(page.CommandHandler("/p"), nullptr);
    // The defaults return the page itself even for a path that maps to another object, and leave
    // the answer untouched.
    EXPECT_EQ(page.Work(in, out, "/o"), &page);
    EXPECT_EQ(page.Enter(in, out, "/o"), &page);
    EXPECT_EQ(page.Back(in, out, "/o"), &page);
    EXPECT_EQ(out.status, 500);
}

class ErrorPageTest : public TempDirTest {};

// The error page is looked up relative to the working directory, which is why this needs the
// temporary directory and why the file is written before the object is made. Without the file the
// object has no context, name or text, whatever argument it was given.
TEST_F(ErrorPageTest, ShowsTheErrorPageFileOrNothing) {
    {
        TQContextWorkerObject_error_and_go page("unused");
        EXPECT_EQ(page.context, nullptr);
        EXPECT_EQ(page.name, "");
        EXPECT_EQ(page.GetBuffer(), "");
    }
    std::filesystem::create_directory("htmlroot");
    Write("htmlroot/runtimeerror.html",
          "<html><head><title>Fault</title></head><body><p>went wrong</p></body></html>");
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 0);
    // The caller owns the returned object.
    std::unique_ptr<TQContextWorkerObject_error_and_go> page(context._error_and_go("x"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->GetBuffer().find("<p>went wrong</p>"), std::string::npos) << page->GetBuffer();
}

} // namespace
