// What a browser shows of a page, as the measure of what the reader keeps.
// A browser-grade parser (gumbo) reads the page and the reader's print of
// it; every character it shows from the page must be shown from the print,
// as many times and no more, every line break (br) likewise, and the text of
// every pre and textarea must be the same, blanks and line ends included.
// Used by tests, fuzz targets and benchmarks only: the library never links
// the parser.
#pragma once

#include "base/exception.h"
#include "model/html_document.h"
#include "reader/data_reader.h"

#include <gumbo.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What gumbo shows of a page: the text of its text nodes outside script,
// style, template and noscript (title and textarea included), its line
// breaks, and the text of each pre and textarea, in document order.
struct PexoShownText {
    std::string text;                  // every shown text node, in order
    std::size_t lineBreaks = 0;        // br elements shown
    std::vector<std::string> verbatim; // each pre's and textarea's text
    // Whether gumbo rebuilt misnested markup (an end tag of a formatting
    // element across a block, content foster-parented out of a table, a
    // formatting element reopened): see PexoShownTextDiffers.
    bool rebuilt = false;
};

namespace pexo_oracle_detail {

inline bool HidesItsText(GumboNode const& node) {
    if (node.type == GUMBO_NODE_TEMPLATE)
        return true;
    if (node.type != GUMBO_NODE_ELEMENT)
        return false;
    GumboTag const tag = node.v.element.tag;
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT ||
           tag == GUMBO_TAG_TEMPLATE;
}

inline bool KeepsItsBlanks(GumboNode const& node) {
    return node.type == GUMBO_NODE_ELEMENT &&
           node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
           (node.v.element.tag == GUMBO_TAG_PRE || node.v.element.tag == GUMBO_TAG_TEXTAREA);
}

inline bool IsText(GumboNode const& node) {
    return node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
           node.type == GUMBO_NODE_CDATA;
}

// What gumbo marks on the nodes it placed by the recovery rules for
// misnested markup.
constexpr int kRebuilt = GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                         GUMBO_INSERTION_ADOPTION_AGENCY_CLONED |
                         GUMBO_INSERTION_ADOPTION_AGENCY_MOVED | GUMBO_INSERTION_FOSTER_PARENTED;

// Walked without recursion: a page may nest thousands of elements deep.
inline void Collect(GumboNode const& root, PexoShownText& shown) {
    struct Open {
        GumboNode const* node;
        std::size_t next;
        std::size_t verbatim; // index in shown.verbatim, or npos
    };
    std::size_t const none = static_cast<std::size_t>(-1);
    std::vector<Open> stack{{&root, 0, none}};
    // The verbatim texts open around the current node, innermost last.
    std::vector<std::size_t> verbatim;
    while (!stack.empty()) {
        Open& top = stack.back();
        GumboVector const* children = nullptr;
        if (top.node->type == GUMBO_NODE_DOCUMENT)
            children = &top.node->v.document.children;
        else if (top.node->type == GUMBO_NODE_ELEMENT)
            children = &top.node->v.element.children;
        if (children == nullptr || top.next >= children->length) {
            if (top.verbatim != none)
                verbatim.pop_back();
            stack.pop_back();
            continue;
        }
        auto const* child = static_cast<GumboNode const*>(children->data[top.next++]);
        if ((child->parse_flags & kRebuilt) != 0)
            shown.rebuilt = true;
        if (IsText(*child)) {
            char const* text = child->v.text.text;
            shown.text += text;
            for (std::size_t open : verbatim)
                shown.verbatim[open] += text;
        } else if (!HidesItsText(*child) && child->type == GUMBO_NODE_ELEMENT) {
            // A br shows a line break: words either side of it stay apart.
            if (child->v.element.tag == GUMBO_TAG_BR &&
                child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
                ++shown.lineBreaks;
            std::size_t slot = none;
            if (KeepsItsBlanks(*child)) {
                slot = shown.verbatim.size();
                shown.verbatim.emplace_back();
                verbatim.push_back(slot);
            }
            stack.push_back(Open{child, 0, slot});
        }
    }
}

// The characters of UTF-8 text (gumbo writes only valid UTF-8), blanks left out.
inline std::map<std::uint32_t, std::size_t> CountCharacters(std::string const& text) {
    std::map<std::uint32_t, std::size_t> counts;
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            ++counts[c];
    }
    return counts;
}

inline std::string Shown(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned int>(c));
    return "'" + out + "' (" + code + ")";
}

