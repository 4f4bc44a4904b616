// Internal to the library (not installed, not exported from libpexo.so.1):
// a parse node's stretch of the text it was read from. Inline, so that the
// element content hooks, which are linked with the model, use it without the
// reader's library.
#pragma once

#include "base/text_bytes.h"
#include "reader/parse_node.h"

#include <cstddef>
#include <cstring>
#include <string>

#pragma GCC visibility push(hidden)

// The node's bytes [posstart, posend) of the source, with `head` bytes cut
// from the front and `tail` from the back (a tag's "<!--" and "-->"); empty
// when nothing is left, so a broken node never pulls in the rest of the
// source. Throws std::out_of_range when the cut range starts beyond the
// source (a text other than the one read).
inline std::string TQNodeText(std::string const& source, TQDTDElementStruct const& node,
                              std::size_t head = 0, std::size_t tail = 0) {
    std::size_t const end = node.posend;
    return TQByteRange(source, std::size_t(node.posstart) + head, end >= tail ? end - tail : 0);
}

// Whether the node's production name is the literal: inline and without a
// search for the literal's end, as tree building asks this of every node.
template <std::size_t N>
inline bool TQNamed(std::string const& name, char const (&literal)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

#pragma GCC visibility pop
