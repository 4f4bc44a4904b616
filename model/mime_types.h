// The seven content types the library knows, with their texts for the HTTP
// "Content-Type" header and their enumerator names (stored pages are written
// with these). A table is filled by its constructor and only read afterwards,
// so one table may serve every thread at once. Lookups never insert.
#pragma once

#include <cstdint>
#include <map>
#include <string>

enum TQMIMEtype : std::int32_t {
    TQ_MIME_TYPE_NONE = 0, // content of no known type: "application/octet-stream"
    TQ_MIME_TYPE_TEXT_HTML = 1,
    TQ_MIME_TYPE_TEXT_JAVASCRIPT = 2,
    TQ_MIME_TYPE_TEXT_CSS = 3,
    TQ_MIME_TYPE_IMAGE_PNG = 4,
    TQ_MIME_TYPE_IMAGE_JPEG = 5,
    TQ_MIME_TYPE_IMAGE_X_ICON = 6,
};

class TQMIMETypeEncoder {
public:
    TQMIMETypeEncoder();
    ~TQMIMETypeEncoder();

    // The header text of a type ("text/css"); "" for a value outside 0 to 6.
    std::string GetMIMEText(TQMIMEtype type) const;
    // The enumerator name ("TQ_MIME_TYPE_IMAGE_PNG"); "" outside 0 to 6.
    std::string GetMIMEEnum(TQMIMEtype type) const;
    // The type whose header text equals the text byte for byte (no case
    // folding, no parameters, no trimming); TQ_MIME_TYPE_NONE otherwise.
    TQMIMEtype GetEnum(std::string text) const;

private:
    std::map<std::string, TQMIMEtype> byText_;
    std::map<TQMIMEtype, std::string> texts_;
    std::map<TQMIMEtype, std::string> names_;
};