inline std::string Quoted(std::string const& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

// Up to 40 bytes either side of a position, cut on character bounds, quoted;
// "..." marks text left out.
inline std::string Around(std::string const& text, std::size_t at) {
    std::size_t const width = 40;
    auto const continues = [&text](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t begin = at > width ? at - width : 0;
    std::size_t end = text.size() - at > width ? at + width : text.size();
    while (begin > 0 && continues(begin))
        --begin;
    while (continues(end))
        ++end;
    return (begin > 0 ? "..." : "") + Quoted(text.substr(begin, end - begin)) +
           (end < text.size() ? "..." : "");
}

// How a pre's or textarea's text differs: where first, with the text around.
inline std::string VerbatimDiffers(std::size_t index, std::vector<std::string> const& page,
                                   std::vector<std::string> const& print) {
    std::string const number = "  #" + std::to_string(index);
    if (index >= print.size())
        return number + " not in the print; page " + Around(page[index], 0) + "\n";
    if (index >= page.size())
        return number + " not in the page; print " + Around(print[index], 0) + "\n";
    std::string const& before = page[index];
    std::string const& after = print[index];
    std::size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at])
        ++at;
    return number + " differs at byte " + std::to_string(at) + " (page " +
           std::to_string(before.size()) + " bytes, print " + std::to_string(after.size()) +
           "):\n     page  " + Around(before, at) + "\n     print " + Around(after, at) + "\n";
}

inline bool IsTagBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// One past the ">" of the end tag whose name ends at pos, quoted values
// skipped; npos when the tag runs to the end of the text.
inline std::size_t EndTagEnd(std::string const& text, std::size_t pos) {
    while (pos < text.size() && text[pos] != '>') {
        if (text[pos] != '=') {
            ++pos;
            continue;
        }
        ++pos;
        while (pos < text.size() && IsTagBlank(text[pos]))
            ++pos;
        if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
            std::size_t const close = text.find(text[pos], pos + 1);
            if (close == std::string::npos)
                return close;
            pos = close + 1;
        }
    }
    return pos < text.size() ? pos + 1 : std::string::npos;
}

// The page as gumbo must be given it. Gumbo (0.10) leaves svg and math
// content open at an end tag "</svg" or "</math" followed by anything but
// ">" ("</svg >", "</math/>"), which a browser takes as the element's end
// tag: such tags are written "</svg>" and "</math>", in the page and in the
// print alike, so that gumbo's fault is no finding.
inline std::string ForGumbo(std::string const& page) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = page.find("</"); at != std::string::npos; at = page.find("</", at + 2)) {
        std::size_t name = at + 2;
        while (name < page.size() && std::isalpha(static_cast<unsigned char>(page[name])) != 0)
            ++name;
        std::string tag = page.substr(at + 2, name - at - 2);
        for (char& c : tag)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((tag != "svg" && tag != "math") || name >= page.size() ||
            (!IsTagBlank(page[name]) && page[name] != '/'))
            continue;
        std::size_t const end = EndTagEnd(page, name);
        if (end == std::string::npos)
            break;
        out.append(page, copied, at - copied).append("</" + tag + ">");
        copied = end;
        at = end - 2;
    }
    return copied == 0 ? page : out.append(page, copied, std::string::npos);
}

} // namespace pexo_oracle_detail

inline PexoShownText PexoShownTextOf(std::string const& original) {
    std::string const page = pexo_oracle_detail::ForGumbo(original);
    // A browser's decoder takes a byte order mark at the start for no text;
    // gumbo, given bytes already decoded, would show it.
    std::size_t const bom = page.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    struct Output {
        GumboOutput* output;
        ~Output() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    } parsed{gumbo_parse_with_options(&kGumboDefaultOptions, page.data() + bom, page.size() - bom)};
    PexoShownText shown;
    pexo_oracle_detail::Collect(*parsed.output->document, shown);
    return shown;
}

