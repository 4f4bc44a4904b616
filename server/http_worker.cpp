#include "server/http_worker.h"

#include "base/exception.h"
#include "base/hop_trace.h"
#include "base/logger.h"
#include "base/scheduler.h"
#include "contexts/start_context.h"
#include "server/form_decoding.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// A body buffer grows with what arrives, not with what the head announces:
// a peer that announces a megabyte and sends nothing costs nothing. Beyond
// its first increment it grows in proportion to what it holds (ReadBody).
constexpr std::int64_t kBodyIncrementCap = 64 * 1024;
constexpr std::chrono::milliseconds kAnswerWait{500};
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

std::time_t SecondsFromNow(std::chrono::seconds span) {
    return std::time(nullptr) + static_cast<std::time_t>(span.count());
}

} // namespace

TQStandardWorkerObjectHTTP::TQStandardWorkerObjectHTTP(
    TQStandardIOBuffer* connectionBuffer, std::map<std::string, std::string> description,
    TQHTTPLimits serverLimits)
    : TQStandardWorkerObject(connectionBuffer), exchange_(std::make_shared<Exchange>()),
      response(exchange_->response), request(exchange_->request),
      connection(std::move(description)), limits(serverLimits) {
    response.keeper = exchange_;
    response.Reset(&exchange_->answerSignal, &exchange_->answerMutex);
    Exchange* const exchange = exchange_.get();
    response.onReady = [exchange] { exchange->ReleaseHeld(); };
    exchange_->watched = buffer.get();
    request.peerGone = [exchange] { return exchange->PeerGone(); };
    // A peer that connects and sends nothing, or its first head too slowly,
    // holds a place of the connection limit: its head is due from now on.
    waitingSince_ = Clock::now();
    headDeadline_ = waitingSince_ + limits.headTime;
    buffer->deadline = SecondsFromNow(limits.headTime);
}

void TQStandardWorkerObjectHTTP::Exchange::ReleaseHeld() {
    unsigned int job;
    TQVizuveScheduler2* to;
    {
        std::lock_guard<std::mutex> lock(answerMutex);
        if (!held)
            return;
        held = false;
        job = heldJob;
        to = scheduler;
    }
    to->Release(job); // the answer mutex is a leaf: the scheduler's lock comes after none
}

void TQStandardWorkerObjectHTTP::HoldAnswerJob(TQVizuveScheduler2& scheduler, unsigned int job) {
    {
        std::lock_guard<std::mutex> lock(exchange_->answerMutex);
        if (!exchange_->ended && response.GetState() != TQ_RESPONSE_READY) {
            exchange_->held = true;
            exchange_->heldJob = job;
            exchange_->scheduler = &scheduler;
            return;
        }
    }
    scheduler.Release(job);
}

void TQStandardWorkerObjectHTTP::AnswerAwaited() {
    {
        std::lock_guard<std::mutex> lock(exchange_->answerMutex);
        exchange_->ended = true;
    }
    exchange_->ReleaseHeld();
}

bool TQStandardWorkerObjectHTTP::Exchange::PeerGone() {
    std::lock_guard<std::mutex> lock(watchMutex);
    return !watched || watched->PeerGone();
}

// The records may outlive the worker (a context still holds a request): from
// now on their hook no longer reaches the buffer, which goes with the worker.
TQStandardWorkerObjectHTTP::~TQStandardWorkerObjectHTTP() {
    std::lock_guard<std::mutex> lock(exchange_->watchMutex);
    exchange_->watched = nullptr;
}

std::string TQStandardWorkerObjectHTTP::RedirectInfo() {
    return "einzig";
}

// From a complete request until its answer has been sent: an answer queued
// (cycleEnded_) has not left yet, and a peer's end read meanwhile would
// close the connection before it does.
bool TQStandardWorkerObjectHTTP::InFlight() const {
    return state == 3 || state == 8 || state == 9 || state == 6 || state == 4 || closing_ ||
           cycleEnded_;
}

bool TQStandardWorkerObjectHTTP::HasUnparsedBytes() {
    std::lock_guard<std::mutex> lock(buffer->incomingMutex);
    return buffer->incoming.length() > 0;
}

// ---------------------------------------------------------------------------
// Reading

