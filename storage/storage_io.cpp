/*
 * Helpers for reading and changing the XML tree that the storage keeps. Attribute values are held
 * escaped in the tree and plain outside it: AttributeValue and SetAttributeValue convert at that
 * border, and CanonicaliseAttributes brings a whole tree to the one spelling EscapeAttributeValue
 * produces. The remaining functions serve the adding of elements: a name and a nesting level can
 * be checked before AppendElement, which checks neither, changes the tree.
 */
#include "storage/storage_io.h"

#include "base/exception.h"
#include "base/html_escape.h"
#include "base/log_line.h"
#include "base/text_bytes.h"
#include "model/element.h"
#include "model/xml_nodes.h"
#include "reader/grammar.h"

#include <memory>
#include <vector>

namespace pexo_detail {

namespace {

// Fixed ranges keep the answer independent of the locale and reject every byte of a multibyte
// UTF-8 character.
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Expects a code point that CharacterReference has already accepted; nothing is checked here.
// 0x20AC takes the third branch and becomes the bytes E2 82 AC.
void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The reference "&#...;" starting at text[at]: appends its character and
// returns the position behind the ";", or at when it is no usable reference.
std::string::size_type CharacterReference(std::string const& text, std::string::size_type at,
                                          std::string& out) {
    // The caller has matched "&#", so the digits or the "x" start two further on. For "&#x41;" at
    // 0, the digits start at 3, code becomes 65, "A" is appended and 6 is returned.
    std::string::size_type pos = at + 2;
    bool const hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex)
        ++pos;
    // At most eight digits are taken, so code fits 32 bits. A ninth digit then stands where ";" is
    // required and the reference is refused, even if the leading digits are zeros.
    unsigned long code = 0;
    std::string::size_type const first = pos;
    // Seven digits hold every code point; more cannot name a character.
    while (pos < text.size() && pos - first < 8) {
        int digit = hex ? TQHexDigitValue(text[pos]) : (IsDigit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        ++pos;
    }
    if (pos == first || pos >= text.size() || text[pos] != ';')
        return at;
    // Zero, surrogates and values beyond Unicode are no characters for the text. Since out is
    // appended to only after this test, a refused reference leaves it untouched.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return at;
    AppendUtf8(out, code);
    return pos + 1;
}

// length counts the "&" and the ";" and must agree with text: it limits the comparison and also
// says how far to move on.
struct NamedEntity {
    char const* text;
    std::string::size_type length;
    char value;
};

NamedEntity const kEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

} // namespace

std::string EscapeAttributeValue(std::string const& value) {
    return EscapeHtml(value, HtmlEscape::DoubleQuoted);
}

std::string UnescapeAttributeValue(std::string const& text) {
    std::string::size_type amp = text.find('&');
    if (amp == std::string::npos)
        return text;
    std::string out = text.substr(0, amp);
    std::string::size_type at = amp;
    // One pass, and decoded characters are not looked at again: "&amp;lt;" becomes "&lt;" and not
    // "<".
    while (at < text.size()) {
        if (text[at] != '&') {
            out += text[at++];
            continue;
        }
        std::string::size_type next = at;
        if (text.compare(at, 2, "&#") == 0) {
            next = CharacterReference(text, at, out);
        } else {
            for (NamedEntity const& entity : kEntities) {
                if (text.compare(at, entity.length, entity.text) == 0) {
                    out += entity.value;
                    next = at + entity.length;
                    break;
                }
            }
        }
        // An unchanged position means that nothing was recognised. The "&" is then copied as it is
        // and the scan moves on by one, so "a & b" survives and the loop cannot stall.
        if (next == at)
            out += text[at++];
        else
            at = next;
    }
    return out;
}

std::string AttributeValue(TQXMLComplexElement& element, std::string const& name,
                           std::string const& fallback) {
    // A missing attribute returns the fallback here, before any unescaping, so callers pass it as
    // plain text.
    if (element.attributes.find(name) == element.attributes.end())
        return fallback;
    return UnescapeAttributeValue(element.GetAttributeText(name, fallback));
}

void SetAttributeValue(TQXMLComplexElement& element, std::string const& name,
                       std::string const& value) {
    element.ReplaceAttributeContent(name, EscapeAttributeValue(value));
}

void CanonicaliseAttributes(TQXMLComplexElement& root) {
    // An explicit stack replaces recursion, so a deep tree does not use up the call stack. The
    // order of visits does not matter, as each element is treated by itself.
    std::vector<TQXMLComplexElement*> pending{&root};
    while (!pending.empty()) {
        TQXMLComplexElement* element = pending.back();
        pending.pop_back();
        // The loop is still running over the attributes when one is replaced, so
        // ReplaceAttributeContent must not remove the current entry.
        for (auto const& [name, attribute] : element->attributes) {
            if (attribute == nullptr || !attribute->AttributeIsSet())
                continue;
            std::string text = element->GetAttributeText(name, std::string());
            // A reference such as "&#65;" becomes the plain "A", while a bare "&" becomes "&amp;".
            std::string canonical = EscapeAttributeValue(UnescapeAttributeValue(text));
            if (canonical == text)
                continue;
            try {
                element->ReplaceAttributeContent(name, canonical);
            } catch (...) {
                // A typed attribute that refuses the text keeps its own.
            }
        }
        for (TQXMLComplexElement* child : element->children)
            if (child != nullptr)
                pending.push_back(child);
    }
}

TQXMLComplexElement* AppendElement(TQXMLComplexElement& parent, std::string const& name) {
    // An element read from an empty-element tag prints as one, children and
    // all: it must take an end tag, or what goes below it is lost on writing.
    parent.SetShortTagPermitted(false);
    // Generic elements never print as short tags themselves.
    return parent.PushBackChildElement(std::make_unique<TQXMLGenericElement>(name).release());
}

// Keeps log lines and exception texts short: a path of 81 bytes is cut to 80 and "..." is added.
std::string AbridgedPath(std::string const& path) {
    std::string::size_type const shown = 80;
    return path.size() <= shown ? path : path.substr(0, shown) + "...";
}

// An element without a parent has level 0. A child to be added below element will therefore have
// NestingLevel(element) + 1.
unsigned int NestingLevel(TQXMLComplexElement const& element) {
    unsigned int level = 0;
    for (TQXMLComplexElement const* up = element.parent; up != nullptr; up = up->parent)
        ++level;
    return level;
}

// Must run before the tree is changed, so that the exception leaves it as it was. A level equal to
// the limit is still accepted.
void RequireReadableNesting(unsigned int level, std::string const& path) {
    if (level <= static_cast<unsigned int>(TQ_READER_MAX_NESTING))
        return;
    TQLogLine(TQ_LOG_FAILURE, "path refused: its elements would nest " + std::to_string(level) +
                                  " levels deep, a file is read back with " +
                                  std::to_string(TQ_READER_MAX_NESTING) +
                                  " at most: " + AbridgedPath(path));
    throw TQException("path nests too deep: " + AbridgedPath(path), __LINE__, "src");
}

// Narrower than what XML allows: "a-1:b" passes, but "_a", "1a", "a.b" and names with letters
// outside ASCII do not.
bool IsStorableName(std::string const& name) {
    if (name.empty() || !IsAsciiLetter(name[0]))
        return false;
    for (char c : name)
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != ':' && c != '-' && c != '_')
            return false;
    return true;
}

} // namespace pexo_detail
