// The bodies of the fuzz targets, shared by the libFuzzer programs in fuzz/
// and by the test that runs the corpus in every build. Each reads one input;
// a read may fail only with TQException, so any other exception escapes and
// counts as a finding, like a crash, a leak or undefined behaviour. The round
// trips also find a text whose print does not read back as the same print
// (the HTML one, which also knows what a browser shows, in html_page_target.h).
#pragma once

#include "base/exception.h"
#include "model/html_document.h"
#include "reader/css_grammar.h"
#include "reader/data_reader.h"
#include "reader/html_grammar.h"
#include "reader/source_listing.h"
#include "reader/text_grammars.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

// The highlighted listing of an HTML page, also when building its elements
// failed (the parse tree stays in the reader then).
inline void PexoFuzzHTMLListing(std::string text) {
    TQDTDs grammars;
    grammars["HTMLdocument"] = new TQDTD_HTML();
    grammars["JSdocument"] = new TQDTD_JS();
    grammars["CSSdocument"] = new TQDTD_CSS();
    TQDataReader reader;
    try {
        std::unique_ptr<TQXMLComplexElement> built(
            reader.Read(text, grammars, "HTMLdocument", "Document", 0));
    } catch (TQException const&) {
    }
    std::ostringstream out;
    std::ostringstream comments;
    formated_output listing(out, comments, 0);
    reader.Debug3(text, listing);
    listing.writebuffer();
}

// One read and print of the round trip: false when the read fails (with
// TQException; anything else escapes).
inline bool PexoReadAndPrintHTML(std::string const& text, std::string& printed) {
    TQDataReader reader;
    TQHTML_Document2 doc;
    try {
        if (!reader.ReadHTMLDocumentFromString(text, doc, 0))
            return false;
    } catch (TQException const&) {
        return false;
    }
    printed = doc.GetBuffer();
    return true;
}

inline bool PexoReadAndPrintXML(std::string const& text, std::string& printed) {
    TQDTDs grammars;
    auto xml = std::make_unique<TQDTD_XML>();
    TQDTD*& slot = grammars["XMLdocument"];
    slot = xml.release();
    TQDataReader reader;
    std::unique_ptr<TQXMLComplexElement> document;
    try {
        document.reset(reader.Read(text, grammars, "XMLdocument", "Document", 0));
    } catch (TQException const&) {
        return false;
    }
    if (!document)
        return false;
    std::ostringstream out;
    document->print(out);
    printed = out.str();
    return true;
}

// An HTML page read into a document, which is then printed and read again,
// and listed.
inline void PexoFuzzHTMLDocument(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    PexoFuzzHTMLListing(text);
    std::string printed;
    if (!PexoReadAndPrintHTML(text, printed))
        return;
    std::string again;
    PexoReadAndPrintHTML(printed, again);
}

// A text read with the XML grammar alone, the way configuration and storage
// files are read, and the result printed.
inline void PexoFuzzXMLGrammar(std::uint8_t const* data, std::size_t size) {
    std::string printed;
    PexoReadAndPrintXML(std::string(reinterpret_cast<char const*>(data), size), printed);
}

// Read, print, read, print: a text that reads at all prints as a text that
// reads back and prints as the same bytes. A difference escapes as
// std::logic_error, a finding.
inline void PexoFuzzRoundTrip(std::uint8_t const* data, std::size_t size,
                              bool (*readAndPrint)(std::string const&, std::string&)) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string once;
    // A text with nothing the document keeps prints as nothing, which is no
    // text to read (the reader refuses an empty one).
    if (!readAndPrint(text, once) || once.empty())
        return;
    std::string twice;
    if (!readAndPrint(once, twice))
        throw std::logic_error("a printed text does not read back:\n" + once);
    if (twice != once)
        throw std::logic_error("printing what was read changed the text:\n" + once + "\n---\n" +
                               twice);
}

inline void PexoFuzzXMLRoundTrip(std::uint8_t const* data, std::size_t size) {
    PexoFuzzRoundTrip(data, size, PexoReadAndPrintXML);
}
