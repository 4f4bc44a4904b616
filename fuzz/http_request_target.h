// The body of the HTTP request fuzz target, shared by the libFuzzer program
// and the test that runs its corpus in every build. The bytes reach an HTTP
// worker through the tests' scripted connection in a few reads, and every request
// they make complete is answered without a context, until the worker needs
// bytes it will not get. The worker may fail only with TQException (the
// connection ends); anything else counts as a finding.
#pragma once

#include "base/exception.h"
#include "server/http_worker.h"
#include "tests/support/scripted_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The first byte chooses into how many reads (1 to 4) the rest is cut.
inline void PexoFuzzHTTPRequest(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return;
    auto* connection = new ScriptedBuffer; // owned by the worker
    TQStandardWorkerObjectHTTP worker(connection, {{"host", "fuzz"}, {"protocol", "http"}});
    std::string const bytes(reinterpret_cast<char const*>(data + 1), size - 1);
    std::size_t const reads = 1 + data[0] % 4;
    std::size_t const piece = bytes.size() / reads + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        connection->reads.push_back(bytes.substr(at, piece));

    std::condition_variable wake;
    for (int step = 0; step < 10000; ++step) {
        try {
            if (worker.ManageIncomingDataWO() == 0) {
                if (connection->reads.empty())
                    return;
                continue;
            }
            std::atomic<bool> ready{false};
            std::unique_ptr<TQContextNote> note(worker.Dispatch0_1(ready, wake));
            if (!ready)
                continue;
            worker.Dispatch1(nullptr, true);
            for (int answer = 0; answer < 10000; ++answer) {
                std::unique_ptr<TQContextNote> taken(worker.Dispatch0(wake));
                worker.ManageOutgoingDataWO();
                // What was sent is of no use here: dropped, so that memory
                // does not grow with the answers.
                connection->sent.clear();
                if (worker.ContextClosed() || worker.CycleFinished())
                    break;
            }
        } catch (TQException const&) {
            return;
        }
    }
}
