/*
 * Keeps the held bytes at the start of one allocation, a NUL behind them and the free room after
 * that, so the allocation is length_ + free_ + 1 bytes. Appending first makes room, which may move
 * everything to a larger allocation, then writes at length_ and sets the NUL anew. Removing from
 * the front slides the rest down or copies it to a smaller allocation; removing from the back only
 * moves the end. The text stream at the end leaves its storage to std::string.
 */
#include "base/byte_buffer.h"

#include "base/exception.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <unistd.h>

namespace {

// Bounds the whole allocation, terminator included; held plus free bytes therefore stop at
// kMaxSize - 1, and both counts fit in 32 bits.
constexpr std::uint64_t kMaxSize = UINT32_MAX;
constexpr std::uint32_t kMaxIncrement = 1u << 30;

} // namespace

TQInputStreamBinary::TQInputStreamBinary(unsigned int increment)
    : increment_(increment == 0 ? 1 : increment) {
    // Two increments must fit beside the held bytes when the buffer shrinks.
    if (increment_ > kMaxIncrement)
        throw TQException("byte buffer increment too large", __LINE__, "src");
    data_.reset(new unsigned char[std::uint64_t{increment_} + 1]);
    free_ = increment_;
    data_[0] = 0;
}

TQInputStreamBinary::~TQInputStreamBinary() = default;

TQInputStreamBinary& TQInputStreamBinary::operator=(TQInputStreamBinary const& other) {
    // Self-assignment must leave early: clear() would drop the bytes that are about to be copied.
    if (this == &other)
        return *this;
    clear();
    AddBytes(other.GetBuffer(), other.length());
    return *this;
}

// Replaces the allocation by one with length_ + newFree + 1 bytes.
void TQInputStreamBinary::Reallocate(std::uint64_t newFree) {
    std::uint64_t total = std::uint64_t{length_} + newFree;
    if (total > kMaxSize - 1)
        throw TQException("byte buffer would exceed 4 GiB", __LINE__, "src");
    std::unique_ptr<unsigned char[]> fresh(new unsigned char[static_cast<std::size_t>(total + 1)]);
    std::memcpy(fresh.get(), data_.get(), std::size_t{length_} + 1);
    data_ = std::move(fresh);
    free_ = static_cast<std::uint32_t>(newFree);
}

void TQInputStreamBinary::MakeRoom(unsigned int n) {
    if (n <= free_)
        return;
    // For increment 100, free 30 and n 250, k is 220 / 100 = 2 and the new room is 30 + 400 = 430;
    // once the 250 bytes are in, 180 stay free.
    std::uint64_t k = (n - free_) / increment_;
    Reallocate(std::uint64_t{free_} + std::uint64_t{increment_} * (k + 2));
}

void TQInputStreamBinary::MakeRoomInProportion(unsigned int n, unsigned int most) {
    if (n <= free_)
        return;
    std::uint64_t const k = (n - free_) / increment_;
    // With increment 100, 10000 bytes held, none free and n 50, the usual rule gives 200 and the
    // proportional one 50 + 5000 = 5050, which wins unless `most` is lower.
    std::uint64_t wanted = std::max(std::uint64_t{free_} + std::uint64_t{increment_} * (k + 2),
                                    std::uint64_t{n} + length_ / 2);
    wanted = std::min<std::uint64_t>(wanted, std::max(most, n));
    // Cannot wrap, because length_ + free_ stays within kMaxSize - 1. If n itself is more than
    // what is left, the outer max passes n on and Reallocate throws.
    std::uint64_t const left = kMaxSize - 1 - length_;
    Reallocate(std::max<std::uint64_t>(std::min(wanted, left), n));
}

unsigned int TQInputStreamBinary::AddBytes(unsigned char const* bytes, unsigned int n) {
    if (n == 0)
        return 0;
    // The bytes may be this buffer's own, which growth would free before the
    // copy: find them again in the new allocation.
    unsigned char const* old = data_.get();
    // std::less orders pointers into unrelated arrays too, which the built-in comparison does not
    // promise.
    std::less<unsigned char const*> before;
    bool own = !before(bytes, old) && before(bytes, old + length_ + free_ + 1);
    std::size_t offset = own ? static_cast<std::size_t>(bytes - old) : 0;
    MakeRoom(n);
    if (own)
        bytes = data_.get() + offset;
    std::memmove(data_.get() + length_, bytes, n);
    length_ += n;
    free_ -= n;
    data_[length_] = 0;
    return n;
}

