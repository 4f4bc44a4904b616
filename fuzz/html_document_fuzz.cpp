// libFuzzer target: HTML pages through TQDataReader::ReadHTMLDocumentFromString.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzHTMLDocument(data, size);
    return 0;
}
