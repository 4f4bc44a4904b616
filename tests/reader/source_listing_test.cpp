/*
 * Pins the HTML that the source listing writes, from single rows up to whole documents. The writer
 * tests drive formated_output directly; the walk tests go through the Listing fixture, where List
 * reads a document, the reader keeps its parse tree, and Debug3 walks that tree into a writer.
 * Rows and anchors gather in the writer first, and writebuffer then prints them. Expected text is
 * put together by Span, Cell and AnchoredCell, so a change of the markup is followed there. Some
 * tests alter a node of the kept tree and list it again with Relist.
 */
#include "read_support.h"

#include "base/exception.h"
#include "model/element.h"
#include "reader/data_reader.h"
#include "reader/source_listing.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Inserts piece and title unchanged, so callers pass them already escaped. The blank before the
// closing bracket is part of the expected output, with or without a title.
std::string Span(std::string const& styleclass, std::string const& piece,
                 std::string const& title = std::string()) {
    return "<span class=\"" + styleclass + "\" " +
           (title.empty() ? std::string() : "title=\"" + title + "\" ") + ">" + piece + "</span>";
}

std::string Cell(std::string const& number) {
    return "<span class=\"narvolinenbr\" >" + number + "&nbsp;|&nbsp;</span>";
}

// Takes the number twice: padded as the reader sees it, and bare for the anchor name. "002" with
// "2" gives aroundline2, the target of the link that At(2) builds.
std::string AnchoredCell(std::string const& number, std::string const& line) {
    return "<span class=\"narvolinenbr\" ><a href=\"#\" name=\"aroundline" + line + "\">" + number +
           "</a>&nbsp;|&nbsp;</span>";
}

// Expected both as the title of the failed span and as the message recorded in errors.
char const kNotWell[] = "CSS property is not well assigned or has an syntax error.";

// A document read with the HTML grammars, listed with a fresh writer.
class Listing : public ::testing::Test {
protected:
    // A listing is wanted most when building the elements failed: the
    // parse tree stays in the reader then.
    bool List(std::string document) {
        // Kept in the fixture because the tree refers to the text by position, and Relist and the
        // tests need the same text afterwards.
        text = std::move(document);
        // Keeps what the read prints out of the test log. The built elements are dropped at once,
        // since the listing works from the parse tree alone.
        Captured([&] {
            try {
                std::unique_ptr<TQXMLComplexElement> built(
                    reader.Read(text, grammars.set, "HTMLdocument", "Document", 0));
            } catch (TQException const&) {
            }
        });
        return Relist();
    }

    // Lists the tree of the last read again, with a fresh writer.
    bool Relist() {
        // Both streams are emptied, so a test that lists several times compares the last listing
        // only.
        out.str("");
        comments.str("");
        listing = std::make_unique<formated_output>(out, comments, 0);
        // True means that the listing met an error. Failed checks in a style attribute count,
        // those in a style sheet do not.
        bool const result = reader.Debug3(text, *listing);
        // Has to follow the walk, because the anchors collected on the way decide which line
        // numbers are written with an anchor.
        listing->writebuffer();
        return result;
    }

    // The row contents one after the other.
    std::string Contents() const {
        // Leaves the number cells out, so that expectations can run across rows without naming
        // them.
        std::string all;
        for (format_output_buffer const& row : listing->buffer)
            all += row.content;
        return all;
    }

    GrammarSet grammars;
    TQDataReader reader;
    std::string text;
    std::ostringstream out;
    std::ostringstream comments;
    // Declared after the two streams it writes to, and so destroyed before them.
    std::unique_ptr<formated_output> listing;
};

// Drops every tag and undoes the escapes: what the spans show.
std::string ShownText(std::string const& html) {
    // Works in one pass from left to right and does not look again at what it has replaced. An
    // escaped ampersand followed by "lt;" therefore comes out as the source wrote it and not as a
    // less-than sign, which is what lets the result be compared with the document.
    std::string plain;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            // Takes the first closing bracket as the end of the tag, which relies on the listing
            // escaping that character inside titles.
            i = html.find('>', i) + 1;
            continue;
        }
        static char const* const entities[][2] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}};
        bool replaced = false;
        for (auto const& entity : entities) {
            std::string const from = entity[0];
            if (html.compare(i, from.size(), from) == 0) {
                plain += entity[1];
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            plain += html[i++];
    }
    return plain;
}

