// The console start-up: a program's main can hand an application's whole life
// to TQRunApplication, which creates an empty storage and the application
// (through the program's factory), starts the server, reads words from
// standard input until "quit", stops the application and destroys the
// application first and the storage last. SIGINT and SIGTERM count as "quit"
// while the console loop runs. At the end of standard input (a program
// started by a service manager, nohup or a container reads /dev/null or
// nothing) the console writes one line that says so and how to stop, and the
// application serves on until SIGINT or SIGTERM.
//
// TQAppViewportBase holds the application and its storage for the program
// (it owns both); TQNarvoCLAppAddOn is the console that drives a viewport
// from standard input. Everything here runs in the program's thread; the
// server runs meanwhile in the application's scheduler.
#pragma once

#include <functional>
#include <string>

class TQNarvoApplication;
class TQPersistentAppStorage;

class TQAppViewportBase {
public:
    using Factory = std::function<TQNarvoApplication*(TQAppViewportBase*, bool)>;
    using StoragePreparation = std::function<void(TQPersistentAppStorage&)>;

    // Makes an empty storage and hands it to prepare (an empty function
    // throws std::bad_function_call); no application yet.
    TQAppViewportBase(
        std::string first, std::string second, Factory create,
        StoragePreparation prepare = [](TQPersistentAppStorage&) {});
    TQAppViewportBase(TQAppViewportBase const&) = delete;
    TQAppViewportBase& operator=(TQAppViewportBase const&) = delete;

    // The application from the factory (called with this viewport and the
    // flag; an empty factory throws std::bad_function_call). Throws
    // TQException "Can't create the app." when the factory returns null.
    virtual void main_start_local(bool flag);
    // Deletes the application (which stops its server), then the storage.
    virtual ~TQAppViewportBase();
    // main_start_local, "going to run" on standard output, the application's
    // Init() and Run(); returns what Run() returns. Throws TQException
    // "application must be defined." when there is no application then.
    virtual int main_start(bool flag);
    // The application's Stop().
    virtual void main_stop();

    void SetArgCArgV(int count, char** arguments);
    std::string& GetAppname(bool first) { return first ? firstName : secondName; }

    TQNarvoApplication* application = nullptr; // owned
    TQPersistentAppStorage* storage = nullptr; // owned
    StoragePreparation prepareStorage;
    std::string firstName;
    std::string secondName;
    int argc = 0;
    char** argv = nullptr;
    Factory factory;
};

class TQNarvoCLAppAddOn {
public:
    // Copies the viewport's first name and hands it the program's arguments.
    TQNarvoCLAppAddOn(TQAppViewportBase& view, int count, char** arguments);
    TQNarvoCLAppAddOn(TQNarvoCLAppAddOn const&) = delete;
    TQNarvoCLAppAddOn& operator=(TQNarvoCLAppAddOn const&) = delete;

    // Reads whitespace-separated words from standard input until one is
    // "quit" (compared exactly) or SIGINT or SIGTERM arrives while XRun
    // waits; then sets `quit` and returns 1. When the input ends or fails
    // while XRun waits, writes "standard input has ended; serving on until
    // SIGINT or SIGTERM (kill <pid>)" on standard output and waits for one of
    // them; called outside XRun, where no signal can end a wait, it returns at
    // once then.
    virtual int _Xrun();
    virtual ~TQNarvoCLAppAddOn();
    virtual void XInit();
    // Starts the viewport's application, runs the console until `quit`, then
    // stops the application. SIGINT and SIGTERM end the console meanwhile;
    // their previous handling is restored afterwards.
    virtual void XRun();
    virtual void XStop();

    std::string appName;
    bool quit = false;
    char** arguments;
    TQAppViewportBase* viewport; // not owned
};

// Runs an application from the console (see the header comment); returns 0.
// The factory receives the viewport and false and is expected to create the
// application on the viewport's storage. Exceptions of the factory, Init()
// and Run() pass to the caller after everything made so far is destroyed.
int TQRunApplication(std::string firstName, std::string secondName,
                     TQAppViewportBase::Factory factory, int argc, char** argv);
