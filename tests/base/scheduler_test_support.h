// Small tools shared by the scheduler's test programs.
#pragma once

#include "base/exception.h"
#include "base/logger.h"
#include "base/scheduler.h"
#include "support/eventually.h"
#include "support/gate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace scheduler_test {

using Clock = std::chrono::steady_clock;

// How long a test waits for something that must happen before it calls it a
// hang; only a broken scheduler comes near it.
constexpr std::chrono::seconds kPatience{30};
// Eventually (support/eventually.h) waits as long by default.

using ::Gate; // support/gate.h

// A parameter object that counts its deletions.
class Probe : public TQVizuveJobParametersAndResult {
public:
    explicit Probe(std::atomic<int>& deleted, TQ_GJA_type type = TQ_GJA_ONCE)
        : TQVizuveJobParametersAndResult(type, 1), deleted_(deleted) {}
    using TQVizuveJobParametersAndResult::operator=;
    ~Probe() override { ++deleted_; }

private:
    std::atomic<int>& deleted_;
};

inline TQVizuveJobFunction ReturnParameters() {
    return [](TQVizuveJobParametersAndResult* p) { return p; };
}

inline TQVizuveJobFunction ReturnNull() {
    return
        [](TQVizuveJobParametersAndResult*) -> TQVizuveJobParametersAndResult* { return nullptr; };
}

inline TQVizuveJobFunction Throw(std::string text) {
    return [text](TQVizuveJobParametersAndResult*) -> TQVizuveJobParametersAndResult* {
        throw TQException(text, __LINE__, "src");
    };
}

// Level-0 log lines of the whole test program, collected from the first call.
inline std::ostringstream& FailureLog() {
    static std::ostringstream* log = [] {
        auto* stream = new std::ostringstream;
        __logger.redirect(TQ_LOG_FAILURE, *stream);
        return stream;
    }();
    return *log;
}

inline std::string FailureLogText() {
    std::lock_guard<std::mutex> line(__logger.GetMtxOrdem0());
    return FailureLog().str();
}

} // namespace scheduler_test
