// libFuzzer target: an HTML page, or one built from pieces, read and printed;
// the print must show what the page shows, and read and print again as the
// same bytes.
#include "html_page_target.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    PexoFuzzHTMLRoundTrip(data, size);
    return 0;
}
