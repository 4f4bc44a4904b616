/*
 * Checks how submitted forms become a map of fields, for URL-encoded text and for multipart
 * bodies. The tests of whole forms go through one helper, which fills a header map and a byte
 * stream, runs the decoder and hands back its count, the fields and the headers. The decoder
 * reports in two places, and the tests compare both: the field map, keyed by decoded name, and
 * numbered "#formulardata" entries that it adds to the headers. Text decoding, the UTF-8 check and
 * the reading of the boundary parameter are also called directly.
 */
#include "server/form_decoding.h"

#include "base/byte_buffer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Fields = std::map<std::string, std::string>;

// Decoding happens once, so "%2541" stops at "%41", and an incomplete or non-hex escape stays as
// typed. The choice between UTF-8 and Latin-1 falls on the whole text: in "caf%E9+%C3%A9" the lone
// E9 makes the valid pair C3 A9 count as two Latin-1 characters too, giving C3 83 C2 A9. A zero
// byte is dropped.
TEST(FormDecoding, TextIsDecodedToItsBytes) {
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"x+y%41", "x yA"},
        {"%2541", "%41"},
        {"caf%C3%A9", "caf\xC3\xA9"},      // a UTF-8 page's form stays as sent
        {"%E2%82%AC", "\xE2\x82\xAC"},     // the euro sign
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"%E9", "\xC3\xA9"},               // not UTF-8: read as Latin-1
        {"caf%E9+%C3%A9", "caf\xC3\xA9 \xC3\x83\xC2\xA9"}, // one stray byte: all Latin-1
        {"%C0%AF", "\xC3\x80\xC2\xAF"},    // an overlong form is no UTF-8
        {"%ED%A0%80", "\xC3\xAD\xC2\xA0\xC2\x80"}, // nor is a surrogate
        {"a%00b", "ab"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%", "%"},
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(TQDecodeFormText(c.in), c.out) << c.in;
}

