// The HTML tag table: every tag of model/html/tags.def with its group, its
// text rule and a factory that creates its element class the way the reader
// makes elements from a page. The table is constant data, built at compile
// time; any thread may read it. What a factory returns belongs to the caller.
#pragma once

#include <cstddef>
#include <string_view>

class TQHTML_BaseElement2;

// How an element treats text when a page is read (the keepsText and
// keepsWhitespace flags its tag-table construction sets).
enum class TQHTMLTextRule : unsigned char {
    none,     // whitespace between children is dropped, plain text is marked
    keep,     // keepsText
    verbatim, // keepsText and keepsWhitespace
};

struct TQHTMLTagEntry {
    char const* tag;     // lower case
    unsigned char group; // 0 start and end tag, 1 end tag optional, 2 void
    TQHTMLTextRule text;
    // A new element of the tag's class; the caller owns it. Throws only
    // std::bad_alloc.
    TQHTML_BaseElement2* (*create)();
};

// The number of rows of the table: 115.
inline constexpr std::size_t TQHTMLTagCount = 0
#define PEXO_HTML_TAG(tag, group, text, shape) +1
#include "model/html/tags.def"
#undef PEXO_HTML_TAG
    ;

// The rows in byte order of the tag.
TQHTMLTagEntry const* TQHTMLTagTable();
// The row of a tag (exact, case-sensitive: tags are lower case); null when
// the library has no class for it.
TQHTMLTagEntry const* TQFindHTMLTag(std::string_view tag);
// A new element for the tag, owned by the caller; null for an unknown tag.
TQHTML_BaseElement2* TQCreateHTMLElement(std::string_view tag);
