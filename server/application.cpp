#include "server/application.h"

#include "base/string_helpers.h"
#include "server/interface_device.h"
#include "server/server_jobs.h"
#include "server/worker_base.h"

#include <csignal>
#include <iostream>
#include <set>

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

// How long a newcomer waits for the place of the connection closed for it.
// Its jobs wake at once when its socket is shut down; a second is a bound,
// not an expected time.
constexpr std::chrono::seconds kPlaceWait{1};
constexpr std::chrono::milliseconds kBusyRetry{1};

} // namespace

bool TQConnectionCount::Admit() {
    auto const until = std::chrono::steady_clock::now() + kPlaceWait;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        unsigned int const most = limit.load();
        if (most == 0 || open_.load() < most) {
            ++open_;
            return true;
        }
        bool leaving = false;
        bool busy = false;
        std::vector<std::shared_ptr<TQStandardWorkerObject>> held;
        std::shared_ptr<TQStandardWorkerObject> victim = LongestWaiting(leaving, busy, held);
        bool const closing = victim != nullptr;
        // Closed and let go of outside the lock: the last hold of a worker
        // deletes it, which releases its place under this lock.
        lock.unlock();
        if (victim)
            victim->Close();
        victim.reset();
        held.clear();
        lock.lock();
        if (!closing && !leaving && !busy)
            return false; // every place serves a request
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // The place may have come free while the lock was given back.
        auto const free = [this] {
            unsigned int const bound = limit.load();
            return bound == 0 || open_.load() < bound;
        };
        if (closing || leaving)
            released_.wait_until(lock, until, free);
        else
            released_.wait_for(lock, kBusyRetry, free); // ask the busy ones again
    }
}

std::shared_ptr<TQStandardWorkerObject>
TQConnectionCount::LongestWaiting(bool& leaving, bool& busy,
                                  std::vector<std::shared_ptr<TQStandardWorkerObject>>& held) {
    std::shared_ptr<TQStandardWorkerObject> longest;
    std::chrono::steady_clock::time_point longestSince{};
    held.reserve(tracked_.size());
    for (auto const& entry : tracked_) {
        std::shared_ptr<TQStandardWorkerObject> worker = entry.lock();
        if (!worker)
            continue;
        held.push_back(worker);
        if (worker->buffer->closed.load()) {
            leaving = true; // closed, its jobs are ending
            continue;
        }
        std::chrono::steady_clock::time_point since;
        switch (worker->Waiting(since)) {
        case TQStandardWorkerObject::Wait::Waiting:
            if (!longest || since < longestSince) {
                longest = worker;
                longestSince = since;
            }
            break;
        case TQStandardWorkerObject::Wait::Busy:
            busy = true;
            break;
        case TQStandardWorkerObject::Wait::Serving:
            break;
        }
    }
    return longest;
}

void TQConnectionCount::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.fetch_sub(1);
        tracked_.remove_if(
            [](std::weak_ptr<TQStandardWorkerObject> const& entry) { return entry.expired(); });
    }
    released_.notify_all();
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
