/*
 * Normalises path texts and does small file jobs: probing, removing, listing and copying. TQPath
 * runs its text through TQPathnameCorrection when it is built or assigned and again in str(), so a
 * file name can be appended straight to the result of str(). CopyFile builds both of its paths
 * that way and reports through CopyResult codes, while the probes and the listing answer failure
 * with false or an empty list.
 */
#include "base/files.h"

#include "base/exception.h"
#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using pexo_detail::OpenFd;
using pexo_detail::UniqueFd;

namespace {

struct DirCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

std::string TQGetAppStoragePath(std::string /*name*/) {
    return ".";
}

std::string TQGetStoragePath(std::string name) {
    return TQGetAppStoragePath(std::move(name));
}

std::string TQGetEnv(std::string /*name*/) {
    char const* value = std::getenv("TANGO_HOST");
    return value ? std::string(value) : std::string();
}

std::string TQGetCurrentDirName() {
    // The C library allocates this text with malloc, hence free as the deleter; a null result
    // becomes an empty string.
    std::unique_ptr<char, decltype(&std::free)> name(::get_current_dir_name(), &std::free);
    return name ? std::string(name.get()) : std::string();
}

std::string DataPath(std::string path, int mode) {
    if (mode < 1)
        std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string TQPathnameCorrection(std::string path) {
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return DataPath(std::move(path), -1);
}

std::string ConcatPaths(std::string first, std::string second) {
    return TQPathnameCorrection(std::move(first)) + second;
}

std::string Pathlevelcorrection(unsigned int levels) {
    std::string result;
    result.reserve(3 * static_cast<std::string::size_type>(levels));
    for (unsigned int i = 0; i < levels; ++i)
        result += "../";
    return result;
}

std::string FilenameLastPart(std::string path) {
    static char const kSeparators[] = "/\\";
    std::string::size_type last = path.find_last_of(kSeparators);
    if (last == std::string::npos)
        return path;
    if (last + 1 < path.size())
        return path.substr(last + 1);
    if (last == 0)
        return std::string();
    // The path ends in a separator, so the component before it is wanted: in /a/b/ last is 4 and
    // before is 2, which gives b.
    std::string::size_type before = path.find_last_of(kSeparators, last - 1);
    if (before == std::string::npos)
        return std::string();
    return path.substr(before + 1, last - before - 1);
}

std::string PrepareSysCallString(std::string const& path) {
    std::string result;
    result.reserve(path.size() + path.size() / 4);
    for (char c : path) {
        if (c == '\n' || c == '\0')
            // A backslash before a line end joins lines in a shell, and the
            // command text ends at a NUL: neither can stay inside one word.
            throw TQException("a path for a command line holds a line break or a NUL byte",
                              __LINE__, "src");
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("/._-+,=:@%", c) != nullptr;
        if (!safe)
            result += '\\';
        result += c;
    }
    return result;
}

TQPath::TQPath(std::string path) : path_(TQPathnameCorrection(std::move(path))) {}

TQPath::TQPath(TQPath const& other) : path_(other.str()) {}

TQPath& TQPath::operator=(std::string const& path) {
    path_ = TQPathnameCorrection(path);
    return *this;
}

TQPath& TQPath::operator=(TQPath const& other) {
    path_ = other.str();
    return *this;
}

TQPath& TQPath::operator+=(std::string const& text) {
    // Only the old part gets its closing slash; text is added as it is, so a/ plus b.txt is held
    // as a/b.txt.
    path_ = TQPathnameCorrection(path_) + text;
    return *this;
}

TQPath& TQPath::operator+=(TQPath const& other) {
    return *this += other.str_nc();
}

TQPath TQPath::operator+(std::string const& text) const {
    TQPath extended(*this);
    extended += text;
    return TQPath(extended.str());
}

TQPath TQPath::operator+(TQPath const& other) const {
    return *this + other.str_nc();
}

std::string TQPath::str() const {
    return TQPathnameCorrection(path_);
}

bool TryOpenDirectory(std::string path, bool create) {
    auto opens = [&path] {
        DIR* directory = ::opendir(path.c_str()); // glibc opens it close-on-exec
        if (!directory)
            return false;
        ::closedir(directory);
        return true;
    };
    if (opens())
        return true;
    if (!create)
        return false;
    ::mkdir(path.c_str(), 0775);
    // The result of mkdir is not looked at: if another process made the directory meanwhile, this
    // open still succeeds. Only the last component is created, so a missing parent ends in false.
    return opens();
}

bool TryOpenFile(std::string const& path) {
    struct stat status {};
    // Nothing is opened: a directory counts as well, and read permission on the file plays no
    // part. A symbolic link that leads nowhere gives false.
    return ::stat(path.c_str(), &status) == 0;
}

bool RemoveFile(std::string const& path) {
    return std::remove(path.c_str()) == 0;
}

void GetDirectoriesOrFiles(std::string directory, std::list<std::string>& names, int mode) {
    names.clear();
    if (directory.empty())
        return;
    std::unique_ptr<DIR, DirCloser> stream(::opendir(directory.c_str()));
    if (!stream)
        return;
    int fd = ::dirfd(stream.get());
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return;
    while (dirent* entry = ::readdir(stream.get())) {
        bool dots = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        // Mode 0 lists regular files, 2 directories without the two dot entries, and other values
        // directories with them. The type is that of the entry itself, so symbolic links are left
        // out.
        bool listed = mode == 0   ? entry->d_type == DT_REG
                      : mode == 2 ? entry->d_type == DT_DIR && !dots
                                  : entry->d_type == DT_DIR;
        if (listed)
            names.emplace_back(entry->d_name);
    }
}

namespace {

enum CopyResult { kCopied = 0, kSourceFailed = 1, kSameFile = 2, kDestinationFailed = 3 };

CopyResult CopyBytes(int from, int to) {
    constexpr unsigned long kBlock = 64 * 1024;
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (;;) {
        long n = pexo_detail::ReadSome(from, block.get(), kBlock);
        if (n < 0)
            return kSourceFailed;
        if (n == 0)
            return kCopied;
        if (!pexo_detail::WriteAll(to, block.get(), static_cast<unsigned long>(n)))
            return kDestinationFailed;
    }
}

} // namespace

int CopyFile(std::string name, TQPath const& from, TQPath const& to, std::string newName) {
    std::string source = from.str() + name;
    std::string destination = to.str() + (newName.empty() ? name : newName);

    UniqueFd in = OpenFd(source, O_RDONLY);
    struct stat sourceStatus {};
    // Opening a directory read-only succeeds, so its status has to rule it out.
    if (!in || ::fstat(in.get(), &sourceStatus) != 0 || S_ISDIR(sourceStatus.st_mode))
        return kSourceFailed;

    // Opened without truncating: the destination may be the source under
    // another name, which must be recognised before a single byte is lost.
    UniqueFd out = OpenFd(destination, O_WRONLY | O_CREAT);
    struct stat destinationStatus {};
    if (!out || ::fstat(out.get(), &destinationStatus) != 0)
        return kDestinationFailed;
    if (destinationStatus.st_dev == sourceStatus.st_dev &&
        destinationStatus.st_ino == sourceStatus.st_ino)
        return kSameFile;
    // Devices and pipes have no length to cut, and ftruncate would fail on them.
    if (S_ISREG(destinationStatus.st_mode) && ::ftruncate(out.get(), 0) != 0)
        return kDestinationFailed;

    CopyResult result = CopyBytes(in.get(), out.get());
    // release() gives up ownership before the close; otherwise the destructor of out would close
    // the same number a second time.
    if (result == kCopied && ::close(out.release()) != 0)
        return kDestinationFailed; // a delayed write error (NFS, quota) shows here
    return result;
}
