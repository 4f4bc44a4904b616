/*
 * Checks the filling of marked blocks in HTML, first on strings and then on files in a temporary
 * directory. A marked block is the text between a begin and an end comment that carry the same
 * name. The file tests write a base and a page, let the rewrite copy the base's blocks into the
 * page, and compare the page byte for byte with text built by PageCode and Rewritten. Later tests
 * cover missing input, links and permissions, failed writes, and writers killed in the middle,
 * where the page must hold either its old or its new text in full.
 */
#include "base/marker_templates.h"

#include "base/logger.h"
#include "support/full_disk.h"
#include "support/killed_writers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

TEST(MarkerTemplates, ReplacesEveryCompleteBlockOfTheName) {
    struct Case {
        std::string what, text, name, content, expected;
        bool replaced;
    };
    // The last two cases pin that inserted content is not searched again. With the content
    // "a<!--begin_X-->b" the old end marker still closes the block, and content that is itself an
    // X block is nested exactly once in both places instead of being expanded further.
    const Case cases[] = {
        {"one block", "a<!--begin_X-->old<!--end_X-->b", "X", "new",
         "a<!--begin_X-->new<!--end_X-->b", true},
        {"other name", "a<!--begin_X-->old<!--end_X-->b", "Y", "new",
         "a<!--begin_X-->old<!--end_X-->b", false},
        {"two blocks", "<!--begin_X-->1<!--end_X-->-<!--begin_X-->2<!--end_X-->", "X", "n",
         "<!--begin_X-->n<!--end_X-->-<!--begin_X-->n<!--end_X-->", true},
        {"unclosed begin, then a block",
         "<!--begin_X-->open <!--begin_Y-->y<!--end_Y--> <!--begin_X-->", "Y", "new",
         "<!--begin_X-->open <!--begin_Y-->new<!--end_Y--> <!--begin_X-->", true},
        {"unclosed begin only", "a<!--begin_X-->old", "X", "new", "a<!--begin_X-->old", false},
        {"end before begin", "<!--end_X-->a<!--begin_X-->b", "X", "new",
         "<!--end_X-->a<!--begin_X-->b", false},
        {"empty content", "a<!--begin_X-->old<!--end_X-->b", "X", "",
         "a<!--begin_X--><!--end_X-->b", true},
        {"prefix name is another block", "<!--begin_XY-->keep<!--end_XY-->", "X", "new",
         "<!--begin_XY-->keep<!--end_XY-->", false},
        {"content holds its own begin marker", "<!--begin_X-->old<!--end_X-->", "X",
         "a<!--begin_X-->b", "<!--begin_X-->a<!--begin_X-->b<!--end_X-->", true},
        {"content holds a whole block of its name",
         "<!--begin_X-->1<!--end_X--> <!--begin_X-->2<!--end_X-->", "X",
         "<!--begin_X-->in<!--end_X-->",
         "<!--begin_X--><!--begin_X-->in<!--end_X--><!--end_X--> "
         "<!--begin_X--><!--begin_X-->in<!--end_X--><!--end_X-->",
         true},
    };
    for (Case const& c : cases) {
        // The call edits its argument in place, so it works on a copy and the table stays
        // constant. Where nothing is replaced, the expected text equals the input.
        std::string text = c.text;
        EXPECT_EQ(ReplaceMarkedContentHTML(text, c.name, c.content), c.replaced) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

namespace {

// The Menu block stands here twice with different text, so a test can tell which one wins. The
// PageCode text "from base" must never reach a page, because that block is generated for the page
// being written.
std::string const kBase = "<html><head><!--begin_PageCode-->from base<!--end_PageCode-->"
                          "<!--begin_Menu--><ul><li>first</li></ul><!--end_Menu-->\n"
                          "<!--begin_LangCodes-->DE,EN,FR<!--end_LangCodes-->\n"
                          "<!--begin_HTMLBase-->https://site.test<!--end_HTMLBase-->\n"
                          "<!--begin_Menu--><ul><li>second</li></ul><!--end_Menu-->\n";

// Each block has its own role: PageCode is empty and gets generated text, Menu holds stale text
// that the base replaces, and Foot has no counterpart in the base and must survive, as must the
// unmarked paragraph.
std::string const kPage = "<html><head><!--begin_PageCode--><!--end_PageCode--></head>"
                          "<body><!--begin_Menu-->stale<!--end_Menu-->"
                          "<p>own text</p><!--begin_Foot-->kept<!--end_Foot--></body></html>";

// Builds the expected generated block, including both markers. The links come after the script and
// inside the block, so a later rewrite replaces them along with the rest.
std::string PageCode(std::string const& language, std::string const& page,
                     std::string const& links) {
    return "<!--begin_PageCode-->\n    <meta http-equiv=\"language\" content=\"" + language +
           "\" />\n    <script type=\"text/javascript\">\n      var  TQPageCode=\"" + page +
           "\";\n    </script>\n" + links + "<!--end_PageCode-->";
}

// The menu is the "second" one: both Menu blocks of kBase apply to the same place in the page, and
// the later one stands at the end.
std::string Rewritten(std::string const& pageCode) {
    return "<html><head>" + pageCode +
           "</head><body><!--begin_Menu--><ul><li>second</li></ul><!--end_Menu-->"
           "<p>own text</p><!--begin_Foot-->kept<!--end_Foot--></body></html>";
}

} // namespace

class MarkerTemplateFiles : public TempDirTest {
protected:
    // Runs the rewrite and returns what it printed.
    std::string Run(std::string const& page, std::string const& base) {
        ::testing::internal::CaptureStdout();
        // The result is 0 even when a file is missing or the write fails, so the tests tell
        // success from failure by the printed line, the page's content and the log.
        EXPECT_EQ(ReplaceMarkedContentHTMLFile(page, base), 0);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(MarkerTemplateFiles, PageInALanguageDirectoryGetsLinksToTheOthers) {
    fs::create_directory("EN");
    Write("base.html", kBase);
    Write("EN/a.html", kPage);

    EXPECT_EQ(Run("EN/a.html", "base.html"), "writing EN/a.html\n");
    // The base lists DE,EN,FR and the page lies in EN, so links to DE and FR remain, in the base's
    // order. The code is in lower case in hreflang but keeps its upper case in the path.
    std::string links =
        "    <link rel=\"alternate\" hreflang=\"de\" href=\"https://site.test/DE/a.html\" />\n"
        "    <link rel=\"alternate\" hreflang=\"fr\" href=\"https://site.test/FR/a.html\" />\n";
    EXPECT_EQ(Read("EN/a.html"), Rewritten(PageCode("EN", "EN/a.html", links)));
    EXPECT_EQ(Read("base.html"), kBase);
}

TEST_F(MarkerTemplateFiles, LanguageAndLinksFollowThePageName) {
    struct Case {
        std::string page, language, links;
    };
    // The leading directory gives the language, and what follows it is carried into the links:
    // FR/shop/b.html yields DE/shop/b.html and EN/shop/b.html.
    const Case cases[] = {
        {"a.html", "EN", ""}, // no directory: "EN", no remainder, no links
        {"FR/shop/b.html", "FR",
         "    <link rel=\"alternate\" hreflang=\"de\" href=\"https://site.test/DE/shop/b.html\" "
         "/>\n    <link rel=\"alternate\" hreflang=\"en\" "
         "href=\"https://site.test/EN/shop/b.html\" />\n"},
        {"IT\\c.html", "IT", ""}, // a language the base does not list
    };
    Write("base.html", kBase);
    for (Case const& c : cases) {
        // A bare file name has an empty parent path, for which "." stands in, since a directory
        // with an empty name cannot be created.
        fs::create_directories(fs::path(c.page).parent_path().empty()
                                   ? fs::path(".")
                                   : fs::path(c.page).parent_path());
        Write(c.page, kPage);
        EXPECT_EQ(Run(c.page, "base.html"), "writing " + c.page + "\n") << c.page;
        EXPECT_EQ(Read(c.page), Rewritten(PageCode(c.language, c.page, c.links))) << c.page;
    }
}

TEST_F(MarkerTemplateFiles, LanguagesAndBaseAddressNeedTheirFirstEndMarkerAfterTheirFirstBegin) {
    std::string const codes = "<!--begin_LangCodes-->DE,EN<!--end_LangCodes-->";
    std::string const address = "<!--begin_HTMLBase-->https://site.test<!--end_HTMLBase-->";
    std::string const de = "    <link rel=\"alternate\" hreflang=\"de\" href=\"";
    struct Case {
        std::string what, base, links;
    };
    // A stray end marker ahead of the first begin makes the value count as absent, even though a
    // complete block follows. Without languages there are no links; without an address the links
    // remain but start at "/DE/".
    const Case cases[] = {
        {"both in order", codes + address, de + "https://site.test/DE/a.html\" />\n"},
        {"a stray language end before the list", "<!--end_LangCodes-->" + codes + address, ""},
        {"a stray address end before the address", "<!--end_HTMLBase-->" + codes + address,
         de + "/DE/a.html\" />\n"},
        {"no address", codes, de + "/DE/a.html\" />\n"},
    };
    fs::create_directory("EN");
    for (Case const& c : cases) {
        Write("base.html", c.base);
        // The previous case rewrote the page, so each case starts from a fresh one.
        Write("EN/a.html", kPage);
        Run("EN/a.html", "base.html");
        std::string page = Read("EN/a.html");
        std::string expected = PageCode("EN", "EN/a.html", c.links);
        // Only the PageCode block is looked for, because these bases have no Menu block and the
        // page's stale menu stays.
        EXPECT_NE(page.find(expected), std::string::npos) << c.what << "\n" << page;
    }
}

TEST_F(MarkerTemplateFiles, MissingOrEmptyFilesEndQuietlyWithNothingWritten) {
    Write("base.html", kBase);
    Write("empty.html", "");
    Write("page.html", kPage);

    struct Case {
        std::string page, base;
    };
    // The cases are a missing base, an empty base, an empty page, a missing page, and a directory
    // given as the base.
    for (Case const& c : {Case{"page.html", "no-base.html"}, Case{"page.html", "empty.html"},
                          Case{"empty.html", "base.html"}, Case{"no-page.html", "base.html"},
                          Case{"page.html", "."}}) {
        EXPECT_EQ(Run(c.page, c.base), "") << c.page << " from " << c.base;
    }
    EXPECT_EQ(Read("page.html"), kPage);
    EXPECT_EQ(Read("empty.html"), "");
    EXPECT_FALSE(fs::exists("no-page.html"));
}

TEST_F(MarkerTemplateFiles, RewriteKeepsPermissionsAndWritesThroughLinks) {
    Write("base.html", kBase);
    Write("target.html", kPage);
    ASSERT_EQ(::chmod("target.html", 0640), 0);
    fs::create_symlink("target.html", "link.html");

    EXPECT_EQ(Run("link.html", "base.html"), "writing link.html\n");
    EXPECT_TRUE(fs::is_symlink("link.html"));
    // The page code names the path that was passed in, link.html, and not the file the link points
    // to.
    EXPECT_EQ(Read("target.html"), Rewritten(PageCode("EN", "link.html", "")));
    struct stat status {};
    ASSERT_EQ(::stat("target.html", &status), 0);
    // The mask drops the file type bits, leaving the permissions with the set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    int entries = 0;
    for (auto const& entry : fs::directory_iterator(dir_))
        entries += entry.is_regular_file() || entry.is_symlink();
    // The three are base.html, target.html and link.html. The link also counts as a regular file,
    // since that query follows it, but the "or" adds it only once.
    EXPECT_EQ(entries, 3);
}

TEST_F(MarkerTemplateFiles, APageWithANameOfTheLongestLengthIsRewritten) {
    // The temporary file beside the page must still find a name.
    std::string const page = std::string(250, 'p') + ".html";
    // The name has 250 + 5 = 255 characters, the usual limit for one path component on Linux, so a
    // temporary name made by appending to it would be too long.
    Write("base.html", kBase);
    Write(page, kPage);

    EXPECT_EQ(Run(page, "base.html"), "writing " + page + "\n");
    EXPECT_EQ(Read(page), Rewritten(PageCode("EN", page, "")));
    EXPECT_EQ(Listing("."), (std::vector<std::string>{"base.html", page}));
}

TEST_F(MarkerTemplateFiles, AFailedRewriteLeavesThePageAndIsLogged) {
    static std::ostringstream log; // the logger keeps it until the next redirect
    __logger.redirect(TQ_LOG_FAILURE, log);
    std::optional<FullDisk> full;
    struct Case {
        char const* what;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    Case const cases[] = {
        // Writes beyond 64 bytes fail.
        {"disk full", [&] { full.emplace(64); }, [&] { full.reset(); }},
        // Once rewritten in place; now refused, so the page is never half written.
        {"read-only directory", [] { ::chmod("pages", 0555); }, [] { ::chmod("pages", 0755); }},
        {"read-only page", [] { ::chmod("pages/a.html", 0444); },
         [] { ::chmod("pages/a.html", 0644); }},
    };
    Write("base.html", kBase);
    fs::create_directory("pages");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The start of the title decides whether a case is skipped for the superuser, so renaming
        // a read-only case would change when it runs.
        if (std::string(c.what).rfind("read-only", 0) == 0 && ::geteuid() == 0)
            continue; // the superuser writes regardless
        // Page and log are reset before the obstacle is set up, which would otherwise hit this
        // write too. The obstacle is lifted again before the checks, so that the next case can
        // write its page.
        Write("pages/a.html", kPage);
        log.str("");
        c.arrange();
        std::string const printed = Run("pages/a.html", "base.html");
        c.restore();
        EXPECT_EQ(printed, "writing pages/a.html\n");
        EXPECT_EQ(Read("pages/a.html"), kPage);
        EXPECT_EQ(Listing("pages"), std::vector<std::string>{"a.html"})
            << "nothing stays beside it";
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // log begins with the message; the reason after the colon is left open.
        EXPECT_EQ(log.str().rfind("could not write pages/a.html: ", 0), 0u) << log.str();
    }
}

TEST_F(MarkerTemplateFiles, AKilledRewriteLeavesThePageWholeAndNothingThatPilesUp) {
    // Pages large enough that a rewrite takes a while; the two bases give two
    // versions of the page.
    std::string const own = "<p>" + std::string(256 << 10, 'o') + "</p>";
    // The bases differ in their menu, and the page keeps its markers, so it can be switched back
    // and forth any number of times. Base a.html is applied last, which leaves the page in its
    // first version when the killing starts.
    Write("a.html", kBase);
    Write("b.html", "<!--begin_Menu--><ul><li>other</li></ul><!--end_Menu-->");
    Write("page.html", kPage + own);
    Run("page.html", "b.html");
    std::string const second = Read("page.html");
    Run("page.html", "a.html");
    std::string const first = Read("page.html");
    // With equal versions, a page mixed from both could not be told from a whole one.
    ASSERT_NE(first, second);

    KillWritersHalfWay("page.html", first, second, 30, [](bool toSecond) {
        ReplaceMarkedContentHTMLFile("page.html", toSecond ? "b.html" : "a.html");
    });
    // A fatal assertion in a helper ends only that helper, so the test has to stop here by itself.
    ASSERT_FALSE(HasFatalFailure());
    // Files of writers killed between naming their file and renaming it may
    // stand now; the next rewrite removes them.
    Run("page.html", "a.html");
    EXPECT_EQ(Listing("."), (std::vector<std::string>{"a.html", "b.html", "page.html"}));
    EXPECT_EQ(Read("page.html"), first);
}
