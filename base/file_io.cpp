#include "base/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

bool RewriteInPlace(std::string const& path, std::string const& data) {
    UniqueFd fd = OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC);
    return fd && WriteAll(fd.get(), data.data(), data.size());
}

// The real path of target, following symbolic links; empty when unknown.
std::string ResolvedPath(std::string const& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

} // namespace

bool ReplaceFileContent(std::string const& path, std::string const& data) {
    std::string target = ResolvedPath(path);
    struct stat old {};
    if (target.empty() || ::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return RewriteInPlace(path, data);

    std::string temporary = target + ".XXXXXX";
    UniqueFd fd(::mkostemp(&temporary[0], O_CLOEXEC));
    if (!fd)
        return RewriteInPlace(path, data);
    bool written = WriteAll(fd.get(), data.data(), data.size()) &&
                   ::fchmod(fd.get(), old.st_mode & 07777) == 0 && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace pexo_detail
