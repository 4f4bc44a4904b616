// TQHTMLStartKontext: the first-generation request context, the server side of
// one browser visit. The HTTP worker hands it requests as pairs of request and
// response record through HTMLGetIN, HTMLPostIN and HTMLNarvoIN; each entry
// queues the pair and injects an "HTTP request" job, whose _dorequests takes
// the oldest pair and runs the handler for its method, one request of the
// context at a time, in arrival order. A request is answered by the top page
// of the page stack (through the command map of that page), by the context's
// generated scripts, or by a static file, CGI program or PHP script under the
// context's paths. Every request ends with the response record in state
// ready, also when a handler throws or answers nothing.
//
// Ownership: the records stay the worker's (the context keeps them alive
// through their keeper while they are queued); the context owns its pages.
// Threads: the entries may be called from any thread; `mutex` guards the
// queue, the page stack and the paths, and is held by the job for the whole
// handling of one request, so a handler must not call an entry of its own
// context. Only while a CGI program or PHP script runs is the mutex given up
// (other requests of the context go on meanwhile). Lock order: a worker's
// state mutex, then this mutex, then the records' answer mutex.
//
// Lifetime: a context that may still receive requests is retired before it is
// deleted (Retire): from then on its request jobs, queued or not, no longer
// touch it, the requests it still queues are answered, and it waits for the
// callers that hold a use (Use) and for the job that is handling a request.
#pragma once

#include "base/job_thread.h"
#include "contexts/cgi_gateway.h"
#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "devices/device.h"
#include "devices/variable_set.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class TQContextWorkerObject;
class TQContextWorkerObject_error_and_go;
class TQHTML_html2;
class TQVizuveScheduler2;

class TQHTMLStartKontext : public TQDevice_w_queue {
public:
    // An empty context on the scheduler; the three script names share one
    // reading of the clock. The number is kept and not read by the library.
    TQHTMLStartKontext(TQVizuveScheduler2& scheduler, unsigned int number);
    // Waits for a request job that is still handling a request and for the
    // programs its requests are running, answers the requests still queued
    // (the worker's error page) and deletes the pages, top first. Must not be
    // called from the context's own request job.
    ~TQHTMLStartKontext() override;

    // Handling of one request by its method; each ends with the response in
    // state ready. GET: the top page's handler for the path (PreWork, then
    // Work; its result shows a page, closes the top one or stays), else the
    // generated scripts, else a file or program. The answer is the shown
    // page's text (200) unless the handler answered itself.
    virtual void _HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // 0: nothing was done. A subclass that answers pre-post requests
    // overrides it.
    virtual int _HTMLPrePostIN(TQHTMLinHeader& in);
    // POST: as GET, but a page new on the stack gets Enter, and a page's own
    // text is answered 201 "Created"; no generated scripts.
    virtual void _HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // "NARVO": the handler's Work alone (the stack stays); 201 "Created" with
    // what the handler put into the response, 404 without a handler.
    virtual void _HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // A new page that shows the error page file (the caller owns it).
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
    // Whether a request path may be served: -1 (404) when, percent-decoded
    // once, it holds a NUL byte, a backslash or a ".." segment; 0 otherwise.
    // The file check also keeps every file under its directory itself.
    virtual int _DirectoryIntrusion(std::string const& path);

