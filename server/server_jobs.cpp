#include "server/server_jobs.h"

#include "base/log_line.h"
#include "base/scheduler.h"
#include "contexts/start_context.h"
#include "server/application.h"
#include "server/http_worker.h"
#include "server/interface_device.h"
#include "server/worker_base.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::chrono::milliseconds kBindRetry{5000};
constexpr std::chrono::milliseconds kInterfaceInterval{1000};
constexpr long kAcceptWait = 500; // ms: how often the accept loop sees a stop
constexpr std::chrono::milliseconds kAnswerRetry{1};
// New connections whose reading jobs may wait for a thread at once (see
// Starting).
constexpr unsigned int kMostStarting = 8;

// The reading jobs of one accept loop that are injected but not started.
// Jobs start in the order they were injected, each on a thread that may
// take long to create (on a loaded machine, or under a sanitizer that waits
// for every new thread to run): a burst of new connections would queue the
// answering jobs of connections already served behind all of its reading
// jobs, and their clients would wait for every newcomer. So the accept
// loop takes no further connection while kMostStarting wait; those wait in
// the listener's backlog meanwhile.
struct Starting {
    std::atomic<unsigned int> count{0};
    std::mutex mutex;
    std::condition_variable started; // with mutex: count fell below the bound

    // Called by a reading job as it starts.
    void Started() {
        if (count.fetch_sub(1) == kMostStarting) {
            { std::lock_guard<std::mutex> lock(mutex); }
            started.notify_all();
        }
    }
    // True once fewer than kMostStarting wait; false after up to the time.
    bool Room(std::chrono::milliseconds time) {
        if (count.load() < kMostStarting)
            return true;
        std::unique_lock<std::mutex> lock(mutex);
        return started.wait_for(lock, time, [this] { return count.load() < kMostStarting; });
    }
};

// One accepted connection as its jobs share it. The worker is deleted with
// the last job that holds it; the signal and its mutex are the connection's.
struct Connection {
    std::shared_ptr<TQStandardWorkerObject> worker;
    std::condition_variable wake;
    std::mutex wakeMutex;

    // Called by a job that has dropped its reference: when it was the last,
    // the connection ends now (its socket closes and its place in the
    // connection limit is free), not only when the scheduler disposes of the
    // finished jobs that still hold it. No job uses the worker any more then.
    void Dropped(bool last) {
        if (last)
            worker.reset();
    }
};

TQVizuveJobAtttributes Attributes(char const* name) {
    TQVizuveJobAtttributes attributes;
    attributes.name = name;
    // Nobody collects a server job's result: its record goes when it ends.
    attributes.removeWhenFinished = true;
    return attributes;
}

// Takes a use of the context for the hand-over and ends it afterwards.
class ContextUse {
public:
    explicit ContextUse(TQHTMLStartKontext* context) : context_(context) {}
    ContextUse(ContextUse const&) = delete;
    ContextUse& operator=(ContextUse const&) = delete;
    ~ContextUse() {
        if (context_)
            context_->EndUse();
    }

private:
    TQHTMLStartKontext* context_;
};

// The contexts an answer took out of the map, retired once the answer has
// been sent (or the job ends another way): retiring waits for a context's
// running request and deletes its page, which the browser need not wait for.
class Retiring {
public:
    explicit Retiring(TQNarvoApplication& application) : application_(application) {}
    Retiring(Retiring const&) = delete;
    Retiring& operator=(Retiring const&) = delete;
    ~Retiring() {
        try {
            Now();
        } catch (std::exception const& failure) {
            TQLogLine(TQ_LOG_FAILURE, std::string("retiring contexts failed: ") + failure.what());
        }
    }

    void Add(std::vector<TQHTMLStartKontext*> const& gone) {
        gone_.insert(gone_.end(), gone.begin(), gone.end());
    }
    void Now() {
        if (gone_.empty())
            return;
        std::vector<TQHTMLStartKontext*> gone;
        gone.swap(gone_);
        application_.RetireContexts(gone);
    }

private:
    TQNarvoApplication& application_;
    std::vector<TQHTMLStartKontext*> gone_;
};

