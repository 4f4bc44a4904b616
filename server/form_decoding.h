// Decoding of HTML form submissions: url-encoded texts (queries and bodies)
// and multipart/form-data bodies, into the request record's form map and the
// numbered "#formulardata" entries of its header map. Stateless; any thread.
//
// Limits: at most `maxFields` fields are decoded per submission (default
// 1000); later ones are dropped with a line at log level 0, so a body of
// empty fields cannot blow up into millions of map entries.
#pragma once

#include <map>
#include <string>
#include <string_view>

class TQInputStreamBinary;

// One url-encoded text: "+" becomes a blank and "%" with two hexadecimal
// digits the byte they name ("%00" gives nothing; a "%" without two digits
// stays). A result that is valid UTF-8 is returned as it is; any other is
// taken as Latin-1 and converted to UTF-8.
std::string TQDecodeFormText(std::string_view text);

// The fields of a form submission by its content type (headers["content-type"]):
// url-encoded fields from `text`, multipart fields from the raw `body` bytes.
// Empties `form` first; fills headers["#formulardata"] with the number of
// fields for those two types. Returns the number of fields.
int TQDecodeFormData(std::map<std::string, std::string>& headers,
                     std::map<std::string, std::string>& form, std::string const& text,
                     TQInputStreamBinary const& body, unsigned int maxFields = 1000);

// The boundary parameter of a multipart content type (quoted or not); empty
// when there is none.
std::string TQMultipartBoundary(std::string_view contentType);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool TQIsUtf8(std::string_view text);
