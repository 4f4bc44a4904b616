// What a data source delivers for the parts of a multipart body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Each part as the source hands it on: its length in 4 bytes, then its bytes.
inline std::string Prefixed(std::vector<std::string> const& parts) {
    std::string out;
    for (std::string const& part : parts) {
        auto length = static_cast<std::uint32_t>(part.size());
        out.append(reinterpret_cast<char const*>(&length), sizeof length);
        out += part;
    }
    return out;
}
