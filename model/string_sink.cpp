/*
 * Collects stream output in a string that can be handed over without copying. The string's whole
 * size serves as the put area, and the distance from pbase to pptr is the text written so far.
 * Writes that do not fit go through Grow, while take cuts the string to the written length and
 * leaves an empty put area.
 */
#include "model/string_sink.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <locale>

std::string TQStringSinkBuf::take() {
    buffer_.resize(static_cast<std::size_t>(pptr() - pbase()));
    std::string text = std::move(buffer_);
    buffer_.clear();
    setp(nullptr, nullptr);
    return text;
}

void TQStringSinkBuf::Grow(std::size_t more) {
    // Measured before the resize, which may move the buffer and leave the old pointers dangling.
    std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    // At least doubling keeps repeated appends cheap: 250 bytes used of 256 and 10 more give
    // max(260, 512, 256) = 512.
    std::size_t size = std::max<std::size_t>({used + more, buffer_.size() * 2, 256});
    buffer_.resize(size);
    setp(&buffer_[0], &buffer_[0] + buffer_.size());
    // pbump takes an int; a text beyond 2 GiB is advanced in steps.
    while (used > 0) {
        std::size_t step = std::min<std::size_t>(used, INT_MAX);
        pbump(static_cast<int>(step));
        used -= step;
    }
}

void TQStringSinkBuf::truncate(std::size_t size) {
    std::size_t const used = static_cast<std::size_t>(pptr() - pbase());
    if (size >= used)
        return;
    // setp moves the write position back to the start, so the loop advances it again to the new
    // size.
    setp(pbase(), epptr());
    while (size > 0) {
        std::size_t step = std::min<std::size_t>(size, INT_MAX);
        pbump(static_cast<int>(step));
        size -= step;
    }
}

TQStringSinkBuf::int_type TQStringSinkBuf::overflow(int_type c) {
    // An eof argument carries no character; not_eof reports success without writing.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    Grow(1);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize TQStringSinkBuf::xsputn(char const* s, std::streamsize n) {
    if (n <= 0)
        return 0;
    std::size_t count = static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(epptr() - pptr()) < count)
        Grow(count);
    std::memcpy(pptr(), s, count);
    while (count > 0) {
        std::size_t step = std::min<std::size_t>(count, INT_MAX);
        pbump(static_cast<int>(step));
        count -= step;
    }
    return n;
}

TQStringSink::TQStringSink() : std::ostream(nullptr) {
    // The base is constructed before buf_ exists, hence with a null buffer; setting the real one
    // also clears the badbit that caused.
    rdbuf(&buf_);
    imbue(std::locale::classic());
}

void TQStringSink::reset() {
    buf_.reset();
    clear();
    // These are the defaults of a new stream; clear() resets only the error state.
    flags(std::ios_base::skipws | std::ios_base::dec);
    precision(6);
    width(0);
    fill(' ');
}
