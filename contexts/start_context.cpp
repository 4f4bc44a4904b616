#include "contexts/start_context.h"

#include "base/hop_trace.h"
#include "base/job_thread.h"
#include "base/logger.h"
#include "base/scheduler.h"
#include "base/text_bytes.h"
#include "contexts/browser_script.h"
#include "contexts/page_worker.h"
#include "model/html/element_family.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iostream>

namespace {

// A request that leaves its handler without an answer (the handler threw,
// returned early, or the request type has no handler) is completed here: the
// worker would otherwise wait for it as long as the connection lives.
void Complete(TQHTMLoutHeader& out, bool failed) {
    if (failed || (out.headerText.empty() && out.status < 400))
        out.status = 500;
    out.SetState(TQ_RESPONSE_READY);
}

// The contexts whose mutex this thread holds, innermost first: the request
// it is handling (so that a program's run can give that context's mutex up
// while it waits, and only the run of that context), and the contexts it
// took since (a closing child's parent).
thread_local TQHTMLStartKontext::Holding* tHolding = nullptr;

void SetAnswer(TQHTMLoutHeader& out, std::string const& text, int word, int code,
               char const* reason, TQMIMEtype type) {
    out.SetContentbuffer(text);
    out.status = word;
    out.CreateHeader(code, reason, 0, type, 1);
}

} // namespace

// Who may still touch the context: request jobs and holders of a use. Once
// closed, nobody new gets in, and Retire waits for those inside to leave.
struct TQHTMLStartKontext::Gate {
    std::mutex mutex;
    std::condition_variable left;
    bool closed = false; // guarded by mutex
    int inside = 0;      // guarded by mutex

    bool Enter() {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return false;
        ++inside;
        return true;
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--inside == 0)
            left.notify_all();
    }
    // Lets nobody new in and waits for those inside to leave.
    void Close() {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        left.wait(lock, [this] { return inside == 0; });
    }
};

TQHTMLStartKontext::TQHTMLStartKontext(TQVizuveScheduler2& scheduler, unsigned int contextNumber)
    : TQDevice_w_queue(scheduler), number(contextNumber), gate_(std::make_shared<Gate>()) {
    std::string const t = std::to_string(static_cast<long long>(std::time(nullptr)));
    varScriptPath = "/varscript" + t + ".js";
    dynLoadPath = "/dynload" + t + ".js";
    dynLoadHook = "dynloadhook" + t + "()";
}

TQHTMLStartKontext::~TQHTMLStartKontext() {
    // A request job still inside finishes first (deleting a context that
    // was not retired: its derived part is already gone, but the rest stays
    // valid until the job has left).
    gate_->Close();
    std::unique_lock<std::mutex> lock(mutex);
    runsDone_.wait(lock, [this] { return releasedRuns_ == 0; });
    for (auto& request : requests)
        Complete(*request.second, false);
    requests.clear();
    keepers_.clear();
    while (!pages.empty()) {
        delete pages.back();
        pages.pop_back();
    }
}

TQHTMLStartKontext::Holding::Holding(TQHTMLStartKontext& context)
    : context_(&context), own_(context.mutex), lock_(&own_), outer_(tHolding) {
    tHolding = this;
}

TQHTMLStartKontext::Holding::Holding(TQHTMLStartKontext& context,
                                     std::unique_lock<std::mutex>& taken)
    : context_(&context), lock_(&taken), outer_(tHolding) {
    tHolding = this;
}

TQHTMLStartKontext::Holding::~Holding() {
    tHolding = outer_;
}

bool TQHTMLStartKontext::HeldByCaller(TQHTMLStartKontext const* context) {
    for (Holding const* held = tHolding; held; held = held->outer_)
        if (held->context_ == context && held->lock_->owns_lock())
            return true;
    return false;
}

TQHTMLStartKontext::ReleasedHandling::ReleasedHandling(TQHTMLStartKontext& context)
    : context_(context) {
    if (!tHolding || tHolding->context_ != &context || !tHolding->lock_->owns_lock())
        return;
    lock_ = tHolding->lock_;
    ++context_.releasedRuns_;
    lock_->unlock();
}

TQHTMLStartKontext::ReleasedHandling::~ReleasedHandling() {
    if (!lock_)
        return;
    lock_->lock();
    --context_.releasedRuns_;
    context_.runsDone_.notify_all();
}

