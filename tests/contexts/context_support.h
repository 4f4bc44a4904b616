// Second-generation contexts without a server: an application as a context
// sees it (a scheduler and a storage), pages read from HTML text, and requests handed to a
// context's entries as the HTTP worker does, with their records in a block of their own, answered
// by the context's request jobs on a real scheduler.
#pragma once

#include "base/scheduler.h"
#include "contexts/context_host.h"
#include "contexts/start_context_n.h"
#include "model/html_document.h"
#include "reader/data_reader.h"
#include "storage/app_storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The application as a context sees it: a scheduler and a storage.
class Host : public TQContextHost {
public:
    ~Host() { scheduler.Stop(); }
    TQVizuveScheduler2& JobScheduler() override { return scheduler; }
    TQPersistentAppStorage* GetAppstorage() override { return &storage; }
    TQNarvoApplication* Application() override { return nullptr; }

    TQPersistentAppStorage storage;
    TQVizuveScheduler2 scheduler;
};

// Replaces the context's page by one read from the HTML text (the old one
// deleted, as the template loaders do).
inline void ReadPage(TQHTMLStartKontextN& context, std::string const& html) {
    delete context.document;
    context.document = new TQHTML_Document2; // owned by the context
    TQDataReader reader;
    reader.ReadHTMLDocumentFromString(html, *context.document, 0);
}

struct Exchange {
    TQHTMLinHeader in;
    TQHTMLoutHeader out;
    std::mutex lock;
    std::condition_variable signal;
};

// A request for the path (query fields in `form`), as the worker parses it.
inline std::shared_ptr<Exchange> Request(TQRequestType type, std::string const& path,
                                         std::map<std::string, std::string> form = {}) {
    auto exchange = std::make_shared<Exchange>();
    exchange->out.Reset(&exchange->signal, &exchange->lock);
    exchange->out.keeper = exchange;
    TQHTMLinHeader& in = exchange->in;
    in.requestType = type;
    in.method = type == TQ_REQUEST_POST ? "POST" : "GET";
    in.path = path;
    in.target = path;
    std::size_t const slash = path.rfind('/');
    in.dirPart = path.substr(0, slash);
    in.lastPart = path.substr(slash + 1);
    in.form = std::move(form);
    return exchange;
}

// Waits (a deadlock guard only) until the context has answered; false when
// it never did.
inline bool AwaitReady(Exchange& exchange) {
    std::unique_lock<std::mutex> guard(exchange.lock);
    return exchange.signal.wait_for(guard, std::chrono::seconds(30),
                                    [&] { return exchange.out.GetState() == TQ_RESPONSE_READY; });
}

inline void AwaitAnswer(Exchange& exchange) {
    ASSERT_TRUE(AwaitReady(exchange));
}

// Hands the request to the context's entry for its type.
inline void Enter(TQHTMLStartKontext& context, Exchange& exchange) {
    if (exchange.in.requestType == TQ_REQUEST_POST)
        context.HTMLPostIN(exchange.in, exchange.out);
    else if (exchange.in.requestType == TQ_REQUEST_NARVO)
        context.HTMLNarvoIN(exchange.in, exchange.out);
    else
        context.HTMLGetIN(exchange.in, exchange.out);
}

// Hands the request to the context and waits for the answer.
inline void Serve(TQHTMLStartKontext& context, Exchange& exchange) {
    Enter(context, exchange);
    AwaitAnswer(exchange);
}

inline std::string Body(TQHTMLoutHeader const& out) {
    return std::string(out.content.get(), static_cast<std::size_t>(out.contentSize));
}

inline std::string Body(Exchange const& exchange) {
    return Body(exchange.out);
}
