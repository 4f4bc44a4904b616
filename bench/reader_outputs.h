// Fingerprints of everything the reader shows of a page: the node dump
// (Debug, with addresses masked), the text dump (Debug2) and the printed
// element tree, as 64-bit FNV-1a hashes computed while the output streams by,
// so a 10 MB page needs no gigabyte of dump text. Shared by the benchmark's
// --verify mode and by the test that pins the reader's output on the
// benchmark's pages while the reader is made faster.
#pragma once

#include "base/exception.h"
#include "model/element.h"
#include "reader/css_grammar.h"
#include "reader/data_reader.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"
#include "reader/text_grammars.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

// A stream buffer that hashes what passes, each "0x" + hex digits (an
// address) counted as "@".
class PexoHashingBuffer : public std::streambuf {
public:
    std::uint64_t hash() const { return hash_; }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof())
            Feed(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(char const* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i)
            Feed(s[i]);
        return n;
    }

private:
    static bool Hex(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    void Add(char c) {
        hash_ ^= static_cast<unsigned char>(c);
        hash_ *= 1099511628211ull;
    }
    void Feed(char c) {
        switch (state_) {
        case 1: // "0" held back
            if (c == 'x') {
                state_ = 2;
                return;
            }
            Add('0');
            break;
        case 2: // "0x" held back
            if (Hex(c)) {
                Add('@');
                state_ = 3;
                return;
            }
            Add('0');
            Add('x');
            break;
        case 3: // inside an address
            if (Hex(c))
                return;
            break;
        }
        state_ = 0;
        if (c == '0') {
            state_ = 1;
            return;
        }
        Add(c);
    }

    std::uint64_t hash_ = 14695981039346656037ull;
    int state_ = 0;
};

struct PexoReaderOutputs {
    std::uint64_t dump = 0;    // Debug
    std::uint64_t text = 0;    // Debug2
    std::uint64_t printed = 0; // the element tree, printed
};

// Reads an HTML page with the reader's HTML grammars and hashes its outputs.
// Failures as TQDataReader::Read.
inline PexoReaderOutputs PexoHashReaderOutputs(std::string page) {
    TQDTDs grammars;
    grammars["HTMLdocument"] = new TQDTD_HTML();
    grammars["JSdocument"] = new TQDTD_JS();
    grammars["CSSdocument"] = new TQDTD_CSS();
    TQDataReader reader;
    std::unique_ptr<TQXMLComplexElement> built(
        reader.Read(page, grammars, "HTMLdocument", "Document", 0));
    PexoReaderOutputs result;
    auto hashed = [](auto write) {
        PexoHashingBuffer buffer;
        std::streambuf* old = std::cout.rdbuf(&buffer);
        try {
            write();
        } catch (...) {
            std::cout.rdbuf(old);
            throw;
        }
        std::cout.rdbuf(old);
        return buffer.hash();
    };
    result.dump = hashed([&] { reader.Debug(page); });
    result.text = hashed([&] { reader.Debug2(page); });
    result.printed = hashed([&] {
        if (built)
            built->print(std::cout);
    });
    return result;
}

inline std::string PexoHex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}