// ---- the writer --------------------------------------------------------------

TEST(SourceListingWriter, CutsTextIntoNumberedRowsLineByLine) {
    struct Case {
        char const* what;
        // The number of the line before the first row: 0 starts the listing at 001, and 998 starts
        // it at 999.
        unsigned int firstLine;
        std::vector<std::string> pieces;
        // Each piece goes to the writer in a call of its own, so the cases also show what carries
        // over from one call to the next.
        std::string title;
        std::vector<std::string> numbers;
        std::vector<std::string> contents;
    };
    std::string const t = "oops";
    Case const cases[] = {
        {"two lines without a final line feed, titled",
         0,
         {"ab\ncd"},
         t,
         {"001", "002"},
         {Span("c", "ab", t) + "\n", Span("c", "cd", t)}},
        {"a final line feed opens no row", 0, {"ab\n"}, "", {"001"}, {Span("c", "ab") + "\n"}},
        {"an empty line gets an empty span",
         0,
         {"a\n\nb"},
         "",
         {"001", "002", "003"},
         {Span("c", "a") + "\n", Span("c", "") + "\n", Span("c", "b")}},
        {"pieces share a row until a line feed",
         0,
         {"a", "b\n", "c"},
         "",
         {"001", "002"},
         {Span("c", "a") + Span("c", "b") + "\n", Span("c", "c")}},
        {"an empty piece writes nothing", 0, {"", "a"}, "", {"001"}, {Span("c", "a")}},
        {"four digits past 999",
         998,
         {"a\nb\nc"},
         "",
         {"999", "1000", "1001"},
         {Span("c", "a") + "\n", Span("c", "b") + "\n", Span("c", "c")}},
    };
    for (Case const& c : cases) {
        std::ostringstream out, comments;
        formated_output w(out, comments, c.firstLine);
        for (std::string const& piece : c.pieces)
            w.streamout("c", piece, true, c.title, "");
        // Comes before the checks so that the row still in progress is counted too.
        w.WriteStreams();
        // Stops the test on a wrong count, as the loop below uses the expected count to index the
        // buffer.
        ASSERT_EQ(w.buffer.size(), c.numbers.size()) << c.what;
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(w.buffer[i].number, c.numbers[i]) << c.what << " row " << i;
            EXPECT_EQ(w.buffer[i].content, c.contents[i]) << c.what << " row " << i;
            EXPECT_EQ(w.buffer[i].titled, !c.title.empty()) << c.what << " row " << i;
        }
    }
}

TEST(SourceListingWriter, FirstClassAndUnsplitSpansAreWrittenAsGiven) {
    std::ostringstream out, comments;
    formated_output w(out, comments, 0);
    // With splitting off, the line feed stays inside the span, no row begins, the title does not
    // mark the row, and the class for the first line has no effect.
    w.streamout("c", "x\ny", false, "t", "ignored");
    EXPECT_FALSE(w.started);
    EXPECT_FALSE(w.linetitled);
    // The last argument is the class of the first line of a split text: "a" gets "first", and "b"
    // on the next row falls back to "c".
    w.streamout("c", "a\nb", true, "", "first");
    w.WriteStreams();
    ASSERT_EQ(w.buffer.size(), 2u);
    // The unsplit span stands in the row that was open when it was written.
    EXPECT_EQ(w.buffer[0].content, Span("c", "x\ny", "t") + Span("first", "a") + "\n");
    EXPECT_EQ(w.buffer[1].content, Span("c", "b"));
}

TEST(SourceListingWriter, AnchorsTitledRowsAndTheLinesTheWarningsName) {
    std::ostringstream out, comments;
    formated_output w(out, comments, 0);
    w.streamout("c", "a\nb\nc\n", true, "", "");
    w.streamout("c", "d", true, "bad", "");
    w.WriteStreams();
    // The set holds bare numbers, so "2" matches the row shown as 002. Row 4 gets its anchor
    // without an entry, because its span has a title.
    w.anchors.insert("2");
    w.writebuffer();
    std::string const rows = Cell("001") + Span("c", "a") + "\n" + AnchoredCell("002", "2") +
                             Span("c", "b") + "\n" + Cell("003") + Span("c", "c") + "\n" +
                             AnchoredCell("004", "4") + Span("c", "d", "bad");
    EXPECT_EQ(out.str(), rows);
    w.writebuffer(); // the rows stay and are written again
    EXPECT_EQ(out.str(), rows + rows);
}

