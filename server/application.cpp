#include "server/application.h"

#include "base/string_helpers.h"
#include "server/interface_device.h"
#include "server/server_jobs.h"
#include "server/worker_base.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <set>
#include <tuple>

TQNarvoInterfaceProps::TQNarvoInterfaceProps(std::string host, unsigned int interfacePort,
                                             TQNarvoProtocols interfaceProtocol)
    : name(std::move(host)), port(interfacePort), protocol(interfaceProtocol) {}

TQNarvoInterfaceProps::TQNarvoInterfaceProps(std::string host, unsigned int interfacePort,
                                             TQNarvoProtocols interfaceProtocol,
                                             std::map<std::string, std::string> extraParameters)
    : name(std::move(host)), port(interfacePort), protocol(interfaceProtocol),
      extras(std::move(extraParameters)) {}

// A copy that shared the device would delete it a second time.
TQNarvoInterfaceProps::TQNarvoInterfaceProps(TQNarvoInterfaceProps const& other)
    : name(other.name), port(other.port), protocol(other.protocol), extras(other.extras) {}

TQNarvoInterfaceProps& TQNarvoInterfaceProps::operator=(TQNarvoInterfaceProps const& other) {
    if (this != &other) {
        name = other.name;
        port = other.port;
        protocol = other.protocol;
        extras = other.extras;
        device.reset();
    }
    return *this;
}

TQNarvoInterfaceProps::TQNarvoInterfaceProps(TQNarvoInterfaceProps&&) noexcept = default;
TQNarvoInterfaceProps& TQNarvoInterfaceProps::operator=(TQNarvoInterfaceProps&&) noexcept = default;
TQNarvoInterfaceProps::~TQNarvoInterfaceProps() = default;

namespace {

// A connection is taken for a newcomer only once it has waited this long
// for its peer: a client that has just connected, or just had its answer,
// may have its next request on the way.
constexpr std::chrono::seconds kQuietBeforeTaken{1};
// A place made for a newcomer is its own unless another interface's newcomer
// takes it first; then it makes room again, as often as this.
constexpr int kMostPasses = 3;

} // namespace

bool TQConnectionCount::HasRoom() const {
    unsigned int const most = limit.load();
    return most == 0 || open_.load() < most;
}

// Decides at once from what each connection shows at the moment: the accept
// loop waits on no connection, so a crowd beyond the limit is answered as
// fast as it comes. A connection whose worker is busy at the moment is
// reading or answering, not waiting for its peer, and is no candidate.
bool TQConnectionCount::Admit() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int pass = 0; pass < kMostPasses; ++pass) {
        if (HasRoom()) {
            ++open_;
            return true;
        }
        std::vector<std::shared_ptr<TQStandardWorkerObject>> held;
        std::vector<Candidate> candidates = Candidates(held);
        // Closed and let go of outside the lock: closing a worker, and the
        // last hold of one, release its place under this lock. One that has
        // changed since it was looked at makes way for the next.
        lock.unlock();
        bool closed = false;
        for (Candidate const& candidate : candidates) {
            if (candidate.worker->CloseWaiting(candidate.since)) {
                closed = true;
                break;
            }
        }
        candidates.clear();
        held.clear();
        lock.lock();
        if (!closed)
            return false; // nothing waits long enough for its peer
    }
    return false;
}

std::vector<TQConnectionCount::Candidate>
TQConnectionCount::Candidates(std::vector<std::shared_ptr<TQStandardWorkerObject>>& held) {
    auto const latest = std::chrono::steady_clock::now() - kQuietBeforeTaken;
    std::vector<Candidate> candidates;
    held.reserve(tracked_.size());
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        std::shared_ptr<TQStandardWorkerObject> worker = it->lock();
        if (!worker || worker->buffer->closed.load()) {
            it = tracked_.erase(it); // gone, or closing: its place is given back
            if (worker)
                held.push_back(std::move(worker));
            continue;
        }
        ++it;
        held.push_back(worker);
        std::chrono::steady_clock::time_point since;
        TQStandardWorkerObject::Wait const wait = worker->Waiting(since, latest);
        if (wait == TQStandardWorkerObject::Wait::Waiting ||
            wait == TQStandardWorkerObject::Wait::Stalled)
            candidates.push_back(
                {wait == TQStandardWorkerObject::Wait::Stalled, since, std::move(worker)});
    }
    // Closing a connection idle between requests costs its peer nothing;
    // closing one whose request has begun costs the peer that request.
    std::sort(candidates.begin(), candidates.end(), [](Candidate const& a, Candidate const& b) {
        return std::tie(a.stalled, a.since) < std::tie(b.stalled, b.since);
    });
    return candidates;
}

void TQConnectionCount::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.fetch_sub(1);
        tracked_.remove_if(
            [](std::weak_ptr<TQStandardWorkerObject> const& entry) { return entry.expired(); });
    }
}

