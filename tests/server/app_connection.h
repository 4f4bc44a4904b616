// The fixture of the tests of connections to a whole application
// (TQNarvoApplicationServerOnly on port 0) over 127.0.0.1: an application
// whose "echo" command, and the paths given to EchoAt, answer and note what
// they saw of each request.
#pragma once

#include "app_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline std::string Get(std::string const& path, std::string const& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// What a command saw of a request.
struct Seen {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> form;
    std::string body;
};

// A command that holds every request it gets until the test lets them go:
// places kept busy serving. Its state is shared with the command, which may
// outlive the test's body (the application goes last); going, it lets the
// requests go.
class HeldCommand {
public:
    HeldCommand() : state_(std::make_shared<State>()) {}
    HeldCommand(HeldCommand const&) = delete;
    HeldCommand& operator=(HeldCommand const&) = delete;
    ~HeldCommand() { Release(); }

    // The command: answers the text once the requests are let go (or after
    // a minute, a deadlock guard).
    TQContextCommand Answering(std::string text) const {
        return [state = state_, text](TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader& out,
                                      std::string) {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->entered;
            state->signal.notify_all();
            state->signal.wait_for(lock, std::chrono::seconds(60), [&] { return state->released; });
            out.SetHTMLResponse200(text);
        };
    }
    // Whether a request has entered the command, within 30 s (a deadlock
    // guard only).
    bool Entered() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->signal.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return state_->entered > 0; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->released = true;
        }
        state_->signal.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable signal;
        int entered = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

class AppConnection : public AppTest {
protected:
    // Starts the application; "echo" (as narvocommand) and the paths given to
    // Echo answer "<p>path</p>" and note what they saw.
    void SetUp() override {
        AppTest::SetUp();
        params["startpath"] = "root";
        std::filesystem::create_directory("root");
        Start();
        Command(Einzig(), "echo", Echo());
    }
    void TearDown() override {
        app.reset(); // before the commands' captures go
        AppTest::TearDown();
    }

    TQContextCommand Echo() {
        return [this](TQHTMLStartKontextN*, TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string) {
            Seen seen{in.method, in.path, in.headers, in.form, {}};
            if (in.body)
                seen.body.assign(reinterpret_cast<char const*>(in.body->GetBuffer()),
                                 in.body->length());
            {
                std::lock_guard<std::mutex> lock(seenMutex_);
                seen_.push_back(std::move(seen));
            }
            out.SetHTMLResponse200("<p>" + in.path + "</p>");
        };
    }
    void EchoAt(std::string const& path) { Command(Einzig(), path, Echo()); }
    std::vector<Seen> SeenRequests() {
        std::lock_guard<std::mutex> lock(seenMutex_);
        return seen_;
    }
    // How many requests to the path arrived with this body, whole.
    std::size_t ArrivedWhole(std::string const& path, std::string const& body) {
        std::size_t whole = 0;
        for (Seen const& seen : SeenRequests())
            whole += seen.path == path && seen.body == body ? 1 : 0;
        return whole;
    }
    // The status of the one answer a newcomer reads to its request; 0, with
    // a failure naming what it read, when no whole answer came.
    int NewcomerStatus(std::string const& request) {
        Client newcomer(Port());
        if (!newcomer.Send(request)) {
            ADD_FAILURE() << "the newcomer could not send its request";
            return 0;
        }
        auto const answers = newcomer.Read(1);
        if (answers.size() != 1u) {
            ADD_FAILURE() << "the newcomer read no whole answer: " << newcomer.Received();
            return 0;
        }
        return answers[0].status;
    }
    // Waits (a deadlock guard only) until the server has let go of every
    // connection.
    bool AllClosed() {
        return Eventually([&] { return app->OpenConnections() == 0; });
    }

private:
    std::mutex seenMutex_;
    std::vector<Seen> seen_;
};
