/*
 * Tests of stored pages: coding and decoding Base64, what a page holds when it is built from a
 * file or from a string, copying, and the C++ text a page writes of itself. Decoded, Bytes and
 * Stored turn the results into strings, so that whole values are compared. The Base64 tests stand
 * first, and later tests build their pages with that same coder. The last test closes the circle:
 * text that CPPstore wrote during the build is compiled into the test and compared with the pages
 * it came from.
 */
#include "sample_pages.h"
#include "storage_support.h"

#include "base/byte_buffer.h"
#include "storage/app_storage.h"
#include "storage/string_storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::string Decoded(std::string const& text) {
    TQInputStreamBinary buffer(16);
    TQStringStorage::_ibase64(text, buffer);
    // The length is passed along because decoded bytes may hold NUL, where a string made from the
    // pointer alone would end.
    return std::string(reinterpret_cast<char const*>(buffer.GetBuffer()), buffer.length());
}

std::string Bytes(TQStringStorage& page) {
    TQInputStreamBinary& bytes = page.bin();
    return std::string(reinterpret_cast<char const*>(bytes.GetBuffer()), bytes.length());
}

std::string Stored(TQStringStorage& page) {
    std::ostringstream text;
    page.CPPstore(text);
    return text.str();
}

TEST(StringStorage, Base64FollowsTheRfcVectorsBothWays) {
    struct Case {
        char const* bytes;
        char const* text;
    } const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(Base64Of(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
    }
    // The padding sign stands behind the 64 digits, at index 64 of the table.
    EXPECT_EQ(TQStringStorage::base64,
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
}

TEST(StringStorage, Base64WrapsLinesOf76Characters) {
    // Byte i has the value i for the first 256 bytes, which the check of the last byte of 58
    // relies on.
    std::string all;
    for (int i = 0; i < 3 * 256; ++i)
        all += static_cast<char>(i % 256);
    // Three bytes become four characters, so 57 bytes fill a line of 76. 54 bytes give 72
    // characters and no line feed; 55 bytes are padded to 19 groups, which is a full line already
    // and gets its line feed; 58 bytes leave one group of 4 for a second line.
    struct Case {
        std::size_t bytes;
        std::string shape; // L: a full line of 76 characters and its line feed
    } const cases[] = {
        {54, "72"}, {55, "L"}, {57, "L"}, {58, "L4"}, {114, "LL"}, {115, "LL4"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string const text = Base64Of(all.substr(0, c.bytes));
        std::string shape;
        std::size_t at = 0;
        // Each line feed found closes one line, which must be full. What follows the last line
        // feed is added to the shape as its length, so 58 bytes give "L4".
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            EXPECT_EQ(end - at, 76u);
            shape += "L";
        }
        if (at < text.size())
            shape += std::to_string(text.size() - at);
        EXPECT_EQ(shape, c.shape);
        EXPECT_EQ(Decoded(text), all.substr(0, c.bytes));
    }
    // Index 77 is the first character after the 76 of the full line and its line feed. The byte
    // there is number 57, the digit 9, which codes to OQ==.
    EXPECT_EQ(Base64Of(all.substr(0, 58)).substr(77), "OQ==") << "the last byte of 58";
    EXPECT_EQ(Decoded(Base64Of(all)), all);
}

// Characters outside the alphabet are passed over even inside a group or between its padding
// signs. A group counts once it has four characters, padding included: "Zm9vYm" gives "foo" and
// loses "Ym", and "Zg=" gives nothing.
TEST(StringStorage, DecodingSkipsForeignCharactersAndDropsAnIncompleteGroup) {
    struct Case {
        char const* text;
        char const* bytes;
    } const cases[] = {
        {"Zm9v\nYmFy", "foobar"},
        {"Zm 9v!\r\n", "foo"},
        {"Zm9vY", "foo"},
        {"Zm9vYm", "foo"},
        {"Zg", ""},
        {"Zg=", ""},
        {"Z\tg=\n=", "f"},
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
}

class StoredPage : public TempDirTest {};

TEST_F(StoredPage, PagesComeFromFilesAndStrings) {
    // The length is given because the ninth byte is NUL; without it the string would end there and
    // lose two bytes.
    std::string const png("\x89PNG\r\n\x1a\n\0\xff", 10);
    Write("logo.png", png);
    Write("empty.ico", "");
    Write("page.html", "<p>");
    ::mkdir("folder", 0755);
    struct Case {
        char const* what;
        TQStringStorage page;
        TQMIMEtype type;
        std::string text;
        std::string bytes;
    };
    // A page holds either text or bytes, and the type decides which. A file that can't be read, or
    // one given a text type, leaves a page of type NONE. The Base64 text decodes to "ab", NUL,
    // "cd", and the page keeps "ab", the part before the NUL.
    Case cases[] = {
        {"image file", TQStringStorage("/logo.png", "logo.png", TQ_MIME_TYPE_IMAGE_PNG),
         TQ_MIME_TYPE_IMAGE_PNG, "", png},
        {"empty image file", TQStringStorage("/e.ico", "empty.ico", TQ_MIME_TYPE_IMAGE_X_ICON),
         TQ_MIME_TYPE_IMAGE_X_ICON, "", ""},
        {"missing file", TQStringStorage("/m.png", "missing.png", TQ_MIME_TYPE_IMAGE_PNG),
         TQ_MIME_TYPE_NONE, "", ""},
        {"directory", TQStringStorage("/d.png", "folder", TQ_MIME_TYPE_IMAGE_JPEG),
         TQ_MIME_TYPE_NONE, "", ""},
        {"text file", TQStringStorage("/page.html", "page.html", TQ_MIME_TYPE_TEXT_HTML),
         TQ_MIME_TYPE_NONE, "", ""},
        {"Base64 image", TQStringStorage("/x.jpg", TQ_MIME_TYPE_IMAGE_JPEG, Base64Of(png), true),
         TQ_MIME_TYPE_IMAGE_JPEG, "", png},
        {"Base64 text with NUL", TQStringStorage("/t", TQ_MIME_TYPE_TEXT_CSS, "YWIAY2Q=", true),
         TQ_MIME_TYPE_TEXT_CSS, "ab", ""},
        {"plain text", TQStringStorage("/t", TQ_MIME_TYPE_TEXT_JAVASCRIPT, "f();", false),
         TQ_MIME_TYPE_TEXT_JAVASCRIPT, "f();", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.page.MIMEType(), c.type);
        EXPECT_EQ(c.page.str(), c.text);
        EXPECT_EQ(Bytes(c.page), c.bytes);
        // One of the two parts is empty in each case, so the sum is the length of the part in use.
        EXPECT_EQ(c.page.length(), c.text.size() + c.bytes.size());
        EXPECT_EQ(c.page.size(), c.page.length());
    }
    // A page read as text from a file is empty, its name included.
    EXPECT_EQ(Stored(cases[4].page),
              "{\"\", TQStringStorage(\"\", TQ_MIME_TYPE_NONE,\nR\"narvo()narvo\", true)}");
    // An image given as a plain string, with the Base64 flag false, is refused by an exception.
    EXPECT_EQ(Thrown([] { TQStringStorage("/x.png", TQ_MIME_TYPE_IMAGE_PNG, "iVBO", false); }),
              "can't read that type from direct string");
}

// Copies must not share a buffer with their source. The source map is cleared and the original
// gets two more bytes before the copies are looked at, so a shared buffer would show as a changed
// length or lost bytes.
TEST(StringStorage, CopiesOwnTheirBytes) {
    TQStringStorage original("/i.png", TQ_MIME_TYPE_IMAGE_PNG, Base64Of("\x01\x02\x03"), true);
    TQStringStorage copied(original);
    TQStringStorage assigned;
    assigned = original;
    TQStringStorage& alias = assigned;
    // Assigning through the alias is self-assignment, which must not free the bytes before copying
    // them.
    assigned = alias;
    std::map<std::string, TQStringStorage> pages{{"/i.png", original}};
    auto pagesCopy = pages;
    pages.clear();
    original.bin().AddChars("zz", 2);
    for (TQStringStorage* page : {&copied, &assigned, &pagesCopy.at("/i.png")}) {
        EXPECT_EQ(Bytes(*page), "\x01\x02\x03");
        EXPECT_EQ(page->length(), 3u);
        EXPECT_EQ(page->MIMEType(), TQ_MIME_TYPE_IMAGE_PNG);
    }
    TQStringStorage moved(std::move(copied));
    EXPECT_EQ(Bytes(moved), "\x01\x02\x03");
}

// A text page still hands out a buffer, so callers need no check of the type first. The second
// call must return the same object, or a reference kept from the first would point elsewhere.
TEST(StringStorage, BinOfATextPageIsOneEmptyBuffer) {
    TQStringStorage page("/t", TQ_MIME_TYPE_TEXT_HTML, "x", false);
    TQInputStreamBinary* first = &page.bin();
    EXPECT_EQ(first->length(), 0u);
    EXPECT_EQ(&page.bin(), first);
}

// The name is written twice, as map key and as constructor argument, and the content goes out as
// Base64 even for a text page, so "x" becomes eA==. Special characters turn into escapes, the line
// feed into the octal \012. A name with NUL is wrapped in std::string with its length, 6 here,
// since a plain literal would be cut at the NUL.
TEST(StringStorage, CPPstoreWritesOneInitialiserListElement) {
    TQStringStorage png("logo.png", TQ_MIME_TYPE_IMAGE_PNG, "iVBORw==", true);
    EXPECT_EQ(Stored(png), "{\"logo.png\", TQStringStorage(\"logo.png\", TQ_MIME_TYPE_IMAGE_PNG,\n"
                           "R\"narvo(iVBORw==)narvo\", true)}");
    TQStringStorage odd("a\"b\\c\n", TQ_MIME_TYPE_TEXT_CSS, "x", false);
    EXPECT_EQ(Stored(odd), "{\"a\\\"b\\\\c\\012\", TQStringStorage(\"a\\\"b\\\\c\\012\", "
                           "TQ_MIME_TYPE_TEXT_CSS,\nR\"narvo(eA==)narvo\", true)}");
    TQStringStorage nul(std::string("nul\0\"7", 6), TQ_MIME_TYPE_TEXT_CSS, "x", false);
    EXPECT_EQ(Stored(nul), "{std::string(\"nul\\000\\\"7\", 6), TQStringStorage(std::string("
                           "\"nul\\000\\\"7\", 6), TQ_MIME_TYPE_TEXT_CSS,\nR\"narvo(eA==)narvo\", "
                           "true)}");
}

TEST(StringStorage, CompiledCPPstoreTextGivesThePagesBack) {
    TQPersistentAppStorage storage;
    // Written by cppstore_generate with CPPstore when the tests were built.
    storage.SetStoredPages({
#include "stored_pages.inc"
    });
    auto expected = SamplePages();
    TQPersistentAppStorage::StoredPages& compiled = storage.GetStoredPages();
    ASSERT_EQ(compiled.size(), expected.size());
    for (auto& [name, page] : expected) {
        SCOPED_TRACE(name);
        // Checked before at(), which would throw for a missing name and end the test without
        // saying which page was lost.
        ASSERT_EQ(compiled.count(name), 1u);
        TQStringStorage& back = compiled.at(name);
        EXPECT_EQ(back.MIMEType(), page.MIMEType());
        EXPECT_EQ(back.length(), page.length());
        EXPECT_EQ(back.str(), page.str());
        EXPECT_EQ(Bytes(back), Bytes(page));
        EXPECT_EQ(Stored(back), Stored(page));
    }
}

} // namespace
