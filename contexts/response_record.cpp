/*
 * Builds the header text and body of one HTTP answer and hands the finished record to the waiting
 * thread. The body is set before the header is written, because CreateHeader takes the length from
 * contentSize, and extra header lines must be merged before that call to have an effect. SetState
 * with the ready state comes last, as it publishes the other fields. A TQDeferredAnswerSignals
 * object on the same thread holds back wake-ups and onReady calls until it is destroyed, though
 * the state word changes at once.
 */
#include "contexts/response_record.h"

#include "base/hop_trace.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"
#include "contexts/start_context.h"

#include <cstring>
#include <utility>

namespace {

// Read-only once built, so every thread may share it.
TQMIMETypeEncoder const& MimeTable() {
    static TQMIMETypeEncoder const table;
    return table;
}

bool IsRedirection(int code) {
    return code == 301 || code == 302 || code == 303;
}

// The body's success status and header: 201 "Created" under the created
// scheme, else 200 "OK".
void AnswerBody(TQHTMLoutHeader& out, TQMIMEtype type) {
    if (out.scheme == TQ_SCHEME_CREATED) {
        // The status word is for the worker; the code on the wire is passed separately, since a
        // code of 0 would make CreateHeader print 265 itself.
        out.status = 265;
        out.CreateHeader(201, "Created", 0, type, 1);
    } else {
        out.status = 264;
        out.CreateHeader(200, "OK", 0, type, 1);
    }
}

} // namespace

TQHTMLoutHeader::TQHTMLoutHeader() {
    Reset(nullptr);
}

TQHTMLoutHeader::~TQHTMLoutHeader() {
    delete newContext;
}

void TQHTMLoutHeader::Reset(std::condition_variable* signal, std::mutex* lock) {
    mimeVersion = "1.0";
    server = "dravoni/0.2.1";
    FillDateString(date);
    lastModified = date;
    status = 500;
    servedPath.clear();
    headerText.clear();
    location.clear();
    schemeText.clear();
    content.reset();
    contentSize = 0;
    useContent = 0;
    contentLength = 0;
    state.store(TQ_RESPONSE_IDLE);
    bytesSent = 0;
    // A context the worker has taken must have been let go with SetNewContext(nullptr) before this
    // point, or it would be deleted here while in use.
    delete newContext;
    newContext = nullptr;
    declareIds.clear();
    removeIds.clear();
    extraHeaders.clear();
    scheme = TQ_SCHEME_OK;
    stateSignal = signal;
    stateLock = lock;
}

namespace {
// The deferral in force on this thread, null when there is none; answers set on other threads are
// not affected by it.
thread_local TQDeferredAnswerSignals* tDeferred = nullptr;
}

TQDeferredAnswerSignals::TQDeferredAnswerSignals() : outer_(tDeferred) {
    tDeferred = this;
}

TQDeferredAnswerSignals::~TQDeferredAnswerSignals() {
    // Unhooked first, so that a state change made by one of the hooks below is not queued in an
    // object that is being destroyed. Signals go before hooks because onReady is promised to run
    // after the notification.
    tDeferred = outer_;
    for (std::size_t i = 0; i < count_; ++i)
        signals_[i]->notify_all();
    for (std::size_t i = 0; i < hookCount_; ++i)
        (*hooks_[i])();
}

void TQHTMLoutHeader::SetState(TQResponseState next) {
    if (next == TQ_RESPONSE_READY && onReady) {
        TQDeferredAnswerSignals* const deferred = tDeferred;
        // sizeof does not evaluate its operand, so a null deferred is harmless here; the pointer
        // is tested before its first real use.
        std::size_t const room = sizeof deferred->hooks_ / sizeof deferred->hooks_[0];
        if (deferred && deferred->hookCount_ < room) {
            bool known = false;
            // Hooks are told apart by address, so a record set ready twice under one deferral has
            // its onReady called once. When four other hooks are already queued, the branch below
            // calls onReady directly instead.
            for (std::size_t i = 0; i < deferred->hookCount_; ++i)
                known = known || deferred->hooks_[i] == &onReady;
            if (!known)
                deferred->hooks_[deferred->hookCount_++] = &onReady;
            ChangeState(next);
        } else {
            ChangeState(next);
            onReady();
        }
        return;
    }
    ChangeState(next);
}

