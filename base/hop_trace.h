// Internal to the library (not installed, not exported from libpexo.so.1): time
// stamps of a request's hand-overs between the server's jobs, for the HTTP
// benchmark only. Off unless the library is built with -DPEXO_TRACE_HOPS=ON;
// then every macro below expands to nothing and its arguments are not
// evaluated, so the hooks cost nothing in a normal build.
//
// A traced build keeps one record per connection, keyed by the address of the
// connection's response record (the one object every hop can name), fills in
// one steady-clock time per hop, and at the last hop copies the record into a
// fixed table (2^18 requests; later ones are not kept). At exit the table is
// written as text to the file that PEXO_TRACE_HOPS_FILE names, one request a
// line: the peer's port, then each hop's nanoseconds in the order of TQHop (0
// for a hop the request did not pass). bench/hop_table.py reads it. Any thread
// may call; a connection's hops follow each other through the job chain's
// own hand-overs, so one record is never written by two threads at once.
#pragma once

enum class TQHop {
    Begin,      // the reading job has the first bytes of a new request
    Parsed,     // the head is parsed, the request complete
    Handed,     // its context is found; the worker hands the request over
    Queued,     // the context queued it and injected the "HTTP request" job
    HandedOver, // the hand-over returned to the reading job
    JobRuns,    // an "HTTP request" job of the context started
    Mutex,      // that job holds the context's mutex and took the request
    Ready,      // the context set the answer ready
    AnswerJob,  // the answering job first looked at the answer
    Spun,       // the answering job stopped watching the state word
    Seen,       // the answering job has the answer
    Logged,     // the access log line is written
    QueuedOut,  // header and body are in the outgoing buffer
    Sent,       // the send returned
    Count
};

#ifdef PEXO_TRACE_HOPS

#include <string>

#pragma GCC visibility push(hidden)

namespace TQHopTrace {
// Starts a new record for the key (the previous one is dropped).
void Begin(void const* key);
// Sets the hop's time to now; MarkFirst only when the hop has none yet.
void Mark(void const* key, TQHop hop);
void MarkFirst(void const* key, TQHop hop);
// Notes now in the calling thread, for a later Stamped on a key the thread
// learns afterwards.
void Stamp();
void Stamped(void const* key, TQHop hop);
// Sets the last hop and keeps the record with the peer's port (decimal text).
void End(void const* key, std::string const& port);
} // namespace TQHopTrace

#pragma GCC visibility pop

#define PEXO_HOP_BEGIN(key) TQHopTrace::Begin(key)
#define PEXO_HOP(key, hop) TQHopTrace::Mark((key), TQHop::hop)
#define PEXO_HOP_FIRST(key, hop) TQHopTrace::MarkFirst((key), TQHop::hop)
#define PEXO_HOP_IF(condition, key, hop)                                                           \
    ((condition) ? TQHopTrace::Mark((key), TQHop::hop) : (void)0)
#define PEXO_HOP_STAMP() TQHopTrace::Stamp()
#define PEXO_HOP_STAMPED(key, hop) TQHopTrace::Stamped((key), TQHop::hop)
#define PEXO_HOP_END_IF(condition, key, port)                                                      \
    ((condition) ? TQHopTrace::End((key), (port)) : (void)0)

#else

#define PEXO_HOP_BEGIN(key) ((void)0)
#define PEXO_HOP(key, hop) ((void)0)
#define PEXO_HOP_FIRST(key, hop) ((void)0)
#define PEXO_HOP_IF(condition, key, hop) ((void)0)
#define PEXO_HOP_STAMP() ((void)0)
#define PEXO_HOP_STAMPED(key, hop) ((void)0)
#define PEXO_HOP_END_IF(condition, key, port) ((void)0)

#endif