void TQConnectionCount::Track(std::shared_ptr<TQStandardWorkerObject> const& worker) {
    std::lock_guard<std::mutex> lock(mutex_);
    tracked_.push_back(worker);
}

// ---------------------------------------------------------------------------

TQContextFactory TQNarvoApplication::NoContexts() {
    return
        [](TQHTMLStartKontextN*, TQNarvoApplication*) -> TQHTMLStartKontextN* { return nullptr; };
}

TQNarvoApplication::TQNarvoApplication(TQPersistentAppStorage& appStorage,
                                       std::vector<TQNarvoInterfaceProps> interfaceList,
                                       TQContextFactory factory,
                                       std::map<std::string, std::string> parameters)
    : storage(appStorage), intention(scheduler), contextFactory(std::move(factory)),
      interfaces(std::move(interfaceList)), extendedParams(std::move(parameters)),
      connections_(std::make_shared<TQConnectionCount>()) {
    std::signal(SIGPIPE, SIG_IGN);
}

TQNarvoApplication::~TQNarvoApplication() {
    // The stop callbacks end the accept loops and the connections' reading
    // jobs; Stop returns once no job runs, so nothing uses a context below.
    scheduler.Stop();
    std::vector<TQHTMLStartKontext*> all;
    {
        std::lock_guard<std::mutex> lock(contextMutex);
        std::set<TQHTMLStartKontext*> distinct;
        for (auto const& entry : contexts)
            if (entry.second && distinct.insert(entry.second).second)
                all.push_back(entry.second);
        contexts.clear();
        parents_.clear();
    }
    for (TQHTMLStartKontext* context : all) {
        context->Retire();
        delete context;
    }
}

int TQNarvoApplication::_Xrun() {
    return 0;
}

void TQNarvoApplication::Init() {}

int TQNarvoApplication::Run() {
    for (TQNarvoInterfaceProps& props : interfaces)
        TQInjectInterfaceJob(*this, props);
    if (!interfaces.empty())
        TQInjectContextSweep(*this, sweepInterval_);
    return 0;
}

void TQNarvoApplication::Stop() {}

void TQNarvoApplication::AppStart(std::string host, int port, std::string const& protocol,
                                  TQNarvoInterfaceDevice*) {
    if (port == 0 && host.empty() && !interfaces.empty()) {
        host = interfaces.front().name;
        port = static_cast<int>(interfaces.front().port);
    }
    std::string const url = protocol + "://" + host + ":" + std::to_string(port);
    if (intention.RunApplication(url, "text/html") == 0)
        std::cout << "\nplease, open document at " + url + "\n\n" << std::flush;
}

bool TQNarvoApplication::Running() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return running;
}

TQPersistentAppStorage* TQNarvoApplication::GetAppstorage() {
    return &storage;
}

std::string TQNarvoApplication::_GetExtendedParam(std::string key, std::string fallback) {
    return TQGetMappedValue(extendedParams, key, std::move(fallback));
}

void TQNarvoApplication::SetConnectionLimit(unsigned int connections) {
    connections_->limit = connections;
}

void TQNarvoApplication::SetContextSweepInterval(std::chrono::milliseconds interval) {
    sweepInterval_ = interval;
}

void TQNarvoApplication::SetContextLimit(unsigned int limit) {
    contextLimit_ = limit;
}

void TQNarvoApplication::SetHTTPLimits(TQHTTPLimits const& limits) {
    std::lock_guard<std::mutex> lock(httpLimitsMutex_);
    httpLimits_ = limits;
}

TQHTTPLimits TQNarvoApplication::HTTPLimits() const {
    std::lock_guard<std::mutex> lock(httpLimitsMutex_);
    return httpLimits_;
}

// ---------------------------------------------------------------------------

TQNarvoApplicationServerOnly::TQNarvoApplicationServerOnly(
    TQPersistentAppStorage& appStorage, std::vector<TQNarvoInterfaceProps> interfaceList,
    TQContextFactory factory, std::map<std::string, std::string> parameters)
    : TQNarvoApplication(appStorage, std::move(interfaceList), std::move(factory),
                         std::move(parameters)) {}

// The server's jobs call AppStart and the storage: they must end before this
// part of the object goes.
TQNarvoApplicationServerOnly::~TQNarvoApplicationServerOnly() {
    scheduler.Stop();
}

void TQNarvoApplicationServerOnly::AppStart(std::string, int port, std::string const&,
                                            TQNarvoInterfaceDevice* device) {
    std::lock_guard<std::mutex> lock(portMutex);
    std::lock_guard<std::mutex> devices(deviceMutex);
    for (TQNarvoInterfaceProps& props : interfaces)
        if (props.device.get() == device)
            props.port = static_cast<unsigned int>(port);
}

unsigned int TQNarvoApplicationServerOnly::ServerPort(unsigned int n) {
    std::lock_guard<std::mutex> lock(portMutex);
    return n < interfaces.size() ? interfaces[n].port : 0;
}