int TQStandardWorkerObjectHTTP::ManageIncomingDataWO() {
    bool linger = false;
    {
        std::unique_lock<std::mutex> lock(stateMutex);
        if (buffer->closed)
            throw TQException("connection closed", __LINE__, "src");
        if (InFlight()) {
            // Nothing is read while an answer is on its way: a peer that
            // sends request after request cannot fill memory, and the answer
            // goes out before the next request is parsed. A peer that waits
            // for the answer sends nothing before it is out, by when the
            // cycle has ended: so the job first waits for the peer (without
            // reading), which saves it a wake-up at the end of the cycle and
            // another for the peer. Only when the peer sends meanwhile does
            // it wait for the end of the cycle, and at once when a next
            // request is already received (pipelined): its peer sends
            // nothing more before that request is answered.
            if (!HasUnparsedBytes()) {
                lock.unlock();
                int const peer = buffer->WaitReadable(kAnswerWait.count());
                // A peer that reset the connection can get no answer: its
                // place and socket go now, not when the answer is ready.
                if (peer == 1 && buffer->Failed())
                    throw TQException("connection reset by the peer", __LINE__, "src");
                lock.lock();
                if (buffer->closed)
                    throw TQException("connection closed", __LINE__, "src");
                if (peer == 0 && InFlight())
                    return 0;
            }
            cycleSignal_.wait_for(lock, kAnswerWait,
                                  [&] { return !InFlight() || buffer->closed || !alive; });
            if (buffer->closed)
                throw TQException("connection closed", __LINE__, "src");
            if (InFlight())
                return 0;
        }
        linger = lingering_;
        if (linger && Clock::now() > lingerUntil_)
            throw TQException("connection closed", __LINE__, "src");
        // A pipelined request received with an earlier one needs no new bytes.
        if (!linger && state == 0 && HasUnparsedBytes())
            return 1;
    }
    if (linger) {
        // The answer is out and the sending side shut: read and drop what
        // the peer still sends until it closes, so that closing does not
        // reset the connection before the peer has read the answer.
        buffer->ManageIncomingData();
        std::lock_guard<std::mutex> lock(buffer->incomingMutex);
        buffer->incoming.clear();
        return 0;
    }
    try {
        return buffer->ManageIncomingData();
    } catch (TQException const& failure) {
        std::lock_guard<std::mutex> lock(stateMutex);
        if ((state == 1 || state == 5) && std::strcmp(failure.what(), "socket timeout") == 0) {
            timedOut_ = true;
            return 1;
        }
        throw;
    }
}

TQContextNote* TQStandardWorkerObjectHTTP::Dispatch0_1(std::atomic<bool>& ready,
                                                       std::condition_variable&) {
    ready = false;
    TQContextNote* note = nullptr;
    bool sendContinue = false;
    std::lock_guard<std::mutex> lock(stateMutex);
    // A connection taken for a newcomer may still have its reading job in a
    // read that got bytes after the close: they belong to no one any more.
    if (closing_ || lingering_ || buffer->closed)
        return nullptr;
    {
        std::lock_guard<std::mutex> incomingLock(buffer->incomingMutex);
        TQInputStreamBinary& bytes = buffer->incoming;
        if (state == 0) {
            // Line ends between requests (some clients send one after a
            // body) belong to no request and start no deadline.
            unsigned int blank = 0;
            char const* data = reinterpret_cast<char const*>(bytes.GetBuffer());
            while (blank < bytes.length() &&
                   (data[blank] == '\n' ||
                    (data[blank] == '\r' && blank + 1 < bytes.length() && data[blank + 1] == '\n')))
                blank += data[blank] == '\n' ? 1 : 2;
            bytes.RemoveNBytes(blank);
            if (bytes.length() == 0)
                return nullptr;
            BeginRequest(bytes.length());
        }
        if (state == 1)
            ReadHead(bytes);
        if (state == 2) {
            state = ParseHead(); // the records were reset when the request began
            if (state == 3 && refused_ == 0) {
                if (request.method == "GET" || request.method == "HEAD")
                    request.MapURLGEToptions();
                note = NoteForNarvoid();
            }
            sendContinue = state == 5 && verdict_.expectContinue && bytes.length() == 0;
        }
        if (state == 5) {
            ReadBody(bytes);
            if (state == 3 && refused_ == 0)
                note = NoteForNarvoid();
        }
        if ((state == 1 || state == 5) && timedOut_)
            Refuse(408);
        if (refused_ != 0)
            bytes.clear(); // what follows a refused request cannot be framed
    }
    if (sendContinue) {
        {
            std::lock_guard<std::mutex> outgoingLock(buffer->outgoingMutex);
            buffer->outgoing.AddChars(kContinue, sizeof kContinue - 1);
        }
        buffer->ManageOutgoingData();
    }
    PEXO_HOP_IF(state == 3, &response, Parsed);
    ready = state == 3;
    return note;
}

