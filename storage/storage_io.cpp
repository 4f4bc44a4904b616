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
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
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

// The directory part of target ("" or ending in "/") and its last component.
struct Place {
    std::string directory;
    std::string name;
};

Place PlaceOf(std::string const& target) {
    std::string::size_type slash = target.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), target};
    return {target.substr(0, slash + 1), target.substr(slash + 1)};
}

std::string DirectoryToOpen(Place const& place) {
    return place.directory.empty() ? std::string(".") : place.directory;
}

// Every temporary file of a target is named "." + name + ".tmp-" followed by
// digits and dashes; nothing else beside the target is ever touched.
std::string TemporaryPrefix(Place const& place) {
    return "." + place.name + ".tmp-";
}

bool IsTemporaryOf(std::string const& entry, std::string const& prefix) {
    return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
           entry.find_first_not_of("0123456789-", prefix.size()) == std::string::npos;
}

// A name in the target's directory that no other write uses: the process,
// a counter and the clock keep two writers (threads or processes) apart.
std::string TemporaryName(Place const& place) {
    static std::atomic<unsigned long> counter{0};
    auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return place.directory + TemporaryPrefix(place) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(ticks % 1000000);
}

bool Lock(int fd, int how) {
    int result;
    do {
        result = ::flock(fd, how);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// A writer holds a lock on its temporary file from its creation until it has
// taken the target's place; the lock ends with the writer, killed or not. A
// temporary file of this target that can be locked has therefore lost its
// writer, and nothing will ever rename or remove it: it goes now, so that
// killed writes do not pile up.
void RemoveAbandonedTemporaries(Place const& place) {
    std::string const prefix = TemporaryPrefix(place);
    std::vector<std::string> candidates;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(DirectoryToOpen(place).c_str()),
                                                &::closedir);
        if (!dir)
            return;
        while (dirent* entry = ::readdir(dir.get()))
            if (IsTemporaryOf(entry->d_name, prefix))
                candidates.push_back(place.directory + entry->d_name);
    }
    for (std::string const& path : candidates) {
        // The file may carry the target's mode bits, which can forbid reading.
        UniqueFd fd = OpenFd(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!fd && errno == EACCES)
            fd = OpenFd(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!fd || !Lock(fd.get(), LOCK_EX | LOCK_NB))
            continue; // gone meanwhile, or its writer is still at work
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlink(path.c_str());
    }
}

// The file that receives the new content, locked (see above) until it has
// replaced the target. It is unnamed where the file system allows, and gets a
// temporary name only once it is complete, so a writer killed while writing
// leaves nothing behind at all.
class Temporary {
public:
    explicit Temporary(Place place) : place_(std::move(place)) {}
    Temporary(Temporary const&) = delete;
    Temporary& operator=(Temporary const&) = delete;
    ~Temporary() {
        if (!name_.empty())
            ::unlink(name_.c_str());
    }

    // Writes the complete file; the reason of a failure otherwise.
    bool Write(std::string const& data, bool exists, unsigned int mode, std::string& reason) {
        fd_ = OpenFd(DirectoryToOpen(place_), O_TMPFILE | O_WRONLY, mode);
        if (fd_) {
            Lock(fd_.get(), LOCK_EX);
            if (!Fill(data, exists, mode)) {
                reason = Reason(errno);
                return false;
            }
            if (LinkUnnamed())
                return true;
            // Linking an unnamed file needs /proc; without it, write anew.
        }
        if (!CreateNamed(mode, reason))
            return false;
        if (!Fill(data, exists, mode)) {
            reason = Reason(errno);
            return false;
        }
        return true;
    }

    // Renames the file over the target; false with errno.
    bool Replace(std::string const& target) {
        if (::rename(name_.c_str(), target.c_str()) != 0)
            return false;
        name_.clear();
        // Closed only now: the lock shows the file in use until it is renamed.
        fd_.reset();
        return true;
    }

private:
    bool Fill(std::string const& data, bool exists, unsigned int mode) {
        // The creation mode went through the umask; an existing file keeps its own.
        return WriteAll(fd_.get(), data.data(), data.size()) &&
               (!exists || ::fchmod(fd_.get(), mode) == 0) && ::fsync(fd_.get()) == 0;
    }

    bool LinkUnnamed() {
        std::string const self = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::string name = TemporaryName(place_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        fd_.reset();
        return false;
    }

    bool CreateNamed(unsigned int mode, std::string& reason) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::string name = TemporaryName(place_);
            UniqueFd fd = OpenFd(name, O_WRONLY | O_CREAT | O_EXCL, mode);
            if (!fd) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            Lock(fd.get(), LOCK_EX);
            // Another writer's clean-up may have taken the file for abandoned
            // between its creation and the lock.
            struct stat status {};
            if (::fstat(fd.get(), &status) == 0 && status.st_nlink == 0)
                continue;
            fd_ = std::move(fd);
            name_ = std::move(name);
            return true;
        }
        reason = "no temporary file beside it: " + Reason(errno);
        return false;
    }

    Place place_;
    UniqueFd fd_;
    std::string name_; // linked, not yet renamed: removed when the write fails
};

// Makes the rename itself durable; a directory that cannot be synced (some
// file systems refuse) does not make the write fail: the data is in place.
void SyncDirectoryOf(Place const& place) {
    UniqueFd fd = OpenFd(DirectoryToOpen(place), O_RDONLY | O_DIRECTORY);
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

    Place const place = PlaceOf(target);
    RemoveAbandonedTemporaries(place);
    Temporary temporary(place);
    std::string reason;
    if (!temporary.Write(data, exists, mode, reason))
        WriteFailed(path, reason);
    if (!temporary.Replace(target))
        WriteFailed(path, Reason(errno));
    SyncDirectoryOf(place);
}

} // namespace pexo_detail
