// TQInputStreamBinary: the library's growable byte buffer. Bytes are appended at
// the back and consumed from the front; the held bytes are always followed by a
// NUL byte, so text content can be read in place. It carries every byte stream
// of the system (connections, request bodies, CGI output, the library API).
//
// Growth: when n bytes do not fit into the free room, the allocation grows by
// increment * ((n - free) / increment + 2), so more than one increment stays
// free. Removal from the front shrinks the allocation to the held bytes plus two
// increments once more than four increments are free. A caller whose bytes
// accumulate as a peer sends them (a request body, a download) asks for room
// with MakeRoomInProportion, which grows in proportion to the held bytes:
// growth by the increment alone would copy the held bytes once per
// increment, quadratic in their number. Sizes are 32-bit; an
// operation that would need more throws TQException and changes nothing. A
// growth without memory throws std::bad_alloc and changes nothing; a shrink
// without memory keeps the larger allocation.
//
// A buffer owns its allocation; it can be assigned (deep copy) but not copy-
// constructed. Not synchronised: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TQInputStreamBinary {
public:
    // An empty buffer with room for one increment; 0 counts as 1. An increment
    // above 2^30 throws TQException.
    explicit TQInputStreamBinary(unsigned int increment);
    TQInputStreamBinary(TQInputStreamBinary const&) = delete;
    // Replaces the content with a copy of the other buffer's bytes; the
    // increment stays this buffer's own.
    TQInputStreamBinary& operator=(TQInputStreamBinary const& other);
    ~TQInputStreamBinary();

    // Append n bytes (they may be this buffer's own); return n.
    unsigned int AddBytes(unsigned char const* bytes, unsigned int n);
    unsigned int AddChars(char const* chars, unsigned int n);
    TQInputStreamBinary& operator+=(char c);
    // Makes at least n bytes free for bytes that accumulate. When they do not
    // fit, the room grows by the usual rule or to n plus half the held bytes,
    // whichever is more, so that each held byte is copied a bounded number of
    // times however small the pieces; but to no more than `most` free bytes
    // when that is at least n (a caller's bound on what may still come). Near
    // the 4 GiB limit it takes what is left rather than fail while n fits.
    // Fails as growth does (TQException, std::bad_alloc; nothing changes).
    void MakeRoomInProportion(unsigned int n, unsigned int most = ~0u);
    // Makes at least n bytes free, then reads once from fd into the whole free
    // room and appends what arrived. Returns read's result (<0 on failure).
    int AddByRead(int fd, unsigned int n);

    // The held bytes, NUL-terminated; valid until the next change.
    char* GetStrBuffer() { return reinterpret_cast<char*>(data_.get()); }
    unsigned char const* GetBuffer() const { return data_.get(); }
    unsigned int length() const { return length_; }
    unsigned int Free() const { return free_; }

    // Remove up to n bytes from the front (back); return the number removed.
    unsigned int RemoveNBytes(unsigned int n);
    unsigned int RemoveNBytesFromBack(unsigned int n);
    // True when the buffer is not empty and its last byte equals c.
    bool CompareLastByte(unsigned char c);
    void clear() { RemoveNBytes(length_); }

    // Position of the first occurrence of the n pattern bytes that begins at or
    // after start; notfound for none, a negative start or n == 0.
    int FindPattern(char const* pattern, unsigned int n, int start);

private:
    void MakeRoom(unsigned int n);
    void Reallocate(std::uint64_t newFree);

    std::unique_ptr<unsigned char[]> data_;
    std::uint32_t length_ = 0;
    std::uint32_t free_ = 0;
    std::uint32_t increment_ = 1;

public:
    const std::int32_t notfound = -1;
};

// A text-based stream with an interface like the byte buffer's; kept for
// applications, unused by the library itself.
class TQInputStream {
public:
    explicit TQInputStream(int unused = 0);
    ~TQInputStream();

    void AddString(char const* chars, int n);
    char const* GetStrBuffer() const { return text_.c_str(); }
    // Removes min(n, held) characters from the front; n <= 0 does nothing.
    void RemoveNBytes(int n);
    int BytesFilled() const { return static_cast<int>(text_.size()); }
    // Non-overlapping occurrences of the text; 0 for an empty text.
    int CountStr(std::string text) const;

private:
    std::string text_;
};
