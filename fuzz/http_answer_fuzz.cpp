// libFuzzer target: a server's answer through the URL client's HTTP source,
// read whole and in pieces.
#include "http_answer_target.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzHTTPAnswer(data, size);
    return 0;
}
