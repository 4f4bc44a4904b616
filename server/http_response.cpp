// The response side of the HTTP worker: waiting for the context's answer,
// the access log, the error page and the queuing of header and body.
#include "server/http_worker.h"

#include "base/exception.h"
#include "base/hop_trace.h"
#include "base/job_thread.h"
#include "base/log_line.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"
#include "contexts/start_context.h"
#include "server/error_page.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr std::int64_t kFileBlock = 20480;
constexpr std::chrono::milliseconds kAnswerWait{500};
constexpr std::chrono::microseconds kAnswerSpin{100};

// The statuses of the error page with the words of their status line and
// page; 404 keeps the words it always had (BuildErrorPage).
struct ErrorWords {
    int status;
    char const* reason;
    char const* text;
};

constexpr ErrorWords kErrorWords[] = {
    {400, "Bad Request", "The request could not be read."},
    {401, "Unauthorized", "The request needs authentication."},
    {403, "Forbidden", "The request is not allowed."},
    {405, "Method Not Allowed", "The path does not take the request's method."},
    {408, "Request Timeout", "The request did not arrive in time."},
    {409, "Conflict", "The request conflicts with the state of the page."},
    {410, "Gone", "The requested page is gone."},
    {413, "Content Too Large", "The request's body is larger than this server accepts."},
    {414, "URI Too Long", "The request's target is longer than this server accepts."},
    {415, "Unsupported Media Type", "The request's content type is not supported."},
    {429, "Too Many Requests", "Too many requests; please try again later."},
    {431, "Request Header Fields Too Large",
     "The request's head is larger than this server accepts."},
    {500, "Internal Server Error", "The server could not answer the request."},
    {501, "Not Implemented",
     "This server does not support the request's method or transfer coding."},
    {502, "Bad Gateway", "The program that was to answer the request failed."},
    {503, "Service Unavailable", "The server cannot answer now; please try again."},
    {504, "Gateway Timeout", "The program that was to answer the request took too long."},
    {505, "HTTP Version Not Supported", "This server speaks HTTP/1.1."},
};

// The words of a status of 400 or more; one the table lacks gets those of
// its class.
ErrorWords Words(int status) {
    for (ErrorWords const& words : kErrorWords)
        if (words.status == status)
            return words;
    if (status < 500)
        return {status, "Client Error", "The request could not be answered."};
    return {status, "Server Error", "The server could not answer the request."};
}

std::time_t SecondsFromNow(std::chrono::seconds span) {
    return std::time(nullptr) + static_cast<std::time_t>(span.count());
}

// The code of the status line that begins a header text ("HTTP/1.1 201 OK");
// the word when the text begins with none.
int StatusLineCode(std::string const& header, int word) {
    std::string::size_type const first = header.find(' ');
    if (first == std::string::npos || header.size() - first <= 3)
        return word;
    int code = 0;
    for (std::string::size_type at = first + 1; at <= first + 3; ++at) {
        if (header[at] < '0' || header[at] > '9')
            return word;
        code = code * 10 + (header[at] - '0');
    }
    return code;
}

// The error page as the record's body. "Not found" keeps the page it
// always had; every other status says what went wrong in its status line and
// its page.
void FillErrorPage(TQHTMLoutHeader& answer, int code) {
    std::string reason = "not found";
    std::string title = "Error 404 - not found";
    std::string text = "<h1>Error 404 - not found</h1>The requested page was not found or the "
                       "project was timed out.";
    if (code != 404) {
        ErrorWords const words = Words(code);
        reason = words.reason;
        title = "Error " + std::to_string(code) + " - " + words.reason;
        text = "<h1>" + title + "</h1>" + words.text;
    }
    TQHTML_ErrorMsg404 page(title, text, "/", "Startseite");
    answer.SetContentbuffer(page.GetBuffer());
    try {
        answer.CreateHeader(code, reason, 0, TQ_MIME_TYPE_TEXT_HTML, 1);
    } catch (std::exception const&) {
        // A program's unreadable "Status" line must not cost the answer.
        answer.extraHeaders.clear();
        answer.CreateHeader(code, reason, 0, TQ_MIME_TYPE_TEXT_HTML, 1);
    }
}