TEST(SourceListingWriter, NumbersThatAreNoLineGetThePlainCell) {
    std::ostringstream out, comments;
    formated_output w(out, comments, 0);
    // The three rows are all marked as titled, so the number alone decides. "000" is read as 0 and
    // gets an anchor; the empty text and the twenty nines, which exceed a 64-bit integer, fall
    // back to the plain cell.
    w.buffer.push_back(format_output_buffer{"000", "", true});
    w.buffer.push_back(format_output_buffer{"", "", true});
    w.buffer.push_back(format_output_buffer{"99999999999999999999", "", true});
    w.writebuffer();
    EXPECT_EQ(out.str(), AnchoredCell("000", "0") + Cell("") + Cell("99999999999999999999"));
}

TEST(SourceListingWriter, CommentItemsAndEmptyBuffers) {
    std::ostringstream out, comments;
    formated_output w(out, comments, 0);
    // An empty text adds no list item, so the comments hold the second call's item alone.
    w.streamout_comment("");
    w.streamout_comment("w");
    EXPECT_EQ(comments.str(), "<li>w</li>");
    w.WriteStreams(); // no row began: no number
    ASSERT_EQ(w.buffer.size(), 1u);
    EXPECT_EQ(w.buffer[0].number, "");
    std::ostringstream s;
    // The fill character is set before and not repeated after EmptyBuffer, while the failure state
    // must be gone. If either went wrong, the 7 written below would not come out as 007.
    s << std::setfill('0');
    s.setstate(std::ios::failbit);
    w.EmptyBuffer(s);
    EXPECT_TRUE(s.good());
    s << std::setw(3) << 7;
    EXPECT_EQ(s.str(), "007");
}

// ---- the walk ----------------------------------------------------------------

TEST_F(Listing, AReaderWithoutATreeListsNothing) {
    // Nothing has been read, so there is no tree to walk. The buffer stays without rows, unlike
    // after a bare WriteStreams, which adds one row without a number.
    formated_output w(out, comments, 0);
    EXPECT_FALSE(reader.Debug3(text, w));
    w.writebuffer();
    EXPECT_TRUE(w.buffer.empty());
    EXPECT_EQ(out.str(), "");
}

TEST_F(Listing, AStyleAttributeIsShownDeclarationByDeclaration) {
    EXPECT_FALSE(List("<p style=\"color:red\">x</p>"));
    // The quotes get spans of their own around the declaration, the colon belongs to the property
    // name, and the end tag is one span with its closing bracket included.
    EXPECT_EQ(out.str(), Cell("001") + Span("narvoElement", "&lt;p") + Span("narvoS", " ") +
                             Span("narvoAttributeName", "style") +
                             Span("narvoAttributeValue", "=\"") +
                             Span("narvoAttributePropertyStyle", "color:") +
                             Span("narvoAttributeValueStyle", "red") +
                             Span("narvoAttributeValue", "\"") + Span("narvoTagClose", "&gt;") +
                             Span("narvoT", "x") + Span("narvoElement", "&lt;/p&gt;"));
    EXPECT_TRUE(listing->errors.empty());
}

