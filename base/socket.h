// Sockets over the POSIX interface. TQSocketIPvx is the library's TCP endpoint
// over IPv6 and IPv4: it listens (a dual-stack IPv6 listener, plus an IPv4 one
// where the system allows it) or carries one accepted or connected connection.
// TQSocket is an abstract IPv4 socket and TQUDPSocket its UDP form, offered to
// applications. Each object owns its descriptors and closes them when
// destroyed; it is used by one thread at a time, and several threads may each
// own sockets. No operation throws: failures are result codes, -1 descriptors
// or counts of 0, with lines to the logger, standard output or standard error.
// Every descriptor is close-on-exec and no write raises SIGPIPE. Listening
// descriptors are non-blocking (a poll followed by an accept never hangs);
// connections are blocking except those of TQSocket. Timeouts: a connect of
// TQSocketIPvx waits as long as its caller allows (no limit but the system's
// own by default); CharsWaiting polls 1 ms (TQSocketIPvx) or 10 ms (TQSocket);
// the bind retry of TQSocket waits 1 s between attempts while the address is
// in use.
#pragma once

#include <netinet/in.h>
#include <string>

class TQSocketIPvx {
public:
    // No descriptor, empty peer texts, flags clear; the argument is not used.
    explicit TQSocketIPvx(bool unused = false);
    TQSocketIPvx(TQSocketIPvx const&) = delete;
    TQSocketIPvx& operator=(TQSocketIPvx const&) = delete;
    // Shuts down and closes every open descriptor.
    virtual ~TQSocketIPvx();

    // One write of the block (MSG_NOSIGNAL); sent is the count written. 0 when
    // every byte went out, 3 otherwise; without a descriptor "no socket" goes
    // to standard output, sent is 0 and the result 3.
    virtual int Send(void const* data, unsigned int size, unsigned int& sent);
    // Waits up to milliseconds until a send can take bytes, or the connection
    // has failed or been shut down (the next send then tells). False when
    // the time passed first or there is no connection.
    bool WaitWritable(long milliseconds);
    // One blocking read of up to size bytes. 0 when the read succeeded, with
    // count 0 when the peer has closed in order; 3 when it failed (a reset
    // connection: the stream did not end, it broke off), with count 0 after
    // "error in read (errno=N)" on standard output and ReadError telling why.
    virtual int Receive(void* data, unsigned int size, int& count);
    // Receive when CharsWaiting() says input is there; otherwise count 0 and
    // 0 at once.
    virtual int ReceiveNB(void* data, unsigned int size, int& count);
    // The errno of the last Receive whose read failed (ECONNRESET, ...); 0
    // after one that succeeded.
    int ReadError() const { return readError_; }
    // The numeric host and port of an accepted peer; empty otherwise.
    virtual std::string Hoststring();
    virtual std::string Portstring();

    // Listens with the backlog on the wildcard addresses, IPv6 (dual-stack)
    // first, then IPv4; a port of 0 is replaced by the port the system chose,
    // which the IPv4 listener then asks for too. The host text and the last
    // argument are not used. 0 and the bound flag set when at least one
    // listener exists; 1 after "getaddrinfo: ..." or "Could not bind"
    // followed by each address and port tried with the reason it failed
    // ("Could not bind [::]:80 (Permission denied), 0.0.0.0:80 (Permission
    // denied)") on standard error.
    int BindAndListen(std::string host, unsigned int& port, int backlog, int unused);
    // Waits up to milliseconds on both listeners at once and accepts a
    // connection that came on either into client (the IPv6 one first when
    // both have one). The new descriptor, or -1 when none came, nothing
    // listens or the accept failed (AcceptError tells which).
    int Accept(TQSocketIPvx& client, long milliseconds);
    // The errno of the last Accept whose accept call failed (EMFILE when the
    // process has no descriptor left, ...); 0 after an Accept that got a
    // connection or found none waiting.
    int AcceptError() const { return acceptError_; }
    // Accepts on the listening descriptor into this object (closing any
    // connection it held) and fills the peer texts. The descriptor, or -1.
    int DoAccept(int listener);
    // Connects to host and port (any family, resolver order), waiting at most
    // milliseconds in all for the addresses to answer (negative: no limit but
    // the system's own, about two minutes for a host that never answers; the
    // name lookup itself is not bounded). The connection blocks afterwards. 0
    // when connected; 2 after "getaddrinfo: ..." (also for a port outside
    // 0..65535) or "Could not connect" on standard error, the object then
    // holding no descriptor and ConnectError telling why.
    int Connect(std::string host, int port, long milliseconds);
    // Connect without a limit of its own.
    int Connect(std::string host, int port);
    // The errno of the last failed connect (ECONNREFUSED; ETIMEDOUT when the
    // time ran out); 0 after a Connect that succeeded or failed in the lookup.
    int ConnectError() const { return connectError_; }

    // Polls descriptor for input up to milliseconds (negative: no limit) and
    // sets the readable flag when input waits; the result of poll. Logs
    // "poll() failed" at level 0 when poll fails.
    int _poll(long milliseconds, int descriptor);
    // _poll on the connection or IPv6 listener, and on the IPv4 listener.
    int Poll6(long milliseconds);
    int Poll(long milliseconds);
    int Poll4(long milliseconds);
    // True when a poll of 1 ms finds input waiting (or the peer closed).
    bool CharsWaiting();
    // Whether the last poll (Poll, Poll4, Poll6, CharsWaiting) found input
    // or the peer's end, rather than only urgent data or an error.
    bool PolledReadable() const { return readable_; }

