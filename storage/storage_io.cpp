#include "storage/storage_io.h"

#include "base/exception.h"
#include "base/file_io.h"
#include "base/html_escape.h"
#include "model/element.h"
#include "model/xml_nodes.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pexo_detail {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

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
    std::string::size_type pos = at + 2;
    bool const hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex)
        ++pos;
    unsigned long code = 0;
    std::string::size_type const first = pos;
    // Seven digits hold every code point; more cannot name a character.
    while (pos < text.size() && pos - first < 8) {
        int digit = hex ? HexValue(text[pos]) : (IsDigit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        ++pos;
    }
    if (pos == first || pos >= text.size() || text[pos] != ';')
        return at;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return at;
    AppendUtf8(out, code);
    return pos + 1;
}

struct NamedEntity {
    char const* text;
    std::string::size_type length;
    char value;
};

NamedEntity const kEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

std::string Reason(int error) {
    return std::system_category().message(error);
}

[[noreturn]] void WriteFailed(std::string const& path, std::string const& reason) {
    throw TQException("could not write " + path + ": " + reason, __LINE__, "src");
}

// Where the data must go: the target of a symbolic link, so that the link
// stays; the path itself otherwise (also for a link that leads nowhere).
std::string TargetOf(std::string const& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// A name in the target's directory that no other write uses: the process,
// a counter and the clock keep two writers (threads or processes) apart.
std::string TemporaryName(std::string const& target) {
    static std::atomic<unsigned long> counter{0};
    std::string::size_type slash = target.rfind('/');
    std::string directory =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return directory + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks % 1000000);
}

// Makes the rename itself durable; a directory that cannot be synced (some
// file systems refuse) does not make the write fail: the data is in place.
void SyncDirectoryOf(std::string const& target) {
    std::string::size_type slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    UniqueFd fd = OpenFd(directory, O_RDONLY | O_DIRECTORY);
    if (fd)
        ::fsync(fd.get());
}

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
        if (next == at)
            out += text[at++];
        else
            at = next;
    }
    return out;
}

std::string AttributeValue(TQXMLComplexElement& element, std::string const& name,
                           std::string const& fallback) {
    if (element.attributes.find(name) == element.attributes.end())
        return fallback;
    return UnescapeAttributeValue(element.GetAttributeText(name, fallback));
}

void SetAttributeValue(TQXMLComplexElement& element, std::string const& name,
                       std::string const& value) {
    element.ReplaceAttributeContent(name, EscapeAttributeValue(value));
}

void CanonicaliseAttributes(TQXMLComplexElement& root) {
    std::vector<TQXMLComplexElement*> pending{&root};
    while (!pending.empty()) {
        TQXMLComplexElement* element = pending.back();
        pending.pop_back();
        for (auto const& [name, attribute] : element->attributes) {
            if (attribute == nullptr || !attribute->AttributeIsSet())
                continue;
            std::string text = element->GetAttributeText(name, std::string());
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

bool IsStorableName(std::string const& name) {
    if (name.empty() || !IsAsciiLetter(name[0]))
        return false;
    for (char c : name)
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != ':' && c != '-' && c != '_')
            return false;
    return true;
}

void ReplaceFileSafely(std::string const& path, std::string const& data) {
    std::string const target = TargetOf(path);
    struct stat old {};
    bool const exists = ::stat(target.c_str(), &old) == 0;
    // Renaming over a device or a pipe would replace the node itself.
    if (exists && !S_ISREG(old.st_mode))
        WriteFailed(path, "it is no regular file");
    // A file its owner made read-only stays protected, as it would be from
    // a write in place.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        WriteFailed(path, Reason(errno));
    unsigned int const mode = exists ? (old.st_mode & 07777) : 0666;

    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 64 && !fd; ++attempt) {
        temporary = TemporaryName(target);
        fd = OpenFd(temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (!fd && errno != EEXIST)
            break;
    }
    if (!fd)
        WriteFailed(path, "no temporary file beside it: " + Reason(errno));

    // The creation mode went through the umask; an existing file keeps its own.
    bool written = WriteAll(fd.get(), data.data(), data.size()) &&
                   (!exists || ::fchmod(fd.get(), mode) == 0) && ::fsync(fd.get()) == 0;
    int error = errno;
    if (written && ::close(fd.release()) != 0) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        fd.reset();
        ::unlink(temporary.c_str());
        WriteFailed(path, Reason(error));
    }
    SyncDirectoryOf(target);
}

} // namespace pexo_detail
