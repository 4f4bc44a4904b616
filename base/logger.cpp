#include "base/logger.h"

#include <streambuf>

namespace {

// Swallows everything without touching any state, so any number of threads
// may write through their own stream object built on it.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char_type*, std::streamsize n) override { return n; }
};

std::ostream& ThreadNullStream() {
    static NullBuffer buffer;
    // Formatted output writes the stream's width and state, so each thread
    // needs a stream object of its own even though the buffer is shared.
    thread_local std::ostream stream(&buffer);
    return stream;
}

} // namespace

// Constructed before any other load-time object of the library, which may log.
TQLogStream __logger __attribute__((init_priority(101))) ("/dev/null");

TQLogStream::TQLogStream(std::string filename) {
    own_file_.open(filename, std::ios::out | std::ios::trunc);
    if (own_file_.is_open()) {
        own_file_.clear();
        own_file_discards_ = filename == "/dev/null";
    } else {
        own_file_.setstate(std::ios::failbit);
    }
}

TQLogStream::~TQLogStream() {
    own_file_.close();
}

std::ostream& TQLogStream::OwnStream() {
    return own_file_discards_ ? ThreadNullStream() : own_file_;
}

std::ostream& TQLogStream::Debugstream(log_dest destination) {
    unsigned int n = destination;
    std::ostream* stream = (n >= 1 && n <= 8) ? slots_[n - 1].load(std::memory_order_acquire)
                                              : default_slot_.load(std::memory_order_acquire);
    return stream ? *stream : OwnStream();
}

void TQLogStream::redirect(log_dest destination, std::ostream& stream) {
    unsigned int n = destination;
    if (n == 0)
        default_slot_.store(&stream, std::memory_order_release);
    else if (n <= 8)
        slots_[n - 1].store(&stream, std::memory_order_release);
}
