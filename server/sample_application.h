// The sample application: how the pieces fit. TQNarvoThreeApp is an
// application class on TQNarvoApplication (the default context factory, no
// extended parameters) that can make a first-generation start context,
// TQHTMLStartKontextNarvoThree, holding one page worker for the path
// "/spezial", TQContextWorkerObject_NarvoThree0. The server itself always
// creates the second-generation default context "einzig"; nothing in the
// library constructs the two context classes. examples/sample_app.cpp runs
// such an application from the console.
//
// Ownership: the caller owns the context _newTQHTMLStartKontext returns; the
// context owns its page. Threads: as their bases.
#pragma once

#include "contexts/page_worker.h"
#include "contexts/start_context.h"
#include "server/application.h"

class TQHTMLStartKontextNarvoThree;

class TQNarvoThreeApp : public TQNarvoApplication {
public:
    TQNarvoThreeApp(TQPersistentAppStorage& appStorage,
                    std::vector<TQNarvoInterfaceProps> interfaceList);
    // Stops the server first, as a class on the application must.
    ~TQNarvoThreeApp() override;

    // A new first-generation start context with its page on this
    // application's scheduler, number 0; the caller owns it.
    virtual TQHTMLStartKontext* _newTQHTMLStartKontext();
};

class TQHTMLStartKontextNarvoThree : public TQHTMLStartKontext {
public:
    // The context with a TQContextWorkerObject_NarvoThree0 on its page stack.
    TQHTMLStartKontextNarvoThree(TQVizuveScheduler2& scheduler, unsigned int number);
    ~TQHTMLStartKontextNarvoThree() override;
};

class TQContextWorkerObject_NarvoThree0 : public TQContextWorkerObject {
public:
    // The page "nthree", filed in its own commands under "/spezial".
    explicit TQContextWorkerObject_NarvoThree0(TQHTMLStartKontext* owner);
    ~TQContextWorkerObject_NarvoThree0() override;

    // Logs "TQContextWorkerObject_NarvoThree::Work(): " and the path at
    // level 1 and stays: the context answers with this page.
    TQContextWorkerObject* Work(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string url) override;
};
