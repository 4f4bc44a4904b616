#include "base/us_timer.h"

namespace {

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
    period_ = static_cast<std::int64_t>(microseconds) * 1000;
}

bool TQusTimer::Reached() {
    return Elapsed(start_) >= period_;
}

std::int64_t TQusTimer::Missing() {
    return (period_ - Elapsed(start_)) / 1000;
}
