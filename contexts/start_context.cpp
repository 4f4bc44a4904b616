#include "contexts/start_context.h"

#include "base/logger.h"
#include "base/scheduler.h"

#include <ctime>

namespace {

// A request that leaves its handler without an answer (the handler threw,
// returned early, or the request type has no handler) is completed here: the
// worker would otherwise wait for it as long as the connection lives.
void Complete(TQHTMLoutHeader& out, bool failed) {
    if (failed || (out.headerText.empty() && out.status < 400))
        out.status = 500;
    out.SetState(TQ_RESPONSE_READY);
}

void AnswerNotFound(TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    out.status = 404;
    out.SetState(TQ_RESPONSE_READY);
}

} // namespace

TQHTMLStartKontext::TQHTMLStartKontext(TQVizuveScheduler2& scheduler, unsigned int contextNumber)
    : TQDevice_w_queue(scheduler), number(contextNumber) {
    std::string const t = std::to_string(static_cast<long long>(std::time(nullptr)));
    varScriptPath = "/varscript" + t + ".js";
    dynLoadPath = "/dynload" + t + ".js";
    dynLoadHook = "dynloadhook" + t + "()";
}

TQHTMLStartKontext::~TQHTMLStartKontext() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& request : requests)
        Complete(*request.second, false);
    requests.clear();
    keepers_.clear();
}

void TQHTMLStartKontext::_HTMLGetIN(TQHTMLinHeader&, TQHTMLoutHeader& out) {
    AnswerNotFound(out);
}

int TQHTMLStartKontext::_HTMLPrePostIN(TQHTMLinHeader&) {
    return 0;
}

void TQHTMLStartKontext::_HTMLPostIN(TQHTMLinHeader&, TQHTMLoutHeader& out) {
    AnswerNotFound(out);
}

void TQHTMLStartKontext::_HTMLNarvoIN(TQHTMLinHeader&, TQHTMLoutHeader& out) {
    AnswerNotFound(out);
}

TQContextWorkerObject_error_and_go* TQHTMLStartKontext::_error_and_go(std::string) {
    return nullptr;
}

void TQHTMLStartKontext::_DHTMLResponse(std::string& script) {
    script = "\nvar Jetzt = new Date();\nvar inhalt = \"Hallo\"+Jetzt.getSeconds();\n"
             "setContent(\"id\",\"Uhr\",\"null\",inhalt);\n";
}

void TQHTMLStartKontext::_dorequests() {
    std::lock_guard<std::mutex> lock(mutex);
    if (requests.empty())
        return;
    TQHTMLinHeader& in = *requests.front().first;
    TQHTMLoutHeader& out = *requests.front().second;
    requests.pop_front();
    // Holds the records until this request is answered and handled.
    std::shared_ptr<void> const keeper = std::move(keepers_.front());
    keepers_.pop_front();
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

void TQHTMLStartKontext::Queue(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t const queued = requests.size();
    TQVizuveJobAtttributes attributes;
    attributes.name = "HTTP request";
    // Nobody collects the result of a request job: its record would stay
    // with the scheduler for ever.
    attributes.removeWhenFinished = true;
    try {
        keepers_.push_back(out.keeper.lock());
        requests.emplace_back(&in, &out);
        scheduler_.Inject(
            [this](TQVizuveJobParametersAndResult* parameters) {
                _dorequests();
                return parameters;
            },
            nullptr, attributes);
    } catch (...) {
        requests.resize(queued);
        keepers_.resize(queued);
        throw;
    }
}
