// Internal to the library (not installed, not exported from libpexo.so.1):
// one whole line on a logger destination. Any thread may call it.
#pragma once

#include "base/logger.h"

#include <mutex>
#include <string>

#pragma GCC visibility push(hidden)

// Writes the text and a line end to the global logger's destination under the
// logger's line mutex, so lines of concurrent threads stay apart on a shared
// stream. The mutex is a leaf: nothing else is taken while it is held, and the
// caller must not hold it.
inline void TQLogLine(log_dest destination, std::string const& text) {
    if (__logger.Discards(destination))
        return;
    std::lock_guard<std::mutex> line(__logger.GetMtxOrdem0());
    __logger.Debugstream(destination) << text << std::endl;
}

#pragma GCC visibility pop
