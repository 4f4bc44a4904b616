/*
 * Compares the number writer with a standard stream set to the classic locale, value by value and
 * precision by precision. The stream's output serves as the expected text, so no digits are
 * written down here except for the fixed format.
 */
#include "model/number_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <sstream>

namespace {

// The fast number writer must write exactly what a classic stream writes.
TEST(NumberText, WriteWhatAClassicStreamWrites) {
    double const values[] = {0.0,
                             -0.0,
                             1.0,
                             -2.5,
                             1e-7,
                             123456789.0,
                             1234.5678,
                             1.66666666,
                             887.04,
                             1e300,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    // Precision 0 counts as 1 in the default format, 17 digits are enough to tell doubles apart,
    // and 30 asks for more than a double can usefully hold.
    for (int precision : {0, 1, 4, 6, 10, 17, 30}) {
        for (double value : values) {
            std::ostringstream expected;
            expected.imbue(std::locale::classic());
            expected.precision(precision);
            expected << value;
            std::ostringstream actual;
            actual.precision(precision);
            TQWriteNumber(actual, value);
            EXPECT_EQ(actual.str(), expected.str()) << value << " at precision " << precision;
        }
    }
    // The writer must also follow the stream's format flags: at the default precision of 6, fixed
    // notation turns 2.5 into 2.500000.
    std::ostringstream fixed;
    fixed << std::fixed;
    TQWriteNumber(fixed, 2.5);
    EXPECT_EQ(fixed.str(), "2.500000");
}

} // namespace
