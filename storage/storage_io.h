// Internal to the storage (not installed): how attribute values and names are
// kept so that every file the storage writes reads back to the same values,
// and the file replacement that never loses the previous file. Free of shared
// state apart from a counter: any thread may call these functions.
// Limits: a temporary file name is tried at most 64 times.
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

// True for a name the reader reads back as the same element or attribute
// name: an ASCII letter, then ASCII letters, digits, ":", "-" and "_".
bool IsStorableName(std::string const& name);

// Replaces the file at path by data: the data goes to a new file in the same
// directory (a symbolic link is followed to its target), is flushed to the
// disk and then renamed over the target, which keeps its permission bits (a
// new file gets 0666 less the umask). The new file stays unnamed until it is
// complete where the file system allows; its temporary name is "." + the
// target's name + ".tmp-" + digits and dashes, and a file of that name whose
// writer is gone (killed half-way) is removed by the next write of the same
// target. Throws TQException "could not write " + path + ": " + the reason
// when any step fails, or when the target exists and is no regular file or
// may not be written; the previous file then stays as it was and no
// temporary file is left behind.
void ReplaceFileSafely(std::string const& path, std::string const& data);

} // namespace pexo_detail
