/*
 * Supplies the neutral behaviour of a connection worker: reading and writing go straight to the
 * buffer, while request assembly, dispatch and idle tracking do nothing until a derived class
 * overrides them. Closing and the reference count are complete here, and they work from several
 * threads.
 */
#include "server/worker_base.h"

#include "contexts/start_context.h"

TQContextNote::~TQContextNote() {
    delete newContext;
}

TQStandardWorkerObject::TQStandardWorkerObject(TQStandardIOBuffer* connection)
    : buffer(connection) {}

TQStandardWorkerObject::~TQStandardWorkerObject() {
    Leave();
}

// The atomic exchange lets one caller through, so closing, then destroying the worker, runs the
// callback once.
void TQStandardWorkerObject::Leave() {
    if (leave_ && !left_.exchange(true))
        leave_();
}

TQContextNote* TQStandardWorkerObject::dispatch_local0(std::condition_variable&) {
    return nullptr;
}

int TQStandardWorkerObject::dispatch_local1(TQHTMLStartKontext*, bool) {
    return 0;
}

// While this and ContextClosed() both give false, the answering job's loop ends only by an
// exception.
bool TQStandardWorkerObject::CycleFinished() {
    return false;
}

TQContextNote* TQStandardWorkerObject::Dispatch0(std::condition_variable& wake) {
    return dispatch_local0(wake);
}

// Leaves ready untouched; the reading job starts it at false and so routes nothing.
TQContextNote* TQStandardWorkerObject::Dispatch0_1(std::atomic<bool>&, std::condition_variable&) {
    return nullptr;
}

int TQStandardWorkerObject::Dispatch1(TQHTMLStartKontext* context, bool hand) {
    return dispatch_local1(context, hand);
}

int TQStandardWorkerObject::ManageIncomingDataWO() {
    return buffer->ManageIncomingData();
}

void TQStandardWorkerObject::ManageOutgoingDataWO() {
    buffer->ManageOutgoingData();
}

bool TQStandardWorkerObject::ContextClosed() {
    return false;
}

void TQStandardWorkerObject::SetBufferClosed() {
    buffer->closed = true;
    Leave();
}

TQStandardWorkerObject::Wait
TQStandardWorkerObject::Waiting(std::chrono::steady_clock::time_point&,
                                std::chrono::steady_clock::time_point) {
    return Wait::Serving;
}

bool TQStandardWorkerObject::CloseWaiting(std::chrono::steady_clock::time_point) {
    return false;
}

void TQStandardWorkerObject::Close() {
    SetBufferClosed();
    buffer->Shutdown();
}

// From a count of 2, successive calls return 1, 0, then 1 again, so just one caller sees 0.
int TQStandardWorkerObject::StopReferenceObject() {
    std::lock_guard<std::mutex> lock(countMutex);
    if (referenceCount == 0)
        return 1;
    return --referenceCount;
}