// Where the print shows other text than the page: empty when it shows the
// same characters and line breaks, else what differs.
inline std::string PexoShownTextDiffers(std::string const& page, std::string const& print) {
    using namespace pexo_oracle_detail;
    PexoShownText const before = PexoShownTextOf(page);
    PexoShownText const after = PexoShownTextOf(print);
    std::string lost;
    std::map<std::uint32_t, std::size_t> const had = CountCharacters(before.text);
    std::map<std::uint32_t, std::size_t> const has = CountCharacters(after.text);
    auto const count = [](std::map<std::uint32_t, std::size_t> const& counts, std::uint32_t c) {
        auto const found = counts.find(c);
        return found == counts.end() ? std::size_t{0} : found->second;
    };
    std::map<std::uint32_t, std::size_t> all = had;
    all.insert(has.begin(), has.end());
    for (auto const& entry : all) {
        std::size_t const inPage = count(had, entry.first);
        std::size_t const inPrint = count(has, entry.first);
        if (inPage != inPrint)
            lost += Shown(entry.first) + " shown " + std::to_string(inPage) +
                    " times from the page, " + std::to_string(inPrint) + " from the print\n";
    }
    if (before.lineBreaks != after.lineBreaks)
        lost += "line breaks (br) shown " + std::to_string(before.lineBreaks) +
                " times from the page, " + std::to_string(after.lineBreaks) + " from the print\n";
    // Where gumbo rebuilt misnested markup, in the page or the print, which
    // pre a text lands in follows recovery rules (the adoption of formatting
    // elements, foster parenting out of tables) that the reader does not
    // follow in full: the characters and line breaks are compared, the blanks
    // of each pre and textarea only where both were built as written.
    if (!before.rebuilt && !after.rebuilt && before.verbatim != after.verbatim) {
        lost += "the texts of pre and textarea differ (numbered in document order):\n";
        for (std::size_t i = 0; i < before.verbatim.size() || i < after.verbatim.size(); ++i) {
            if (i >= before.verbatim.size() || i >= after.verbatim.size() ||
                before.verbatim[i] != after.verbatim[i])
                lost += VerbatimDiffers(i, before.verbatim, after.verbatim);
        }
    }
    return lost;
}

// The refusals a page may meet that are no loss of the reader's making, each
// with its reason; any other refusal of a page is a finding.
struct PexoAllowedRefusal {
    char const* text; // what the failure's text holds
    char const* reason;
};

inline std::vector<PexoAllowedRefusal> const& PexoAllowedRefusals() {
    static std::vector<PexoAllowedRefusal> const refusals = {
        {"nested deeper than", "the reader bounds nesting (elements and CSS blocks, 512 levels) "
                               "so that a hostile page cannot exhaust the stack"},
        {"out of memory", "memory ran out: the read fails whole rather than keep a part"},
    };
    return refusals;
}

inline PexoAllowedRefusal const* PexoAllowedRefusalFor(std::string const& failure) {
    for (PexoAllowedRefusal const& refusal : PexoAllowedRefusals())
        if (failure.find(refusal.text) != std::string::npos)
            return &refusal;
    return nullptr;
}

// The finding of a page the reader refused with the given failure: empty
// when the refusal is allowed. An empty text is no page (the reader refuses
// it): nothing is shown, so nothing is lost.
inline std::string PexoRefusalFinding(std::string const& page, std::string const& failure) {
    if (page.empty() || PexoAllowedRefusalFor(failure) != nullptr)
        return std::string();
    return "the reader refused the page: " + failure;
}

// How the finding of a print whose shown text differs begins.
inline char const kPexoPrintTextFinding[] = "the print shows other text than the page";

// The finding of a page that the reader read and printed: empty when what
// gumbo shows of the print is what it shows of the page.
inline std::string PexoPrintTextFinding(std::string const& page, std::string const& print) {
    std::string const lost = PexoShownTextDiffers(page, print);
    if (lost.empty())
        return std::string();
    return kPexoPrintTextFinding + (":\n" + lost) + "--- print:\n" + print;
}

// Reads the page and compares what gumbo shows of it and of the print: empty
// when the print shows the same, else the finding (a refusal that is not
// allowed, or how the shown text differs).
inline std::string PexoPageTextFinding(std::string const& page) {
    TQDataReader reader;
    TQHTML_Document2 document;
    try {
        if (!reader.ReadHTMLDocumentFromString(page, document, 0))
            return "the reader did not read the page";
    } catch (TQException const& e) {
        return PexoRefusalFinding(page, e.what());
    }
    return PexoPrintTextFinding(page, document.GetBuffer());
}
