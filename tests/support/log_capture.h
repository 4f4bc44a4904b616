// A stream that keeps what the library logs at one level while it lives, read
// under the logger's line mutex, with which its writers write whole lines.
#pragma once

#include "base/logger.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

class LogCapture {
public:
    explicit LogCapture(log_dest destination) : destination_(destination) {
        __logger.redirect(destination_, stream_);
    }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;
    ~LogCapture() {
        static std::ofstream discard("/dev/null");
        __logger.redirect(destination_, discard);
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(__logger.GetMtxOrdem0());
        return stream_.str();
    }

private:
    log_dest destination_;
    std::ostringstream stream_;
};