TQContextWorkerObject* TQHTMLStartKontext::RunPage(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                   std::string const& url, bool entering) {
    if (pages.empty() || !pages.back())
        return nullptr;
    TQContextWorkerObject* const handler = pages.back()->CommandHandler(url);
    if (!handler)
        return nullptr;
    std::ostream& log = __logger.Debugstream(TQ_LOG_REQUEST);
    if (entering)
        log << "POST: calling work function of " << TQEscapeControls(in.target) << "\nstack size "
            << pages.size() << std::endl;
    else
        log << "calling work function of " << TQEscapeControls(url) << std::endl;

    TQContextWorkerObject* result = handler->PreWork(in, out, url);
    if (!result)
        result = handler->Work(in, out, url);
    if (!result) {
        // Close the top page and go back, until a page takes the request or
        // one page is left; the stack never holds a null page.
        TQContextWorkerObject* taken = nullptr;
        while (!taken && pages.size() >= 2) {
            delete pages.back();
            pages.pop_back();
            taken = pages.back()->Back(in, out, url);
        }
        return pages.back();
    }
    if (result == pages.back())
        return handler;
    auto const below = std::find(pages.begin(), pages.end(), result);
    if (below != pages.end()) {
        // A page already on the stack is gone back to, not stacked a second
        // time (which would delete it twice).
        while (pages.back() != result) {
            delete pages.back();
            pages.pop_back();
        }
        return result;
    }
    pages.push_back(result);
    if (entering)
        result->Enter(in, out, url);
    return result;
}

bool TQHTMLStartKontext::AnswerScript(std::string const& url, TQHTMLoutHeader& out) {
    std::string text;
    TQMIMEtype type = TQ_MIME_TYPE_TEXT_JAVASCRIPT;
    if (url == varScriptPath) {
        _DHTMLResponse(text);
        text += "\n";
        type = TQ_MIME_TYPE_TEXT_HTML;
    } else if (url == dynLoadPath) {
        text = "\nfunction " + dynLoadHook + "\n{\n  LoadJavaScript(\"" + varScriptPath.substr(1) +
               "?narvoid=" + GetMainContextID() + "\");\n  window.setTimeout(\"" + dynLoadHook +
               "\",1000);\n}\n";
    } else if (url == "/narvodhtml.js") {
        text = TQGetDHTML_JS();
    } else if (url == "/narvocss.css") {
        text = TQGetDHTML_CSS();
        type = TQ_MIME_TYPE_TEXT_CSS;
    } else {
        return false;
    }
    __logger.Debugstream(TQ_LOG_BODY) << TQEscapeControls(text, TQLineBreaks::Keep) << std::endl;
    SetAnswer(out, text, 264, 200, "OK", type);
    return true;
}

void TQHTMLStartKontext::_HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    std::cout << "TQHTMLStartKontext::_HTMLGetIN(...)\n";
    out.SetState(TQ_RESPONSE_BUSY);
    std::ostream& log = __logger.Debugstream(TQ_LOG_REQUEST);
    std::string id;
    if (in.GetFormString("narvoid", id))
        log << "narvoid on request: " << TQEscapeControls(id) << std::endl;
    else
        log << "no narvoid (1)" << std::endl;
    __logger.Debugstream(TQ_LOG_TEXT)
        << "GET (incoming request) " << TQEscapeControls(in.target) << std::endl;

    std::string const url = in.GethttprequestURL_A();
    if (TQContextWorkerObject* shown = RunPage(in, out, url, false)) {
        if (out.status >= 500)
            SetAnswer(out, shown->GetBuffer(), 264, 200, "OK", TQ_MIME_TYPE_TEXT_HTML);
    } else {
        log << "no work function defined for " << TQEscapeControls(url)
            << "\ndynamicrequest: " << varScriptPath << std::endl;
        if (!AnswerScript(url, out)) {
            int const found = _URL_request_check(in, out);
            if (found < 200)
                __Check_cgi_bin2(in, out, found);
        }
    }
    out.SetState(TQ_RESPONSE_READY);
}

int TQHTMLStartKontext::_HTMLPrePostIN(TQHTMLinHeader&) {
    return 0;
}