TEST(FormDecoding, Utf8Check) {
    EXPECT_TRUE(TQIsUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF4\x8F\xBF\xBF"));
    // The bad samples sit on the edges of the encoding: F4 90 80 80 is one past the last code
    // point, U+10FFFF, which is accepted above. E0 9F BF spells U+07FF in three bytes although two
    // suffice, and C1 BF and F0 8F BF BF are overlong in the same way.
    for (std::string bad : {"\xC3", "\xC3\x28", "\xE2\x82", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                            "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xFF"})
        EXPECT_FALSE(TQIsUtf8(bad)) << bad;
}

struct Decoded {
    int count;
    Fields form;
    Fields headers;
};

// The text carries URL-encoded input, the body multipart input. The "stale" field is there before
// the call, so each comparison of the whole form also proves that the decoder empties the map
// first.
Decoded Decode(std::string const& contentType, std::string const& text, std::string const& body,
               unsigned int maxFields = 1000) {
    Decoded result;
    result.headers["content-type"] = contentType;
    result.form["stale"] = "x";
    TQInputStreamBinary bytes(64);
    bytes.AddChars(body.data(), static_cast<unsigned int>(body.size()));
    result.count = TQDecodeFormData(result.headers, result.form, text, bytes, maxFields);
    return result;
}

// The count is of pieces, not of distinct names: "a=1&&a=2" has three, the empty one in the middle
// included, yet leaves two entries, with the later "a" winning. Names and values are split at the
// first raw "=" before decoding, so "k%3D=v=w" gives the name "k=" and the value "v=w".
TEST(FormDecoding, UrlEncodedFieldsFollowTheirPieces) {
    struct Case {
        std::string text;
        Fields form;
        int count;
    } const cases[] = {
        {"a=1&b=x+y%41", {{"a", "1"}, {"b", "x yA"}}, 2},
        {"only=one", {{"only", "one"}}, 1},
        {"noequals", {}, 0},
        {"a=1&flag", {{"a", "1"}, {"flag", "flag"}}, 2},
        {"a=1&&a=2", {{"a", "2"}, {"", ""}}, 3},
        {"a=caf%C3%A9+%26%3D%2B", {{"a", "caf\xC3\xA9 &=+"}}, 1}, // Chromium's URLSearchParams
        {"k%3D=v=w&x=", {{"k=", "v=w"}, {"x", ""}}, 2},
    };
    for (auto const& c : cases) {
        Decoded const d = Decode("application/x-www-form-urlencoded;charset=UTF-8", c.text, "");
        EXPECT_EQ(d.form, c.form) << c.text;
        EXPECT_EQ(d.count, c.count) << c.text;
        EXPECT_EQ(d.headers.at("#formulardata"), std::to_string(c.count)) << c.text;
    }
    Decoded const d = Decode("application/x-www-form-urlencoded", "a=1&b=2", "");
    // The numbers start at 0; lhv holds a field's name and rhv its value.
    EXPECT_EQ(d.headers.at("#formulardata0lhv"), "a");
    EXPECT_EQ(d.headers.at("#formulardata1rhv"), "2");
}

TEST(FormDecoding, OtherContentTypesGiveNoFields) {
    // The same pair is offered as text and as body, so a field taken from either would show. The
    // count entry is absent here, whereas a URL-encoded text without fields sets it to "0".
    for (std::string type : {"", "text/plain", "application/json"}) {
        Decoded const d = Decode(type, "a=1", "a=1");
        EXPECT_TRUE(d.form.empty()) << type;
        EXPECT_EQ(d.count, 0) << type;
        EXPECT_EQ(d.headers.count("#formulardata"), 0u) << type;
    }
}

TEST(FormDecoding, FieldsBeyondTheLimitAreDropped) {
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "f" + std::to_string(i) + "=" + std::to_string(i) + "&";
    Decoded const d = Decode("application/x-www-form-urlencoded", text, "", 10);
    // Fields 0 to 9 fill the limit, so number 10 is the first that must have no header entry.
    EXPECT_EQ(d.count, 10);
    EXPECT_EQ(d.form.size(), 10u);
    EXPECT_EQ(d.headers.count("#formulardata10lhv"), 0u);
}

// What Chromium sends for a FormData with a text, a non-ASCII text and a
// file whose bytes look like a line end and a delimiter start.
std::string const kChromiumBoundary = "----WebKitFormBoundaryoUnsys5wk4QOnlmN";
char const kChromiumRaw[] =
    "------WebKitFormBoundaryoUnsys5wk4QOnlmN\r\n"
    "Content-Disposition: form-data; name=\"narvoid\"\r\n\r\n"
    "abc\r\n"
    "------WebKitFormBoundaryoUnsys5wk4QOnlmN\r\n"
    "Content-Disposition: form-data; name=\"text\"\r\n\r\n"
    "caf\xC3\xA9 \"q\"; x\r\n"
    "------WebKitFormBoundaryoUnsys5wk4QOnlmN\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"a;b.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n"
    "\0\1bin\r\n--\r\n"
    "------WebKitFormBoundaryoUnsys5wk4QOnlmN--\r\n";
// The length is given because the file part contains a zero byte, at which a plain C string would
// end; the 1 taken off is the literal's own terminator.
std::string const kChromiumBody(kChromiumRaw, sizeof kChromiumRaw - 1);

TEST(FormDecoding, MultipartFromChromium) {
    Decoded const d =
        Decode("multipart/form-data; boundary=" + kChromiumBoundary, "", kChromiumBody);
    EXPECT_EQ(d.count, 3);
    // The file keeps its inner "\r\n--", nine bytes in all, while the last line end before the
    // boundary belongs to the delimiter.
    EXPECT_EQ(d.form, (Fields{{"narvoid", "abc"},
                              {"text", "caf\xC3\xA9 \"q\"; x"},
                              {"file", std::string("\0\1bin\r\n--", 9)}}));
    EXPECT_EQ(d.headers.at("#formulardata"), "3");
    EXPECT_EQ(d.headers.at("#formulardata1lhv"), "text");
}

TEST(FormDecoding, MultipartBoundariesOfOtherSenders) {
    for (std::string boundary :
         {"----geckoformboundary3c1b9e2f0a4d5c6b7a8e9f0d1c2b3a4e", // Firefox
          "---------------------------27066405851340932721574567835", // older Firefox
          "simple", "with space'()+_,-./:=?"}) {
        std::string const body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" +
                                  boundary + "\r\ncontent-disposition: FORM-DATA; NAME=b\r\n\r\n2\r\n--" +
                                  boundary + "--\r\n";
        // The boundary is quoted because the last sample contains blanks, "=" and other characters
        // that a bare parameter value may not have.
        Decoded const d = Decode("multipart/form-data; boundary=\"" + boundary + "\"; charset=x", "", body);
        EXPECT_EQ(d.form, (Fields{{"a", "1"}, {"b", "2"}})) << boundary;
    }
}

// Every offset is checked: malformed parts are skipped and reading never
// leaves the body.
TEST(FormDecoding, MalformedMultipartPartsAreSkipped) {
    std::string const type = "multipart/form-data; boundary=XYZ";
    // A part counts only when a delimiter follows its content, so a body cut short loses its last
    // field. In the first case the search for the blank line must stop at the next delimiter, or
    // "a" would take the value of "b".
    struct Case {
        char const* what;
        std::string body;
        Fields form;
    } const cases[] = {
        {"part without blank line",
         "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n1\r\n--XYZ\r\n"
         "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--XYZ--",
         {{"b", "2"}}},
        {"cut after the head", "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1", {}},
        {"cut in the delimiter", "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XY", {}},
        {"only delimiters", "--XYZ--\r\n", {}},
        {"delimiter at the end", "--XYZ", {}},
        {"delimiter and CR", "--XYZ\r", {}},
        {"empty part", "--XYZ\r\n\r\n--XYZ--", {}},
        {"no name", "--XYZ\r\nContent-Disposition: form-data\r\n\r\n1\r\n--XYZ--", {}},
        {"unclosed name", "--XYZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--XYZ--", {}},
        {"not form-data", "--XYZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--XYZ--", {}},
        {"preamble", "ignored text\r\n--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XYZ--",
         {{"a", "1"}}},
        {"name with quote and semicolon",
         "--XYZ\r\nContent-Disposition: form-data; name=\"a; \\\"b\\\"\"\r\n\r\n1\r\n--XYZ--",
         {{"a; \"b\"", "1"}}},
        {"no boundary in the body", "just bytes", {}},
        {"empty body", "", {}},
    };
    for (auto const& c : cases) {
        Decoded const d = Decode(type, "", c.body);
        EXPECT_EQ(d.form, c.form) << c.what;
        EXPECT_EQ(d.count, static_cast<int>(c.form.size())) << c.what;
    }
    // Without a boundary parameter nothing is decoded, even from a body that begins with a bare
    // "--", as the delimiter of an empty boundary would.
    EXPECT_TRUE(Decode("multipart/form-data", "", "--\r\n\r\n").form.empty());
    EXPECT_EQ(TQMultipartBoundary("multipart/form-data; BOUNDARY=abc"), "abc");
    EXPECT_EQ(TQMultipartBoundary("multipart/form-data;boundary=\"a\\\"b\" ; x=1"), "a\"b");
    // An unclosed quote gives an empty boundary, not the rest of the line.
    EXPECT_EQ(TQMultipartBoundary("multipart/form-data; boundary=\"open"), "");
}

} // namespace
