// Stands in for open and open64 in the program of the fallback tests: an open
// whose flags hold all of gRefusedOpenFlags (when not 0) fails with
// EOPNOTSUPP, as on a file system without unnamed files (vfat, many network
// file systems); every other open is handed on. No header that declares open
// is included here: where file offsets are 64 bits wide it would rename these
// definitions.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>

// Set by the test program, which knows the flags' values on its target.
extern std::atomic<int> gRefusedOpenFlags;
extern std::atomic<int> gOpenFlagsWithMode;

namespace {

using Open = int (*)(char const*, int, ...);

int Forward(char const* name, char const* path, int flags, unsigned int mode) {
    int const refused = gRefusedOpenFlags.load();
    if (refused != 0 && (flags & refused) == refused) {
        errno = EOPNOTSUPP;
        return -1;
    }
    auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, name));
    return next(path, flags, mode);
}

unsigned int ModeOf(int flags, va_list& args) {
    // A mode follows only where a file may be created.
    return (flags & gOpenFlagsWithMode.load()) != 0 ? va_arg(args, unsigned int) : 0;
}

} // namespace

extern "C" int open(char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    unsigned int const mode = ModeOf(flags, args);
    va_end(args);
    return Forward("open", path, flags, mode);
}

extern "C" int open64(char const* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    unsigned int const mode = ModeOf(flags, args);
    va_end(args);
    return Forward("open64", path, flags, mode);
}
