// TQHTMLStartKontext: the first-generation request context, the server side of
// one browser visit. The HTTP worker hands it requests as pairs of request and
// response record through HTMLGetIN, HTMLPostIN and HTMLNarvoIN; each entry
// queues the pair and injects an "HTTP request" job, whose _dorequests takes
// the oldest pair and runs the handler for its method, one request of the
// context at a time, in arrival order. Every request ends with the response
// record in state ready, also when a handler throws or answers nothing.
//
// Ownership: the records stay the worker's (the context keeps them alive
// through their keeper while they are queued); the context owns its pages.
// Threads: the entries may be called from any thread; `mutex` guards the
// queue and is held by the job for the whole handling of one request, so a
// handler must not call an entry of its own context. Lock order: a worker's
// state mutex, then this mutex, then the records' answer mutex.
#pragma once

#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "devices/device.h"
#include "devices/variable_set.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class TQContextWorkerObject;
class TQContextWorkerObject_error_and_go;
class TQVizuveScheduler2;

class TQHTMLStartKontext : public TQDevice_w_queue {
public:
    // An empty context on the scheduler; the three script names share one
    // reading of the clock. The number is kept and not read by the library.
    TQHTMLStartKontext(TQVizuveScheduler2& scheduler, unsigned int number);
    // Answers the requests still queued (the worker's error page), then
    // destroys the rest. The pages belong to the page layer, which frees them.
    ~TQHTMLStartKontext() override;

    // Handling of one request by its method; each ends with the response in
    // state ready. The defaults answer 404 (the worker's error page).
    virtual void _HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // 0: nothing was done. A subclass that answers pre-post requests
    // overrides it.
    virtual int _HTMLPrePostIN(TQHTMLinHeader& in);
    virtual void _HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    virtual void _HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // The page that shows the error page file; null until pages exist.
    virtual TQContextWorkerObject_error_and_go* _error_and_go(std::string text);
    // The script the dynamic-load loop runs (a clock demonstration).
    virtual void _DHTMLResponse(std::string& script);
    // The body of every "HTTP request" job: takes the oldest queued request
    // under `mutex` and hands it to the handler of its request type.
    // Exceptions of a handler pass on after the request has been answered.
    virtual void _dorequests();
    virtual void SetStartpath(std::string path);
    virtual void SetCGIBinpath(std::string path);
    virtual bool TimedOut();
    virtual bool HTMLPrePostIN(TQHTMLinHeader& in);
    virtual int HTMLRequestIN();
    virtual int HTMLFileOUT();

    // The entries: queue the pair and inject an "HTTP request" job; return at
    // once. The answer arrives through the response record's state word.
    void HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    void HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    void HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);

    // Requests accepted and not yet handled; guarded by `mutex`.
    std::deque<std::pair<TQHTMLinHeader*, TQHTMLoutHeader*>> requests;
    std::string startPath;
    std::string cgiBinPath;
    std::deque<TQContextWorkerObject*> pages; // owned; the back is the current page
    TQDynamicVariableSet variables;
    std::string varScriptPath; // "/varscript<t>.js"
    std::string dynLoadPath;   // "/dynload<t>.js"
    std::string dynLoadHook;   // "dynloadhook<t>()"
    std::mutex mutex;
    // Identifiers under which the application files this context; the entry
    // with value 0 is the main identifier.
    std::map<std::string, int> ids;
    unsigned int number;

private:
    void Queue(TQHTMLinHeader& in, TQHTMLoutHeader& out);

    // Beside each queued pair: the owner's block of its records, so they
    // outlive a connection that ends while the request waits. Under `mutex`.
    std::deque<std::shared_ptr<void>> keepers_;
};
