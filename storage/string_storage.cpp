#include "storage/string_storage.h"

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "base/file_io.h"

#include <array>
#include <cstring>

namespace {

// The coders use this constant, not the string below: pages built while
// load-time objects are constructed (a compiled-in map of stored pages) must
// not depend on the order in which those objects come to life.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

constexpr unsigned int kIncrement = 2048;

bool IsImage(TQMIMEtype type) {
    return type == TQ_MIME_TYPE_IMAGE_PNG || type == TQ_MIME_TYPE_IMAGE_JPEG ||
           type == TQ_MIME_TYPE_IMAGE_X_ICON;
}

// Index of each byte in the alphabet: 0..63, 64 for the pad, -1 for others.
std::array<signed char, 256> const& AlphabetIndex() {
    static std::array<signed char, 256> const table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        for (unsigned int i = 0; i + 1 < sizeof kAlphabet; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

// The name as the inside of a C++ string literal.
std::string CppLiteralText(std::string const& text) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Three octal digits always: a digit after the escape cannot join it.
            char escape[5] = {'\\', static_cast<char>('0' + (byte >> 6)),
                              static_cast<char>('0' + ((byte >> 3) & 7)),
                              static_cast<char>('0' + (byte & 7)), 0};
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// The text as a C++ expression that makes a std::string of it: a plain string
// literal, or, when it holds a NUL, a literal with its length, which a
// pointer to the first character alone would cut short.
std::string CppLiteral(std::string const& text) {
    std::string const literal = "\"" + CppLiteralText(text) + "\"";
    if (text.find('\0') == std::string::npos)
        return literal;
    return "std::string(" + literal + ", " + std::to_string(text.size()) + ")";
}

} // namespace

std::string const TQStringStorage::base64 = kAlphabet;

TQStringStorage::TQStringStorage() = default;

TQStringStorage::TQStringStorage(std::string name, std::string const& filePath, TQMIMEtype type) {
    if (!IsImage(type))
        return;
    std::string bytes;
    if (!pexo_detail::ReadWholeFile(filePath, bytes))
        return;
    auto buffer = std::make_unique<TQInputStreamBinary>(kIncrement);
    buffer->AddChars(bytes.data(), static_cast<unsigned int>(bytes.size()));
    binary_ = std::move(buffer);
    name_ = std::move(name);
    length_ = binary_->length();
    type_ = type;
}

TQStringStorage::TQStringStorage(std::string name, TQMIMEtype type, std::string const& content,
                                 bool isBase64)
    : name_(std::move(name)), type_(type) {
    if (IsImage(type)) {
        if (!isBase64)
            throw TQException("can't read that type from direct string", __LINE__, "src");
        binary_ = std::make_unique<TQInputStreamBinary>(kIncrement);
        _ibase64(content, *binary_);
        length_ = binary_->length();
        return;
    }
    if (isBase64) {
        TQInputStreamBinary decoded(kIncrement);
        _ibase64(content, decoded);
        // The buffer ends with a NUL, so the text stops at the first one.
        text_ = decoded.GetStrBuffer();
    } else {
        text_ = content;
    }
    length_ = static_cast<unsigned int>(text_.size());
}

TQStringStorage::TQStringStorage(TQStringStorage const& other)
    : text_(other.text_), name_(other.name_), length_(other.length_), type_(other.type_) {
    if (other.binary_) {
        binary_ = std::make_unique<TQInputStreamBinary>(kIncrement);
        *binary_ = *other.binary_;
    }
}

TQStringStorage& TQStringStorage::operator=(TQStringStorage const& other) {
    if (this != &other) {
        TQStringStorage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TQStringStorage::TQStringStorage(TQStringStorage&& other) noexcept = default;
TQStringStorage& TQStringStorage::operator=(TQStringStorage&& other) noexcept = default;
TQStringStorage::~TQStringStorage() = default;

TQInputStreamBinary& TQStringStorage::bin() {
    if (!binary_)
        binary_ = std::make_unique<TQInputStreamBinary>(1);
    return *binary_;
}

void TQStringStorage::CPPstore(std::ostream& stream) {
    std::string const name = CppLiteral(name_);
    stream << "{" << name << ", TQStringStorage(" << name << ", "
           << TQMIMETypeEncoder().GetMIMEEnum(type_) << ",\nR\"narvo(";
    if (IsImage(type_))
        _base64(bin().GetBuffer(), bin().length(), stream);
    else
        _base64(reinterpret_cast<unsigned char const*>(text_.data()),
                static_cast<unsigned int>(text_.size()), stream);
    stream << ")narvo\", true)}";
}

void TQStringStorage::_base64(unsigned char const* data, unsigned int length,
                              std::ostream& stream) {
    char const* alphabet = kAlphabet;
    unsigned int column = 0;
    for (unsigned int at = 0; at < length; at += 3) {
        unsigned int const left = length - at;
        std::uint32_t group = std::uint32_t(data[at]) << 16;
        if (left > 1)
            group |= std::uint32_t(data[at + 1]) << 8;
        if (left > 2)
            group |= data[at + 2];
        char out[4] = {alphabet[(group >> 18) & 63], alphabet[(group >> 12) & 63],
                       left > 1 ? alphabet[(group >> 6) & 63] : '=',
                       left > 2 ? alphabet[group & 63] : '='};
        stream.write(out, 4);
        column += 4;
        if (column > 75) {
            stream.put('\n');
            column = 0;
        }
    }
}

void TQStringStorage::_ibase64(std::string const& text, TQInputStreamBinary& buffer) {
    std::array<signed char, 256> const& index = AlphabetIndex();
    std::uint32_t group = 0;
    unsigned int count = 0;
    unsigned int pads = 0;
    for (char c : text) {
        int value = index[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        if (value == 64) {
            ++pads;
            value = 0;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count < 4)
            continue;
        unsigned char bytes[3] = {static_cast<unsigned char>(group >> 16),
                                  static_cast<unsigned char>(group >> 8),
                                  static_cast<unsigned char>(group)};
        // Three bytes at a time: room by the increment alone would copy the
        // page whole once per increment.
        buffer.MakeRoomInProportion(3);
        buffer.AddBytes(bytes, pads == 0 ? 3 : pads == 1 ? 2 : 1);
        group = 0;
        count = 0;
        pads = 0;
    }
}