void TQHTMLStartKontext::_HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    __logger.Debugstream(TQ_LOG_TEXT)
        << "POST (incoming request) " << TQEscapeControls(in.target) << std::endl;
    std::string const url = in.GethttprequestURL_A();
    std::ostream& log = __logger.Debugstream(TQ_LOG_REQUEST);
    if (TQContextWorkerObject* shown = RunPage(in, out, url, true)) {
        if (out.status >= 500) {
            std::string const body = shown->GetBuffer();
            log << "\nAntwort: " << TQEscapeControls(body, TQLineBreaks::Keep) << ":Ende Antwort"
                << std::endl;
            SetAnswer(out, body, 265, 201, "Created", TQ_MIME_TYPE_TEXT_HTML);
        }
    } else {
        int const found = _URL_request_check(in, out);
        if (found < 200)
            __Check_cgi_bin2(in, out, found);
    }
    log << "Response-Staus: " << out.status << std::endl;
    out.SetState(TQ_RESPONSE_READY);
}

void TQHTMLStartKontext::_HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    std::string const target = TQEscapeControls(in.target);
    __logger.Debugstream(TQ_LOG_TEXT) << "NARVO (incoming request) " << target << std::endl;
    std::cout << "NARVO (incoming request) " + target + "\n";
    std::ostream& log = __logger.Debugstream(TQ_LOG_REQUEST);
    std::string const url = in.GethttprequestURL_A();
    TQContextWorkerObject* const handler =
        pages.empty() || !pages.back() ? nullptr : pages.back()->CommandHandler(url);
    if (handler) {
        std::string const line = "NARVO: calling work function of " + target + "\nstack size " +
                                 std::to_string(pages.size());
        log << line << std::endl;
        std::cout << line << "\n";
        handler->Work(in, out, url);
        if (out.status >= 500) {
            log << "\nAntwort: " << 0 << " bytes :Ende Antwort" << std::endl;
            out.status = 265;
            out.CreateHeader(201, "Created", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
        }
    } else {
        out.status = 404;
    }
    log << "Response-Status: " << out.status << std::endl;
    out.SetState(TQ_RESPONSE_READY);
}

TQContextWorkerObject_error_and_go* TQHTMLStartKontext::_error_and_go(std::string text) {
    return new TQContextWorkerObject_error_and_go(std::move(text));
}

void TQHTMLStartKontext::_DHTMLResponse(std::string& script) {
    script = "\nvar Jetzt = new Date();\nvar inhalt = \"Hallo\"+Jetzt.getSeconds();\n"
             "setContent(\"id\",\"Uhr\",\"null\",inhalt);\n";
}

void TQHTMLStartKontext::_dorequests() {
    PEXO_HOP_STAMP();
    // Holds the records until this request is answered and handled, and
    // beyond the deferred wake-up of the worker, which comes after the mutex
    // is given back (declared in this order, they go in the reverse one).
    std::shared_ptr<void> keeper;
    TQDeferredAnswerSignals const wakeAfterwards;
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    TakeMutex(lock);
    if (requests.empty())
        return;
    TQHTMLinHeader& in = *requests.front().first;
    TQHTMLoutHeader& out = *requests.front().second;
    PEXO_HOP_STAMPED(&out, JobRuns);
    PEXO_HOP(&out, Mutex);
    requests.pop_front();
    keeper = std::move(keepers_.front());
    keepers_.pop_front();
    Holding const holding(*this, lock);
    // Once the handler has set the record ready, the worker may reset it for
    // the next request at any moment: only an answer that did not happen
    // during this call may be completed here.
    unsigned int const answers = out.ReadyCount();
    try {
        switch (in.requestType) {
        case TQ_REQUEST_GET:
            _HTMLGetIN(in, out);
            break;
        case TQ_REQUEST_POST:
            _HTMLPostIN(in, out);
            break;
        case TQ_REQUEST_PREPOST:
            _HTMLPrePostIN(in);
            break;
        case TQ_REQUEST_NARVO:
            _HTMLNarvoIN(in, out);
            break;
        default:
            __logger.Debugstream(TQ_LOG_REQUEST) << "HTTP request erroneous processed" << std::endl;
        }
    } catch (std::exception const& failure) {
        __logger.Debugstream(TQ_LOG_FAILURE) << "request " << TQEscapeControls(in.target)
                                             << " failed: " << failure.what() << std::endl;
        if (out.ReadyCount() == answers)
            Complete(out, true);
        throw;
    } catch (...) {
        if (out.ReadyCount() == answers)
            Complete(out, true);
        throw;
    }
    if (out.ReadyCount() == answers)
        Complete(out, false);
}

void TQHTMLStartKontext::SetStartpath(std::string path) {
    startPath = std::move(path);
}