void TQStandardWorkerObjectHTTP::BeginRequest(std::size_t received) {
    head.clear();
    PEXO_HOP_BEGIN(&response);
    state = 1;
    bodyRemaining = 0;
    searchFrom = 0;
    lastLength = received + 1;
    request.Reset();
    response.Reset(&exchange_->answerSignal, &exchange_->answerMutex);
    errorBits &= ~1u;
    verdict_ = TQHeadVerdict();
    chunks_ = TQChunkedDecoder();
    refused_ = 0;
    timedOut_ = false;
    shortFile_ = false;
    headBegan_ = Clock::now();
    if (firstRequest_) {
        firstRequest_ = false; // due since the acceptance
    } else {
        headDeadline_ = Clock::now() + limits.headTime;
        buffer->deadline = SecondsFromNow(limits.headTime);
    }
}

void TQStandardWorkerObjectHTTP::ReadHead(TQInputStreamBinary& bytes) {
    std::size_t const n = bytes.length();
    if (n == lastLength)
        return;
    lastLength = n;
    char const* data = reinterpret_cast<char const*>(bytes.GetBuffer());
    std::size_t const end = TQFindHeadEnd(data, n, searchFrom);
    if (end == std::string::npos) {
        searchFrom = n;
        if (n > 8000)
            errorBits |= 1u;
        if (n > limits.headBytes)
            Refuse(431);
        else if (Clock::now() > headDeadline_)
            Refuse(408);
        return;
    }
    if (end > limits.headBytes) {
        Refuse(431);
        return;
    }
    head.assign(data, end);
    bytes.RemoveNBytes(static_cast<unsigned int>(end));
    state = 2;
}

int TQStandardWorkerObjectHTTP::_process_inheader_info(std::string& headText, std::string) {
    request.Reset();
    response.Reset(response.stateSignal, response.stateLock);
    if (&headText != &head)
        head = headText;
    return ParseHead();
}

int TQStandardWorkerObjectHTTP::ParseHead() {
    verdict_ = TQParseRequestHead(head, request, limits);
    if (verdict_.status != 0) {
        Refuse(verdict_.status);
        return 3;
    }
    if (verdict_.chunked) {
        request.TheBuffer(static_cast<int>(kBodyIncrementCap));
        BeginBody();
        return 5;
    }
    bodyRemaining = verdict_.bodyBytes;
    if (bodyRemaining < 1)
        return 3;
    request.TheBuffer(static_cast<int>(std::min(bodyRemaining + 1, kBodyIncrementCap)));
    BeginBody();
    return 5;
}

void TQStandardWorkerObjectHTTP::BeginBody() {
    bodyBegan_ = Clock::now();
    bodyArrived_ = bodyBegan_;
    bodyReceived_ = 0;
    MoveBodyDeadline();
}

