#include "server/sample_application.h"

#include "base/log_line.h"
#include "base/text_bytes.h"

#include <memory>

TQNarvoThreeApp::TQNarvoThreeApp(TQPersistentAppStorage& appStorage,
                                 std::vector<TQNarvoInterfaceProps> interfaceList)
    : TQNarvoApplication(appStorage, std::move(interfaceList)) {}

TQNarvoThreeApp::~TQNarvoThreeApp() {
    scheduler.Stop();
}

TQHTMLStartKontext* TQNarvoThreeApp::_newTQHTMLStartKontext() {
    return new TQHTMLStartKontextNarvoThree(scheduler, 0);
}

TQHTMLStartKontextNarvoThree::TQHTMLStartKontextNarvoThree(TQVizuveScheduler2& scheduler,
                                                           unsigned int contextNumber)
    : TQHTMLStartKontext(scheduler, contextNumber) {
    auto page = std::make_unique<TQContextWorkerObject_NarvoThree0>(this);
    pages.push_back(page.get());
    page.release();
}

TQHTMLStartKontextNarvoThree::~TQHTMLStartKontextNarvoThree() = default;

TQContextWorkerObject_NarvoThree0::TQContextWorkerObject_NarvoThree0(TQHTMLStartKontext* owner)
    : TQContextWorkerObject(owner, "nthree") {
    commands["/spezial"] = this;
}

TQContextWorkerObject_NarvoThree0::~TQContextWorkerObject_NarvoThree0() = default;

TQContextWorkerObject* TQContextWorkerObject_NarvoThree0::Work(TQHTMLinHeader&, TQHTMLoutHeader&,
                                                               std::string url) {
    TQLogLine(TQ_LOG_NETWORK, "TQContextWorkerObject_NarvoThree::Work(): " + TQEscapeControls(url));
    return this;
}