void TQHTMLoutHeader::ChangeState(TQResponseState next) {
    // Stays empty when there is no stateLock; otherwise it holds the mutex until the function
    // returns, through the notification too.
    std::unique_lock<std::mutex> guard;
    if (stateLock)
        guard = std::unique_lock<std::mutex>(*stateLock);
    // Counted before the state is stored, so a thread that sees the ready state also sees the
    // raised count.
    if (next == TQ_RESPONSE_READY)
        readyCount_.fetch_add(1);
    PEXO_HOP_IF(next == TQ_RESPONSE_READY, this, Ready);
    state.store(next);
    if (!stateSignal)
        return;
    // A signal is queued once however many changes it gets, since one notify_all wakes its waiters
    // for all of them. With four different signals queued, a fifth falls through and is notified
    // right away.
    if (TQDeferredAnswerSignals* deferred = tDeferred) {
        std::size_t i = 0;
        while (i < deferred->count_ && deferred->signals_[i] != stateSignal)
            ++i;
        if (i < deferred->count_)
            return;
        if (i < sizeof deferred->signals_ / sizeof deferred->signals_[0]) {
            deferred->signals_[deferred->count_++] = stateSignal;
            return;
        }
    }
    // Notified with the mutex held: once the waiter has seen the word it may
    // free the signal, so nothing of it may be touched after the unlock.
    stateSignal->notify_all();
}

void TQHTMLoutHeader::SetContentbuffer(char const* bytes, int n) {
    if (n < 0 || !bytes)
        n = 0;
    // The spare byte is neither set nor counted in contentSize, so readers must go by contentSize
    // and not look for a terminating NUL.
    std::unique_ptr<char[]> fresh(new char[static_cast<std::size_t>(n) + 1]);
    if (n > 0)
        std::memcpy(fresh.get(), bytes, static_cast<std::size_t>(n));
    // The old body is released only after the copy, so bytes may point into the current content.
    content = std::move(fresh);
    contentSize = n;
}

void TQHTMLoutHeader::SetContentbuffer(std::string const& text) {
    SetContentbuffer(text.data(), static_cast<int>(text.size()));
}

void TQHTMLoutHeader::SetHTMLResponse200(std::string text) {
    SetContentbuffer(text);
    AnswerBody(*this, TQ_MIME_TYPE_TEXT_HTML);
}

void TQHTMLoutHeader::SetHTMLResponse200Binary(char const* bytes, unsigned int n) {
    if (!bytes || n == 0)
        return;
    SetContentbuffer(bytes, static_cast<int>(n));
    AnswerBody(*this, TQ_MIME_TYPE_NONE);
}

void TQHTMLoutHeader::Redirect(std::string target, int code) {
    // The location must be stored before CreateHeader runs, which prints it in the header lines
    // and in the short forwarding text.
    location = std::move(target);
    status = code;
    CreateHeader(code, "", 0, TQ_MIME_TYPE_NONE, 0);
}

void TQHTMLoutHeader::SetNewContext(TQHTMLStartKontext* context) {
    if (!context) {
        newContext = nullptr;
        return;
    }
    // Setting the held context again must not delete it, as the pointer kept would then dangle.
    if (context == newContext)
        return;
    delete newContext;
    newContext = context;
}

void TQHTMLoutHeader::RemoveContext(std::string id) {
    removeIds.push_back(std::move(id));
}

void TQHTMLoutHeader::SetHTTPScheme(TQHTTPScheme kind, std::string text) {
    scheme = kind;
    schemeText = std::move(text);
}

