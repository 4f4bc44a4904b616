// libFuzzer target: an XML text read with the XML grammar, printed, read and
// printed again; the two prints must be the same bytes.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzXMLRoundTrip(data, size);
    return 0;
}