// The HTTP worker's answering job waits, injected but held, until the answer
// is ready: its thread is then woken once, to send, not once to wait for the
// answer and again when the answer comes.
void InjectManageRequest(TQNarvoApplication& application, std::shared_ptr<Connection> connection) {
    TQVizuveJobAtttributes attributes = Attributes("manage request");
    auto* const http = dynamic_cast<TQStandardWorkerObjectHTTP*>(connection->worker.get());
    auto const inject = [&application, http](auto&&... arguments) {
        if (!http)
            return application.scheduler.Inject(arguments...);
        unsigned int const id = application.scheduler.InjectHeld(arguments...);
        http->HoldAnswerJob(application.scheduler, id);
        return id;
    };
    inject(
        [&application, connection](TQVizuveJobParametersAndResult* parameters) {
            TQStandardWorkerObject& worker = *connection->worker;
            Retiring retiring(application);
            bool answered = false;
            try {
                for (;;) {
                    std::unique_ptr<TQContextNote> note(worker.Dispatch0(connection->wake));
                    if (note) {
                        retiring.Add(application.FileContexts(*note));
                        answered = true;
                    }
                    worker.ManageOutgoingDataWO();
                    retiring.Now();
                    {
                        // Decided under the count mutex, like the reading
                        // job's choice to start a new answering job, so a
                        // request handed over meanwhile is never left alone.
                        std::unique_lock<std::mutex> count(worker.countMutex);
                        if (worker.ContextClosed() || worker.CycleFinished()) {
                            bool const last = worker.referenceCount <= 1;
                            if (worker.referenceCount > 0)
                                --worker.referenceCount;
                            count.unlock();
                            connection->Dropped(last);
                            return parameters;
                        }
                    }
                    if (!answered) {
                        std::unique_lock<std::mutex> lock(connection->wakeMutex);
                        connection->wake.wait_for(lock, kAnswerRetry);
                    }
                }
            } catch (std::exception const& failure) {
                TQLogLine(TQ_LOG_NETWORK, std::string("answering failed: ") + failure.what());
                worker.SetBufferClosed();
                connection->Dropped(worker.StopReferenceObject() == 0);
            }
            return parameters;
        },
        nullptr, attributes);
}

// Routes one complete request: the context its "narvoid" names, else
// "einzig"; then, unless an answering job serves the connection, starts one.
void Route(TQNarvoApplication& application, std::shared_ptr<Connection> const& connection,
           std::string const& id) {
    TQStandardWorkerObject& worker = *connection->worker;
    {
        TQHTMLStartKontext* context = application.UseContext(id);
        ContextUse const use(context);
        worker.Dispatch1(context, true);
    }
    std::lock_guard<std::mutex> count(worker.countMutex);
    if (worker.referenceCount == 1) {
        ++worker.referenceCount;
        try {
            InjectManageRequest(application, connection);
        } catch (...) {
            --worker.referenceCount;
            throw;
        }
    }
}

// The body of a connection's reading job: reads and routes requests until
// the connection ends or the job is stopped.
TQVizuveJobParametersAndResult* ManageConnection(TQNarvoApplication& application,
                                                 std::shared_ptr<Connection> const& connection,
                                                 TQVizuveJobParametersAndResult* parameters) {
    TQStandardWorkerObject& worker = *connection->worker;
    try {
        while (worker.alive) {
            if (worker.ManageIncomingDataWO() == 0)
                continue;
            std::atomic<bool> ready{false};
            std::unique_ptr<TQContextNote> note(worker.Dispatch0_1(ready, connection->wake));
            if (!ready)
                continue;
            Route(application, connection, note ? note->id : std::string());
        }
    } catch (std::exception const& failure) {
        TQLogLine(TQ_LOG_NETWORK,
                  std::string("mark removing disused workerobject (") + failure.what() + ")\n");
        parameters->SetJobType(TQ_GJA_ONCE);
        worker.SetBufferClosed();
    }
    // An answering job still held for an answer that will not come
    // now must see the end and let go of the worker.
    if (auto* http = dynamic_cast<TQStandardWorkerObjectHTTP*>(&worker))
        http->AnswerAwaited();
    connection->Dropped(worker.StopReferenceObject() == 0);
    return parameters;
}

