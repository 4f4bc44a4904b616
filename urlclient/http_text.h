// Internal to the URL client (not installed): the strict readers of the HTTP
// texts that a server sends: the end of a head, the status line, header
// fields matched by their exact name, decimal lengths and chunk sizes with
// overflow checks, the media type and boundary of a Content-Type value. Lines
// end in CR LF or a bare LF. Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pexo_detail {

struct HttpField {
    std::string name;  // as received
    std::string value; // without the blanks around it
};

// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);
// The line up to the end of text or its line end, without a trailing CR.
std::string_view LineContent(std::string_view line);

// Finds the blank line that ends a head in the first n bytes. Returns the
// number of bytes up to and including it, and sets headLength to the length
// of the head text before its last line end; 0 when the blank line has not
// arrived.
std::size_t FindHeadEnd(char const* data, std::size_t n, std::size_t& headLength);
// The position just behind the first line end at or after from, or npos.
std::size_t FindLineEnd(char const* data, std::size_t n, std::size_t from);
// The least length, as FindHeadEnd counts it, of a head that begins with
// these n bytes, whose blank line has not arrived: bytes at the end that may
// begin the head's last line end and the blank line do not count. A limit
// judged on it fails a head as soon as it must fail, however it arrives.
std::size_t HeadLengthAtLeast(char const* data, std::size_t n);
// The least length, as LineContent counts it, of a line that begins with
// these n bytes and whose line end has not arrived (a CR at the end may
// begin it).
std::size_t LineLengthAtLeast(char const* data, std::size_t n);

// "HTTP/1.x NNN reason": the status code, or false when the line is not a
// status line.
bool ParseStatusLine(std::string_view line, int& status);
// The field lines of a head (each "name: value"; a line starting with a blank
// continues the previous value). False when a line has no name or no colon.
bool ParseFields(std::string_view lines, std::vector<HttpField>& fields);
// The values of every field of that name (case-insensitive), comma-separated
// lists split into their members.
std::vector<std::string> FieldValues(std::vector<HttpField> const& fields, std::string_view name,
                                     bool splitLists);

// One or more decimal digits, nothing else, within 64 bits.
bool ParseDecimal(std::string_view text, std::uint64_t& value);
// The length that every Content-Length value names: all of them must be
// valid and equal. False when there is none or they disagree.
bool ParseContentLength(std::vector<HttpField> const& fields, std::uint64_t& length);
// A chunk-size line: hexadecimal digits within 64 bits, optionally followed
// by blanks and ";" extensions.
bool ParseChunkSize(std::string_view line, std::uint64_t& size);

// The media type of a Content-Type value, lower-cased, without parameters.
std::string MediaType(std::string_view contentType);
// The value of the boundary parameter of a Content-Type value, unquoted;
// empty when there is none.
std::string BoundaryParameter(std::string_view contentType);

} // namespace pexo_detail
