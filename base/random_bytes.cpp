/*
 * Fills a buffer in a loop, because one call may deliver fewer bytes than asked; a source that
 * fails for good ends in Refuse, which throws and leaves the buffer partly filled.
 */
#include "base/random_bytes.h"

#include "base/exception.h"
#include "base/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <system_error>

namespace pexo_detail {

namespace {

[[noreturn]] void Refuse(int error) {
    throw TQException("no random bytes: " + std::system_category().message(error), __LINE__, "src");
}

// A kernel older than getrandom(2) (before 3.17, still found on devices).
void FillFromDevice(unsigned char* at, std::size_t size) {
    UniqueFd const fd = OpenFd("/dev/urandom", O_RDONLY);
    if (!fd)
        Refuse(errno);
    while (size > 0) {
        long const got = ReadSome(fd.get(), at, size);
        // A read of 0 bytes sets no errno, so EIO stands in; without this case the loop would
        // never end.
        if (got <= 0)
            Refuse(got < 0 ? errno : EIO);
        at += got;
        size -= static_cast<std::size_t>(got);
    }
}

} // namespace

void FillRandom(void* data, std::size_t size) {
    auto* at = static_cast<unsigned char*>(data);
    while (size > 0) {
        ssize_t const got = ::getrandom(at, size, 0);
        if (got < 0) {
            // A signal came before any byte did: the same request is repeated, with at and size
            // unchanged.
            if (errno == EINTR)
                continue;
            if (errno == ENOSYS) {
                FillFromDevice(at, size);
                return;
            }
            Refuse(errno);
        }
        // If 256 of 600 bytes came, the next call asks for the remaining 344.
        at += got;
        size -= static_cast<std::size_t>(got);
    }
}

} // namespace pexo_detail
