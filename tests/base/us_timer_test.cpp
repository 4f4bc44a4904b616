#include "base/us_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

TEST(TQusTimer, ZeroSpanIsReachedAtOnce) {
    TQusTimer timer(0);
    EXPECT_TRUE(timer.Reached());
    EXPECT_LE(timer.Missing(), 0);
    TQusTimer negative(-5);
    EXPECT_TRUE(negative.Reached());
}

TEST(TQusTimer, OneSecondRunsAfterStart) {
    // Checked against the time that really passed, so a loaded machine that
    // stalls the test between start and reading changes nothing.
    auto const before = std::chrono::system_clock::now();
    TQusTimer timer(1000000);
    bool const reached = timer.Reached();
    std::int64_t const missing = timer.Missing();
    // Rounded up, as Missing drops the part of a microsecond that has passed.
    auto const passed =
        std::chrono::ceil<std::chrono::microseconds>(std::chrono::system_clock::now() - before)
            .count();
    EXPECT_LE(missing, 1000000);
    EXPECT_GE(missing, 1000000 - passed);
    if (passed < 1000000) {
        EXPECT_FALSE(reached);
    }
}

TEST(TQusTimer, LongSpansDoNotOverflowWhereLongHas32Bits) {
    // 600 s in microseconds times 1000 exceeds 2^31; it must stay exact.
    TQusTimer timer(600000000L);
    EXPECT_FALSE(timer.Reached());
    EXPECT_GT(timer.Missing(), 599000000);
    EXPECT_LE(timer.Missing(), 600000000);
}

TEST(TQusTimer, RestartReplacesTheSpan) {
    TQusTimer timer(0);
    ASSERT_TRUE(timer.Reached());
    // Longer than any stall a test run may see.
    timer.Restart(1000000000);
    EXPECT_FALSE(timer.Reached());
    timer.Restart(200000);
    std::this_thread::sleep_for(std::chrono::milliseconds(220));
    EXPECT_TRUE(timer.Reached());
    EXPECT_LE(timer.Missing(), 0);
}

TEST(TQusTimer, ExtremeSpansNeitherOverflowNorFlipTheirSign) {
    // Where long has 64 bits, LONG_MAX microseconds do not fit in 64-bit
    // nanoseconds; the span must stay as far from now as it can, not wrap.
    struct Case {
        long microseconds;
        bool reached;
    };
    for (Case c : {Case{LONG_MAX, false}, Case{LONG_MIN, true}, Case{LONG_MAX / 1000 + 1, false},
                   Case{LONG_MIN / 1000 - 1, true}}) {
        TQusTimer timer(c.microseconds);
        EXPECT_EQ(timer.Reached(), c.reached) << c.microseconds;
        EXPECT_EQ(timer.Missing() > 0, !c.reached) << c.microseconds;
        timer.Restart(0);
        timer.Restart(c.microseconds);
        EXPECT_EQ(timer.Reached(), c.reached) << c.microseconds;
    }
}