    // The entries: queue the pair and inject an "HTTP request" job; return at
    // once. The answer arrives through the response record's state word.
    void HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    void HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    void HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out);

    // Equips a page for the dynamic-load loop (scripts, style sheet and the
    // body's onload timer, all naming the main identifier); nothing without
    // a main identifier.
    void PrepareDynamicHTML(TQHTML_html2& page);

    // The file check for a request path (percent-decoded once): 1 a CGI
    // program under cgiBinPath ("/cgi-bin/..."), 2 a PHP script under
    // startPath, 200 a static file under startPath (status 200 and its header
    // written: the worker sends the file), 404 nothing (status 404). A found
    // file is a regular, non-empty file (not a symbolic link) whose real path
    // lies under the real path of its directory; in.fileToSend names it and
    // out.servedPath holds its decoded URL path. An empty startPath or
    // cgiBinPath serves nothing.
    int _URL_request_check(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // Runs the CGI program (kind 1) or php-cgi (kind 2) named by
    // in.fileToSend and answers with its output (its header lines merged into
    // the header, code 201 "OK" unless its "Status" line says otherwise):
    // 504 when it was killed at the time limit, 502 when it was killed at the
    // output limit, cannot be found or answered without a usable header (or
    // with an interim "Status"), 503 when no place among the programs
    // running at once came free within the time limit, 499 when the
    // request's peer went away (the program is then killed). Returns 1,
    // or -1 for another kind (nothing done). Called by this context's request
    // job, it gives `mutex` up while the program runs: the context may have
    // handled other requests when it returns. Throws TQException when no
    // process can be started.
    int __Check_cgi_bin2(TQHTMLinHeader& in, TQHTMLoutHeader& out, int kind);
    // "./" for an empty path; otherwise appends "/" unless present; 1 when
    // the directory can be opened, 0 otherwise.
    int _check_path(std::string& path);

    // The first identifier (in byte order) whose value is 0; "" when none.
    std::string GetMainContextID() const;

    // Ends the context's service before it is deleted: later request jobs
    // leave it alone, it waits until no job handles a request and no caller
    // holds a use, then answers what it still queues with 404 (the worker's
    // error page). Idempotent. Must not be called from the context's own
    // request job or while holding a use, which it would wait for.
    void Retire();
    // A use keeps a retiring context from being deleted while its holder is
    // about to call an entry: false (and nothing held) once it is retired.
    bool Use();
    void EndUse();
    // True when no request is queued or being handled and nobody holds a
    // use. Never waits: a context whose mutex is held counts as busy.
    bool Idle();

    // While one lives, the calling thread holds the context's `mutex` and
    // HeldByCaller says so: the request job makes one for each request it
    // handles; code that takes another context's mutex (a closing child
    // takes its parent's) makes one too, so that what it calls there knows
    // which contexts it may touch without waiting.
    class Holding {
    public:
        // Takes the mutex.
        explicit Holding(TQHTMLStartKontext& context);
        // Notes a lock on the mutex that the caller took (and may give up
        // and take back, as a program's run does).
        Holding(TQHTMLStartKontext& context, std::unique_lock<std::mutex>& taken);
        Holding(Holding const&) = delete;
        Holding& operator=(Holding const&) = delete;
        ~Holding();

    private:
        friend class TQHTMLStartKontext;
        TQHTMLStartKontext* context_;
        std::unique_lock<std::mutex> own_;
        std::unique_lock<std::mutex>* lock_;
        Holding* outer_;
    };
    // Whether the calling thread holds the context's mutex through a
    // Holding. Compares addresses only: the context may be gone.
    static bool HeldByCaller(TQHTMLStartKontext const* context);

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
    // Limits of each CGI program or PHP script run: 30 s, 16 MB of output, a
    // place among 4 programs running at once in the process.
    TQCGILimits cgiLimits;

protected:
    // Answers the generated scripts (the variable script, its loader, the
    // browser script and style sheet) with status 264; false for any other
    // path. Second-generation contexts answer the same paths.
    bool AnswerScript(std::string const& url, TQHTMLoutHeader& out);

private:
    // While alive, gives `mutex` up when the calling thread is this
    // context's request job (counted in releasedRuns_), and takes it back.
    class ReleasedHandling {
    public:
        explicit ReleasedHandling(TQHTMLStartKontext& context);
        ReleasedHandling(ReleasedHandling const&) = delete;
        ReleasedHandling& operator=(ReleasedHandling const&) = delete;
        ~ReleasedHandling();

    private:
        TQHTMLStartKontext& context_;
        std::unique_lock<std::mutex>* lock_ = nullptr;
    };

    void Queue(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // The top page's handling of a request for url; returns the page whose
    // text answers it, or null when the top page has no handler for url.
    TQContextWorkerObject* RunPage(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string const& url,
                                   bool entering);
    struct Gate;

    void RunQueued();
    // Takes `mutex` for a request job, after a short spin (see the source).
    void TakeMutex(std::unique_lock<std::mutex>& lock);

    // Shared with the request jobs, which may run after the context is gone.
    std::shared_ptr<Gate> gate_;

    // Beside each queued pair: the owner's block of its records, so they
    // outlive a connection that ends while the request waits. Under `mutex`.
    std::deque<std::shared_ptr<void>> keepers_;
    // Requests whose program runs with `mutex` given up; under `mutex`. The
    // destructor waits for them on runsDone_.
    unsigned int releasedRuns_ = 0;
    // A request job spins for `mutex` (at most one at a time).
    std::atomic<bool> spinning_{false};
    TQAdaptiveSpin mutexSpin_{std::chrono::microseconds(50)};
    std::condition_variable runsDone_;
};