void TQHTMLStartKontext::SetCGIBinpath(std::string path) {
    cgiBinPath = std::move(path);
}

bool TQHTMLStartKontext::TimedOut() {
    return false;
}

bool TQHTMLStartKontext::HTMLPrePostIN(TQHTMLinHeader&) {
    return true;
}

int TQHTMLStartKontext::HTMLRequestIN() {
    return 0;
}

int TQHTMLStartKontext::HTMLFileOUT() {
    return 0;
}

void TQHTMLStartKontext::HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    Queue(in, out);
}

void TQHTMLStartKontext::HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    Queue(in, out);
}

void TQHTMLStartKontext::HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    Queue(in, out);
}

void TQHTMLStartKontext::PrepareDynamicHTML(TQHTML_html2& page) {
    std::string const id = GetMainContextID();
    if (id.empty())
        return;
    TQXMLComplexElement* const head = page.TheHead();
    auto append = [head](TQXMLComplexElement* element) {
        std::unique_ptr<TQXMLComplexElement> owned(element);
        head->PushBackChildElement(owned.get());
        owned.release();
    };
    append(new TQHTML_script2("narvodhtml.js?narvoid=" + id, ""));
    append(new TQHTML_script2(dynLoadPath.substr(1) + "?narvoid=" + id, ""));
    append(new TQHTML_link2("narvocss.css?narvoid=" + id));
    page.TheBody()->MergeAttributeContent("onload",
                                          "window.setTimeout('" + dynLoadHook + "',1000);");
}

std::string TQHTMLStartKontext::GetMainContextID() const {
    for (auto const& entry : ids)
        if (entry.second == 0)
            return entry.first;
    return std::string();
}

void TQHTMLStartKontext::Retire() {
    gate_->Close();
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& request : requests) {
        request.second->status = 404;
        request.second->SetState(TQ_RESPONSE_READY);
    }
    requests.clear();
    keepers_.clear();
}

bool TQHTMLStartKontext::Use() {
    return gate_->Enter();
}

void TQHTMLStartKontext::EndUse() {
    gate_->Leave();
}

bool TQHTMLStartKontext::Idle() {
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        if (gate_->inside != 0)
            return false;
    }
    // A request is queued before its job enters the gate.
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    return lock.owns_lock() && requests.empty();
}

// Request jobs of one context take the mutex one after the other. One that
// sleeps on it is woken only after the holder has let go, and the mutex stays
// unused for the system call and the wake-up, longer than a page takes to
// render; one that spins takes it at once. At most one job spins, at most
// 50 µs and less while spins keep failing (a long queue of requests), so
// spinning never takes more than one processor from the others.
void TQHTMLStartKontext::TakeMutex(std::unique_lock<std::mutex>& lock) {
    if (!spinning_.exchange(true, std::memory_order_acquire)) {
        bool const taken = mutexSpin_.Spin([&] { return lock.try_lock(); });
        spinning_.store(false, std::memory_order_release);
        if (taken)
            return;
    }
    lock.lock();
}

// The body of a request job. The job holds the gate, not the context: a job
// that starts after the context was retired finds the gate closed and never
// touches it.
void TQHTMLStartKontext::RunQueued() {
    struct Inside {
        Gate& gate;
        ~Inside() { gate.Leave(); }
    } const inside{*gate_};
    _dorequests();
}

void TQHTMLStartKontext::Queue(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    // The job is queued under the mutex, in step with its request, and
    // started once the mutex is given back: waking its thread meanwhile
    // would hold up the request job that waits for the mutex.
    struct StartAfterwards {
        TQVizuveScheduler2& scheduler;
        ~StartAfterwards() { scheduler.StartQueued(); }
    } const start{scheduler_};
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    TakeMutex(lock);
    std::size_t const queued = requests.size();
    TQVizuveJobAtttributes attributes;
    attributes.name = "HTTP request";
    // Nobody collects the result of a request job: its record would stay
    // with the scheduler for ever.
    attributes.removeWhenFinished = true;
    try {
        keepers_.push_back(out.keeper.lock());
        requests.emplace_back(&in, &out);
        scheduler_.InjectQueued(
            [this, gate = gate_](TQVizuveJobParametersAndResult* parameters) {
                if (gate->Enter())
                    RunQueued();
                return parameters;
            },
            nullptr, attributes);
        PEXO_HOP(&out, Queued);
    } catch (...) {
        requests.resize(queued);
        keepers_.resize(queued);
        throw;
    }
}
