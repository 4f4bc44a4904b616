#include "server/console_startup.h"

#include "base/exception.h"
#include "server/application.h"
#include "storage/app_storage.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace {

// The write end of the pipe that a stop signal writes to, while a console
// loop runs; -1 otherwise. A signal may be delivered to any of the process's
// threads, so the console does not wait for an interrupted read but for this
// pipe beside its input.
std::atomic<int> stopPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may use it");

void StopSignal(int) {
    int const saved = errno;
    int const descriptor = stopPipe.load();
    if (descriptor >= 0) {
        char const byte = 's';
        ssize_t const ignored = ::write(descriptor, &byte, 1);
        static_cast<void>(ignored);
    }
    errno = saved;
}

// The stop pipe, made once and never closed: a handler that runs late on
// another thread must not write to a descriptor that is closed or reused.
int const* StopPipeEnds() {
    static int ends[2] = {-1, -1};
    static bool const made = ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
    return made ? ends : nullptr;
}

// Installs the stop handlers for the life of one console loop; empties the
// pipe of an earlier loop's signals first.
class StopSignals {
public:
    StopSignals() : ends_(StopPipeEnds()) {
        if (!ends_)
            return;
        char scrap[64];
        while (::read(ends_[0], scrap, sizeof scrap) > 0) {
        }
        stopPipe = ends_[1];
        struct sigaction action {};
        action.sa_handler = &StopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    StopSignals(StopSignals const&) = delete;
    StopSignals& operator=(StopSignals const&) = delete;
    ~StopSignals() {
        if (!ends_)
            return;
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        stopPipe = -1;
    }

    int Descriptor() const { return ends_ ? ends_[0] : -1; }

private:
    int const* ends_;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// The read end of the stop pipe while a console loop runs, else -1.
int consoleStop = -1;

enum class ConsoleRead { word, ended, stopped };

// The next whitespace-separated word of standard input: `word` when there is
// one, `ended` at the end of the input or after a read error (a descriptor
// that is closed or not readable included), `stopped` when a stop signal
// came.
ConsoleRead NextWord(std::string& word) {
    static std::string pending; // bytes read but not yet split
    word.clear();
    for (;;) {
        std::size_t at = 0;
        while (at < pending.size() && std::isspace(static_cast<unsigned char>(pending[at])))
            ++at;
        std::size_t end = at;
        while (end < pending.size() && !std::isspace(static_cast<unsigned char>(pending[end])))
            ++end;
        if (end < pending.size()) { // a word with its end seen
            word = pending.substr(at, end - at);
            pending.erase(0, end);
            return ConsoleRead::word;
        }
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {consoleStop, POLLIN, 0}};
        int const ready = ::poll(waits, consoleStop >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ConsoleRead::ended;
        if (waits[1].revents & POLLIN)
            return ConsoleRead::stopped;
        char block[256];
        ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) { // the end of the input ends the last word too
            word = pending.substr(at, end - at);
            pending.clear();
            return word.empty() ? ConsoleRead::ended : ConsoleRead::word;
        }
        pending.append(block, static_cast<std::size_t>(got));
    }
}

// Waits for a stop signal alone.
void WaitForStop() {
    pollfd wait{consoleStop, POLLIN, 0};
    while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

TQAppViewportBase::TQAppViewportBase(std::string first, std::string second, Factory create,
                                     StoragePreparation prepare)
    : prepareStorage(std::move(prepare)), firstName(std::move(first)),
      secondName(std::move(second)), factory(std::move(create)) {
    storage = new TQPersistentAppStorage;
    try {
        prepareStorage(*storage);
    } catch (...) {
        delete storage;
        throw;
    }
}

TQAppViewportBase::~TQAppViewportBase() {
    delete application;
    application = nullptr;
    delete storage;
}

void TQAppViewportBase::main_start_local(bool flag) {
    application = factory(this, flag);
    if (!application)
        throw TQException("Can't create the app.", __LINE__, "src");
}

int TQAppViewportBase::main_start(bool flag) {
    main_start_local(flag);
    std::cout << "going to run\n" << std::flush;
    if (!application)
        throw TQException("application must be defined.", __LINE__, "src");
    application->Init();
    return application->Run();
}

void TQAppViewportBase::main_stop() {
    if (application)
        application->Stop();
}

void TQAppViewportBase::SetArgCArgV(int count, char** arguments) {
    argc = count;
    argv = arguments;
}

TQNarvoCLAppAddOn::TQNarvoCLAppAddOn(TQAppViewportBase& view, int count, char** argumentList)
    : appName(view.GetAppname(true)), arguments(argumentList), viewport(&view) {
    viewport->SetArgCArgV(count, argumentList);
}

TQNarvoCLAppAddOn::~TQNarvoCLAppAddOn() = default;

int TQNarvoCLAppAddOn::_Xrun() {
    std::string word;
    while (word != "quit") {
        ConsoleRead const got = NextWord(word);
        if (got == ConsoleRead::stopped)
            break;
        if (got == ConsoleRead::ended) {
            // A program started without a console (by a service manager,
            // nohup, a container) finds its input at an end from the start:
            // it serves on, as long as a stop signal can still end it.
            if (consoleStop >= 0) {
                std::cout << "standard input has ended; serving on until SIGINT or SIGTERM (kill "
                          << ::getpid() << ")\n"
                          << std::flush;
                WaitForStop();
            }
            break;
        }
    }
    quit = true;
    return 1;
}

void TQNarvoCLAppAddOn::XInit() {}

void TQNarvoCLAppAddOn::XRun() {
    viewport->main_start(false);
    {
        StopSignals const signals;
        consoleStop = signals.Descriptor();
        while (!quit)
            _Xrun();
        consoleStop = -1;
    }
    viewport->main_stop();
}

void TQNarvoCLAppAddOn::XStop() {}

int TQRunApplication(std::string firstName, std::string secondName,
                     TQAppViewportBase::Factory factory, int argc, char** argv) {
    TQAppViewportBase viewport(std::move(firstName), std::move(secondName), std::move(factory));
    {
        TQNarvoCLAppAddOn console(viewport, argc, argv);
        console.XInit();
        console.XRun();
        console.XStop();
    }
    return 0;
}
