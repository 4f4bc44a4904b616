// libFuzzer target: an HTML page read, printed, read and printed again; the
// two prints must be the same bytes.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzHTMLRoundTrip(data, size);
    return 0;
}
