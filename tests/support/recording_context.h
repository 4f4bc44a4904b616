// A request context for tests: it keeps a copy of every request it was given
// and answers through a replaceable function (by default a small page naming
// the path, status 264).
#pragma once

#include "contexts/start_context.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Holds values, not references, so a test can still look at a request after Handle() has returned.
struct SeenRequest {
    TQRequestType type = TQ_REQUEST_GET;
    std::string method;
    std::string target;
    std::string path;
    std::string dirPart;
    std::string lastPart;
    std::string protocol;
    std::string host;
    std::string contentType;
    std::int64_t contentLength = 0;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> form;
    std::string body;
};

// Every request hook ends in Handle(), which records first and answers second. seenMutex_ guards
// both the record and the answer, so a test may read or replace them while another thread handles
// a request.
class RecordingContext : public TQHTMLStartKontext {
public:
    using Answer = std::function<void(TQHTMLinHeader&, TQHTMLoutHeader&)>;

    explicit RecordingContext(TQVizuveScheduler2& scheduler) : TQHTMLStartKontext(scheduler, 0) {}

    void _HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) override { Handle(in, out); }
    void _HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) override { Handle(in, out); }
    void _HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) override { Handle(in, out); }

    // READY is set last, once the page is in place.
    static void PageAnswer(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        out.SetState(TQ_RESPONSE_BUSY);
        out.SetHTMLResponse200("<p>" + in.path + "</p>");
        out.SetState(TQ_RESPONSE_READY);
    }

    // A request that has already copied the old answer in Handle() still finishes with it. An
    // empty function must not be set, as calling it throws std::bad_function_call.
    void SetAnswer(Answer next) {
        std::lock_guard<std::mutex> lock(seenMutex_);
        answer_ = std::move(next);
    }
    // Returns a copy taken under the lock, so later requests do not change it.
    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(seenMutex_);
        return seen_;
    }

private:
    void Handle(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
        SeenRequest copy;
        copy.type = in.requestType;
        copy.method = in.method;
        copy.target = in.target;
        copy.path = in.path;
        copy.dirPart = in.dirPart;
        copy.lastPart = in.lastPart;
        copy.protocol = in.protocol;
        copy.host = in.host;
        copy.contentType = in.contentType;
        copy.contentLength = in.contentLength;
        copy.headers = in.headers;
        copy.form = in.form;
        // The explicit length keeps zero bytes in the body; in.body must not be null.
        copy.body.assign(reinterpret_cast<char const*>(in.body->GetBuffer()), in.body->length());
        Answer answer;
        {
            // The answer is copied under the lock but called after its release, so an answer may
            // itself call Seen() or SetAnswer() without a deadlock.
            std::lock_guard<std::mutex> lock(seenMutex_);
            seen_.push_back(copy);
            answer = answer_;
        }
        answer(in, out);
    }

    std::mutex seenMutex_;
    std::vector<SeenRequest> seen_;
    Answer answer_ = &RecordingContext::PageAnswer;
};
