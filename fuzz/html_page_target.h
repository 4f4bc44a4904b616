// The body of the HTML round-trip fuzz target, shared by the libFuzzer
// program and the test that runs its corpus in every build. A page is read
// and printed, and then:
// - what a browser shows of the print must be what it shows of the page
//   (page_text_oracle.h: gumbo reads both), and the page may be refused only
//   for an allowed reason: a round trip alone passes a rule that drops text
//   as long as it drops it the same way twice;
// - the print must read back and print as the same bytes.
// Each finding escapes as std::logic_error with its text, like a crash, a
// leak or undefined behaviour. An input whose first byte is 00 builds its page
// from pieces (html_page_pieces.h) instead of being the page.
#pragma once

#include "base/exception.h"
#include "html_page_pieces.h"
#include "model/html_document.h"
#include "page_text_oracle.h"
#include "reader/data_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

// Reads a page and prints it: false when the read fails, with the failure.
inline bool PexoReadHTMLPage(std::string const& page, std::string& print, std::string& failure) {
    TQDataReader reader;
    TQHTML_Document2 document;
    try {
        if (!reader.ReadHTMLDocumentFromString(page, document, 0)) {
            failure = "the reader did not read the page";
            return false;
        }
    } catch (TQException const& e) {
        failure = e.what();
        return false;
    }
    print = document.GetBuffer();
    return true;
}

// What is wrong with the reading of a page, or "" when nothing is.
inline std::string PexoHTMLPageFinding(std::string const& page) {
    std::string print;
    std::string failure;
    if (!PexoReadHTMLPage(page, print, failure))
        return PexoRefusalFinding(page, failure);
    std::string finding = PexoPrintTextFinding(page, print);
    // A page with nothing the document keeps prints as nothing, which is no
    // text to read back (the reader refuses an empty one).
    if (!finding.empty() || print.empty())
        return finding;
    std::string again;
    if (!PexoReadHTMLPage(print, again, failure))
        return "a printed text does not read back (" + failure + "):\n" + print;
    if (again != print)
        return "printing what was read changed the text:\n" + print + "\n---\n" + again;
    return std::string();
}

// The page an input stands for: itself, or the page it builds.
inline std::string PexoHTMLPageOf(std::uint8_t const* data, std::size_t size) {
    if (size > 0 && data[0] == pexo_fuzz_page::kBuiltPage)
        return pexo_fuzz_page::BuildPage(data + 1, size - 1);
    return std::string(reinterpret_cast<char const*>(data), size);
}

// The text oracle's own findings begin so.
inline bool PexoIsTextFinding(std::string const& finding) {
    return finding.rfind(kPexoPrintTextFinding, 0) == 0;
}

// Every finding ends the run, unless the environment variable
// PEXO_FUZZ_TEXT_FINDINGS names a folder: then a text finding (what gumbo
// shows of the print differs from what it shows of the page) is kept there,
// the page with the finding, and the run goes on. A bounded run of all the
// fuzz targets (scripts/fuzz) counts them so: where misnested markup makes a
// browser's tree builder recover in ways the reader does not follow in full,
// they still come, and crashes, refusals and prints that read back otherwise
// must not hide behind them.
inline void PexoFuzzHTMLRoundTrip(std::uint8_t const* data, std::size_t size) {
    std::string const page = PexoHTMLPageOf(data, size);
    std::string const finding = PexoHTMLPageFinding(page);
    if (finding.empty())
        return;
    char const* const keep = std::getenv("PEXO_FUZZ_TEXT_FINDINGS");
    if (keep == nullptr || *keep == '\0' || !PexoIsTextFinding(finding))
        throw std::logic_error(finding);
    std::string const name =
        std::string(keep) + "/text-" + std::to_string(std::hash<std::string>()(page));
    std::ofstream(name + ".html", std::ios::binary) << page;
    std::ofstream(name + ".txt", std::ios::binary) << finding;
}
