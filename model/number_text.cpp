#include "model/number_text.h"

#include "base/text_bytes.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

// One scratch stream per thread: formatting a number costs no stream set-up.
std::ostringstream& Scratch(std::ostream const& like) {
    thread_local std::ostringstream scratch = [] {
        std::ostringstream s;
        s.imbue(std::locale::classic());
        return s;
    }();
    scratch.str(std::string());
    scratch.clear();
    scratch.flags(like.flags());
    scratch.precision(like.precision());
    scratch.width(like.width());
    scratch.fill(like.fill());
    return scratch;
}

template <class T>
void Write(std::ostream& os, T value) {
    std::ostringstream& scratch = Scratch(os);
    scratch << value;
    std::string const& text = scratch.str();
    TQWriteText(os, text);
    os.width(0);
}

// Switches the calling thread to the "C" locale for one conversion, so that
// strtod reads "." as the decimal point whatever setlocale chose.
class CLocaleScope {
public:
    CLocaleScope() {
        static locale_t const c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c)
            previous_ = uselocale(c);
    }
    ~CLocaleScope() {
        if (previous_)
            uselocale(previous_);
    }
    CLocaleScope(CLocaleScope const&) = delete;
    CLocaleScope& operator=(CLocaleScope const&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Significant digits to_chars is asked for at most: 17 already round-trip,
// and the text then fits the buffer below.
constexpr std::streamsize kMaxDigits = 17;

} // namespace

void TQWriteNumber(std::ostream& os, double value) {
    // The common case (default notation, no width, sign or point flags) as
    // to_chars writes it, which is what the stream would write, without the
    // stream's formatting machinery: a chart's point list holds thousands
    // of numbers.
    std::ios_base::fmtflags const special = std::ios_base::floatfield | std::ios_base::showpos |
                                            std::ios_base::showpoint | std::ios_base::uppercase;
    if ((os.flags() & special) != 0 || os.width() != 0 || os.precision() > kMaxDigits) {
        Write(os, value);
        return;
    }
    char buffer[64];
    int const digits = os.precision() < 0 ? 6 : static_cast<int>(os.precision());
    std::to_chars_result const result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    os.write(buffer, static_cast<std::streamsize>(result.ptr - buffer));
}
void TQWriteNumber(std::ostream& os, long long value) {
    Write(os, value);
}
void TQWriteNumber(std::ostream& os, unsigned long long value) {
    Write(os, value);
}
void TQWriteNumber(std::ostream& os, bool value) {
    Write(os, value);
}

double TQTextToDouble(std::string const& text) {
    char const* begin = text.c_str();
    char* end = nullptr;
    double value;
    int error;
    {
        CLocaleScope scope;
        errno = 0;
        value = std::strtod(begin, &end);
        error = errno;
    }
    if (end == begin)
        throw std::invalid_argument("stod");
    if (error == ERANGE)
        throw std::out_of_range("stod");
    return value;
}

bool TQReadNumberPrefix(std::string const& text, double& value, std::size_t& used) {
    char const* begin = text.c_str();
    char* end = nullptr;
    int error;
    {
        CLocaleScope scope;
        errno = 0;
        value = std::strtod(begin, &end);
        error = errno;
    }
    used = static_cast<std::size_t>(end - begin);
    return end != begin && error != ERANGE;
}

long long TQTextToInt64(std::string const& text) {
    return std::stoll(text, nullptr, 10);
}

unsigned long long TQTextToUint64(std::string const& text) {
    return std::stoull(text, nullptr, 10);
}
