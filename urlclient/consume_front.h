// Internal to the URL client (not installed): moving bytes through byte
// buffers. Taking bytes off the front: the buffer's own removal gives back
// memory once four increments are free, so a buffer that is filled by large
// reads and drained again would be reallocated, and its fresh pages faulted
// in, on every pass; streaming keeps the allocation it has grown to instead
// (bounded by what its user reads ahead). Appending: a caller's buffer may
// gather a whole download, so its room grows with what it holds.
#pragma once

#include "base/byte_buffer.h"

#include <cstddef>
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

// Appends n bytes; the room grows in proportion to the held bytes, so a
// buffer that gathers megabytes in small pieces is not copied once per
// increment.
inline void AppendGrowing(TQInputStreamBinary& buffer, char const* bytes, std::size_t n) {
    buffer.MakeRoomInProportion(static_cast<unsigned int>(n));
    buffer.AddChars(bytes, static_cast<unsigned int>(n));
}

} // namespace pexo_detail
