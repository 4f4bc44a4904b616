/*
 * Checks the bytes of the answer headers, the ownership of content and follow-up context, and the
 * signal that an answer is ready. Header text is composed when CreateHeader runs, directly or
 * through the page, binary and redirect calls, so the content, status and extra headers it should
 * use have to be set before. Reset prepares the record for the next answer and takes the condition
 * variable and mutex that SetState then works with.
 */
#include "contexts/response_record.h"

#include "base/scheduler.h"
#include "contexts/start_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Has 24 characters, the same length as the dates Reset writes.
constexpr char kDate[] = "Thu Jan  1 12:00:00 2026";

// A record with a fixed date, so header texts compare byte for byte.
class ResponseRecordTest : public ::testing::Test {
protected:
    // Reset would put the current time back, so tests comparing dates must not call it after this.
    void SetUp() override {
        out.date = kDate;
        out.lastModified = kDate;
    }
    TQHTMLoutHeader out;
};

// Fits only a five-byte HTML answer such as "hello". The first piece is made a std::string because
// two literals cannot be added.
std::string const kPageLines = std::string("Cache-Control: max-age=0, no-cache\r\n") +
                               "Content-Length: 5\r\n" + "Content-Type: text/html\r\n" +
                               "Date: " + kDate + "\r\n" + "Last-Modified: " + kDate + "\r\n" +
                               "MIME-Version: 1.0\r\n" + "Server: dravoni/0.2.1\r\n";

// The scheme chooses the status line and the status word together, 200 with 264 and 201 with 265;
// the header lines stay the same. An empty line closes the header.
TEST_F(ResponseRecordTest, APageAnswerHasItsSevenLinesInNameOrder) {
    out.SetHTMLResponse200("hello");
    EXPECT_EQ(out.status, 264);
    EXPECT_EQ(out.useContent, 1);
    EXPECT_EQ(out.contentLength, 5);
    EXPECT_EQ(out.headerText, "HTTP/1.1 200 OK\r\n" + kPageLines + "\r\n");
    EXPECT_EQ(std::string(out.content.get(), 5), "hello");

    out.SetHTTPScheme(TQ_SCHEME_CREATED, "c");
    out.SetHTMLResponse200("hello");
    EXPECT_EQ(out.status, 265);
    EXPECT_EQ(out.headerText, "HTTP/1.1 201 Created\r\n" + kPageLines + "\r\n");
}

// With the last argument 0 the given length of 17 is printed although no content is set. The type
// is dropped along with the reason.
TEST_F(ResponseRecordTest, NotFoundIgnoresTheReasonAndHasThreeLines) {
    out.CreateHeader(404, "whatever", 17, TQ_MIME_TYPE_TEXT_CSS, 0);
    EXPECT_EQ(out.headerText, std::string("HTTP/1.1 404 not found\r\nContent-Length: 17\r\nDate: ") +
                                  kDate + "\r\nServer: dravoni/0.2.1\r\n\r\n");
}

TEST_F(ResponseRecordTest, ARedirectionCarriesItsForwardingText) {
    // The forwarding text is part of headerText itself. So the Content-Length line counts it,
    // while contentLength stays 0 because no separate content follows.
    out.Redirect("/next.html", 303);
    std::string const tail =
        "<html><head /><body>will be forwarded to /next.html</body><html>";
    EXPECT_EQ(out.status, 303);
    EXPECT_EQ(out.contentLength, 0);
    EXPECT_EQ(out.headerText, "HTTP/1.1 303 Reset Content\r\nContent-Length: " +
                                  std::to_string(tail.size()) +
                                  "\r\nContent-Location: /next.html\r\nDate: " + kDate +
                                  "\r\nLocation: /next.html\r\nServer: dravoni/0.2.1\r\n\r\n" +
                                  tail);
}

