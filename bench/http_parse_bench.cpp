// Parsing speed of realistic request heads in one thread: the head parser
// alone (TQParseRequestHead into a request record), the worker's whole
// request step (bytes in the connection buffer to a complete request:
// search, parse, body, form fields), and nodejs' http_parser, llhttp's
// predecessor, beside them as the speed reference (callbacks that only look
// at the data, no copies).
#include "contexts/request_record.h"
#include "server/http_parser.h"
#include "server/http_worker.h"

#include <benchmark/benchmark.h>
#include <http_parser.h>

#include <atomic>
#include <condition_variable>
#include <string>

namespace {

// What Chromium sends for a page of the device's user interface.
std::string const kGet =
    "GET /index.html?narvoid=a1b2c3d4 HTTP/1.1\r\n"
    "Host: 192.168.1.10:8080\r\n"
    "Connection: keep-alive\r\n"
    "Cache-Control: max-age=0\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
    "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7\r\n"
    "Referer: http://192.168.1.10:8080/start.html\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Accept-Language: de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7\r\n"
    "\r\n";

// A widget event posted by the bridge script with XMLHttpRequest.
std::string const kPostBody =
    "narvoid=a1b2c3d4&narvoaction=click&narvoactionelement=button1&narvoactionparam1=42";
std::string const kPost =
    "POST /narvowidget.handler HTTP/1.1\r\n"
    "Host: 192.168.1.10:8080\r\n"
    "Connection: keep-alive\r\n"
    "Content-Length: " + std::to_string(kPostBody.size()) + "\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Accept: */*\r\n"
    "Origin: http://192.168.1.10:8080\r\n"
    "Referer: http://192.168.1.10:8080/index.html?narvoid=a1b2c3d4\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Accept-Language: de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7\r\n"
    "\r\n" + kPostBody;

std::string HeadOf(std::string const& request) {
    return request.substr(0, request.find("\r\n\r\n") + 4);
}

int Touch(http_parser* parser, char const* at, std::size_t length) {
    *static_cast<std::size_t*>(parser->data) += length + static_cast<unsigned char>(at[0]);
    return 0;
}

void Reference(benchmark::State& state, std::string const& request) {
    http_parser_settings settings{};
    settings.on_url = Touch;
    settings.on_header_field = Touch;
    settings.on_header_value = Touch;
    settings.on_body = Touch;
    std::size_t seen = 0;
    for (auto _ : state) {
        http_parser parser;
        http_parser_init(&parser, HTTP_REQUEST);
        parser.data = &seen;
        std::size_t const parsed =
            http_parser_execute(&parser, &settings, request.data(), request.size());
        if (parsed != request.size() || HTTP_PARSER_ERRNO(&parser) != HPE_OK)
            state.SkipWithError("http_parser refused the request");
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(request.size()));
}

void HeadParser(benchmark::State& state, std::string const& request) {
    std::string const head = HeadOf(request);
    TQHTMLinHeader record;
    TQHTTPLimits const limits;
    for (auto _ : state) {
        record.headers.clear();
        record.form.clear();
        TQHeadVerdict const verdict = TQParseRequestHead(head, record, limits);
        if (verdict.status != 0)
            state.SkipWithError("the head was refused");
        benchmark::DoNotOptimize(record.path.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(head.size()));
}

// A connection whose buffer the benchmark fills itself.
class Connection : public TQStandardIOBuffer {
public:
    Connection() : TQStandardIOBuffer(8192, 8192) {}
};

void WorkerStep(benchmark::State& state, std::string const& request) {
    auto* connection = new Connection;
    TQStandardWorkerObjectHTTP worker(connection, {{"host", "bench"}, {"protocol", "http"}});
    std::atomic<bool> ready{false};
    std::condition_variable wake;
    for (auto _ : state) {
        connection->incoming.AddChars(request.data(), static_cast<unsigned int>(request.size()));
        delete worker.Dispatch0_1(ready, wake);
        if (!ready)
            state.SkipWithError("the request did not complete");
        worker.state = 0; // answered: the next request may begin
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(request.size()));
}

BENCHMARK_CAPTURE(Reference, get_http_parser, kGet);
BENCHMARK_CAPTURE(HeadParser, get_head, kGet);
BENCHMARK_CAPTURE(WorkerStep, get_request, kGet);
BENCHMARK_CAPTURE(Reference, post_http_parser, kPost);
BENCHMARK_CAPTURE(HeadParser, post_head, kPost);
BENCHMARK_CAPTURE(WorkerStep, post_request_with_form, kPost);

} // namespace
