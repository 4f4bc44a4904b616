// TQStringStorage: one stored page, a named piece of content with a MIME type
// that the server answers from memory: text for the text types, bytes for the
// image types (PNG, JPEG, icon). Pages take Base64 input and write themselves
// as C++ initialiser text (CPPstore), so an application can compile its pages
// into its program and hand them back at start-up. A page is a value: copies
// own their bytes. No lock: one thread writes a page, many may read it.
// Defaults: byte buffers grow in steps of 2048 bytes (while Base64 is decoded,
// in proportion to what they hold); Base64 output has lines of 76 characters
// ended by a single line feed.
#pragma once

#include "model/mime_types.h"

#include <memory>
#include <ostream>
#include <string>

class TQInputStreamBinary;

class TQStringStorage {
public:
    // An empty page: no name, no content, type TQ_MIME_TYPE_NONE.
    TQStringStorage();
    // The bytes of an image file. For a text type, or a file that cannot be
    // read, the page stays empty (no name, type TQ_MIME_TYPE_NONE).
    TQStringStorage(std::string name, std::string const& filePath, TQMIMEtype type);
    // A page from a string, Base64-decoded when isBase64 is set (a text page
    // then keeps the bytes before the first NUL). Throws TQException "can't
    // read that type from direct string" for an image type given as plain text.
    TQStringStorage(std::string name, TQMIMEtype type, std::string const& content, bool isBase64);
    TQStringStorage(TQStringStorage const& other);
    TQStringStorage& operator=(TQStringStorage const& other);
    TQStringStorage(TQStringStorage&& other) noexcept;
    TQStringStorage& operator=(TQStringStorage&& other) noexcept;
    ~TQStringStorage();

    // The content's length in bytes (the bytes of an image, else the text's).
    unsigned int length() const { return length_; }
    unsigned int size() const { return length_; }
    // A copy of the text; empty for an image page.
    std::string str() const { return text_; }
    // The bytes of an image page; for any other page an empty buffer, made on
    // the first call and the same one afterwards.
    TQInputStreamBinary& bin();
    TQMIMEtype MIMEType() const { return type_; }
    // Appends the page as one element of an initialiser list of a
    // std::map<std::string, TQStringStorage>:
    // {"name", TQStringStorage("name", TQ_MIME_TYPE_..., R"narvo(Base64)narvo", true)}
    // Quotes, backslashes and control characters of the name are escaped; a
    // name holding NUL is written as std::string("...", length) instead, so
    // that it comes back whole.
    void CPPstore(std::ostream& stream);

    // Base64 of the bytes (alphabet and pad of RFC 4648), a line feed after
    // every 76 characters.
    static void _base64(unsigned char const* data, unsigned int length, std::ostream& stream);
    // Appends the bytes the Base64 text stands for; characters outside the
    // alphabet are skipped and an incomplete last group is dropped.
    static void _ibase64(std::string const& text, TQInputStreamBinary& buffer);

    // The 64 characters of the Base64 alphabet followed by the pad "=".
    static std::string const base64;

private:
    std::string text_;
    std::unique_ptr<TQInputStreamBinary> binary_;
    std::string name_;
    unsigned int length_ = 0;
    TQMIMEtype type_ = TQ_MIME_TYPE_NONE;
};
