/*
 * Translates between content type values, their header texts and their enumerator names. One
 * constant table feeds three maps in the constructor, and each public look-up is a search in one
 * of them with a fallback for a missing key. The maps do not change after construction.
 */
#include "model/mime_types.h"

namespace {

struct Row {
    TQMIMEtype type;
    char const* name;
    char const* text;
};

constexpr Row kTable[] = {
    {TQ_MIME_TYPE_NONE, "TQ_MIME_TYPE_NONE", "application/octet-stream"},
    {TQ_MIME_TYPE_TEXT_HTML, "TQ_MIME_TYPE_TEXT_HTML", "text/html"},
    {TQ_MIME_TYPE_TEXT_JAVASCRIPT, "TQ_MIME_TYPE_TEXT_JAVASCRIPT", "text/javascript"},
    {TQ_MIME_TYPE_TEXT_CSS, "TQ_MIME_TYPE_TEXT_CSS", "text/css"},
    {TQ_MIME_TYPE_IMAGE_PNG, "TQ_MIME_TYPE_IMAGE_PNG", "image/png"},
    {TQ_MIME_TYPE_IMAGE_JPEG, "TQ_MIME_TYPE_IMAGE_JPEG", "image/jpeg"},
    {TQ_MIME_TYPE_IMAGE_X_ICON, "TQ_MIME_TYPE_IMAGE_X_ICON", "image/x-icon"},
};

template <class Map, class Key>
typename Map::mapped_type Lookup(Map const& map, Key const& key,
                                 typename Map::mapped_type fallback) {
    // Uses find because operator[] would insert a missing key and cannot be called on a const map.
    auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

} // namespace

TQMIMETypeEncoder::TQMIMETypeEncoder() {
    for (Row const& row : kTable)
        names_.emplace(row.type, row.name);
    for (Row const& row : kTable)
        texts_.emplace(row.type, row.text);
    // Inverts texts_, so that map must be filled first.
    for (auto const& [type, text] : texts_)
        byText_.emplace(text, type);
}

TQMIMETypeEncoder::~TQMIMETypeEncoder() = default;

std::string TQMIMETypeEncoder::GetMIMEText(TQMIMEtype type) const {
    return Lookup(texts_, type, std::string());
}

std::string TQMIMETypeEncoder::GetMIMEEnum(TQMIMEtype type) const {
    return Lookup(names_, type, std::string());
}

TQMIMEtype TQMIMETypeEncoder::GetEnum(std::string text) const {
    // The result TQ_MIME_TYPE_NONE is ambiguous: "application/octet-stream" gives it as a match,
    // "image/gif" as the fallback.
    return Lookup(byText_, text, TQ_MIME_TYPE_NONE);
}
