// TQNarvoApplication: the object an application derives its own class from.
// It owns the job scheduler on which the whole HTTP server runs, the MIME
// table, the browser launcher, the listening interfaces (and through them
// their devices), the map of request contexts, the context factory and the
// extended parameters that every default context receives; it refers to the
// program's storage, which must outlive it. Run() injects the server's first
// jobs and returns; from then on everything happens in scheduler jobs
// (server/server_jobs.cpp). Destroying the application stops the server: the
// scheduler's jobs are stopped and waited for (open connections end within
// about half a second), then every context is deleted once.
// TQNarvoApplicationServerOnly opens no browser and records each interface's
// bound port, so a program can listen on port 0 and learn the port.
//
// A derived class whose members its overrides use (AppStart, GetAppstorage,
// which the server's jobs call) stops `scheduler` first in its own destructor,
// since the base's destructor runs after the derived part is gone.
//
// Defaults: at most 256 connections at once (a further one takes the place
// of a connection that has waited a second at least for its peer, one idle
// between requests before one whose request stalled, whose peer is answered
// 408; when there is none it is answered 503 and closed),
// contexts unused for their time-out (600 s) are freed by a sweep every
// 60 s, at most 64 living contexts besides "einzig" (a context costs about
// 120 KB on x86-64 with a small page, and grows with its page: beyond the
// bound the idle ones used least recently are retired), job threads get the
// scheduler's stack size (1 MB), each connection TQHTTPLimits' defaults.
// Threads: the constructor, Run() and the
// destructor run in the program's thread; the context map is used by the
// server's jobs under contextMutex (before any context's mutex; never held
// while a worker's mutex is taken).
#pragma once

#include "base/scheduler.h"
#include "contexts/context_host.h"
#include "contexts/start_context_n.h"
#include "model/mime_types.h"
#include "server/browser_launcher.h"
#include "server/http_parser.h"
#include "server/protocols.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TQContextNote;
class TQHTMLStartKontext;
class TQNarvoInterfaceDevice;
class TQPersistentAppStorage;
class TQStandardWorkerObject;

// One listening interface. The host name is the host of the start URL
// (binding listens on every local address); port 0 lets the system choose.
// The interface owns its device, which the interface job creates. A copy
// carries every setting but no device, so no two objects own one.
class TQNarvoInterfaceProps {
public:
    TQNarvoInterfaceProps(std::string host, unsigned int interfacePort,
                          TQNarvoProtocols interfaceProtocol);
    TQNarvoInterfaceProps(std::string host, unsigned int interfacePort,
                          TQNarvoProtocols interfaceProtocol,
                          std::map<std::string, std::string> extraParameters);
    TQNarvoInterfaceProps(TQNarvoInterfaceProps const& other);
    TQNarvoInterfaceProps& operator=(TQNarvoInterfaceProps const& other);
    TQNarvoInterfaceProps(TQNarvoInterfaceProps&&) noexcept;
    TQNarvoInterfaceProps& operator=(TQNarvoInterfaceProps&&) noexcept;
    // Deletes the device, which closes its listening socket.
    ~TQNarvoInterfaceProps();

    std::string name;
    unsigned int port;
    TQNarvoProtocols protocol;
    std::unique_ptr<TQNarvoInterfaceDevice> device;
    std::map<std::string, std::string> extras; // kept for the program, read by none
};

// The connections open at once and their limit, shared with the workers, which
// may be released by the scheduler after the application's other members.
// At the limit a newcomer takes the place of a connection that has waited a
// second at least for its peer with no byte of it unread or unparsed: one
// idle between requests (silent since it was accepted or since its last
// answer, or lingering after it), which costs its peer nothing, before one
// whose request stalled (a head that stopped growing, or a body that stopped
// and has fallen behind its pace counted from its head, the grace waived),
// whose peer is answered 408 before the close; of either kind the one that
// has waited longest. A body that keeps its pace is never taken, however it
// pauses, nor is a request being handled or answered: peers that hold
// connections open without using them cannot lock others out, and no
// request that goes on is dropped for a newcomer. When there is no such
// connection the newcomer is turned away (answered 503) at once: Admit waits
// on no connection, so a crowd of newcomers is answered as fast as it comes
// however busy the places are. A connection counts from its admission until
// it starts to close (its worker's OnClosing), not until its jobs have let
// go of it. Threads: the accept jobs admit and track, any thread releases.
// Lock order: mutex_ before a worker's stateMutex and the buffer's
// incomingMutex (Waiting only tries them); a worker is closed, and let go
// of, only after mutex_ is given back, since closing and the last hold of a
// worker release its place.
class TQConnectionCount {
public:
    // Counts one more connection. At the limit, closes a connection that has
    // waited for its peer (see above) and takes its place; false, and
    // nothing counted, when there is none. Connections busy at the moment
    // (their worker's state or received bytes taken, or the bytes to send
    // of one whose stalled peer it would answer) are serving, not waiting:
    // never waited for.
    bool Admit();
    // Gives a place back; called once per admitted connection, as it starts
    // to close.
    void Release();
    // Lets Admit close the worker's connection for a newcomer; the entry goes
    // with the worker.
    void Track(std::shared_ptr<TQStandardWorkerObject> const& worker);
    unsigned int Open() const { return open_.load(); }