bool IsRegularFile(std::string const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

TQContextNote* TQStandardWorkerObjectHTTP::dispatch_local0(std::condition_variable&) {
    std::unique_lock<std::mutex> lock(stateMutex);
    std::unique_ptr<TQContextNote> note;
    PEXO_HOP_FIRST(&response, AnswerJob);
    if (state == 8) {
        if (!AwaitAnswer(lock))
            return nullptr;
        PEXO_HOP(&response, Seen);
        if (!__logger.Discards(TQ_LOG_TEXT))
            __logger.Debugstream(TQ_LOG_TEXT)
                << "HTML response (to question): " << TQEscapeControls(request.target) << std::endl;
        response.bytesSent = 0;
        note.reset(TakeNote());
        state = 9;
    }
    if (state == 9) {
        int const word = response.status;
        if (word == 201 || word >= 300) {
            if (word >= 400)
                BuildErrorPage(word);
        } else if (word == 264 || word == 265) {
            response.status = word - 64;
        }
        state = 6;
    }
    if (state == 6)
        QueueHeader();
    if (state == 4)
        QueueBody();
    if (state == 7)
        throw TQException("http redirection", __LINE__, "src");
    if (state == 99)
        errorBits |= 2u;
    return note.release();
}

// Waits, without the state mutex, for the context to set the answer ready.
// The word is read under the answer mutex even when it is already set: the
// context may still be inside SetState, and the records must not be touched
// (reset for the next request) before it has left.
bool TQStandardWorkerObjectHTTP::AwaitAnswer(std::unique_lock<std::mutex>& lock) {
    {
        std::lock_guard<std::mutex> answer(exchange_->answerMutex);
        if (response.GetState() == TQ_RESPONSE_READY)
            return true;
    }
    lock.unlock();
    SpinForAnswer();
    PEXO_HOP(&response, Spun);
    {
        std::unique_lock<std::mutex> answer(exchange_->answerMutex);
        exchange_->answerSignal.wait_for(answer, kAnswerWait, [&] {
            return response.GetState() == TQ_RESPONSE_READY || buffer->closed || !alive;
        });
    }
    lock.lock();
    return state == 8 && response.GetState() == TQ_RESPONSE_READY;
}

// A page takes a context a few dozen microseconds; sleeping on the answer
// signal costs a wake-up of about that much on top. So the answering job
// first watches the state word for a while (up to 100 µs), if few others do
// (spinning jobs take whole processors from the rest).
void TQStandardWorkerObjectHTTP::SpinForAnswer() {
    static std::atomic<unsigned int> spinning{0};
    static unsigned int const most = std::max(1u, std::thread::hardware_concurrency() / 4);
    // Shortened while answers keep taking longer (requests queue at their
    // context): then spinning would only take processors from the others.
    static TQAdaptiveSpin spin(kAnswerSpin);
    if (spinning.fetch_add(1, std::memory_order_relaxed) < most)
        spin.Spin([this] {
            return response.GetState() == TQ_RESPONSE_READY || buffer->closed || !alive;
        });
    spinning.fetch_sub(1, std::memory_order_relaxed);
}

// Written once the answer's header is queued, so it shows what the peer
// gets: the code of the status line it reads (a program's "Status" line
// included, not the context's status word) and the body bytes after the
// header.
void TQStandardWorkerObjectHTTP::WriteAccessLog(int code, std::int64_t bodyBytes) {
    if (__logger.Discards(TQ_LOG_ACCESS))
        return;
    auto const text = [](std::map<std::string, std::string> const& map, char const* key) {
        auto const found = map.find(key);
        return found == map.end() ? std::string() : found->second;
    };
    // What the peer sent is escaped: a request line that was refused for
    // its control bytes still shows them only as text.
    auto const sent = [](std::string const& value) {
        return TQEscapeControls(TQStripTrailingWhitespaces(value, "\r\n"));
    };
    std::string const host = connection.count("host") ? connection["host"] : "???";
    std::string const referer = request.referer.empty() ? std::string("-") : sent(request.referer);
    std::string const line = host + " - " + text(connection, "protocol") + " - [" +
                             request.requestTime.AsStringL() + "] \"" +
                             sent(text(request.headers, "#first_line")) + "\" --> " +
                             std::to_string(code) + " " + std::to_string(bodyBytes) + " \"" +
                             referer + "\" \"" + sent(text(request.headers, "user-agent")) + "\"";
    TQLogLine(TQ_LOG_ACCESS, line);
}

TQContextNote* TQStandardWorkerObjectHTTP::TakeNote() {
    auto note = std::make_unique<TQContextNote>();
    note->removeIds = response.GetContextsToRemove();
    note->declareIds = response.declareIds;
    if (response.newContext) {
        response.newContext->ids = response.declareIds;
        note->newContext = response.newContext;
        response.SetNewContext(nullptr);
    }
    return note.release();
}

void TQStandardWorkerObjectHTTP::BuildErrorPage(int code) {
    FillErrorPage(response, code);
}

// Built once: only the date changes, which keeps its width (asctime's form)
// and is written over the one the header was built with.
std::string TQStandardWorkerObjectHTTP::TimeoutAnswer(std::int64_t& bodyBytes) {
    struct Built {
        std::string text;
        std::string::size_type headEnd = 0;
        std::int64_t bodyBytes = 0;
        std::string date;
    };
    static Built const built = [] {
        TQHTMLoutHeader answer;
        FillErrorPage(answer, 408);
        Built made;
        std::string const& header = answer.headerText;
        std::string::size_type const statusEnd = header.find("\r\n") + 2;
        made.text =
            header.substr(0, statusEnd) + "Connection: close\r\n" + header.substr(statusEnd);
        made.headEnd = made.text.size();
        made.text.append(answer.content.get(), static_cast<std::size_t>(answer.contentLength));
        made.bodyBytes = answer.contentLength;
        made.date = answer.date;
        return made;
    }();
    bodyBytes = built.bodyBytes;
    std::string text = built.text;
    std::string now;
    FillDateString(now);
    if (now.size() != built.date.size() || built.date.empty())
        return text;
    for (std::string::size_type at = text.find(built.date);
         at != std::string::npos && at < built.headEnd; at = text.find(built.date, at + now.size()))
        text.replace(at, now.size(), now);
    return text;
}

void TQStandardWorkerObjectHTTP::QueueHeader() {
    if (response.headerText.empty() ||
        (response.useContent == 1 && response.contentLength > response.contentSize)) {
        // The context announced what it does not have: its answer cannot be
        // sent as it stands.
        __logger.Debugstream(TQ_LOG_FAILURE)
            << "answer without a header or with a short body: " << TQEscapeControls(request.target)
            << std::endl;
        response.status = 500;
        BuildErrorPage(500);
    } else if (response.contentLength != 0 && response.useContent != 1) {
        if (response.status != 200 || !IsRegularFile(request.fileToSend) ||
            !(file = std::make_unique<std::ifstream>(request.fileToSend, std::ios::binary))
                 ->is_open()) {
            file.reset();
            BuildErrorPage(404);
        } else {
            fileRemaining = response.contentLength;
        }
    }

    // Tell the peer when the connection ends after this answer, and an
    // HTTP/1.0 peer when it does not.
    std::string connectionLine;
    if (refused_ != 0 || !verdict_.persistent || !alive)
        connectionLine = "Connection: close\r\n";
    else if (request.protocol == "HTTP/1.0")
        connectionLine = "Connection: keep-alive\r\n";
    std::string const& header = response.headerText;
    std::string::size_type const statusEnd = header.find("\r\n");
    // The answer to HEAD is the GET's header alone: it ends at the empty
    // line, before the short body a redirection's header text carries.
    bool const headOnly = request.method == "HEAD";
    std::string::size_type const headEnd = header.find("\r\n\r\n");
    std::string::size_type size = header.size();
    if (headOnly && headEnd != std::string::npos)
        size = headEnd + 4;
    {
        std::lock_guard<std::mutex> outgoingLock(buffer->outgoingMutex);
        if (connectionLine.empty() || statusEnd == std::string::npos) {
            buffer->outgoing.AddChars(header.data(), static_cast<unsigned int>(size));
        } else {
            buffer->outgoing.AddChars(header.data(), static_cast<unsigned int>(statusEnd + 2));
            buffer->outgoing.AddChars(connectionLine.data(),
                                      static_cast<unsigned int>(connectionLine.size()));
            buffer->outgoing.AddChars(header.data() + statusEnd + 2,
                                      static_cast<unsigned int>(size - statusEnd - 2));
        }
    }
    // The body the peer gets: the short one a redirection's header text
    // carries after its empty line, then the content or the file.
    std::int64_t body = 0;
    if (!headOnly) {
        if (headEnd != std::string::npos)
            body = static_cast<std::int64_t>(header.size() - (headEnd + 4));
        body += response.contentLength;
    }
    WriteAccessLog(StatusLineCode(response.headerText, response.status), body);
    PEXO_HOP(&response, Logged);
    if (response.contentLength == 0 || headOnly) {
        file.reset();
        EndCycle();
    } else {
        state = 4;
    }
}

void TQStandardWorkerObjectHTTP::QueueBody() {
    std::lock_guard<std::mutex> outgoingLock(buffer->outgoingMutex);
    TQInputStreamBinary& outgoing = buffer->outgoing;
    if (response.useContent == 1) {
        std::int64_t const from = response.bytesSent;
        std::int64_t const to = response.contentLength;
        if (to > from)
            outgoing.AddChars(response.content.get() + from, static_cast<unsigned int>(to - from));
        response.bytesSent = to;
        EndCycle();
        return;
    }
    // A file goes out one block at a time: the next block is read only once
    // the previous one has left, so memory does not grow with the file.
    if (outgoing.length() >= kFileBlock)
        return;
    if (!block_)
        block_.reset(new char[kFileBlock]);
    std::int64_t const wanted = std::min(fileRemaining, kFileBlock);
    file->read(block_.get(), static_cast<std::streamsize>(wanted));
    std::int64_t const got = file->gcount();
    if (got > 0) {
        outgoing.AddChars(block_.get(), static_cast<unsigned int>(got));
        fileRemaining -= got;
    } else {
        // The file is shorter than announced (it changed after the check):
        // the peer cannot get what the header promised, so the connection
        // ends after what there is.
        __logger.Debugstream(TQ_LOG_FAILURE)
            << "file ended before its announced length: " << TQEscapeControls(request.fileToSend)
            << std::endl;
        shortFile_ = true;
        fileRemaining = 0;
    }
    if (fileRemaining == 0) {
        file.reset();
        EndCycle();
    }
}

void TQStandardWorkerObjectHTTP::EndCycle() {
    PEXO_HOP(&response, QueuedOut);
    state = 0;
    if (refused_ != 0 || !verdict_.persistent || shortFile_ || !alive)
        closing_ = true;
    else
        buffer->deadline = SecondsFromNow(limits.idle);
    // The reading job is woken once the answer has been sent
    // (ManageOutgoingDataWO): woken now, it would only wait for the state
    // mutex and then for the peer, which has not got the answer yet.
    cycleEnded_ = true;
}

void TQStandardWorkerObjectHTTP::ManageOutgoingDataWO() {
    buffer->ManageOutgoingData();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        wake = cycleEnded_;
        PEXO_HOP_END_IF(wake, &response, connection["port"]);
        if (cycleEnded_)
            waitingSince_ = Clock::now(); // the answer is out: waiting for the peer
        cycleEnded_ = false;
        bool drained = false;
        if (closing_) {
            std::lock_guard<std::mutex> outgoingLock(buffer->outgoingMutex);
            drained = buffer->outgoing.length() == 0 || buffer->closed;
        }
        if (drained) {
            buffer->ShutdownSend();
            closing_ = false;
            lingering_ = true;
            lingerUntil_ = Clock::now() + limits.linger;
            buffer->deadline = SecondsFromNow(limits.linger);
            wake = true;
        }
    }
    // Notified after the mutex is given back, so the woken job does not
    // wait for it at once.
    if (wake)
        cycleSignal_.notify_all();
}

bool TQStandardWorkerObjectHTTP::CycleFinished() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return state == 0;
}

bool TQStandardWorkerObjectHTTP::ContextClosed() {
    if (buffer->ContextClosed() || !alive)
        return true;
    std::lock_guard<std::mutex> lock(stateMutex);
    return lingering_;
}