TEST_F(Listing, FailedStyleDeclarationsAreMarkedAndMakeTheListingFail) {
    std::string const future =
        "the CSS property will be implemented in the future; the expression might be ok.";
    struct Case {
        char const* value;
        std::string expected; // the spans between the quotes
        std::string error;    // the message recorded for the line, or none
    };
    std::string const ps = "narvoAttributePropertyStyle";
    std::string const vs = "narvoAttributeValueStyle";
    // A failed declaration is shown whole in one error span with its message as the title. The
    // semicolon after it takes the error class without a title, and the next declaration is judged
    // afresh: after "colour:red" the "width:1px" is shown as a normal one. A name such as "-moz-x"
    // gets a message of its own but fails the listing as well.
    Case const cases[] = {
        {"colour:red", Span("narvoERROR", "colour:red", kNotWell), kNotWell},
        {"-moz-x:1", Span("narvoERROR", "-moz-x:1", future), future},
        {"width", Span("narvoERROR", "width", kNotWell), kNotWell},
        {"colour:red;width:1px",
         Span("narvoERROR", "colour:red", kNotWell) + Span("narvoERROR", ";") + Span(ps, "width:") +
             Span(vs, "1px"),
         kNotWell},
        {"color:red;width:1px",
         Span(ps, "color:") + Span(vs, "red") + Span(ps, ";") + Span(ps, "width:") +
             Span(vs, "1px"),
         ""},
        // Blank declarations and the final ";" are shown too: every byte once
        // (an empty one has no byte to show).
        {"color:red;; ;",
         Span(ps, "color:") + Span(vs, "red") + Span(ps, ";") + Span(ps, ";") + Span(ps, " ") +
             Span(ps, ";"),
         ""},
        {"width:bogus;", Span("narvoERROR", "width:bogus", kNotWell) + Span("narvoERROR", ";"),
         kNotWell},
    };
    for (Case const& c : cases) {
        bool const failed = List(std::string("\n<p style=\"") + c.value + "\">x</p>");
        EXPECT_EQ(failed, !c.error.empty()) << c.value;
        std::string const row = Contents();
        std::string const open = Span("narvoAttributeValue", "=\"");
        // Cuts out the spans between the opening and the closing quote, so that the cases need not
        // repeat the tag around them.
        std::size_t const from = row.find(open) + open.size();
        std::size_t const to = row.find(Span("narvoAttributeValue", "\""), from);
        EXPECT_EQ(row.substr(from, to - from), c.expected) << c.value;
        if (c.error.empty()) {
            EXPECT_TRUE(listing->errors.empty()) << c.value;
        } else {
            EXPECT_EQ(listing->errors,
                      (std::map<std::string, std::string>{{"around line 2", c.error}}))
                << c.value;
            EXPECT_TRUE(listing->buffer[1].titled) << c.value;
            EXPECT_NE(out.str().find(AnchoredCell("002", "2")), std::string::npos) << c.value;
        }
    }
}

TEST_F(Listing, OnlyTheValueOfTheStyleAttributeIsChecked) {
    // A style attribute without a value leaves the next attribute alone.
    EXPECT_FALSE(List("<p style title=\"colour:red\" class=''>x</p>"));
    // The value would fail as a style declaration, but it belongs to title, so it is shown in one
    // piece with its quotes.
    EXPECT_NE(Contents().find(Span("narvoAttributeValue", "=\"colour:red\"")), std::string::npos);
    EXPECT_FALSE(List("<p style=\"\">x</p>"));
    EXPECT_NE(Contents().find(Span("narvoAttributeValue", "=\"\"")), std::string::npos);
}

TEST_F(Listing, StyleSheetRulesAreCheckedAgainstThePropertyTable) {
    // An unknown name fails its value set too; both land on one line's key.
    // Failed checks in a style sheet do not make the listing fail.
    EXPECT_FALSE(List("<style>\np { colour: red; width: 10px }\nb { width: bogus }\n</style>"));
    std::string const all = Contents();
    EXPECT_NE(all.find(Span("narvoERROR", "colour", kNotWell)), std::string::npos);
    EXPECT_NE(all.find(Span("narvoERROR", "red", kNotWell)), std::string::npos);
    EXPECT_NE(all.find(Span("narvoAttributePropertyStyle", "width") +
                       Span("narvopropertyassign", ":") + Span("narvoS", " ") +
                       Span("narvoAttributeValueStyle", "10px")),
              std::string::npos);
    EXPECT_NE(all.find(Span("narvoERROR", "bogus", kNotWell)), std::string::npos);
    EXPECT_NE(all.find(Span("narvoCSSSelectorStyle", "p ")), std::string::npos);
    EXPECT_EQ(listing->errors, (std::map<std::string, std::string>{{"around line 2", kNotWell},
                                                                   {"around line 3", kNotWell}}));
    // Known values of several words and alternatives pass as one value set.
    EXPECT_FALSE(List("<style>p { margin: 1px 2px; font-family: Arial, serif }</style>"));
    EXPECT_TRUE(listing->errors.empty());
    EXPECT_NE(Contents().find(Span("narvoAttributeValueStyle", "serif")), std::string::npos);
}

