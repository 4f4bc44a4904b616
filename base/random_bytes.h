// Internal to the library (not installed, not exported from libpexo.so.1):
// bytes from the system's random source, for values that a peer must not
// guess (context identifiers). getrandom(2) where the kernel has it, else
// /dev/urandom; both wait only until the kernel's pool is first seeded.
// Keeps no state; any thread may call it.
#pragma once

#include <cstddef>

#pragma GCC visibility push(hidden)

namespace pexo_detail {

// Fills size bytes at data. Throws TQException "no random bytes: " + the
// reason when neither source gives them.
void FillRandom(void* data, std::size_t size);

} // namespace pexo_detail

#pragma GCC visibility pop
