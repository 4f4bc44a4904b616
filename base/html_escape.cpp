/*
 * Builds the escaped copy in one pass over the input, so the "&" of a reference just written is
 * not escaped again.
 */
#include "base/html_escape.h"

namespace pexo_detail {

std::string EscapeHtml(std::string_view text, HtmlEscape set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            // With DoubleQuoted this quote is replaced, while the single quote below stays.
            out += set == HtmlEscape::Text ? "\"" : "&quot;";
            break;
        case '\'':
            out += set == HtmlEscape::AnyQuoted ? "&#39;" : "'";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace pexo_detail
