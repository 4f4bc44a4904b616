/*
 * Empties one request record for reuse and gives its readers lookups and a decoded path. Reset has
 * to run before a request is filled in, since it drops what the previous one left. The form map is
 * then built from the target's query or from the body text through one splitter, and each build
 * discards the other's fields.
 */
#include "contexts/request_record.h"

#include "base/string_helpers.h"
#include "base/string_maps.h"

#include <cstring>

namespace {

constexpr unsigned int kBodyIncrement = 10024;
constexpr int kKeepAliveDefault = 86400;

bool Lookup(std::map<std::string, std::string> const& map, std::string const& name,
            std::string& value) {
    auto found = map.find(TQAsciiLowerCase(name));
    if (found == map.end())
        return false;
    value = found->second;
    return true;
}

// Query rows: "&" between rows, "=" between name and value; a row that does
// not give exactly two pieces is skipped.
void SplitQuery(std::string const& text, std::map<std::string, std::string>& form) {
    TQStringMap2 const rows(text, "&", "=");
    for (auto const& entry : rows.GetMap())
        form[entry.first] = entry.second;
}

} // namespace

TQHTMLinHeader::TQHTMLinHeader() {
    Reset();
}

TQHTMLinHeader::~TQHTMLinHeader() = default;

void TQHTMLinHeader::Reset() {
    method.clear();
    target.clear();
    dirPart.clear();
    extraPart.clear();
    lastPart.clear();
    referer.clear();
    hasReferer = 0;
    host.clear();
    protocol.clear();
    contentLength = 0;
    contentType.clear();
    // The buffer is kept only if Reset made it and nothing was written, which saves an allocation
    // after a request without a body. The length test is needed because body is public and can be
    // filled without going through TheBuffer.
    if (!body || !bodyUntouched_ || body->length() != 0)
        body = std::make_unique<TQInputStreamBinary>(kBodyIncrement);
    bodyUntouched_ = true;
    keepAlive = kKeepAliveDefault;
    requestType = TQ_REQUEST_GET;
    headers.clear();
    badLine = false;
    form.clear();
    fileToSend.clear();
    path.clear();
    requestTime = TQDatum();
}

TQInputStreamBinary* TQHTMLinHeader::TheBuffer(int size) {
    if (size == 0 && body)
        return body.get();
    // A negative size, or 0 with no buffer, gives increment 1. Pointers handed out earlier dangle
    // once the buffer is replaced.
    body = std::make_unique<TQInputStreamBinary>(size < 1 ? 1u : static_cast<unsigned int>(size));
    bodyUntouched_ = false;
    return body.get();
}

bool TQHTMLinHeader::GetHeaderString(std::string name, std::string& value) {
    return Lookup(headers, name, value);
}

bool TQHTMLinHeader::GetFormString(std::string name, std::string& value) {
    return Lookup(form, name, value);
}

void TQHTMLinHeader::MapURLGEToptions() {
    form.clear();
    std::string::size_type const query = target.find('?');
    if (query != std::string::npos)
        SplitQuery(target.substr(query + 1), form);
}

int TQHTMLinHeader::__PrepareBufferContent() {
    form.clear();
    if (contentLength == 0)
        return 0;
    char const* text = body->GetStrBuffer();
    // The length bounds the scan, so body text without a NUL byte is not read past its end.
    SplitQuery(std::string(text, ::strnlen(text, body->length())), form);
    // Counts distinct names, since a repeated name takes one entry.
    return static_cast<int>(form.size());
}

std::string TQHTMLinHeader::GethttprequestURL_A() {
    // "/a" and "b.html" give "/a/b.html"; two empty parts give "/".
    std::string url = dirPart;
    if (!extraPart.empty())
        url += "/" + extraPart;
    return url + "/" + lastPart;
}
