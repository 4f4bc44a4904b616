// TQNarvoProtocols: the protocol and direction codes that the HTTP interfaces
// and the URL client share. An interface names its protocol with it (3, HTTP);
// a URL carries the direction in which it is to be opened (1 read, 2 write).
// A plain 32-bit value: callers may pass any number, and whoever interprets it
// refuses what it does not know.
#pragma once

#include <cstdint>

enum TQNarvoProtocols : std::int32_t {
    TQ_PROTOCOL_IN = 1,   // direction: read a URL
    TQ_PROTOCOL_OUT = 2,  // direction: write a URL
    TQ_PROTOCOL_HTTP = 3, // an HTTP listening interface
};
