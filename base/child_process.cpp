/*
 * Bounds the descriptor numbers, then closes all but 0 to 2 by one kernel call or a loop.
 */
#include "base/child_process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pexo_detail {

int DescriptorLimit() {
    constexpr int kCap = 1 << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(kCap))
        return static_cast<int>(limit.rlim_cur);
    return kCap;
}

void CloseDescriptorsFrom3(int limit) noexcept {
#ifdef SYS_close_range
    // A kernel without this call fails here, and the loop takes over.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < limit; ++fd)
        ::close(fd);
}

} // namespace pexo_detail