TEST_F(Listing, EverythingAfterANodeWithAnErrorIsShownAsAnError) {
    List("<b>x</b><i>y</i>");
    // The first child of the b element is the closing bracket of its tag, so the word x is the
    // second. The name is asserted before the node is changed.
    TQDTDElementStruct* t = reader.tree->children[0]->children[1];
    ASSERT_EQ(t->name, "T");
    t->error = "bad";
    // Relist and not List, since a new read would not show the error set by hand in the kept tree.
    EXPECT_TRUE(Relist());
    // The message appears as a title on the failed node alone. The nodes after it take the error
    // class without a title, even those outside the b element.
    EXPECT_EQ(Contents(), Span("narvoElement", "&lt;b") + Span("narvoTagClose", "&gt;") +
                              Span("narvoERROR", "x", "bad") + Span("narvoERROR", "&lt;/b&gt;") +
                              Span("narvoERROR", "&lt;i") + Span("narvoERROR", "&gt;") +
                              Span("narvoERROR", "y") + Span("narvoERROR", "&lt;/i&gt;"));
}

TEST_F(Listing, AnErrorOnANodeWithoutARangeIsNeitherShownNorCounted) {
    EXPECT_FALSE(List("<style>p { color: red } /* open</style>"));
    EXPECT_EQ(Contents().find("narvoERROR"), std::string::npos);
}

TEST_F(Listing, RepairWarningsBecomeItemsAndAnchorTheirLines) {
    EXPECT_FALSE(List("<ul>\n\n\n\n<li>a\n</ul>\n"));
    EXPECT_EQ(comments.str(),
              "<li>trying repair allowed open tag li" + At(5) + " vs /ul" + At(6) + "\n</li>");
    EXPECT_EQ(listing->anchors, (std::set<std::string>{"5", "6"}));
    EXPECT_NE(out.str().find(AnchoredCell("005", "5")), std::string::npos);
    EXPECT_NE(out.str().find(Cell("004")), std::string::npos);
}

TEST_F(Listing, MarkupThatTheEndCutsIsShownAndNamedInAWarning) {
    EXPECT_FALSE(List("<p>a</p>\n<div cla"));
    EXPECT_EQ(comments.str(),
              "<li>WARNING: the text ends inside a tag or comment, which is left out" + At(2) +
                  "\n</li>");
    // The class differs from that of a failed check in its letter case, and the cut markup does
    // not make the listing fail.
    EXPECT_NE(Contents().find(Span("narvoError", "&lt;div cla")), std::string::npos);
    EXPECT_EQ(listing->anchors, (std::set<std::string>{"2"}));
}

TEST_F(Listing, AStyleSheetKeptAsItStandsIsNamedInAWarning) {
    std::string const kept =
        "<li>WARNING: the style sheet is kept as it stands, as the CSS grammar cannot read it: ";
    // Refused: the grammar's message, and the line where it failed.
    EXPECT_FALSE(List("<p>a</p>\n<style>\n\na{b:}\n</style><p>b</p>"));
    EXPECT_EQ(comments.str(),
              kept + "CSS property must have at least one value 22" + At(4) + "\n</li>");
    EXPECT_EQ(listing->anchors, (std::set<std::string>{"4"}));
    // The rule is shown unchecked in a single span, and the markup after the style element is
    // listed as usual, as the checks below confirm.
    EXPECT_NE(out.str().find(AnchoredCell("004", "4") + Span("narvoCSSstyle", "a{b:}")),
              std::string::npos);
    EXPECT_EQ(Contents().find("narvoERROR"), std::string::npos);
    EXPECT_NE(Contents().find(Span("narvoElement", "&lt;p") + Span("narvoTagClose", "&gt;") +
                              Span("narvoT", "b")),
              std::string::npos);
    // Read short of its end tag: where the grammar stopped.
    EXPECT_FALSE(List("<style>a{b:c}\n}</style>"));
    EXPECT_EQ(comments.str(), kept + "no rule or at-rule starts" + At(2) + "\n</li>");
}