TEST_F(ResponseRecordTest, CodeZeroTakesTheStatusWordAndUseBodyTakesTheContentSize) {
    out.status = 418;
    out.SetContentbuffer("abc", 3);
    // Code 0 prints the 418 from status, and the last argument 1 replaces the given 99 by the 3
    // bytes set above.
    out.CreateHeader(0, "teapot", 99, TQ_MIME_TYPE_IMAGE_PNG, 1);
    EXPECT_EQ(out.headerText.substr(0, 22), "HTTP/1.1 418 teapot\r\nC");
    EXPECT_NE(out.headerText.find("Content-Length: 3\r\n"), std::string::npos);
    EXPECT_NE(out.headerText.find("Content-Type: image/png\r\n"), std::string::npos);
    EXPECT_EQ(out.contentLength, 3);
}

// Names are compared without regard to case, so "Content-type" replaces the usual line, and
// leading blanks of a value are dropped. The map can hold a name only once, so repeated lines
// carry "@0", "@1", which is cut off when printing. X-Powered-By is left out in either spelling.
TEST_F(ResponseRecordTest, ExtraHeadersReplaceAddAndRepeatLines) {
    out.MergeExtraParams({{"Content-type", " text/plain"},
                          {"X-Powered-By", "PHP"},
                          {"x-powered-by", "PHP"},
                          {"Set-Cookie@0", "a=1"},
                          {"Set-Cookie@1", "  b=2"},
                          {"X-Frame", "DENY"}});
    out.SetContentbuffer("hello", 5);
    out.status = 264;
    out.CreateHeader(200, "OK", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
    EXPECT_EQ(out.headerText,
              "HTTP/1.1 200 OK\r\nCache-Control: max-age=0, no-cache\r\n"
              "Content-Length: 5\r\nContent-Type: text/plain\r\nDate: " +
                  std::string(kDate) + "\r\nLast-Modified: " + kDate +
                  "\r\nMIME-Version: 1.0\r\nServer: dravoni/0.2.1\r\nSet-Cookie: a=1\r\n"
                  "Set-Cookie: b=2\r\nX-Frame: DENY\r\n\r\n");
}

// The Status entry wins over the code passed in, so 201 becomes 302. The Location line takes the
// program's value, while the forwarding text uses the record's own location.
TEST_F(ResponseRecordTest, AProgramsStatusTurnsAnAnswerIntoARedirection) {
    out.location = "/generated";
    out.MergeExtraParams({{"Status", " 302 Found"}, {"Location", "/program"}});
    out.CreateHeader(201, "Created", 0, TQ_MIME_TYPE_TEXT_HTML, 0);
    EXPECT_EQ(out.headerText.substr(0, 29), "HTTP/1.1 302 Reset Content\r\nC");
    EXPECT_NE(out.headerText.find("\r\nLocation: /program\r\n"), std::string::npos);
    EXPECT_NE(out.headerText.find("forwarded to /generated"), std::string::npos);

    // Merging again overwrites the earlier Status, and one that does not start with a number
    // throws.
    out.MergeExtraParams({{"Status", "abc"}});
    EXPECT_THROW(out.CreateHeader(200, "OK", 0, TQ_MIME_TYPE_TEXT_HTML, 0),
                 std::invalid_argument);
}

TEST_F(ResponseRecordTest, BinaryAnswersNeedBytes) {
    // Neither call may change the record: one has no length, the other no bytes.
    out.SetHTMLResponse200Binary("x", 0);
    out.SetHTMLResponse200Binary(nullptr, 3);
    EXPECT_EQ(out.status, 500);
    EXPECT_TRUE(out.headerText.empty());
    // The data starts with a zero byte, so the size has to be passed along.
    out.SetHTMLResponse200Binary("\0\1\2", 3);
    EXPECT_EQ(out.status, 264);
    EXPECT_NE(out.headerText.find("Content-Type: application/octet-stream\r\n"),
              std::string::npos);
}

// A context that tells when it is destroyed.
class CountedContext : public TQHTMLStartKontext {
public:
    CountedContext(TQVizuveScheduler2& scheduler, int& deaths)
        : TQHTMLStartKontext(scheduler, 0), deaths_(deaths) {}
    ~CountedContext() override { ++deaths_; }

private:
    // Refers to the test's own counter, which must outlive the context.
    int& deaths_;
};

// Setting a second context deletes the first, giving 1. Setting null only lets go, so the pointer
// has to be copied out before, and deleting it by hand gives 2. The last context goes with Reset,
// giving 3.
TEST_F(ResponseRecordTest, TheRecordOwnsANewContextUntilItIsTaken) {
    TQVizuveScheduler2 scheduler;
    int deaths = 0;
    out.SetNewContext(new CountedContext(scheduler, deaths));
    out.SetNewContext(new CountedContext(scheduler, deaths));
    EXPECT_EQ(deaths, 1);
    TQHTMLStartKontext* taken = out.newContext;
    out.SetNewContext(nullptr);
    out.Reset(nullptr);
    EXPECT_EQ(deaths, 1) << "letting go deletes nothing";
    delete taken;
    out.SetNewContext(new CountedContext(scheduler, deaths));
    // The record is a fixture member and outlives the local scheduler and counter, so the context
    // must be gone before the test returns.
    out.Reset(nullptr);
    EXPECT_EQ(deaths, 3) << "Reset deletes a context still held";
}

TEST_F(ResponseRecordTest, ResetPreparesTheNextAnswerAndKeepsTheKeeper) {
    auto block = std::make_shared<int>(1);
    // A weak reference, so the record does not keep the block alive; the local pointer does.
    out.keeper = block;
    out.SetHTMLResponse200("x");
    out.location = "/l";
    out.RemoveContext("a");
    out.declareIds["b"] = 0;
    out.MergeExtraParams({{"X", "y"}});
    out.SetHTTPScheme(TQ_SCHEME_CREATED, "t");
    out.bytesSent = 1;
    // Works without a signal or mutex, as none has been given yet.
    out.SetState(TQ_RESPONSE_READY);
    std::condition_variable signal;
    std::mutex lock;
    out.Reset(&signal, &lock);
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.GetState(), TQ_RESPONSE_IDLE);
    EXPECT_EQ(out.content, nullptr);
    EXPECT_EQ(out.contentSize, 0);
    EXPECT_EQ(out.useContent, 0);
    EXPECT_EQ(out.bytesSent, 0);
    EXPECT_TRUE(out.headerText.empty() && out.location.empty() && out.schemeText.empty());
    EXPECT_TRUE(out.removeIds.empty() && out.declareIds.empty() && out.extraHeaders.empty());
    EXPECT_EQ(out.GetHTTPScheme(), TQ_SCHEME_OK);
    EXPECT_EQ(out.server, "dravoni/0.2.1");
    EXPECT_EQ(out.date.size(), 24u);
    EXPECT_EQ(out.lastModified, out.date);
    EXPECT_EQ(out.stateSignal, &signal);
    EXPECT_EQ(out.stateLock, &lock);
    EXPECT_EQ(out.keeper.lock(), block);
}

// The word changes only under the mutex its waiter checks it under, so the
// wake-up cannot slip in between the waiter's check and its wait.
TEST_F(ResponseRecordTest, TheStateChangesUnderTheWaitersMutex) {
    std::condition_variable signal;
    std::mutex lock;
    out.Reset(&signal, &lock);
    std::unique_lock<std::mutex> guard(lock);
    // The thread has to block inside SetState, since the test holds the mutex.
    std::thread context([&] { out.SetState(TQ_RESPONSE_READY); });
    // Gives the thread time to get there. A slower thread cannot make the test fail, only make
    // this check weaker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(out.GetState(), TQ_RESPONSE_IDLE);
    // Waiting releases the mutex, which lets the thread change the state.
    EXPECT_TRUE(signal.wait_for(guard, std::chrono::seconds(30),
                                [&] { return out.GetState() == TQ_RESPONSE_READY; }));
    // The wait returns with the mutex held; after a timeout the thread could still need it, and
    // joining first would hang.
    guard.unlock();
    context.join();
}

} // namespace
