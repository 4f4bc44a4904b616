#include "base/us_timer.h"

#include <algorithm>
#include <limits>

namespace {

// Spans beyond about 146 years are held at that bound: a 64-bit long times
// 1000 would overflow, and Missing subtracts the elapsed time from the span.
constexpr std::int64_t kMaxMicroseconds = std::numeric_limits<std::int64_t>::max() / 2000;

std::int64_t Elapsed(std::chrono::system_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() -
                                                                start)
        .count();
}

} // namespace

TQusTimer::TQusTimer(long microseconds) {
    Restart(microseconds);
}

void TQusTimer::Restart(long microseconds) {
    start_ = std::chrono::system_clock::now();
    std::int64_t span = std::clamp<std::int64_t>(microseconds, -kMaxMicroseconds, kMaxMicroseconds);
    period_ = span * 1000;
}

bool TQusTimer::Reached() {
    return Elapsed(start_) >= period_;
}

std::int64_t TQusTimer::Missing() {
    return (period_ - Elapsed(start_)) / 1000;
}
