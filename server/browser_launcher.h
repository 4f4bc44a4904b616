// Opens a document in a local web browser when an interface starts listening.
// RunApplication hands the work to a scheduler job named "intention", which
// starts a process of its own that tries google-chrome, firefox, konqueror and
// epiphany in that order, looked up along PATH, and announces each try on
// standard output ("testing: <program>  <document>").
//
// The browser is detached from the application: the job ends as soon as the
// browser's process has been started, so it holds no scheduler thread while the
// browser runs and stopping the scheduler never waits for the browser. The
// browser gets /dev/null as standard input, output and error and no other
// descriptor of the application. A TQIntention is a plain value; any thread may
// call it. The scheduler it refers to is not owned and must outlive it.
#pragma once

#include <list>
#include <string>

class TQVizuveScheduler2;

class TQIntention {
public:
    explicit TQIntention(TQVizuveScheduler2& jobs) : jobs_(&jobs) {}

    // For the type "text/html" (exactly) injects the job "intention" that opens
    // the document and returns 1 without waiting; for any other type returns 0
    // and does nothing. Throws std::bad_alloc when the job cannot be queued.
    int RunApplication(std::string document, std::string type);

    // Starts a detached process that tries the programs in order, each with the
    // document ("--incognito" first for google-chrome), and returns once that
    // process has been started. Throws TQException "fork failed, cant call
    // external process" when no process can be created.
    void _run_something(std::list<std::string> programs, std::string document);

private:
    TQVizuveScheduler2* jobs_; // not owned
};
