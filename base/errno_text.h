// Internal to the library (not installed, not exported from libpexo.so.1):
// the message of an errno value, for the logs and failures that say why a
// system call refused ("Connection reset by peer"). Any thread may call it.
#pragma once

#include <cstring>
#include <string>

#pragma GCC visibility push(hidden)

namespace pexo_detail {

// strerror is not re-entrant; glibc's GNU strerror_r and the POSIX one differ
// in their result, which these two overloads absorb.
[[maybe_unused]] inline char const* StrerrorResult(int result, char const* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] inline char const* StrerrorResult(char const* text, char const*) {
    return text;
}

} // namespace pexo_detail

// The system's message for the error number, as strerror words it.
inline std::string TQErrnoText(int error) {
    char buffer[256] = {};
    return pexo_detail::StrerrorResult(::strerror_r(error, buffer, sizeof buffer), buffer);
}

#pragma GCC visibility pop
