// Internal to the library (not installed): an owning file descriptor and the
// whole-file reads and writes that the file tools and marker templates share.
// Every descriptor is opened close-on-exec, so CGI children and the browser
// inherit none. Free of shared state: any thread may call these functions.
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

// Replaces the content of the file at path by data without ever leaving it
// half written: the data goes to a new file beside the target (a symbolic link
// is followed), which then takes the target's place with its permission bits.
// Where no file can be made beside it, the target is rewritten in place.
// False when the data could not be written; the old content then stays.
bool ReplaceFileContent(std::string const& path, std::string const& data);

} // namespace pexo_detail
