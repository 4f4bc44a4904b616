// Internal to the library (not installed): what a child process does with the
// descriptors it inherited before it runs another program. The browser
// launcher forks a process that runs many threads; the application's own
// descriptors opened without close-on-exec (its log files, those of other
// libraries) must not stay open in the program for its life.
// DescriptorLimit runs before the fork; CloseDescriptorsFrom3 in the child,
// where only async-signal-safe calls are allowed. No shared state.
#pragma once

namespace pexo_detail {

// The bound of CloseDescriptorsFrom3's loop for kernels without close_range:
// the soft descriptor limit, capped at 2^20 so that an unlimited one does not
// make the loop endless. Never fails (the cap when the limit is unknown).
int DescriptorLimit();

// Closes every descriptor from 3 on: close_range where the kernel has it,
// else each number below `limit`. Async-signal-safe; never fails (a number
// that is not open is passed over).
void CloseDescriptorsFrom3(int limit) noexcept;

} // namespace pexo_detail
