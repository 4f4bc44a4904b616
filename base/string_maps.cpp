/*
 * Cuts texts into pieces, and into key and value pairs, while the objects are constructed. SplitAt
 * reports each piece as a position and a length, and each constructor decides what becomes of the
 * rest behind the last separator.
 */
#include "base/string_maps.h"

#include <iostream>

namespace {

// Calls piece(begin, length) for each piece in front of a separator and returns
// the position behind the last separator.
template <class OnPiece>
std::string::size_type SplitAt(std::string const& text, std::string const& separator,
                               OnPiece piece) {
    std::string::size_type start = 0;
    if (separator.empty())
        return start;
    for (std::string::size_type at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        piece(start, at - start);
        // Skips the whole separator, so matches never overlap: "aa" in "aaa" gives one empty piece
        // and the rest "a".
        start = at + separator.size();
    }
    return start;
}

} // namespace

TQStringMap1::TQStringMap1(std::string text, std::string separator, bool /*flag*/) {
    std::string::size_type rest = SplitAt(text, separator, [&](auto begin, auto length) {
        pieces_.push_back(text.substr(begin, length));
    });
    if (rest < text.size())
        pieces_.push_back(text.substr(rest));
}

std::string TQStringMap1::GetColumn(unsigned int index) const {
    return index < pieces_.size() ? pieces_[index] : std::string();
}

TQStringMap2::TQStringMap2(std::string text, std::string rowSeparator,
                           std::string keyValueSeparator) {
    auto row = [&](std::string::size_type begin, std::string::size_type length) {
        TQStringMap1 pair(text.substr(begin, length), keyValueSeparator);
        // With "=" between key and value, "k=" gives one piece, as the empty end is dropped, and
        // "k=a=b" gives three, so neither is stored.
        if (pair.size() == 2)
            map_[pair[0]] = pair[1];
    };
    std::string::size_type rest = SplitAt(text, rowSeparator, row);
    row(rest, text.size() - rest); // the rest is a row too, even when empty
}

void TQStringMap2::Dump() {
    for (auto const& [key, value] : map_)
        std::cout << "[" << key << "] = " << value << std::endl;
}
