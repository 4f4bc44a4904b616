// The library's logger: nine output destinations, each a std::ostream chosen by
// a log_dest number. The global __logger exists from load time and discards
// everything until the application redirects a destination to a stream of its
// own (which stays the application's and must outlive every write to it).
//
// Threads: any thread may call Debugstream and redirect at any time; the slots
// are atomic. While a destination is not redirected and the logger's own file
// discards (opened on "/dev/null" or not opened at all), Debugstream hands each
// thread a discarding stream of its own, so concurrent writers share no state;
// it is never destroyed, so destructors of static and thread-local objects may
// log to the end of the program.
// A redirected stream is shared: writers that need a whole line lock
// GetMtxOrdem0(); the logger never locks it itself.
#pragma once

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>

// Destination numbers 1 to 8 select their own slot; 0 and every other number
// select the default slot. The names give the levels the library writes at.
enum log_dest : unsigned int {
    TQ_LOG_FAILURE = 0, // failures (the default slot)
    TQ_LOG_NETWORK = 1, // network and connection events
    TQ_LOG_2 = 2,
    TQ_LOG_3 = 3,
    TQ_LOG_ACCESS = 4,  // the access log
    TQ_LOG_REQUEST = 5, // routing and request processing
    TQ_LOG_BODY = 6,    // generated script and response bodies
    TQ_LOG_HEADER = 7,  // generated response headers
    TQ_LOG_TEXT = 8,    // request and response texts
};

class TQLogStream {
public:
    // Opens the own file stream on filename (truncating it) and points every
    // slot at it. Never throws: a file that cannot be opened drops every write.
    explicit TQLogStream(std::string filename);
    TQLogStream(TQLogStream const&) = delete;
    TQLogStream& operator=(TQLogStream const&) = delete;
    // Closes the own file; streams installed by the application are not touched.
    ~TQLogStream();

    // The stream of a destination; takes no lock.
    std::ostream& Debugstream(log_dest destination);
    std::ostream& Debugstream(int destination) {
        return Debugstream(static_cast<log_dest>(destination));
    }
    // Points destination 0..8 at the stream; any other number is ignored.
    void redirect(log_dest destination, std::ostream& stream);
    void redirect(int destination, std::ostream& stream) {
        redirect(static_cast<log_dest>(destination), stream);
    }
    // Offered to writers that must keep a line whole.
    std::mutex& GetMtxOrdem0() { return line_mutex_; }
    // True while writes to the destination go nowhere (it is not redirected
    // and the logger's own file discards): a caller may skip building a line
    // nobody can read.
    bool Discards(log_dest destination) const;

private:
    std::ostream& OwnStream();

    // A null slot means "not redirected": the write goes to the own stream.
    std::array<std::atomic<std::ostream*>, 8> slots_{};
    std::atomic<std::ostream*> default_slot_{nullptr};
    std::ofstream own_file_;
    bool own_file_discards_ = true;
    std::mutex line_mutex_;
};

// The library's global logger, opened on "/dev/null" when the library is loaded.
extern TQLogStream __logger;
