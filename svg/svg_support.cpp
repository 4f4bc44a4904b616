/*
 * Converts numbers to and from text through the model's number functions and widens empty ranges.
 */
#include "svg/svg_support.h"

#include "model/number_text.h"

#include <cmath>
#include <sstream>

std::string TQSVGNumberText(double value, int precision) {
    std::ostringstream text;
    text.precision(precision);
    TQWriteNumber(text, value);
    return text.str();
}

double TQSVGLeadingNumber(std::string const& text) {
    double value = 0.0;
    std::size_t used = 0;
    return TQReadNumberPrefix(text, value, used) ? value : 0.0;
}

bool TQSVGWidenEmptyRange(double& low, double& high) {
    if (high == low)
        high = low + 1.0;
    // At 1e17 adding 1 rounds back to low, so a billionth of it, 1e8, is added.
    if (high == low)
        high = low + std::fabs(low) * 1e-9;
    return std::isfinite(low) && std::isfinite(high) && std::isfinite(high - low);
}
