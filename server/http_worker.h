// TQStandardWorkerObjectHTTP: the HTTP/1.1 worker of one connection. It reads
// requests from the connection's IO buffer, parses them into its request
// record, hands each to a request context by method, waits for the context's
// answer in its response record, and queues the response (page, file or
// error page) in the buffer, writing one access-log line per answer. HEAD is
// answered as GET: the same header, Content-Length that of the GET's body,
// and no body.
//
// Jobs: the connection's reading job calls ManageIncomingDataWO, Dispatch0_1
// and Dispatch1; its answering job calls Dispatch0, ManageOutgoingDataWO,
// ContextClosed and CycleFinished. Every step takes stateMutex. Lock order:
// stateMutex, then the buffer's incoming and outgoing mutexes (in that
// order), the logger's line mutex, and a context's mutex; the records'
// answer mutex is a leaf, and so is the mutex of the request's peerGone hook
// (Exchange::watchMutex), which a context calls while a program runs. The
// records live in a block that a context shares while it holds a request, so
// they outlive a connection that ends first.
//
// One request at a time: while an answer is on its way nothing more is read
// from the peer (pipelined requests wait in the socket and in `incoming`),
// and requests already received are parsed as soon as the answer is out.
// Limits and time-outs: TQHTTPLimits (8 KB heads, 1 MB bodies, 60 s idle, a
// 10 s head deadline: for the first request from the connection's acceptance,
// for later ones from their first byte; a body due 20 s after its head and a
// second later per 500 bytes received). A request the worker cannot serve
// is answered with its status (400, 408, 413, 431, 501, 505) and closes the
// connection, as do "Connection: close" and HTTP/1.0 without keep-alive.
#pragma once

#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "server/http_parser.h"
#include "server/worker_base.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TQVizuveScheduler2;

class TQStandardWorkerObjectHTTP : public TQStandardWorkerObject {
    // The records of the connection with the mutex and signal of their
    // answer; shared with a context while it holds a request.
    struct Exchange {
        TQHTMLinHeader request;
        TQHTMLoutHeader response;
        std::mutex answerMutex;
        std::condition_variable answerSignal;
        // The answering job held back until the answer is ready. Holding
        // looks at the answer's state word, and the answer's ready hook at
        // the hold, both under answerMutex, under which the word changes:
        // whichever comes second starts the job, and no mark outlives the
        // request it was made for (a hook that runs late, after its answer
        // was sent by a job still serving the connection, finds no job held
        // or starts one early, which then waits for its answer).
        bool held = false;                       // guarded by answerMutex
        bool ended = false;                      // guarded by answerMutex: no answer will come
        unsigned int heldJob = 0;                // guarded by answerMutex
        TQVizuveScheduler2* scheduler = nullptr; // guarded by answerMutex
        // Starts the held job, if one is held.
        void ReleaseHeld();
        // The request's peerGone hook: asks the connection's buffer while
        // the worker lives, and says "gone" once it has gone with it.
        bool PeerGone();
        std::mutex watchMutex;                 // a leaf
        TQStandardIOBuffer* watched = nullptr; // guarded by watchMutex
    };
    std::shared_ptr<Exchange> exchange_; // declared first: the records refer to it

public:
    // A worker over the buffer (owned from the call on) with the
    // connection's description ("type", "host", "port", "protocol").
    TQStandardWorkerObjectHTTP(TQStandardIOBuffer* connectionBuffer,
                               std::map<std::string, std::string> description,
                               TQHTTPLimits serverLimits = TQHTTPLimits());
    ~TQStandardWorkerObjectHTTP() override;

    // Response side: waits up to 500 ms for the context's answer; once it is
    // there writes the access-log line, returns a note of the contexts the
    // answer opened or closed, and queues the header and the body (a file
    // one block of 20480 bytes per call). Null while nothing is complete.
    // `wake` is not needed: the worker waits on its own signal.
    TQContextNote* dispatch_local0(std::condition_variable& wake) override;
    // Hands a complete request to the context by method (GET and HEAD as
    // GET, POST, NARVO);
    // a request the worker refused, `hand` false or a null context is
    // answered without one (404 unless refused). Always 0.
    int dispatch_local1(TQHTMLStartKontext* context, bool hand) override;
    // True when the last answer is queued and no request is under way.
    bool CycleFinished() override;
    // One step of request assembly from the received bytes; ready is true
    // when a request is complete. Returns a note when it carries "narvoid".
    TQContextNote* Dispatch0_1(std::atomic<bool>& ready, std::condition_variable& wake) override;
    // Reads the connection: 1 when there is something for Dispatch0_1 (new
    // bytes, a request already received, a passed deadline), 0 otherwise.
    // While an answer is on its way it reads nothing: it waits up to 500 ms
    // for the peer to send (a peer that waits for the answer sends after
    // it), and for the answer to be sent when the peer sent meanwhile or a
    // next request is already received.
    // Throws TQException when the connection has ended (the buffer's
    // exceptions, "connection closed").
    int ManageIncomingDataWO() override;
    // Sends what is queued; after an answer that closes the connection, ends
    // the sending direction and drops what the peer still sends for a while.
    void ManageOutgoingDataWO() override;
    // True when the connection is closed, closing, or its job is stopped.
    bool ContextClosed() override;
    void SetBufferClosed() override;
    // Waiting since its acceptance, or since its last answer was sent (in
    // state 0, nothing received, or lingering after its last answer).
    // Stalled since its head began (state 1, with nothing received since the
    // last look at the head), or with a body (state 5, nothing received
    // since its last byte) that has fallen behind its pace counted from its
    // head without the grace: a body that keeps bodyBytesPerSecond is never
    // taken, however it pauses, nor any body when that is 0; since the
    // later of its last byte and the moment it fell behind. Never while
    // bytes of the peer wait to be read.
    Wait Waiting(std::chrono::steady_clock::time_point& since,
                 std::chrono::steady_clock::time_point latest) override;
    // A stalled request's peer gets the 408 answer (Connection: close)
    // before the close, and the access log its line; an idle peer just the
    // close. Busy, and nothing done, while a send holds the buffer's
    // outgoing bytes.
    bool CloseWaiting(std::chrono::steady_clock::time_point since) override;

