// Two value classes that split a text once, at construction, and then answer
// questions about the pieces. Plain values: copy them freely; one thread at a
// time per object.
#pragma once

#include <map>
#include <string>
#include <vector>

// A text split into columns at a separator string. Empty pieces between two
// separators and before a leading one are kept; an empty piece after a trailing
// separator is dropped. An empty separator does not split: a non-empty text is
// its only piece.
class TQStringMap1 {
public:
    // The flag is accepted and has no effect.
    TQStringMap1(std::string text, std::string separator, bool flag = false);

    std::vector<std::string> const& GetTheStrings() const { return pieces_; }
    unsigned int NumberOfColumns() const { return static_cast<unsigned int>(pieces_.size()); }
    unsigned int size() const { return NumberOfColumns(); }
    // A copy of the piece; the empty text for an index out of range.
    std::string GetColumn(unsigned int index) const;
    // The piece, unchecked: index must be below size().
    std::string& operator[](unsigned int index) { return pieces_[index]; }
    std::string const& operator[](unsigned int index) const { return pieces_[index]; }

private:
    std::vector<std::string> pieces_;
};

// A text split into rows at one separator and each row into key and value at
// another. Rows that do not give exactly two pieces are ignored; a later row
// replaces an earlier value of the same key.
class TQStringMap2 {
public:
    TQStringMap2(std::string text, std::string rowSeparator, std::string keyValueSeparator);

    std::map<std::string, std::string> const& GetMap() const { return map_; }
    // Writes "[key] = value" per line to standard output, in key order.
    void Dump();

private:
    std::map<std::string, std::string> map_;
};
