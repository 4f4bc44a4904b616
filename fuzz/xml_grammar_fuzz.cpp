// libFuzzer target: texts through the XML grammar and tree building.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzXMLGrammar(data, size);
    return 0;
}
