// Internal to the storage (not installed): how attribute values and names are
// kept so that every file the storage writes reads back to the same values.
// Files are written through the base's crash-safe replacement
// (pexo_detail::ReplaceFileSafely in base/file_io.h). Free of shared state:
// any thread may call these functions.
#pragma once

#include <string>

class TQXMLComplexElement;

namespace pexo_detail {

// The value as it stands between double quotes in an XML file: "&", "<", ">"
// and the double quote become entity references.
std::string EscapeAttributeValue(std::string const& value);
// The value an attribute text stands for: the five predefined entity
// references and character references (decimal and hexadecimal, written as
// UTF-8) are replaced; anything else, a bare "&" included, stays as it is.
// A character reference to NUL, a surrogate or beyond U+10FFFF stays too.
std::string UnescapeAttributeValue(std::string const& text);
// The attribute's value as UnescapeAttributeValue gives it, or fallback when
// the element has no attribute of that name.
std::string AttributeValue(TQXMLComplexElement& element, std::string const& name,
                           std::string const& fallback);
// Stores the value escaped. A typed attribute that rejects the text throws.
void SetAttributeValue(TQXMLComplexElement& element, std::string const& name,
                       std::string const& value);
// Rewrites every attribute text of the tree into the escaped form of its
// value, so that a file the reader took leniently (a double quote inside
// single quotes, a bare "<" or "&") is written back well-formed. Attributes
// that refuse the new text keep the old one.
void CanonicaliseAttributes(TQXMLComplexElement& root);

// Appends a new element of that name as the last child of parent and returns
// it; a parent read from an empty-element tag then prints with an end tag.
TQXMLComplexElement* AppendElement(TQXMLComplexElement& parent, std::string const& name);

// The start of a path, short enough for a message (80 bytes and "...").
std::string AbridgedPath(std::string const& path);
// The element's depth in its document as the reader counts it: the
// document's own children are at level 1.
unsigned int NestingLevel(TQXMLComplexElement const& element);
// Logs at level 0 why and throws TQException "path nests too deep: " + the
// start of path when elements at that level would nest deeper than a file is
// read back with (TQ_READER_MAX_NESTING levels).
void RequireReadableNesting(unsigned int level, std::string const& path);

// True for a name the reader reads back as the same element or attribute
// name: an ASCII letter, then ASCII letters, digits, ":", "-" and "_".
bool IsStorableName(std::string const& name);

} // namespace pexo_detail
