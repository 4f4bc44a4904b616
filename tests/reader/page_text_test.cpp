// What a browser shows of a page is what the reader's print of it shows
// (fuzz/page_text_oracle.h, gumbo as the browser): over real pages kept in
// pages/, and the oracle itself on small pages whose answer is known.
#include "../../fuzz/page_text_oracle.h"
#include "support/capture.h"

#include "base/exception.h"
#include "model/html_document.h"
#include "reader/data_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path PagesFolder() {
    char const* data = std::getenv("PEXO_TEST_DATA");
    return fs::path(data == nullptr ? "." : data) / "pages";
}

// The pages of the folder, by name, so that failures come in one order.
std::vector<fs::path> Pages() {
    std::vector<fs::path> pages;
    for (auto const& entry : fs::directory_iterator(PagesFolder())) {
        std::string const extension = entry.path().extension().string();
        if (extension == ".html" || extension == ".htm")
            pages.push_back(entry.path());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::string FileText(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A finding of a real page holds its whole print: the head of it says what
// differs, and the print can be had with the audit tool (bench/README.md).
std::string Abridged(std::string const& finding) {
    std::size_t const shown = 6000;
    if (finding.size() <= shown)
        return finding;
    return finding.substr(0, shown) + "\n... (" + std::to_string(finding.size() - shown) +
           " more bytes: bench/page_text_audit prints it whole)";
}

TEST(PageText, RealPagesShowWhatTheirPrintsShow) {
    std::vector<fs::path> const pages = Pages();
    ASSERT_FALSE(pages.empty()) << "no pages in " << PagesFolder();
    for (fs::path const& page : pages) {
        std::string const text = FileText(page);
        std::string finding;
        Captured([&] { finding = PexoPageTextFinding(text); });
        if (!finding.empty())
            ADD_FAILURE() << page.filename().string() << ": " << Abridged(finding);
    }
}

// Each page of the corpus is redistributed under its own licence: a page
// without its note in LICENSES.md may not be carried.
TEST(PageText, EveryRealPageHasItsLicenceNoted) {
    std::string const notes = FileText(PagesFolder() / "LICENSES.md");
    ASSERT_FALSE(notes.empty());
    for (fs::path const& page : Pages())
        EXPECT_NE(notes.find("`" + page.filename().string() + "`"), std::string::npos)
            << page.filename().string() << " is not noted in LICENSES.md";
}

struct ShownCase {
    char const* what;
    char const* page;
    char const* print;
    char const* finding; // a part of the finding; "" when there is none
};

TEST(PageText, AFindingIsWhatABrowserShowsDifferently) {
    ShownCase const cases[] = {
        {"a lost character", "<p>Hello world</p>", "<p>Hello word</p>",
         "'l' (U+006C) shown 3 times from the page, 2 from the print"},
        {"an added character", "<p>ab</p>", "<p>abb</p>",
         "'b' (U+0062) shown 1 times from the page, 2 from the print"},
        {"a character beyond ASCII", "<p>caf&eacute; \xF0\x9F\x98\x80</p>",
         "<p>cafe \xF0\x9F\x98\x80</p>", "(U+00E9) shown 1 times from the page, 0 from the print"},
        {"a lost line break", "<p>one<br>two</p>", "<p>one two</p>",
         "line breaks (br) shown 1 times from the page, 0 from the print"},
        {"blanks in a pre", "<pre>a  b</pre>", "<pre>a b</pre>",
         "the texts of pre and textarea differ"},
        {"a line end in a pre", "<pre>a\nb</pre>", "<pre>a b</pre>",
         "#0 differs at byte 1 (page 3 bytes, print 3):\n     page  \"a\\nb\"\n     print \"a b\""},
        {"a pre's line moved out of it", "<pre>a\nb</pre>", "<pre>a\n</pre>b",
         "the texts of pre and textarea differ"},
        {"a pre made text", "<pre>a</pre><pre>b</pre>", "<pre>a</pre>b",
         "#1 not in the print; page \"b\""},
        {"line ends of a textarea", "<textarea>a\r\nb\n\nc</textarea>",
         "<textarea>a b c</textarea>", "the texts of pre and textarea differ"},
        {"a title's text", "<title>Manual</title>", "<title>Manua</title>",
         "'l' (U+006C) shown 1 times from the page, 0 from the print"},
        {"a textarea's text", "<textarea>ab</textarea>", "<textarea>b</textarea>",
         "'a' (U+0061) shown 1 times from the page, 0 from the print"},
        // What a browser shows alike is no finding.
        {"blanks outside pre", "<p>a  b\n\tc</p>", "<p>a b c</p>", ""},
        {"the line end after a pre's tag", "<pre>\na</pre>", "<pre>a</pre>", ""},
        {"an end tag br", "<p>one</br>two</p>", "<p>one<br>two</p>", ""},
        {"entities", "<p>&lt;&amp;&#x41;&quot;</p>", "<p>&lt;&amp;A\"</p>", ""},
        {"a comment", "<p>a<!-- b --></p>", "<p>a</p>", ""},
        {"script", "<p>x</p><script>if (a < b) go();</script>", "<p>x</p><script></script>", ""},
        {"style", "<style>p { color: red }</style><p>x</p>", "<p>x</p>", ""},
        {"template", "<template><p>row</p></template><p>x</p>", "<p>x</p>", ""},
        {"noscript", "<p>x</p><noscript><p>scripts are off</p></noscript>", "<p>x</p>", ""},
        // Gumbo's own fault is none: it keeps svg and math open at "</svg >".
        {"the end tag of svg and math with more in it",
         "<svg></svg >x<math></MATH/><textarea>a</textarea><svg></svg a='>'><pre>b</pre>",
         "<svg></svg>x<math></math><textarea>a</textarea><svg></svg><pre>b</pre>", ""},
        {"an svg that does not end", "<svg><textarea>a</textarea></svg x",
         "<svg><textarea>a</textarea></svg>", ""},
    };
    for (ShownCase const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const finding = PexoShownTextDiffers(c.page, c.print);
        if (*c.finding == '\0')
            EXPECT_EQ(finding, "");
        else
            EXPECT_NE(finding.find(c.finding), std::string::npos) << finding;
    }
}

std::string Nested(int levels) {
    std::string page;
    for (int i = 0; i < levels; ++i)
        page += "<div>";
    return page + "deep";
}

// A page nested deeper than the reader's bound is refused, which is allowed;
// any other refusal is a finding.
TEST(PageText, OnlyTheAllowedRefusalsAreNoFinding) {
    TQDataReader reader;
    TQHTML_Document2 document;
    std::string refusal;
    Captured([&] {
        try {
            reader.ReadHTMLDocumentFromString(Nested(600), document, 0);
        } catch (TQException const& e) {
            refusal = e.what();
        }
    });
    EXPECT_NE(refusal.find("nested deeper than"), std::string::npos) << refusal;
    std::string finding;
    Captured([&] { finding = PexoPageTextFinding(Nested(600)); });
    EXPECT_EQ(finding, "");
    // Just inside the bound the page is read, and measured.
    Captured([&] { finding = PexoPageTextFinding(Nested(500)); });
    EXPECT_EQ(finding, "");

    struct Refusal {
        char const* failure;
        bool allowed;
    } const refusals[] = {
        {"ERROR: elements nested deeper than 512 levels around line 3", true},
        {"<style> CSS blocks nested deeper than 512 levels", true},
        {"ERROR: out of memory while reading", true},
        {"CSS comment does not terminate", false},
        {"error while reading element. Hint: ", false},
        {"", false},
        {"DTD not known or empty string length=0", false},
    };
    // An empty text is no page: the reader refuses it, and nothing is shown.
    EXPECT_EQ(PexoRefusalFinding("", "DTD not known or empty string length=0"), "");
    for (Refusal const& r : refusals) {
        SCOPED_TRACE(r.failure);
        std::string const found = PexoRefusalFinding("<p>x</p>", r.failure);
        if (r.allowed)
            EXPECT_EQ(found, "");
        else
            EXPECT_EQ(found, std::string("the reader refused the page: ") + r.failure);
    }
}

} // namespace
