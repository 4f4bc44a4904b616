// Internal to the library (not installed): an owning file descriptor, the
// whole-file reads and writes, and the one crash-safe file replacement that
// the file tools, the marker templates and the storage share. Every
// descriptor is opened close-on-exec, so CGI children and the browser inherit
// none. Free of shared state apart from a counter of temporary names: any
// thread may call these functions.
// Limits: a temporary file name is tried at most 64 times.
#pragma once

#include <string>

namespace pexo_detail {

// Owns one descriptor and closes it when destroyed; -1 means none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes the held descriptor (if any) and holds fd instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens path with the flags (O_CLOEXEC is added), retrying on EINTR.
UniqueFd OpenFd(std::string const& path, int flags, unsigned int mode = 0666);

// Reads up to size bytes, retrying on EINTR; the count, or -1 with errno.
long ReadSome(int fd, void* data, unsigned long size);
// Writes every byte, retrying on EINTR and short writes; false with errno when
// the descriptor refuses.
bool WriteAll(int fd, void const* data, unsigned long size);

// Appends the whole file to text; false when it cannot be opened or a read
// fails (text then holds what was read before the failure).
bool ReadWholeFile(std::string const& path, std::string& text);

// Replaces the file at path by data: the data goes to a new file in the same
// directory (a symbolic link is followed to its target), is flushed to the
// disk and then renamed over the target, which keeps its permission bits (a
// new file gets 0666 less the umask); the directory is synced afterwards. The
// new file stays unnamed until it is complete where the file system allows;
// its temporary name is "." + the target's name (its first 200 bytes) +
// ".tmp-" + digits and dashes, and a file of that name whose writer is gone
// (killed half-way) is removed by the next write of the same target. Throws
// TQException "could not write " + path + ": " + the reason when any step
// fails, or when the target exists and is no regular file or may not be
// written; the previous file then stays as it was and no temporary file is
// left behind.
void ReplaceFileSafely(std::string const& path, std::string const& data);

} // namespace pexo_detail