TEST_F(Listing, NothingFromTheDocumentReachesTheListingAsMarkup) {
    // A wrong end tag is quoted in its warning (its name runs up to a blank,
    // "/" or ">"); its text and title bytes are the document's.
    List("<div>\n</span\"onclick=\"alert(1)\"><script>x</script>\n&lt;b&gt; &amp;\n</div>");
    EXPECT_EQ(comments.str(), "<li>WARNING: closing wrong tag (0); originally div" + At(1) +
                                  " vs /span&quot;onclick=&quot;alert(1)&quot;" + At(2) +
                                  "\n</li>");
    // The escapes that the document contains are escaped once more, so a browser shows them as
    // they were typed.
    EXPECT_NE(Contents().find(Span("narvoT", "&amp;lt;b&amp;gt;") + Span("narvoS", " ") +
                              Span("narvoT", "&amp;amp;")),
              std::string::npos);
    // Puts markup into an error message by hand, as the message ends up inside a title attribute
    // and has to be escaped there too.
    reader.tree->children[0]->children[1]->error = "\"><script>alert(2)</script>";
    Relist();
    EXPECT_NE(out.str().find("title=\"&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;\""),
              std::string::npos);
    // The page has a real script element as well, so this also proves that its tag is listed in
    // escaped form.
    for (std::string const& html : {out.str(), comments.str()})
        EXPECT_EQ(html.find("<script"), std::string::npos);
    // A document cannot forge an anchor: its quotes stay escaped.
    List("<div>\n</a href=\"#aroundline9\">\n</div>");
    EXPECT_EQ(listing->anchors, (std::set<std::string>{"1", "2"}));
}

TEST_F(Listing, ShowsEveryByteOfTheDocumentOnceAndInOrder) {
    // The fixed seed yields the same twenty generated pages on each run, so a failure can be
    // repeated.
    PageMaker pages(10);
    // Written by hand to reach what the generated pages leave out: failed and blank declarations,
    // broken style sheets, stray and cut tags, a byte order mark, bare attribute signs and
    // template code inside a tag.
    std::vector<std::string> documents = {
        "<p style=\"color:red;;width:1px;\">&amp;</p>\n",
        "<ul>\n<li>a\n<li>b\n</ul>\n<style>\np { colour: red }\n</style>\n",
        "<style>\n@import url(a.css);\np{;}\n</style><style>\na{b}\n</style><style>a{",
        "<!DOCTYPE html>\n<html><!-- c --><body a=b c='d'>\r\n\n</body></html>",
        "\xEF\xBB\xBF<p>a < b</p>\nx <!-- cut",
        "one</br >two</p>three<!-->four<?x> five</3 x>six <![CDATA[ y > z",
        "<title>t <i></title><pre><b> a\n  b</b></pre><textarea>x <b>\n y</textarea>z",
        "<html><body><div>a<body class=x>b<html lang='en'>c</div></body></html>",
        "<div :class=\"{a: b}\" @click='f()' =x {% if y %}hidden{% endif %} data-\xC3\xA9 / "
        "style=\"color:red\"\f/ style=x\n>a</div><img src=x / >",
    };
    for (int i = 0; i < 20; ++i)
        documents.push_back(pages.Page());
    for (std::string const& document : documents) {
        List(document);
        EXPECT_EQ(ShownText(Contents()), text) << document;
        std::size_t lines = 1;
        // The last byte is left out because a final line feed opens no row: "a" with a line feed
        // counts as one line, and with a "b" after it as two.
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            lines += text[i] == '\n';
        EXPECT_EQ(listing->buffer.size(), lines) << document;
    }
}

TEST_F(Listing, ASecondListingShowsWhatTheFirstMarked) {
    // Returns false in spite of the misspelt property, because failures in a style sheet do not
    // count in the listing that finds them.
    EXPECT_FALSE(List("<style>p { colour: red }</style><b>x</b>"));
    EXPECT_EQ(Contents().find(Span("narvoERROR", "&lt;b")), std::string::npos);
    // The first listing wrote its message into the property node.
    EXPECT_TRUE(Relist());
    EXPECT_NE(Contents().find(Span("narvoERROR", "&lt;b")), std::string::npos);
}

TEST_F(Listing, ADeepDocumentIsListedWithoutRecursion) {
    std::string deep;
    // Stays just below the nesting limit, so that the depth is reached without the reader refusing
    // the page.
    for (int i = 0; i < TQ_READER_MAX_NESTING - 2; ++i)
        deep += "<div>";
    List(deep + "x");
    EXPECT_EQ(ShownText(Contents()), text);
}

TEST_F(Listing, AForeignTextThrowsOutOfRange) {
    List("<b>xyz</b>");
    // The end tag starts at 6, beyond these three characters, while the reader still holds the
    // tree of the longer text.
    std::string shorter = "<b>";
    formated_output w(out, comments, 0);
    EXPECT_THROW(reader.Debug3(shorter, w), std::out_of_range);
}

} // namespace
