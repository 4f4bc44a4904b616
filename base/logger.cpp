#include "base/logger.h"

#include <locale>
#include <new>
#include <streambuf>

namespace {

// Swallows everything without touching any state, so any number of threads
// may write through their own stream object built on it.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char_type*, std::streamsize n) override { return n; }
};

// Neither the buffer nor the streams below are ever destroyed: applications log
// from destructors of static and thread-local objects, which run after the
// function-local and thread-local objects of the library would have gone.
NullBuffer& SharedNullBuffer() {
    static NullBuffer* buffer = new NullBuffer;
    return *buffer;
}

std::ostream& ThreadNullStream() {
    // Formatted output writes the stream's width and state, so each thread
    // needs a stream object of its own even though the buffer is shared. It
    // lives in trivially destructible thread storage, and with the classic
    // locale it holds no memory that its missing destructor would leak.
    alignas(std::ostream) thread_local unsigned char storage[sizeof(std::ostream)];
    thread_local std::ostream* stream = nullptr;
    if (!stream) {
        // Imbued before the buffer is attached: imbuing would touch the
        // buffer's locale, which all threads share.
        stream = new (storage) std::ostream(nullptr);
        stream->imbue(std::locale::classic());
        stream->rdbuf(&SharedNullBuffer());
    }
    return *stream;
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

bool TQLogStream::Discards(log_dest destination) const {
    unsigned int n = destination;
    std::ostream const* stream = (n >= 1 && n <= 8) ? slots_[n - 1].load(std::memory_order_acquire)
                                                    : default_slot_.load(std::memory_order_acquire);
    return !stream && own_file_discards_;
}

void TQLogStream::redirect(log_dest destination, std::ostream& stream) {
    unsigned int n = destination;
    if (n == 0)
        default_slot_.store(&stream, std::memory_order_release);
    else if (n <= 8)
        slots_[n - 1].store(&stream, std::memory_order_release);
}
