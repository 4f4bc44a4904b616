// Internal to the URL client (not installed): taking bytes off the front of a
// byte buffer that data stream through. The buffer's own removal gives back
// memory once four increments are free, so a buffer that is filled by large
// reads and drained again would be reallocated, and its fresh pages faulted
// in, on every pass; streaming keeps the allocation it has grown to instead
// (bounded by what its user reads ahead).
#pragma once

#include "base/byte_buffer.h"

#include <cstring>

namespace pexo_detail {

// Removes the first n bytes (at most all) and keeps the allocation.
inline void ConsumeFront(TQInputStreamBinary& buffer, unsigned int n) {
    unsigned int length = buffer.length();
    if (n >= length) {
        buffer.RemoveNBytesFromBack(length);
        return;
    }
    std::memmove(buffer.GetStrBuffer(), buffer.GetStrBuffer() + n, length - n);
    buffer.RemoveNBytesFromBack(n);
}

} // namespace pexo_detail