    std::atomic<unsigned int> limit{256};

private:
    // A connection that waits for its peer, since when, and whether with a
    // request begun.
    struct Candidate {
        bool stalled;
        std::chrono::steady_clock::time_point since;
        std::shared_ptr<TQStandardWorkerObject> worker;
    };

    bool HasRoom() const;
    // Under mutex_: the tracked workers that have waited for their peer long
    // enough to be taken, those idle between requests before those with a
    // request stalled, each the longest waiting first. Drops the entries of
    // closed and gone workers. Every worker it looked at is added to `held`,
    // which the caller lets go of after mutex_.
    std::vector<Candidate> Candidates(std::vector<std::shared_ptr<TQStandardWorkerObject>>& held);

    std::atomic<unsigned int> open_{0}; // changed under mutex_
    std::mutex mutex_;
    // The connections Admit may close; guarded by mutex_.
    std::list<std::weak_ptr<TQStandardWorkerObject>> tracked_;
};

class TQNarvoApplication : public TQContextHost {
public:
    // A context factory that creates nothing.
    static TQContextFactory NoContexts();

    // Copies the interfaces, the factory and the parameters, sets SIGPIPE to
    // be ignored (a peer that goes away makes writes fail instead of ending
    // the process). No thread runs until Run().
    TQNarvoApplication(TQPersistentAppStorage& appStorage,
                       std::vector<TQNarvoInterfaceProps> interfaceList,
                       TQContextFactory factory = NoContexts(),
                       std::map<std::string, std::string> parameters = {});
    TQNarvoApplication(TQNarvoApplication const&) = delete;
    TQNarvoApplication& operator=(TQNarvoApplication const&) = delete;

    // Returns 0.
    virtual int _Xrun();
    // Stops the scheduler (which ends every job), deletes every context once,
    // then the interfaces with their devices.
    virtual ~TQNarvoApplication();
    // Hooks of the console start-up; nothing here.
    virtual void Init();
    // Injects one "interface" job per interface (and the sweep of unused
    // contexts when there is one) and returns at once; 0.
    virtual int Run();
    virtual void Stop();
    // Called by a device once it listens: opens protocol://host:port in a
    // browser; prints "please, open document at <url>" when that is refused.
    virtual void AppStart(std::string host, int port, std::string const& protocol,
                          TQNarvoInterfaceDevice* device);
    // True for the life of the object.
    virtual bool Running();
    TQPersistentAppStorage* GetAppstorage() override;

    TQVizuveScheduler2& JobScheduler() override { return scheduler; }
    TQNarvoApplication* Application() override { return this; }

    // The parameter, or the fallback when it is absent.
    std::string _GetExtendedParam(std::string key, std::string fallback);

    // Server settings; take effect for what the server does after the call.
    // The most connections open at once (0: no limit); see TQConnectionCount.
    void SetConnectionLimit(unsigned int connections);
    // How often unused contexts are looked for (default 60 s; before Run()).
    void SetContextSweepInterval(std::chrono::milliseconds interval);
    // The most contexts that live at once besides "einzig" (0: no bound;
    // default kDefaultContextLimit). Filing a context beyond it retires the
    // contexts used least recently that are idle and have no open child.
    void SetContextLimit(unsigned int limit);
    static constexpr unsigned int kDefaultContextLimit = 64;
    // What each connection accepted from now on allows its peer (sizes and
    // time-outs; TQHTTPLimits' defaults until set).
    void SetHTTPLimits(TQHTTPLimits const& limits);
    TQHTTPLimits HTTPLimits() const;
    // Connections open now (one that has started to close no longer counts).
    unsigned int OpenConnections() const { return connections_->Open(); }