void TQHTMLoutHeader::MergeExtraParams(std::map<std::string, std::string> extra) {
    extraHeaders = std::move(extra);
}

std::string* TQHTMLoutHeader::CreateHeader(int code, std::string reason, std::int64_t length,
                                           TQMIMEtype type, int useBody) {
    // With useBody set, the length passed in is ignored.
    if (useBody != 0)
        length = contentSize;
    useContent = useBody;
    contentLength = length;
    if (code == 0)
        code = status;
    __logger.Debugstream(TQ_LOG_REQUEST)
        << "statuscode: " << code << "\ncontentlength:" << contentLength << "\n";
    if (!extraHeaders.empty()) {
        auto found = extraHeaders.find("Status");
        if (found != extraHeaders.end())
            code = std::stoi(found->second);
    }

    // A 204 or 304 answer ends with its header: a body, or a length that
    // announces one, would be read by the peer as the start of the next answer.
    bool const bodiless = code == 204 || code == 304;
    if (bodiless)
        contentLength = 0;

    std::map<std::string, std::string> lines;
    std::string statusText;
    std::string tail;
    if (IsRedirection(code)) {
        tail = "<html><head /><body>will be forwarded to " + location + "</body><html>";
        // The forwarding text travels at the end of headerText and not as a separate body, hence 0
        // here while the Content-Length line counts the text: 56 bytes for the location "/b".
        contentLength = 0;
        statusText = std::to_string(code) + " Reset Content\r\n";
        lines["Server"] = server;
        lines["Date"] = date;
        lines["Content-Length"] = std::to_string(tail.size());
        lines["Location"] = location;
        lines["Content-Location"] = location;
        __logger.Debugstream(TQ_LOG_REQUEST)
            << "Redirection to: " << TQEscapeControls(location) << "\n";
    } else if (code == 404) {
        statusText = "404 not found\r\n";
        lines["Server"] = server;
        lines["Date"] = date;
        lines["Content-Length"] = std::to_string(contentLength);
    } else {
        statusText = std::to_string(code) + " " + reason + "\r\n";
        lines["MIME-Version"] = mimeVersion;
        lines["Server"] = server;
        lines["Date"] = date;
        if (!bodiless)
            lines["Content-Length"] = std::to_string(contentLength);
        lines["Cache-Control"] = "max-age=0, no-cache";
        lines["Last-Modified"] = lastModified;
        lines["Content-Type"] = MimeTable().GetMIMEText(type);
    }

    // Extra lines win over the ones above. Names are compared without regard to case, so
    // "content-type" replaces the value of "Content-Type" and keeps that spelling instead of
    // adding a second line.
    for (auto const& extra : extraHeaders) {
        std::string const name = TQAsciiLowerCase(extra.first);
        // The status has its place in the first line, and "x-powered-by" is not passed on to the
        // peer.
        if (name == "status" || name == "x-powered-by")
            continue;
        std::string const value = TQStripLeadingWhitespaces(extra.second, " ");
        auto same = lines.begin();
        while (same != lines.end() && TQAsciiLowerCase(same->first) != name)
            ++same;
        if (same != lines.end())
            same->second = value;
        else
            lines[extra.first] = value;
    }

    headerText = "HTTP/1.1 " + statusText;
    for (auto const& line : lines) {
        // The map holds a name once, so lines that repeat need different keys: "Set-Cookie@1" and
        // "Set-Cookie@2" both print as "Set-Cookie". Without an "@" the whole name is printed.
        headerText.append(line.first, 0, line.first.find('@'));
        headerText += ": " + line.second + "\r\n";
    }
    headerText += "\r\n" + tail;
    __logger.Debugstream(TQ_LOG_HEADER) << "\n<<<< created http-out-header:\n"
                                        << TQEscapeControls(headerText, TQLineBreaks::Keep) << "\n";
    // Points into the record, so the next CreateHeader or Reset changes the text behind it.
    return &headerText;
}
