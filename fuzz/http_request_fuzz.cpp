// libFuzzer target: bytes from a peer through the HTTP worker's state machine.
#include "http_request_target.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzHTTPRequest(data, size);
    return 0;
}