// The moment the body falls behind its pace counted from its head without
// the grace: one second after the head per bodyBytesPerSecond received.
// Bounded far within the clock's range, however large the rate's quotient.
TQStandardWorkerObjectHTTP::Clock::time_point TQStandardWorkerObjectHTTP::PaceDue() const {
    double const seconds = std::min(
        static_cast<double>(bodyReceived_) / static_cast<double>(limits.bodyBytesPerSecond), 1e8);
    return bodyBegan_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The moment the body falls behind its pace: bodyGrace after PaceDue.
TQStandardWorkerObjectHTTP::Clock::time_point TQStandardWorkerObjectHTTP::BodyDue() const {
    return PaceDue() + limits.bodyGrace;
}

// The read deadline of a body: its silence limit, or the moment it falls
// behind its pace when that comes first, so that a peer that sends nothing
// more is caught as one that sends too little.
void TQStandardWorkerObjectHTTP::MoveBodyDeadline() {
    std::time_t due = SecondsFromNow(limits.idle);
    if (limits.bodyBytesPerSecond > 0) {
        auto const left = std::chrono::ceil<std::chrono::seconds>(BodyDue() - Clock::now());
        due = std::min(due, SecondsFromNow(std::max(left, std::chrono::seconds(0))));
    }
    buffer->deadline = due;
}

// Bytes of a body that goes on were taken: it is refused (408) once it has
// fallen behind its pace, whether it trickles or stalled.
void TQStandardWorkerObjectHTTP::BodyArrived(std::size_t taken) {
    bodyArrived_ = Clock::now();
    bodyReceived_ += static_cast<std::int64_t>(taken);
    if (limits.bodyBytesPerSecond > 0 && bodyArrived_ > BodyDue())
        Refuse(408);
    else
        MoveBodyDeadline();
}

void TQStandardWorkerObjectHTTP::ReadBody(TQInputStreamBinary& bytes) {
    std::size_t const n = bytes.length();
    if (n == 0)
        return;
    // Each arrival moves the deadline: the limit is on silence, not on size
    // (a body that goes on has its pace besides: BodyArrived).
    buffer->deadline = SecondsFromNow(limits.idle);
    char const* data = reinterpret_cast<char const*>(bytes.GetBuffer());
    if (verdict_.chunked) {
        std::size_t consumed = 0;
        TQChunkedDecoder::Result const result =
            chunks_.Feed(data, n, consumed, *request.TheBuffer(0), limits);
        bytes.RemoveNBytes(static_cast<unsigned int>(consumed));
        switch (result) {
        case TQChunkedDecoder::More:
            BodyArrived(consumed);
            return;
        case TQChunkedDecoder::Done:
            request.contentLength = chunks_.Decoded();
            FinishBody();
            return;
        case TQChunkedDecoder::Bad:
            Refuse(400);
            return;
        case TQChunkedDecoder::BodyTooLarge:
            Refuse(413);
            return;
        case TQChunkedDecoder::FieldsTooLarge:
            Refuse(431);
            return;
        }
        return;
    }
    std::size_t const k = static_cast<std::size_t>(
        std::min<std::int64_t>(bodyRemaining, static_cast<std::int64_t>(n)));
    // Room grows with what arrived (so a body of megabytes is not copied
    // once per increment) and never beyond what is still to come.
    TQInputStreamBinary& body = *request.TheBuffer(0);
    body.MakeRoomInProportion(static_cast<unsigned int>(k),
                              static_cast<unsigned int>(std::min<std::int64_t>(
                                  bodyRemaining, std::numeric_limits<unsigned int>::max())));
    body.AddChars(data, static_cast<unsigned int>(k));
    bodyRemaining -= static_cast<std::int64_t>(k);
    bytes.RemoveNBytes(static_cast<unsigned int>(k));
    if (bodyRemaining == 0)
        FinishBody();
    else
        BodyArrived(k);
}

void TQStandardWorkerObjectHTTP::FinishBody() {
    state = 3;
    TQInputStreamBinary& body = *request.TheBuffer(0);
    char const* bytes = body.GetStrBuffer();
    std::string text(bytes, ::strnlen(bytes, body.length()));
    _formular_data(request.headers, request.form, text, body);
}

TQContextNote* TQStandardWorkerObjectHTTP::NoteForNarvoid() {
    std::string id;
    if (!request.GetFormString("narvoid", id))
        return nullptr;
    auto* note = new TQContextNote;
    note->id = id;
    return note;
}

// The worker answers the request itself and closes the connection after it:
// what the peer sends next cannot be told apart from this request.
void TQStandardWorkerObjectHTTP::Refuse(int status) {
    refused_ = status;
    verdict_.persistent = false;
    errorBits |= 2u;
    state = 3;
}

void TQStandardWorkerObjectHTTP::_formular_data(std::map<std::string, std::string>& headers,
                                                std::map<std::string, std::string>& form,
                                                std::string& text, TQInputStreamBinary& body) {
    TQDecodeFormData(headers, form, text, body, limits.formFields);
}

std::string TQStandardWorkerObjectHTTP::_formularstringreplace(std::string text) {
    return TQDecodeFormText(text);
}

// ---------------------------------------------------------------------------
// Hand-over

int TQStandardWorkerObjectHTTP::dispatch_local1(TQHTMLStartKontext* context, bool hand) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (state != 3)
        return 0;
    PEXO_HOP(&response, Handed);
    std::ostream& log = __logger.Debugstream(TQ_LOG_REQUEST);
    if (refused_ != 0 || !hand || !context) {
        response.status = refused_ != 0 ? refused_ : 404;
        response.SetState(TQ_RESPONSE_READY);
    } else if (request.method == "GET" || request.method == "HEAD") {
        // HEAD is answered as GET; the response side leaves the body out.
        log << request.method << std::endl;
        request.requestType = TQ_REQUEST_GET;
        request.MapURLGEToptions();
        context->HTMLGetIN(request, response);
    } else if (request.method == "POST") {
        log << "POST" << std::endl;
        request.requestType = TQ_REQUEST_POST;
        context->HTMLPostIN(request, response);
    } else {
        log << "NARVO" << std::endl;
        request.requestType = TQ_REQUEST_NARVO;
        context->HTMLNarvoIN(request, response);
    }
    PEXO_HOP(&response, HandedOver);
    state = 8;
    return 0;
}

