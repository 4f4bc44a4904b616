// TQusTimer answers whether a span of time has passed since it was (re)started;
// request contexts use one as their inactivity timer. It reads the system (wall)
// clock. Spans are kept in 64-bit nanoseconds, so every `long` microsecond
// count is exact, also where `long` has 32 bits; a span beyond about 146 years
// (only possible with a 64-bit long) is held at that bound. One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>

class TQusTimer {
public:
    // Starts now with the given span.
    explicit TQusTimer(long microseconds);
    // Starts again now with a new span; the previous span is not kept.
    void Restart(long microseconds);
    // True once the span has passed (at once for a span of 0 or below).
    bool Reached();
    // Microseconds still to wait; zero or negative once the span has passed.
    std::int64_t Missing();

private:
    std::chrono::system_clock::time_point start_;
    std::int64_t period_; // nanoseconds
};
