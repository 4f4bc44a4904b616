#include "svg/svg_support.h"

#include "model/number_text.h"

#include <charconv>
#include <cmath>

namespace {

// Room for "-1.23456789012345678e-308" at any precision to_chars is asked for
// below (capped at 17 significant digits, which already round-trip).
constexpr int kMaxDigits = 17;

std::string::size_type Format(char (&buffer)[64], double value, std::streamsize precision) {
    int digits = precision < 0 ? 6 : precision > kMaxDigits ? kMaxDigits : int(precision);
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string::size_type(result.ptr - buffer);
}

} // namespace

void TQSVGWriteNumber(std::ostream& os, double value) {
    std::ios_base::fmtflags const special = std::ios_base::floatfield | std::ios_base::showpos |
                                            std::ios_base::showpoint | std::ios_base::uppercase;
    if ((os.flags() & special) != 0 || os.width() != 0 || os.precision() > kMaxDigits) {
        TQWriteNumber(os, value);
        return;
    }
    char buffer[64];
    os.write(buffer, std::streamsize(Format(buffer, value, os.precision())));
}

std::string TQSVGNumberText(double value, int precision) {
    char buffer[64];
    return std::string(buffer, Format(buffer, value, precision));
}

double TQSVGLeadingNumber(std::string const& text) {
    double value = 0.0;
    std::size_t used = 0;
    return TQReadNumberPrefix(text, value, used) ? value : 0.0;
}

bool TQSVGWidenEmptyRange(double& low, double& high) {
    if (high == low)
        high = low + 1.0;
    if (high == low)
        high = low + std::fabs(low) * 1e-9;
    return std::isfinite(low) && std::isfinite(high) && std::isfinite(high - low);
}
