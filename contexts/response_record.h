// TQHTMLoutHeader: the HTTP response under construction. The connection's HTTP
// worker owns one per connection and resets it before each request; a request
// context fills it (status word, body, header text, contexts it opened or
// closed) and then sets the state word to TQ_RESPONSE_READY, after which the
// worker reads and sends it. CreateHeader writes the exact header text.
//
// Threads: one context job writes the record while the worker waits; the
// state word is the hand-over. SetState changes it under the connection's
// answer mutex (stateLock) and notifies stateSignal while holding it, so a
// waiter that checks the word under that mutex never misses the change.
// Every other field is published by the store of the ready state.
//
// Status words: 500 unanswered (after Reset); 264/265 a generated page sent as
// 200/201; 200 a static file the worker streams; 301-303 a redirection; any
// value of 400 and more is answered with the worker's error page.
#pragma once

#include "model/mime_types.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TQHTMLStartKontext;

enum TQResponseState : std::int32_t {
    TQ_RESPONSE_IDLE = 0,  // after Reset: no context has started on the request
    TQ_RESPONSE_BUSY = 1,  // a context has started to answer
    TQ_RESPONSE_READY = 2, // the answer is complete; the worker may send it
};

// What the convenience setters answer with.
enum TQHTTPScheme : std::int32_t {
    TQ_SCHEME_OK = 0,      // code 200, reason "OK" (set by Reset)
    TQ_SCHEME_CREATED = 1, // code 201, reason "Created"
};

// While one lives on a thread, SetState on that thread leaves the
// notification to its destructor. A request job sets the answer ready under
// its context's mutex and wakes the waiting worker only after it has let go
// of that mutex: the wake-up is a system call that would lengthen every
// hold of the mutex. The state word itself changes at once, so a waiter that
// checks it under the answer mutex still misses nothing. Whoever makes one
// keeps the records (and so their signal) alive beyond it. Not nested.
class TQDeferredAnswerSignals {
public:
    TQDeferredAnswerSignals();
    TQDeferredAnswerSignals(TQDeferredAnswerSignals const&) = delete;
    TQDeferredAnswerSignals& operator=(TQDeferredAnswerSignals const&) = delete;
    // Notifies every signal SetState left to it.
    ~TQDeferredAnswerSignals();

private:
    friend class TQHTMLoutHeader;
    TQDeferredAnswerSignals* outer_;
    std::condition_variable* signals_[4] = {};
    std::size_t count_ = 0;
    std::function<void()> const* hooks_[4] = {};
    std::size_t hookCount_ = 0;
};

class TQHTMLoutHeader {
public:
    // Every field empty, then Reset(nullptr).
    TQHTMLoutHeader();
    TQHTMLoutHeader(TQHTMLoutHeader const&) = delete;
    TQHTMLoutHeader& operator=(TQHTMLoutHeader const&) = delete;
    // Deletes a context still owned and the body.
    ~TQHTMLoutHeader();

    // Prepares the record for the next request: MIME-Version "1.0", server
    // "dravoni/0.2.1", date and lastModified now (asctime form), status 500,
    // texts, body, identifier lists and extra headers empty, state idle
    // (without notification), a still-owned context deleted, scheme 0; the
    // signal and its mutex are the ones given. `keeper` stays.
    void Reset(std::condition_variable* signal, std::mutex* lock = nullptr);

    // Changes the state word under stateLock (when set) and notifies
    // stateSignal (when set). Every answer ends with SetState(READY); after
    // it the context must not touch the record, which the worker may already
    // be using for the next request.
    void SetState(TQResponseState next);
    TQResponseState GetState() const { return state.load(); }
    // How often the record has been set ready since it was made (Reset does
    // not count back): tells whether an answer happened across a call.
    unsigned int ReadyCount() const { return readyCount_.load(); }

    // Replaces the body by a copy of n bytes (n below 0 counts as 0).
    void SetContentbuffer(char const* bytes, int n);
    void SetContentbuffer(std::string const& text);
    // The text as the body; status 264 and a 200 "OK" header, or with scheme 1
    // status 265 and a 201 "Created" header; content type text/html.
    void SetHTMLResponse200(std::string text);
    // The same for bytes of type application/octet-stream; null or 0 bytes
    // change nothing.
    void SetHTMLResponse200Binary(char const* bytes, unsigned int n);
    // A redirection answer (callers pass 301, 302 or 303) to the target.
    void Redirect(std::string target, int code);
    // Takes a context a handler opened (deleting one held before); null only
    // lets go of the held one without deleting it (the worker has taken it).
    void SetNewContext(TQHTMLStartKontext* context);
    void RemoveContext(std::string id);
    std::list<std::string>& GetContextsToRemove() { return removeIds; }
    void SetHTTPScheme(TQHTTPScheme kind, std::string text);
    TQHTTPScheme GetHTTPScheme() const { return scheme; }
    // Replaces the extra header lines (a CGI program's output) that
    // CreateHeader merges in.
    void MergeExtraParams(std::map<std::string, std::string> extra);

    // Writes headerText for the code (0: the status word) and reason; with
    // useBody set the length is contentSize. A code of 204 or 304 (also from
    // a "Status" line) makes contentLength 0 and the header has no
    // Content-Length: such an answer has no body. Lines are sorted by name; a
    // name prints up to its first "@", so one name may appear on several lines.
    // An extra "Status" line replaces the code; one that does not begin with
    // a number throws std::invalid_argument (std::out_of_range beyond int).
    // Returns &headerText.
    std::string* CreateHeader(int code, std::string reason, std::int64_t length, TQMIMEtype type,
                              int useBody);

    std::string mimeVersion;
    std::string server;
    std::string date;
    std::int64_t contentLength = 0; // body bytes announced by the header
    std::string lastModified;
    std::string headerText;
    std::string servedPath; // URL path of a served file, CGI program or script
    int status = 500;
    std::string location;
    std::unique_ptr<char[]> content; // the body
    int contentSize = 0;
    int useContent = 0; // 1: the body is `content`; 0: a file or none
    std::atomic<TQResponseState> state{TQ_RESPONSE_IDLE};
    std::int64_t bytesSent = 0;               // body bytes the worker has queued
    TQHTMLStartKontext* newContext = nullptr; // owned until the worker takes it
    std::map<std::string, int> declareIds;    // where to file newContext (0: main id)
    TQHTTPScheme scheme = TQ_SCHEME_OK;
    std::string schemeText;
    std::list<std::string> removeIds; // contexts to remove after this answer
    std::map<std::string, std::string> extraHeaders;
    std::condition_variable* stateSignal = nullptr; // not owned
    std::mutex* stateLock = nullptr;                // not owned; guards changes of state
    // The owner's block that holds this record: a context that queues the
    // record keeps it alive through this until it has answered, even when
    // the connection ends in between. Empty when nobody shares the record.
    std::weak_ptr<void> keeper;
    // Called once the state has become ready, without stateLock, after the
    // notification (deferred with it); set by the owner before the record is
    // shared, kept by Reset. Must not throw.
    std::function<void()> onReady;

private:
    void ChangeState(TQResponseState next);

    std::atomic<unsigned int> readyCount_{0};
};
