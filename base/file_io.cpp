#include "base/file_io.h"

#include "base/errno_text.h"
#include "base/exception.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pexo_detail {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_); // on Linux the descriptor is gone even when close reports EINTR
    fd_ = fd;
}

UniqueFd OpenFd(std::string const& path, int flags, unsigned int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

long ReadSome(int fd, void* data, unsigned long size) {
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool WriteAll(int fd, void const* data, unsigned long size) {
    auto const* at = static_cast<char const*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<unsigned long>(n);
    }
    return true;
}

bool ReadWholeFile(std::string const& path, std::string& text) {
    UniqueFd fd = OpenFd(path, O_RDONLY);
    if (!fd)
        return false;
    // 65000 bytes per read: the block size the page tools have always used.
    constexpr unsigned long kBlock = 65000;
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (;;) {
        long n = ReadSome(fd.get(), block.get(), kBlock);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(block.get(), static_cast<std::string::size_type>(n));
    }
}

namespace {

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
// digits and dashes; nothing else beside the target is ever touched. Only the
// name's first bytes are kept, so that a target whose name is near the
// 255-byte limit of a directory entry still gets a temporary name (the suffix
// takes at most 38 bytes). Two targets whose names share those bytes share
// the prefix, which is harmless: only files that nobody holds are removed.
std::string TemporaryPrefix(Place const& place) {
    constexpr std::string::size_type kNameKept = 200;
    return "." + place.name.substr(0, kNameKept) + ".tmp-";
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
                reason = TQErrnoText(errno);
                return false;
            }
            if (LinkUnnamed())
                return true;
            // Linking an unnamed file needs /proc; without it, write anew.
        }
        if (!CreateNamed(mode, reason))
            return false;
        if (!Fill(data, exists, mode)) {
            reason = TQErrnoText(errno);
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
        reason = "no temporary file beside it: " + TQErrnoText(errno);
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
        WriteFailed(path, TQErrnoText(errno));
    unsigned int const mode = exists ? (old.st_mode & 07777) : 0666;

    Place const place = PlaceOf(target);
    RemoveAbandonedTemporaries(place);
    Temporary temporary(place);
    std::string reason;
    if (!temporary.Write(data, exists, mode, reason))
        WriteFailed(path, reason);
    if (!temporary.Replace(target))
        WriteFailed(path, TQErrnoText(errno));
    SyncDirectoryOf(place);
}

} // namespace pexo_detail
