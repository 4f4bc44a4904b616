// TQJobThread: one run of a job function on a thread of its own whose stack
// has a chosen size, and the run's result; what std::async with
// std::launch::async gives the scheduler, with the stack bounded. A 32-bit
// process has 3 GB of address space, and a thread of the system's default
// (8 MB of stack) costs that much of it whatever the job needs, so a server
// with a thread per connection would run out long before its connection limit.
//
// Ownership: the object owns the thread; the destructor (and a move onto it)
// waits for the thread to end, as a std::async future does. One owner thread
// at a time; the run itself may take any time.
#pragma once

#include "base/job_attributes.h"

#include <cstddef>
#include <functional>
#include <memory>

class TQJobThread {
public:
    using Result = TQVizuveJobParametersAndResult*;

    // No thread.
    TQJobThread();
    TQJobThread(TQJobThread&& other) noexcept;
    // Waits for the thread held so far, then takes the other's.
    TQJobThread& operator=(TQJobThread&& other) noexcept;
    TQJobThread(TQJobThread const&) = delete;
    TQJobThread& operator=(TQJobThread const&) = delete;
    ~TQJobThread();

    // Runs body on a new thread with a stack of stackBytes (rounded up to
    // whole pages, at least the system's minimum). Throws std::system_error
    // when the system refuses the thread, std::bad_alloc without memory.
    static TQJobThread Launch(std::function<Result()> body, std::size_t stackBytes);

    // True while the object holds a run whose result was not taken.
    bool valid() const { return state_ != nullptr; }
    // Waits until the run has ended.
    void wait();
    // Waits, then returns what the body returned or throws what it threw;
    // afterwards the object holds nothing.
    Result get();

private:
    struct State;
    static void* Entry(void* state);

    std::unique_ptr<State> state_;
};
