// The input of a fuzz target read as choices, for the modes that build a
// valid input from pieces (an HTTP answer, a page) instead of taking the
// input's bytes as they stand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pexo_fuzz {

// The input's bytes as choices, in turn; 0 once they are used up, so that
// every input builds something (short ones the plainest). Each choice is
// made in a statement of its own: the order in which the operands of one
// expression are worked out is the compiler's, and an input must build the
// same thing with every compiler (the corpus test is built with gcc, the
// fuzzer with clang).
class Choices {
public:
    Choices(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t Below(std::size_t n) { return Byte() % n; }
    bool Flag() { return (Byte() & 1) != 0; }

private:
    std::uint8_t const* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace pexo_fuzz