unsigned int TQInputStreamBinary::AddChars(char const* chars, unsigned int n) {
    return AddBytes(reinterpret_cast<unsigned char const*>(chars), n);
}

TQInputStreamBinary& TQInputStreamBinary::operator+=(char c) {
    AddChars(&c, 1);
    return *this;
}

int TQInputStreamBinary::AddByRead(int fd, unsigned int n) {
    MakeRoom(n);
    // One read, at most INT_MAX bytes so its result fits the return type.
    std::size_t room = std::min<std::size_t>(free_, INT_MAX);
    ssize_t got = ::read(fd, data_.get() + length_, room);
    if (got > 0) {
        length_ += static_cast<std::uint32_t>(got);
        free_ -= static_cast<std::uint32_t>(got);
        data_[length_] = 0;
    }
    return static_cast<int>(got);
}

unsigned int TQInputStreamBinary::RemoveNBytes(unsigned int n) {
    std::uint32_t m = std::min(n, length_);
    if (m == 0)
        return 0;
    std::uint64_t nowFree = std::uint64_t{free_} + m;
    // With increment 100, 500 bytes held and 50 free, removing 400 makes 450 free, over the limit
    // of 400: the remaining 100 bytes move to an allocation of 100 + 200 + 1.
    std::uint64_t newFree = 2 * std::uint64_t{increment_};
    // A buffer that grew while data streamed through shrinks once drained.
    // Shrinking is only an economy: without memory for the smaller copy the
    // bytes move within the allocation they are in.
    std::unique_ptr<unsigned char[]> fresh;
    if (nowFree > 4 * std::uint64_t{increment_})
        fresh.reset(
            new (std::nothrow) unsigned char[static_cast<std::size_t>(length_ - m + newFree + 1)]);
    length_ -= m;
    if (fresh) {
        std::memcpy(fresh.get(), data_.get() + m, std::size_t{length_} + 1);
        data_ = std::move(fresh);
        free_ = static_cast<std::uint32_t>(newFree);
    } else {
        std::memmove(data_.get(), data_.get() + m, std::size_t{length_} + 1);
        free_ = static_cast<std::uint32_t>(nowFree);
    }
    return m;
}

unsigned int TQInputStreamBinary::RemoveNBytesFromBack(unsigned int n) {
    std::uint32_t m = std::min(n, length_);
    length_ -= m;
    free_ += m;
    data_[length_] = 0;
    return m;
}

bool TQInputStreamBinary::CompareLastByte(unsigned char c) {
    return length_ > 0 && data_[length_ - 1] == c;
}

int TQInputStreamBinary::FindPattern(char const* pattern, unsigned int n, int start) {
    // The sum is taken in 64 bits so that a large n cannot wrap past the check.
    if (start < 0 || n == 0 || std::uint64_t(start) + n > length_)
        return notfound;
    auto const* begin = data_.get() + start;
    auto const* end = data_.get() + length_;
    auto const* p = reinterpret_cast<unsigned char const*>(pattern);
    auto const* at = std::search(begin, end, p, p + n);
    if (at == end)
        return notfound;
    // Counted from the front of the buffer, not from start: "bc" in "abcabc" from start 2 is at 4.
    // A position that an int cannot hold is reported as notfound.
    std::size_t position = static_cast<std::size_t>(at - data_.get());
    return position > INT_MAX ? notfound : static_cast<int>(position);
}

TQInputStream::TQInputStream(int) {}

TQInputStream::~TQInputStream() = default;

void TQInputStream::AddString(char const* chars, int n) {
    if (n > 0)
        text_.append(chars, static_cast<std::size_t>(n));
}

void TQInputStream::RemoveNBytes(int n) {
    if (n > 0)
        text_.erase(0, std::min<std::size_t>(static_cast<std::size_t>(n), text_.size()));
}

int TQInputStream::CountStr(std::string text) const {
    // An empty text would match at the same place forever, as the search advances by its size.
    if (text.empty())
        return 0;
    int count = 0;
    for (std::string::size_type at = text_.find(text); at != std::string::npos;
         at = text_.find(text, at + text.size()))
        ++count;
    return count;
}
