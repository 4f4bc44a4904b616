// What a peer puts in a request reaches standard output and every log
// destination only escaped: a whole application over real connections, its
// console and its nine log destinations captured.
#include "app_support.h"

#include "base/logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the server wrote for the requests: standard output and the log
// destinations 0 to 8.
class RequestText : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        out = std::make_unique<StandardOutput>(At("stdout.txt"));
        for (unsigned int n = 0; n <= 8; ++n)
            logs.push_back(std::make_unique<LogCapture>(static_cast<log_dest>(n)));
        Start();
    }
    void TearDown() override {
        AppTest::TearDown();
        logs.clear();
        out.reset();
    }
    // Sends the raw request on a connection of its own and reads until the
    // server ends it.
    void Send(std::string const& raw) {
        Client client(Port());
        ASSERT_TRUE(client.Send(raw));
        EXPECT_TRUE(client.ReadsEnd()) << raw;
    }
    std::string Log(log_dest n) { return logs.at(n)->Text(); }

    std::unique_ptr<StandardOutput> out;
    std::vector<std::unique_ptr<LogCapture>> logs;
};

TEST_F(RequestText, ControlBytesReachTheConsoleAndTheLogsOnlyEscaped) {
    std::string const form = "narvoid=x%0Aforged%1B%5B31m&narvocommand=narvowidgethandler"
                             "&f%0Dld=v%1B%5D0%3Btitle%07";
    Send("POST /index.html HTTP/1.1\r\nHost: d\r\nConnection: close\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form);
    Send("GET /\x1b[31mred HTTP/1.1\r\nHost: d\r\nConnection: close\r\n\r\n"); // refused: 400
    Send("GET /c1\xC2\x9B"
         "31m#top\xC2\x9B HTTP/1.1\r\nHost: d\r\nConnection: close\r\n"
         "User-Agent: agent\xC2\x9B"
         "2J\r\n\r\n");
    Send("NARVO /n\xC2\x9Bx HTTP/1.1\r\nHost: d\r\nConnection: close\r\n\r\n");

    std::string const console = out->Text();
    struct Expected {
        std::string text;
        std::string where;
    } const expected[] = {
        {console, "incoming: x\\x0aforged\\x1b[31m not known.\n"},
        {console, "narvoid = x\\x0aforged\\x1b[31m\n"},
        {console, "f\\x0dld = v\\x1b]0;title\\x07\n"},
        {console, "NARVO (incoming request) /n\\xc2\\x9bx\n"},
        {Log(TQ_LOG_ACCESS), "\"GET /\\x1b[31mred HTTP/1.1\" --> 400 "},
        {Log(TQ_LOG_ACCESS), "\"GET /c1\\xc2\\x9b31m#top\\xc2\\x9b HTTP/1.1\" --> "},
        {Log(TQ_LOG_ACCESS), "\"agent\\xc2\\x9b2J\"\n"},
        {Log(TQ_LOG_REQUEST), "f\\x0dld<:2>v\\x1b]0;title\\x07\n"},
        {Log(TQ_LOG_TEXT), "GET (incoming request) /c1\\xc2\\x9b31m#top\\xc2\\x9b\n"},
        {Log(TQ_LOG_BODY), "top\\xc2\\x9b\n"},
    };
    for (auto const& e : expected)
        EXPECT_NE(e.text.find(e.where), std::string::npos) << e.where << " in\n" << e.text;

    std::vector<std::pair<std::string, std::string>> outputs{{"standard output", console}};
    for (unsigned int n = 0; n <= 8; ++n)
        outputs.emplace_back("log " + std::to_string(n), Log(static_cast<log_dest>(n)));
    for (auto const& [name, text] : outputs) {
        for (char const* raw : {"\x1b", "\x07", "\xC2\x9B"})
            EXPECT_EQ(text.find(raw), std::string::npos) << name << " holds a raw control byte:\n"
                                                         << text;
        // A header dump keeps its CR LF line ends; a lone CR would let a
        // line overwrite the one before it on a terminal.
        for (std::size_t cr = text.find('\r'); cr != std::string::npos;
             cr = text.find('\r', cr + 1))
            EXPECT_EQ(text.compare(cr, 2, "\r\n"), 0) << name << " holds a lone CR:\n" << text;
        EXPECT_EQ(("\n" + text).find("\nforged"), std::string::npos) << name << ":\n" << text;
    }
}

} // namespace
