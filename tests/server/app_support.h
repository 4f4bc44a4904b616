// Applications for end-to-end tests: a TQNarvoApplicationServerOnly on port 0
// of every local address, in a fresh working directory, reached with curl and
// raw clients over 127.0.0.1 and ::1; and the contexts an application's
// factory makes, with a page and commands.
#pragma once

#include "base/logger.h"
#include "base/scheduler.h"
#include "contexts/start_context_n.h"
#include "http_client.h"
#include "reader/data_reader.h"
#include "server/application.h"
#include "storage/app_storage.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// An application's context with a page read from HTML text; its own index
// command shows that page.
class PageContext : public TQHTMLStartKontextN {
public:
    PageContext(TQNarvoApplication* owner, std::string entry, TQHTMLStartKontextN* opener,
                std::string const& html)
        : TQHTMLStartKontextN(owner, 0, std::move(entry), owner->extendedParams, opener, "",
                              nullptr) {
        document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString(html, *document, 0);
    }
};

// The identifier in a forwarding page's hidden "narvoid" field.
inline std::string ForwardedId(std::string const& page) {
    std::size_t const at = page.find("value=\"narvoid0x");
    if (at == std::string::npos)
        return std::string();
    std::size_t const begin = at + 7;
    return page.substr(begin, page.find('"', begin) - begin);
}

class AppTest : public TempDirTest {
protected:
    void TearDown() override {
        app.reset();
        TempDirTest::TearDown();
    }

    // Starts an application on the interfaces (one HTTP interface on port 0
    // by default) and waits until every HTTP interface listens.
    void Start(TQContextFactory factory = TQNarvoApplication::NoContexts(),
               std::vector<TQNarvoInterfaceProps> interfaces = {
                   TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)}) {
        app = std::make_unique<TQNarvoApplicationServerOnly>(storage, interfaces,
                                                             std::move(factory), params);
        if (sweep.count() != 0)
            app->SetContextSweepInterval(sweep);
        app->Run();
        for (unsigned int n = 0; n < interfaces.size(); ++n) {
            if (interfaces[n].protocol == TQ_PROTOCOL_HTTP && interfaces[n].port == 0) {
                ASSERT_TRUE(Eventually([&] { return app->ServerPort(n) != 0; }));
            }
        }
    }
    unsigned int Port(unsigned int n = 0) { return app->ServerPort(n); }
    std::string Url(std::string const& path, unsigned int n = 0) {
        return "http://127.0.0.1:" + std::to_string(Port(n)) + path;
    }
    std::string Url6(std::string const& path) {
        return "http://[::1]:" + std::to_string(Port()) + path;
    }
    static std::string Curl(std::string const& arguments) {
        return Output("curl -g -s -S --max-time 30 " + arguments + " 2>&1");
    }

    // The default context, made now when no connection has made it yet.
    TQHTMLStartKontextN* Einzig() {
        app->CreateDefaultContext();
        std::lock_guard<std::mutex> lock(app->contextMutex);
        return dynamic_cast<TQHTMLStartKontextN*>(app->contexts.at("einzig"));
    }
    // Registers a command under the context's mutex, which guards the map
    // once the context may receive requests.
    static void Command(TQHTMLStartKontextN* context, std::string const& name,
                        TQContextCommand command) {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->commands[name] = std::move(command);
    }
    // A copy of the context map.
    std::map<std::string, TQHTMLStartKontext*> Contexts() {
        std::lock_guard<std::mutex> lock(app->contextMutex);
        return app->contexts;
    }
    // The identifier under which the server filed the context, or "".
    std::string FiledId(TQHTMLStartKontext const* context) {
        for (auto const& entry : Contexts())
            if (entry.second == context)
                return entry.first;
        return std::string();
    }

    std::map<std::string, std::string> params;
    std::chrono::milliseconds sweep{0}; // the context sweep's interval, when set
    TQPersistentAppStorage storage;
    std::unique_ptr<TQNarvoApplicationServerOnly> app;
};

// Standard output into a file while it lives (the server's jobs write whole
// lines there from their threads).
class StandardOutput {
public:
    explicit StandardOutput(std::string path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int const file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
    }
    ~StandardOutput() { Restore(); }
    // What was written so far.
    std::string Text() {
        std::fflush(stdout);
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

private:
    std::string path_;
    int saved_ = -1;
};