    // Parses a complete head into `request`; the next state: 3 (complete),
    // 5 (a body follows). A head that is refused also gives 3, with the
    // answer already decided. The separator is chosen from the head itself.
    int _process_inheader_info(std::string& headText, std::string separator);
    // Decodes form data of the request's content type into `form`.
    void _formular_data(std::map<std::string, std::string>& headers,
                        std::map<std::string, std::string>& form, std::string& text,
                        TQInputStreamBinary& body);
    // Decodes one url-encoded text.
    std::string _formularstringreplace(std::string text);
    // "einzig", the identifier of the default context.
    std::string RedirectInfo();

    // The answering job of the request just handed over, injected held
    // (InjectHeld): it is released when the answer is ready, or at once if
    // it is already. AnswerAwaited releases it whatever the answer: when the
    // connection ends, so that the job sees it and lets the worker go.
    void HoldAnswerJob(TQVizuveScheduler2& scheduler, unsigned int job);
    void AnswerAwaited();

    // 0 idle, 1 reading the head, 2 head complete, 3 request complete, 5
    // reading the body, 8 handed over, 9 answer complete, 6 header to
    // queue, 4 body to queue. Guarded by stateMutex, like everything below.
    int state = 0;
    std::int64_t bodyRemaining = 0;
    std::size_t searchFrom = 0;
    std::size_t lastLength = 0;
    TQHTMLoutHeader& response;
    TQHTMLinHeader& request;
    // 1: the head passed 8000 bytes (a warning, cleared with the next
    // request); 2: the last request was refused by the worker.
    unsigned int errorBits = 0;
    std::string head; // the current request's head, its empty line included
    std::unique_ptr<std::ifstream> file;
    std::int64_t fileRemaining = 0;
    std::mutex stateMutex;
    std::map<std::string, std::string> connection;
    TQHTTPLimits const limits;

private:
    using Clock = std::chrono::steady_clock;

    bool InFlight() const;
    bool HasUnparsedBytes();
    Wait WaitsQuietly(std::chrono::steady_clock::time_point& since);
    void BeginRequest(std::size_t received);
    void ReadHead(TQInputStreamBinary& bytes);
    int ParseHead();
    void BeginBody();
    Clock::time_point PaceDue() const;
    Clock::time_point BodyDue() const;
    void MoveBodyDeadline();
    void BodyArrived(std::size_t taken);
    void ReadBody(TQInputStreamBinary& bytes);
    void FinishBody();
    TQContextNote* NoteForNarvoid();
    void Refuse(int status);

    // Response side.
    bool AwaitAnswer(std::unique_lock<std::mutex>& lock);
    void SpinForAnswer();
    void WriteAccessLog(int code, std::int64_t bodyBytes);
    // The answer to a stalled request whose connection is taken: the error
    // page of 408, which closes the connection, with the current date.
    static std::string TimeoutAnswer(std::int64_t& bodyBytes);
    TQContextNote* TakeNote();
    void BuildErrorPage(int code);
    void QueueHeader();
    void QueueBody();
    void OpenFile();
    void EndCycle();

    TQHeadVerdict verdict_;   // how the current request goes on
    TQChunkedDecoder chunks_; // the current request's chunked body
    int refused_ = 0;         // status the worker answers the request with itself
    bool timedOut_ = false;   // the peer fell silent in the middle of a request
    bool shortFile_ = false;  // a file ended before its announced length
    bool closing_ = false;    // the last answer closes the connection once sent
    bool lingering_ = false;  // sent; dropping what the peer still sends
    bool cycleEnded_ = false; // an answer was queued; the reading job is woken once it is sent
    Clock::time_point headDeadline_;
    Clock::time_point lingerUntil_;
    std::condition_variable cycleSignal_; // with stateMutex: an answer cycle ended
    std::unique_ptr<char[]> block_;       // one block of a file being sent
    // The first head is due headTime after the acceptance, later ones after
    // their first byte.
    bool firstRequest_ = true;
    // Since when the connection waits for its peer: its acceptance, or the
    // moment its last answer was sent.
    Clock::time_point waitingSince_;
    Clock::time_point headBegan_; // the first byte of the current request
    // The current request's body: the end of its head, the last look that
    // took bytes of it, and the bytes taken (chunk framing included).
    Clock::time_point bodyBegan_;
    Clock::time_point bodyArrived_;
    std::int64_t bodyReceived_ = 0;
};
