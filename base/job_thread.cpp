#include "base/job_thread.h"

#include <climits>
#include <exception>
#include <future>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

struct TQJobThread::State {
    std::function<Result()> body;
    Result value = nullptr;
    std::exception_ptr failure;
    pthread_t thread{};
    bool joined = false;

    void Join() {
        if (!joined) {
            ::pthread_join(thread, nullptr);
            joined = true;
        }
    }
};

TQJobThread::TQJobThread() = default;

TQJobThread::TQJobThread(TQJobThread&& other) noexcept = default;

TQJobThread& TQJobThread::operator=(TQJobThread&& other) noexcept {
    if (this != &other) {
        if (state_)
            state_->Join();
        state_ = std::move(other.state_);
    }
    return *this;
}

TQJobThread::~TQJobThread() {
    if (state_)
        state_->Join();
}

void* TQJobThread::Entry(void* raw) {
    auto* state = static_cast<State*>(raw);
    try {
        state->value = state->body();
    } catch (...) {
        state->failure = std::current_exception();
    }
    // The body's captures go with the run, not when the result is taken.
    state->body = nullptr;
    return nullptr;
}

TQJobThread TQJobThread::Launch(std::function<Result()> body, std::size_t stackBytes) {
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    long const page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    std::size_t const least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = stackBytes < least ? least : stackBytes;
    size = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
           static_cast<std::size_t>(page);
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (error == 0) {
        error = ::pthread_attr_setstacksize(&attributes, size);
        if (error == 0)
            error = ::pthread_create(&state->thread, &attributes, &TQJobThread::Entry, state.get());
        ::pthread_attr_destroy(&attributes);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot create a job thread");
    TQJobThread run;
    run.state_ = std::move(state);
    return run;
}

void TQJobThread::wait() {
    if (state_)
        state_->Join();
}

TQJobThread::Result TQJobThread::get() {
    if (!state_)
        throw std::future_error(std::future_errc::no_state);
    std::unique_ptr<State> const state = std::move(state_);
    state->Join();
    if (state->failure)
        std::rethrow_exception(state->failure);
    return state->value;
}