TQStandardWorkerObjectHTTP::Wait TQStandardWorkerObjectHTTP::Waiting(Clock::time_point& since,
                                                                     Clock::time_point latest) {
    std::unique_lock<std::mutex> lock(stateMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return Wait::Busy;
    // A connection waits since one of these two moments (or since a later
    // one of its body, which comes after its head began): when both are
    // later, it has not waited long enough, which saves the look at its
    // socket (a system call per connection and newcomer while the places are
    // busy).
    if (waitingSince_ > latest && headBegan_ > latest)
        return Wait::Serving;
    // Taken by the reading job as it receives: busy as well.
    std::unique_lock<std::mutex> incomingLock(buffer->incomingMutex, std::try_to_lock);
    if (!incomingLock.owns_lock())
        return Wait::Busy;
    Wait const wait = WaitsQuietly(since);
    return wait != Wait::Serving && since <= latest ? wait : Wait::Serving;
}

// Under stateMutex and the buffer's incomingMutex, under which the reading
// job moves the peer's bytes from the socket into `incoming`: a byte is
// either still in the socket (Unread) or in `incoming`, and looked at here.
TQStandardWorkerObjectHTTP::Wait
TQStandardWorkerObjectHTTP::WaitsQuietly(Clock::time_point& since) {
    if (buffer->closed || !alive)
        return Wait::Serving; // on its way out already
    std::size_t const received = buffer->incoming.length();
    // Between requests means: the last answer has been sent (a closing
    // connection is still sending it, and cycleEnded_ stays set until it has
    // gone) and nothing of the next request has arrived, or the connection
    // lingers after its last answer. A head counts only while nothing came
    // that the reading job has not looked at yet; so does a body, since its
    // last byte (that job takes out of `incoming` all it looked at of one).
    // A body that keeps its pace goes on, pauses and all: uploads from disks,
    // pipes and mobile links stop for a second or two. The grace a body has
    // besides is waived here: it is meant for a peer that is slow to start,
    // not one that holds a place others wait for.
    bool const idle = state == 0 && !closing_ && !cycleEnded_ && (lingering_ || received == 0);
    bool const headStopped = state == 1 && received == lastLength;
    Clock::time_point const paceDue =
        state == 5 && limits.bodyBytesPerSecond > 0 ? PaceDue() : Clock::time_point::max();
    bool const bodyStopped = state == 5 && received == 0 && paceDue < Clock::now();
    if (!idle && !headStopped && !bodyStopped)
        return Wait::Serving;
    if (buffer->Unread() != 0)
        return Wait::Serving; // a request on its way
    if (idle) {
        since = waitingSince_;
        return Wait::Waiting;
    }
    since = headStopped ? headBegan_ : std::max(bodyArrived_, paceDue);
    return Wait::Stalled;
}

bool TQStandardWorkerObjectHTTP::CloseWaiting(Clock::time_point since) {
    {
        std::unique_lock<std::mutex> lock(stateMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        std::unique_lock<std::mutex> incomingLock(buffer->incomingMutex, std::try_to_lock);
        if (!incomingLock.owns_lock())
            return false;
        Clock::time_point now;
        Wait const wait = WaitsQuietly(now);
        if (wait == Wait::Serving || now != since)
            return false;
        // A peer whose request has begun is told why it ends. The answering
        // job of its last request may still be in its last send (of
        // nothing): the answer must not cut into it.
        bool const told = wait == Wait::Stalled;
        std::unique_lock<std::mutex> outgoingLock(buffer->outgoingMutex, std::defer_lock);
        if (told && !outgoingLock.try_lock())
            return false;
        std::int64_t bodyBytes = 0;
        if (told) {
            std::string const answer = TimeoutAnswer(bodyBytes);
            buffer->SendAtOnce(answer.data(), answer.size());
        }
        // Shut while no byte of the peer can be taken: what arrives from now
        // on finds the connection closed, as with any server that closes an
        // idle connection.
        buffer->closed = true;
        buffer->Shutdown();
        if (told) {
            outgoingLock.unlock();
            incomingLock.unlock();
            WriteAccessLog(408, bodyBytes);
        }
        // Notified while the state is held: taken again after it was given
        // back, it could keep the accept loop waiting for a job that holds it.
        cycleSignal_.notify_all();
    }
    // The place is given back only now: giving it back takes the count's
    // mutex, which comes before the state mutex.
    TQStandardWorkerObject::SetBufferClosed();
    std::lock_guard<std::mutex> lock(exchange_->answerMutex);
    exchange_->answerSignal.notify_all();
    return true;
}

void TQStandardWorkerObjectHTTP::SetBufferClosed() {
    TQStandardWorkerObject::SetBufferClosed();
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        cycleSignal_.notify_all();
    }
    std::lock_guard<std::mutex> lock(exchange_->answerMutex);
    exchange_->answerSignal.notify_all();
}