    // True when the connection's peer has ended it or its sending side, or
    // the connection has failed or been shut down, whatever input still
    // waits. A poll of no time that reads nothing, so any thread may ask
    // while another reads or sends. False without a connection.
    bool PeerGone() const;
    // True when the connection has failed (the peer reset it): nothing sent
    // from now on can arrive. Unlike PeerGone, a peer that only ended its
    // sending side does not count; it may still read an answer. A poll of no
    // time, like PeerGone. False without a connection.
    bool Failed() const;

    // Ends the sending direction of the connection (the peer reads the end of
    // the stream) while reading goes on. Nothing happens without a connection.
    void ShutdownSend();
    // Ends both directions of the connection: a send or a poll that waits on
    // it in another thread returns at once, and so does every later one. The
    // descriptor stays open until the object goes. Nothing happens without a
    // connection.
    void Shutdown();
    // Bounds each blocking send of the connection: a send that can hand
    // nothing to a stalled peer within the time gives up (counts as a short
    // write). False without a connection or when the system refuses.
    bool SetSendTimeout(long milliseconds);

    // True once BindAndListen has made a listener.
    bool IsBound() const { return bound_; }
    // The connection's descriptor (for a poll over several connections);
    // -1 without one. It stays the object's.
    int Descriptor() const { return first_; }

protected:
    int first_ = -1;  // the connection, or the IPv6 listener
    int second_ = -1; // the IPv4 listener
    bool readable_ = false;
    char host_[1025] = {};
    char service_[32] = {};
    bool bound_ = false;
    int acceptError_ = 0;
    int readError_ = 0;
    int connectError_ = 0;

private:
    void CloseAll();
};

class TQSocket {
public:
    // Descriptor -1, port -1, no error; a non-zero noSocket makes CreateSocket
    // create nothing. Writes "Socket created" to standard output.
    explicit TQSocket(int noSocket = 0);
    TQSocket(TQSocket const&) = delete;
    TQSocket& operator=(TQSocket const&) = delete;

    // Makes the descriptor; -1 on failure.
    virtual int CreateSocket() = 0;
    // Shuts down and closes the descriptor; logs "socket closed, port N" at level 1.
    virtual ~TQSocket();
    // Sends size bytes; 0 when all went out, 3 otherwise.
    virtual int Send(void const* data, int size, int* unused) = 0;
    // One receive; count 0 when nothing came. Returns 0.
    virtual int Receive(void* data, int size, int& count) = 0;
    // Always empty.
    virtual std::string Hoststring();
    virtual std::string Portstring();

    // Binds to the dotted IPv4 address (any address for null) and the port,
    // writes a chosen port back, then listens with the backlog. With retry
    // non-zero a bind that finds the address in use is tried again every
    // second. 0 when listening, -1 when the bind failed or the address text is
    // not a dotted IPv4 address, the errno of a failed listen otherwise.
    int BindAndListen(char const* address, unsigned int& port, int backlog, int retry);
    // Accepts on the listening descriptor into this object (closing what it
    // held), non-blocking with keep-alive; the descriptor, or negative.
    int DoAccept(int listener);
    // client->DoAccept on this object's descriptor; -1 for a null client.
    int Accept(TQSocket* client);
    // Polls for input, output, errors and hang-up up to milliseconds and
    // reports each event on standard output; the result of poll.
    int Poll(int milliseconds);
    // Waits up to 10 ms for input; the result of poll.
    int CharsWaiting();
    // True when the descriptor is writable now and carries no pending error
    // (a connect in progress has finished and succeeded).
    bool socketwritable();
    // Fills an IPv4 address with the host's first address and the port (kept
    // as port too). 1, or 0 after "host: reason" on standard error.
    int Init_Sockaddr(sockaddr_in* address, char const* host, unsigned short port);
    // Connects to host and port (taken modulo 65536). 0 when connected or in
    // progress, 2 when the host is unknown or connect failed (logged at level 0).
    int Connect(char const* host, int port);
    int Connect(std::string host, int port);
    // Stores the error message.
    void ErrorMessage(std::string message);

protected:
    void CloseDescriptor();

    int fd_ = -1;
    sockaddr_in address_{};
    int lastError_ = 0;
    std::string errorMessage_;
    bool listening_ = false;
    int noSocket_;
    bool readable_ = false;
    int port_ = -1;
};

class TQUDPSocket : public TQSocket {
public:
    // Creates its descriptor at once unless noSocket is non-zero.
    explicit TQUDPSocket(int noSocket = 0);

    // A non-blocking IPv4 UDP socket; -1 when noSocket is set, and -1 with the
    // error message "Failed to create socket" when the system refuses.
    int CreateSocket() override;
    ~TQUDPSocket() override;
    // One datagram to the stored address; 0 when all bytes went, else 3 (the
    // last error is then errno).
    int Send(void const* data, int size, int* unused) override;
    // One datagram into data; count 0 when the call failed. Returns 0.
    int Receive(void* data, int size, int& count) override;
};
