// What the applications of the browser tests share: a server-only application
// on 127.0.0.1 (port 0, written as the first line of standard output) whose
// context factory opens a Page for "/", with a stored icon, running until its
// standard input ends; and a context's page read from HTML text. Runs on the
// program's main thread; the pages run in their contexts' request jobs.
#pragma once

#include "contexts/start_context_n.h"
#include "model/html_document.h"
#include "reader/data_reader.h"
#include "server/application.h"
#include "storage/app_storage.h"
#include "storage/string_storage.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

// Gives the context the page read from the HTML text, its forms carrying the
// context's identifier.
inline void ReadPage(TQHTMLStartKontextN& context, char const* html) {
    context.document = new TQHTML_Document2; // owned by the context
    TQDataReader reader;
    reader.ReadHTMLDocumentFromString(html, *context.document, 0);
    context._clean_post_load();
    context.InsertFormNarvoid(context.GetMainContextID());
}

// Page: a context made from (host, the application's parameters, opener).
template <class Page>
class TestApplication : public TQNarvoApplicationServerOnly {
public:
    explicit TestApplication(TQPersistentAppStorage& appStorage)
        : TQNarvoApplicationServerOnly(
              appStorage, {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)},
              [](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
                  return new Page(application, application->extendedParams, opener);
              }) {}
    ~TestApplication() override { scheduler.Stop(); }
};

// Runs the application of Page until standard input ends: 0, or 1 when its
// interface does not listen within 60 s (`name` tells whose).
template <class Page>
int RunTestApplication(char const* name) {
    TQPersistentAppStorage storage;
    // Browsers ask for an icon where a page names none (the library's own
    // pages, the colour dialog's): an application that stores one answers
    // them.
    TQPersistentAppStorage::StoredPages pages;
    pages.emplace(
        "/favicon.ico",
        TQStringStorage("/favicon.ico", TQ_MIME_TYPE_IMAGE_PNG,
                        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhg"
                        "GAWjR9awAAAABJRU5ErkJggg==",
                        true));
    storage.SetStoredPages(pages);
    auto app = std::make_unique<TestApplication<Page>>(storage);
    app->Run();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app->ServerPort(0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << name << ": the interface does not listen\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << app->ServerPort(0) << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    app.reset();
    return 0;
}