    // The context map as the server's jobs use it (server/context_map.cpp).
    // Files a new default context "einzig" unless there is one.
    void CreateDefaultContext();
    // The context filed under id ("einzig" for an empty id or one that names
    // no context, after "incoming: <id> not known." on standard output),
    // with a use held (TQHTMLStartKontext::Use) that the caller ends; null
    // when there is none.
    TQHTMLStartKontext* UseContext(std::string const& id);
    // Files the answer's new context and takes the contexts it closed out of
    // the map ("einzig" is never replaced nor removed), with every entry that
    // filed them. Returns those taken out, and those the bound on living
    // contexts took: the caller hands them to RetireContexts, after sending
    // the answer, which need not wait for a retirement.
    std::vector<TQHTMLStartKontext*> FileContexts(TQContextNote& note);
    // Unlinks, retires and deletes contexts taken out of the map, each once.
    void RetireContexts(std::vector<TQHTMLStartKontext*> const& gone);
    // Removes every context (but "einzig") unused for its time-out, children
    // before their parents.
    void SweepContexts();

    TQVizuveScheduler2 scheduler;
    TQPersistentAppStorage& storage;
    TQMIMETypeEncoder mimeEncoder;
    TQIntention intention;
    std::mutex stateMutex;
    bool running = true; // guarded by stateMutex
    std::mutex contextMutex;
    std::map<std::string, TQHTMLStartKontext*> contexts; // guarded by contextMutex
    TQContextFactory contextFactory;
    std::vector<TQNarvoInterfaceProps> interfaces;
    // Guards the `device` fields of `interfaces`: the interface jobs set them
    // while other interfaces' bind jobs already call AppStart.
    std::mutex deviceMutex;
    std::map<std::string, std::string> extendedParams;
    std::atomic<bool> accepting{true};

    // Shared with the connections' workers (see TQConnectionCount).
    std::shared_ptr<TQConnectionCount> const connections_;

private:
    // Erases every entry that files the context; under contextMutex.
    void EraseEntries(TQHTMLStartKontext* context);
    // Whether the filed context at the parent's address is the parent whose
    // Serial is `serial`; under contextMutex.
    bool FiledParent(TQHTMLStartKontext* parent, std::uint64_t serial);
    // Beyond the bound on living contexts: takes the contexts used least
    // recently that may go (never "einzig" nor `fresh`) out of the map and
    // adds them to `gone`; under contextMutex.
    void BoundContexts(TQHTMLStartKontext* fresh, std::vector<TQHTMLStartKontext*>& gone);

    std::chrono::milliseconds sweepInterval_{60000};
    std::atomic<unsigned int> contextLimit_{kDefaultContextLimit};
    mutable std::mutex httpLimitsMutex_; // a leaf
    TQHTTPLimits httpLimits_;            // guarded by httpLimitsMutex_
    // Serialises retirements, so a context that one retirement reaches as a
    // relative is not deleted by another meanwhile. Taken before contextMutex.
    std::mutex retireMutex_;
    // BoundContexts' scratch lists, kept for their room; guarded by contextMutex.
    std::vector<TQHTMLStartKontext*> boundLiving_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, TQHTMLStartKontextN*>> boundByAge_;
    // Each filed context's parent as it was filed; guarded by contextMutex.
    std::map<TQHTMLStartKontext*, TQHTMLStartKontext*> parents_;
};

class TQNarvoApplicationServerOnly : public TQNarvoApplication {
public:
    TQNarvoApplicationServerOnly(TQPersistentAppStorage& appStorage,
                                 std::vector<TQNarvoInterfaceProps> interfaceList,
                                 TQContextFactory factory = NoContexts(),
                                 std::map<std::string, std::string> parameters = {});
    ~TQNarvoApplicationServerOnly() override;

    // Records the port in every interface whose device this is; no browser.
    void AppStart(std::string host, int port, std::string const& protocol,
                  TQNarvoInterfaceDevice* device) override;
    // The port of interface n (the bound one once it listens); 0 for an n
    // beyond the list.
    unsigned int ServerPort(unsigned int n);

    std::mutex portMutex;
};
