// Running CGI programs and php-cgi for a request. A program is started
// without a shell, by posix_spawn: its environment and arguments are made
// beforehand, and the child only moves its pipes to standard input and
// output, closes every other descriptor above standard error and replaces
// itself with the program (a program that cannot be run counts as one that
// wrote nothing). The request body goes to the
// program's standard input, which is then closed; writing the input and
// reading the output are interleaved, so neither side can block the other
// however large they are.
//
// Limits (TQCGILimits): a run may take 30 s and write 16 MB by default;
// beyond either the program and its process group are killed. At most 4
// programs run at once in the process (all contexts together); a run beyond
// waits for a place, at most its time limit. A run for a request whose peer
// has gone (TQHTMLinHeader::peerGone) is ended, waiting or running. Every
// child is reaped. Any thread may run programs; the only shared state is the
// count of programs running, under a mutex of its own that is a leaf.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

class TQInputStreamBinary;

// How long one program may run, how much it may write, and how many may run
// at once.
struct TQCGILimits {
    std::chrono::milliseconds time{30000};
    std::size_t outputBytes = std::size_t{16} << 20;
    // A run starts only while fewer programs than this run in the process
    // (all contexts together; 0: no bound); otherwise it waits for a place,
    // at most `time`. The output a program holds in the server until it ends
    // is what bounds the server's memory: 4 x 16 MB (the output limit) is
    // 64 MB at worst, which a small 32-bit device can give, and 4 programs
    // (php-cgi takes 10 to 20 MB of its own) are what it can run side by side.
    unsigned int programs = 4;
};

// How a run ended (what TQcgi_bin_call returns).
enum TQCGIResult : int {
    TQ_CGI_FINISHED = 1,        // the program closed its output and ended
    TQ_CGI_TIMED_OUT = 2,       // killed at the time limit
    TQ_CGI_TOO_MUCH_OUTPUT = 3, // killed at the output limit
    TQ_CGI_NOT_FOUND = 4,       // a program to be found on PATH is not there
    TQ_CGI_NO_PLACE = 5,        // no place came free within the time limit; never started
    TQ_CGI_PEER_GONE = 6,       // the request's peer went away; killed or never started
};

// The two pipes between the server and a program: toChild becomes the
// program's standard input, fromChild its standard output. Every end is
// close-on-exec; a closed end holds -1. Not copyable.
class TQParentChildPipe {
public:
    // Opens fromChild, then toChild; throws TQException "problem with pipes"
    // (closing what it opened) when either fails.
    TQParentChildPipe();
    TQParentChildPipe(TQParentChildPipe const&) = delete;
    TQParentChildPipe& operator=(TQParentChildPipe const&) = delete;
    // Closes every end still open.
    ~TQParentChildPipe();

    // Closes the ends the side does not use: the server (true) the write end
    // of fromChild and the read end of toChild, the program (false) the
    // other two.
    void CloseUnusedPipes(bool parent);
    // Closes the ends the side uses.
    void ClosePipes(bool parent);
    // Makes the side's read end descriptor 0 and its write end descriptor 1
    // (the program: toChild's read end and fromChild's write end). False when
    // a move fails. Only dup, dup2 and close: safe in a child after fork.
    bool RemapStdinStdout(bool parent);

    int toChild[2];
    int fromChild[2];
    // The four ends by their use.
    int* const toChildRead = &toChild[0];
    int* const toChildWrite = &toChild[1];
    int* const fromChildRead = &fromChild[0];
    int* const fromChildWrite = &fromChild[1];
};

// Runs the program with the environment (on top of the server's own), gives
// it the bytes of data as its standard input and replaces them by its
// standard output. A command without "/" is looked up on PATH (as
// "php-cgi"); any other is the path of the program itself. No shell is
// involved and the program gets no arguments. The run takes a place among
// the programs running at once (limits.programs) first. Returns a
// TQCGIResult; data is empty unless the program finished. Throws TQException
// when the pipes cannot be made or the process cannot be created.
int TQcgi_bin_call(std::string command, std::map<std::string, std::string> environment,
                   TQInputStreamBinary& data, TQCGILimits const& limits = TQCGILimits());
