// An output stream that writes into a string of its own, in the classic "C"
// locale: GetBuffer renders whole pages into it and attribute lookups print
// single values into a per-thread one, without building a string stream each
// time and without copying the result out. One thread per object. Private to
// the library.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

class TQStringSinkBuf final : public std::streambuf {
public:
    TQStringSinkBuf() = default;
    TQStringSinkBuf(TQStringSinkBuf const&) = delete;
    TQStringSinkBuf& operator=(TQStringSinkBuf const&) = delete;

    // The text written so far; valid until the next write or reset.
    std::string_view view() const {
        return std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    }
    // Moves the text out and starts empty.
    std::string take();
    // Starts empty and keeps the allocation.
    void reset() { setp(pbase(), epptr()); }
    // Drops what was written after the first size bytes.
    void truncate(std::size_t size);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(char const* s, std::streamsize n) override;

private:
    // Makes room for at least `more` further bytes.
    void Grow(std::size_t more);

    // Sized to its capacity; the put area [pbase, pptr) is the text.
    std::string buffer_;
};

class TQStringSink final : public std::ostream {
public:
    TQStringSink();
    TQStringSink(TQStringSink const&) = delete;
    TQStringSink& operator=(TQStringSink const&) = delete;

    std::string_view view() const { return buf_.view(); }
    std::string take() { return buf_.take(); }
    // The sink's own buffer while the stream writes into it, else null.
    TQStringSinkBuf* own() { return rdbuf() == &buf_ ? &buf_ : nullptr; }
    // Empties the text and restores the default flags, precision, width and
    // fill and a good state, so that one sink can be used again and again.
    void reset();

private:
    TQStringSinkBuf buf_;
};

// Writes pieces straight into a stream's buffer, without the sentry that
// every ostream operation builds. Stops writing and sets badbit on the stream
// once the buffer refuses a byte; writes nothing to a stream that is not good.
class TQStreamWriter {
public:
    explicit TQStreamWriter(std::ostream& os) : os_(os), buf_(os.good() ? os.rdbuf() : nullptr) {}

    explicit operator bool() const { return buf_ != nullptr; }
    void write(char const* text, std::size_t size) {
        if (buf_ && buf_->sputn(text, static_cast<std::streamsize>(size)) !=
                        static_cast<std::streamsize>(size))
            Fail();
    }
    void write(std::string const& text) { write(text.data(), text.size()); }
    void put(char c) {
        if (buf_ && traits_type::eq_int_type(buf_->sputc(c), traits_type::eof()))
            Fail();
    }

private:
    using traits_type = std::char_traits<char>;
    void Fail() {
        os_.setstate(std::ios_base::badbit);
        buf_ = nullptr;
    }

    std::ostream& os_;
    std::streambuf* buf_;
};
