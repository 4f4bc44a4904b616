// How often a part stands in a text, for tests that count what a page or a
// log holds.
#pragma once

#include <cstddef>
#include <string>

// The number of places where part begins in text; overlapping places count
// ("aaa" holds "aa" twice).
inline std::size_t Count(std::string const& text, std::string const& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