void InjectManage(TQNarvoApplication& application, std::shared_ptr<Connection> connection,
                  std::shared_ptr<Starting> const& starting) {
    TQVizuveJobAtttributes attributes = Attributes("manage");
    // The job may already have let go of its worker when Stop calls this.
    // Shutting the socket down wakes the connection's jobs wherever they
    // wait on the peer, a send to one that does not read included, so that
    // stopping takes no longer than their other waits (500 ms).
    std::weak_ptr<TQStandardWorkerObject> const reader = connection->worker;
    attributes._jo_stop = [reader] {
        if (auto worker = reader.lock()) {
            worker->alive = false;
            worker->buffer->Shutdown();
        }
    };
    ++starting->count;
    try {
        application.scheduler.Inject(
            [&application, connection, starting](TQVizuveJobParametersAndResult* parameters) {
                starting->Started();
                return ManageConnection(application, connection, parameters);
            },
            nullptr, attributes);
    } catch (...) {
        starting->Started();
        throw;
    }
}

void InjectAccept(TQNarvoApplication& application, TQNarvoInterfaceDevice* device) {
    TQVizuveJobAtttributes attributes = Attributes("accept ");
    attributes.name += std::to_string(reinterpret_cast<std::uintptr_t>(&application));
    attributes._jo_stop = [&application] { application.accepting = false; };
    std::shared_ptr<TQConnectionCount> const count = application.connections_;
    auto const starting = std::make_shared<Starting>();
    application.scheduler.Inject(
        [&application, device, count, starting](TQVizuveJobParametersAndResult* parameters) {
            while (application.accepting && device->State() == 1) {
                if (!starting->Room(std::chrono::milliseconds(kAcceptWait)))
                    continue;
                try {
                    std::unique_ptr<TQStandardWorkerObject> accepted(
                        device->AcceptNewIncomingConnection(kAcceptWait));
                    if (!accepted)
                        continue;
                    accepted->buffer->lastReceive = std::time(nullptr);
                    accepted->referenceCount = 1; // the reading job's
                    auto connection = std::make_shared<Connection>();
                    connection->worker.reset(accepted.release());
                    count->Track(connection->worker);
                    application.CreateDefaultContext();
                    InjectManage(application, std::move(connection), starting);
                } catch (std::exception const& failure) {
                    // One connection is lost, not the interface.
                    TQLogLine(TQ_LOG_FAILURE,
                              std::string("accepting a connection failed: ") + failure.what());
                }
            }
            return parameters;
        },
        nullptr, attributes);
}

void InjectBind(TQNarvoApplication& application, TQNarvoInterfaceDevice* device) {
    TQVizuveJobAtttributes attributes = Attributes("bind");
    attributes.jobType = TQ_GJA_REPEAT;
    attributes.intervalMilliseconds = kBindRetry.count();
    application.scheduler.Inject(
        [&application, device](TQVizuveJobParametersAndResult* parameters) {
            if (device->State() == 0)
                device->Initialise();
            if (device->State() == 1) {
                parameters->SetJobType(TQ_GJA_ONCE);
                InjectAccept(application, device);
            }
            return parameters;
        },
        nullptr, attributes);
}

} // namespace

void TQInjectInterfaceJob(TQNarvoApplication& application, TQNarvoInterfaceProps& interface) {
    TQVizuveJobAtttributes attributes = Attributes("interface");
    attributes.intervalMilliseconds = kInterfaceInterval.count();
    application.scheduler.Inject(
        [&application, &interface](TQVizuveJobParametersAndResult* parameters) {
            TQNarvoInterfaceDevice* device;
            {
                std::lock_guard<std::mutex> lock(application.deviceMutex);
                if (interface.device || interface.protocol != TQ_PROTOCOL_HTTP)
                    return parameters;
                interface.device = std::make_unique<TQNarvoInterfaceDeviceHTTP>(
                    interface.name, interface.port, &application);
                device = interface.device.get();
            }
            parameters->SetJobType(TQ_GJA_ONCE);
            InjectBind(application, device);
            return parameters;
        },
        nullptr, attributes);
}

void TQInjectContextSweep(TQNarvoApplication& application, std::chrono::milliseconds interval) {
    TQVizuveJobAtttributes attributes = Attributes("contexts");
    attributes.jobType = TQ_GJA_REPEAT;
    attributes.intervalMilliseconds = interval.count();
    application.scheduler.Inject(
        [&application](TQVizuveJobParametersAndResult* parameters) {
            application.SweepContexts();
            return parameters;
        },
        nullptr, attributes);
}
