// Escaping of text for HTML and XML output: one place for the entity
// references the listing and the storage write. Internal to the library (not
// installed); stateless, any thread.
#pragma once

#include <string>
#include <string_view>

namespace pexo_detail {

enum class HtmlEscape {
    Text,         // element content: "&", "<", ">"
    DoubleQuoted, // a value between double quotes: also '"'
    AnyQuoted,    // a value between either quotes: also "'"
};

// The text with the characters of the set replaced by entity references
// ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;"); every other byte unchanged.
std::string EscapeHtml(std::string_view text, HtmlEscape set);

} // namespace pexo_detail
