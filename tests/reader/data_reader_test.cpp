/*
 * Runs TQDataReader end to end: texts go in through its read operations, and the prints of the
 * resulting elements are compared byte for byte with expected ones. PageOf and XmlOf do one read
 * and print; the table tests feed that print back in and ask for the same bytes again. Other tests
 * script a grammar to fail in the parse or the build phase, read files, hand elements to the
 * caller, or read on several threads. The parse tree a reader keeps points into the grammars of
 * its read, so in these tests the grammars are set up before the reader and outlive it.
 */
#include "read_support.h"

#include "../../fuzz/page_text_oracle.h"

#include "support/temp_dir.h"

#include "base/exception.h"
#include "model/html/element_family.h"
#include "model/html_document.h"
#include "reader/data_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {

using Element = std::unique_ptr<TQXMLComplexElement>;

// Collects the print in a string stream, so a test compares the exact bytes, line feeds included.
std::string Printed(TQXMLComplexElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// Reader and document are new in each call, so nothing from an earlier read can reach the result.
// Captured takes up what the reader writes to standard output, such as its line on a successful
// read. The print is taken from the document afterwards, and an exception from the read passes on
// to the test.
std::string PageOf(std::string const& html) {
    TQDataReader reader;
    TQHTML_Document2 doc;
    Captured([&] { reader.ReadHTMLDocumentFromString(html, doc, 0); });
    return doc.GetBuffer();
}

// A small page, what it prints as after the doctype line, and why it is
// there.
struct PagePrint {
    char const* what;
    char const* source;
    // Leaves out the doctype line, which ExpectPagesPrint puts in front. A page that prints a
    // doctype other than "<!DOCTYPE html>" therefore cannot stand in such a table.
    char const* printed;
};

// Each page prints as given, its print is a fixed point of reading and
// printing, and gumbo shows the same text of page and print (every word and
// line break, every pre's and textarea's text as it stands).
void ExpectPagesPrint(std::vector<PagePrint> const& cases) {
    // The checks are EXPECTs, so one failing page does not hide the results of those after it, and
    // the trace names the page by its label.
    for (PagePrint const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const once = PageOf(c.source);
        EXPECT_EQ(once, std::string("<!DOCTYPE html>\n") + c.printed);
        // The second read takes the first print, not the source. The first pass may change a page,
        // for instance by closing its tags or ordering its attributes; from then on nothing may
        // move.
        EXPECT_EQ(PageOf(once), once);
        // Declared outside the lambda, since Captured returns the output and not the finding. The
        // oracle gets the source alone, and an empty finding means that it has nothing to report.
        std::string finding;
        Captured([&] { finding = PexoPageTextFinding(c.source); });
        EXPECT_EQ(finding, "");
    }
}

// The expected prints here carry their doctype line, which a page without one gets as well. They
// also pin the defaults that reading fills in: a link with only an href gains rel="stylesheet" and
// type="text/css", and a form without a method gains method="POST". Tags left open are closed in
// the print: "<td>1<td>2<tr>" comes out as two closed cells in a closed row.
TEST(DataReader, RepresentativePagesReadAndPrintAsExpected) {
    struct Case {
        char const* page;
        char const* printed;
    } const cases[] = {
        {"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Pump 3</title>\n<link href=\"narvo.css\">\n<style>\nbody { margin: 0 }\n"
         "</style>\n</head>\n<body>\n<h1>Pump 3</h1>\n<p>Pressure <b>2.5</b> bar\n<p>OK\n"
         "</body>\n</html>\n",
         "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n"
         "<title>Pump 3</title><link href=\"narvo.css\" rel=\"stylesheet\" type=\"text/css\" />\n"
         "<style type=\"text/css\">\nbody {\n  margin:0;\n}\n\n</style></head><body> "
         "<h1>Pump 3</h1> <p>Pressure <b>2.5</b> bar </p><p>OK </p></body></html>"},
        {"<table><tr><td>1<td>2<tr><td>3</table>",
         "<!DOCTYPE html>\n<table>\n<tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"},
        {"<form action=\"/set\"><select name=\"m\"><option value=\"1\">On<option>Off</select>"
         "<input type=\"submit\" value=\"Go\"></form>",
         "<!DOCTYPE html>\n<form action=\"/set\" method=\"POST\"><select name=\"m\">\n"
         "<option value=\"1\">On</option><option>Off</option></select><input type=\"submit\" "
         "value=\"Go\" /></form>"},
        {"<ul>\n  <li>one\n  <li>two\n</ul>",
         "<!DOCTYPE html>\n<ul>\n<li>one </li><li>two </li></ul>"},
        {"<div><script>var a = '<p>';</script><br><img src=\"a.png\" alt=\"\"></div>",
         "<!DOCTYPE html>\n<div><script type=\"text/javascript\">\nvar a = '<p>';</script>"
         "<br /><img alt=\"\" src=\"a.png\" /></div>"},
    };
    // The trace is the page itself, as these cases have no label.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(PageOf(c.page), c.printed);
    }
}

TEST(DataReader, ReadingPrintedPagesAgainChangesThemNoMore) {
    // After one print, reading and printing again gives the same bytes,
    // however often a page is stored and read again: no line feed of the
    // printer's comes back as text, in elements that keep text or whitespace
    // (the generic B) alike.
    for (unsigned seed = 1; seed <= 150; ++seed) {
        // The trace holds the whole generated page, so a failure shows the text that caused it and
        // not just a seed.
        std::string const page = PageMaker(seed).Page();
        SCOPED_TRACE(page);
        // The first print is not compared with the page, as it may differ from it. It serves as
        // the starting point that the next pass has to reproduce.
        std::string const once = PageOf(page);
        EXPECT_EQ(PageOf(once), once);
    }
}

// The XML text of a read with the XML grammar alone, as the storage reads.
std::string XmlOf(std::string const& xml) {
    // Declared before the reader and so destroyed after it: the tree that the reader still holds
    // at the end of the function points into these grammars.
    TQDTDs grammars;
    auto grammar = std::make_unique<TQDTD_XML>();
    // The slot is made before the grammar is released. If adding the key threw, the unique_ptr
    // would still own the grammar; once released, the pointer lives in the map alone.
    TQDTD*& slot = grammars["XMLdocument"];
    slot = grammar.release();
    TQDataReader reader;
    Element read;
    // The read returns an element that the caller owns, so it goes straight into a unique_ptr
    // outside the lambda. The text has to yield an element, because the next line dereferences it.
    Captured([&] { read.reset(reader.Read(xml, grammars, "XMLdocument", "Document", 0)); });
    return Printed(*read);
}

// Each row pairs a source with its first print and runs through that print once more. Some rows
// show what is given up and what stays: in "color:a'b; width:1px" the declaration with the stray
// quote goes and width:1px remains, and a style with nothing left is not printed at all. An end
// tag prints in the letter case of its start tag, so "<script>x</SCRIPT>" ends in "</script>".
// CDATA sections that stand side by side stay separate, since "]]>" inside a single one would end
// it.
TEST(DataReader, OnePrintIsAFixedPointOfReadingAndPrinting) {
    struct Case {
        char const* what;
        // True reads and prints with the XML grammar through XmlOf, false as an HTML page through
        // PageOf. Only pages gain a doctype line, so the XML rows expect none unless their source
        // has one.
        bool xml;
        char const* source;
        char const* printed; // the first print, which then stays
    } const cases[] = {
        {"a line feed after a short tag in an element that keeps text", false,
         "<span><link rel=\"a\"></span>",
         "<!DOCTYPE html>\n<span><link rel=\"a\" type=\"text/css\" /></span>"},
        {"a line feed before a first child in an element that keeps text", false,
         "<span><svg></svg></span>", "<!DOCTYPE html>\n<span><svg></svg></span>"},
        {"inline void elements between words", false, "<p>e<img>f<br>g</p>",
         "<!DOCTYPE html>\n<p>e<img />f<br />g</p>"},
        {"a void element in an element that keeps whitespace", false, "<pre>a<br>\nb</pre>",
         "<!DOCTYPE html>\n<pre>a<br />\nb</pre>"},
        {"a comment in an element that keeps text", false, "<div>a<!-- c -->b</div>",
         "<!DOCTYPE html>\n<div>a<!-- c -->b</div>"},
        {"a stray quote in a style", false, "<b style=color:'>x</b>", "<!DOCTYPE html>\n<b>x</b>"},
        {"stray quotes in two declarations", false,
         "<b style=\"color:a'b; width:1px\" style=\"color:c'd\">x</b>",
         "<!DOCTYPE html>\n<b style=\"width:1px; \">x</b>"},
        {"a double quote inside a value", false, "<p title='say \"hi\"'>x</p>",
         "<!DOCTYPE html>\n<p title=\"say &quot;hi&quot;\">x</p>"},
        {"quotes in a style value", false, "<i style='font-family:\"A;B\"'>x</i>",
         "<!DOCTYPE html>\n<i style=\"font-family:&quot;A;B&quot;; \">x</i>"},
        {"a script in other letter cases", false, "<sCript>a<script>b</script>",
         "<!DOCTYPE html>\n<sCript>\na<script>b</sCript>"},
        {"a script ended in capitals", false, "<script>x</SCRIPT><p>y</p>",
         "<!DOCTYPE html>\n<script type=\"text/javascript\">\nx</script><p>y</p>"},
        {"an equals sign before the end of the start tag", false, "<a b=>x</a>",
         "<!DOCTYPE html>\n<a b>x</a>"},
        {"blanks around an end tag that closes nothing", false, "<p>a </b> b</p>",
         "<!DOCTYPE html>\n<p>a b</p>"},
        {"a CDATA section in a page", false, "<p><![CDATA[x<y]]></p>",
         "<!DOCTYPE html>\n<p><![CDATA[x<y]]></p>"},
        {"CDATA sections in XML", true, "<r><![CDATA[a<b & c]]>d<![CDATA[]]]]><![CDATA[>]]></r>",
         "<r><![CDATA[a<b & c]]>d<![CDATA[]]]]><![CDATA[>]]></r>"},
        {"a doctype whose subset never ends", false, "<!doctype [><m] s>",
         "<!DOCTYPE >\n<m] s></m]>"},
        {"a doctype whose subset never ends, its name kept", false, "<!doctype html [ x><p>a</p>",
         "<!DOCTYPE html>\n<p>a</p>"},
        {"a bracket in a doctype's public identifier", false,
         "<!DOCTYPE html PUBLIC \"-//X//DTD [Y]//EN\"><script>if (a[0]>1) f();</script>",
         "<!DOCTYPE html PUBLIC \"-//X//DTD [Y]//EN\">\n<script type=\"text/javascript\">\nif "
         "(a[0]>1) f();</script>"},
        {"a document type with an internal subset", true,
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n <!ENTITY a \"b>\">\n]>\n<r/>",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n <!ENTITY a \"b>\">\n]>\n<r />"},
        {"a subset whose literal holds \"]>\"", true,
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"]>\">]><r><c>t</c></r>",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"]>\">]>\n<r>\n<c>t</c></r>"},
        {"a subset of every kind of declaration", true,
         "<!DOCTYPE r [ %p; <!ATTLIST r a CDATA ']>'> <!-- ]> --> <?x ]> ?>\n] ><r/>",
         "<!DOCTYPE r [ %p; <!ATTLIST r a CDATA ']>'> <!-- ]> --> <?x ]> ?>\n] >\n<r />"},
        {"a page's subset whose comment holds \"]>\"", false, "<!DOCTYPE html [<!-- ]> -->]>",
         "<!DOCTYPE html [<!-- ]> -->]>\n"},
        {"a page's subset that meets an element", false,
         "<!DOCTYPE html [<html><body><p>a</p><p>q]>r</p><p>last</p></body></html>",
         "<!DOCTYPE html>\n<body><p>a</p><p>q]>r</p><p>last</p></body>"},
        {"void elements in a generic element", true, "<a><b/>\n<c/></a>", "<a>\n<b />\n<c /></a>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Both helpers have the same signature, so the choice yields a plain function pointer and
        // the two kinds of source share the checks below.
        auto cycle = c.xml ? XmlOf : PageOf;
        std::string const once = cycle(c.source);
        EXPECT_EQ(once, c.printed);
        EXPECT_EQ(cycle(once), once);
    }
}

// The shapes in which real pages lost their text, each in a small page: the
// print holds every word, and it is a fixed point of reading and printing.
TEST(DataReader, PagesKeepTheirText) {
    // The escaping depends on what the print would put side by side. In "<p>a < b</p>" a blank
    // follows the "<", so it can be printed raw. In "<p>x<</b>p y</p>" the stray "</b>" is
    // dropped, which moves "x<" next to "p y"; raw, that would read back as a p tag, so the print
    // has "x&lt;p y". Where "&amp" and ";" would meet in the same way, an empty comment is printed
    // between them, because escaping would change the text.
    ExpectPagesPrint({
        // A "<" that opens no markup is text.
        {"a blank after <", "<p>a < b</p>", "<p>a < b</p>"},
        {"a digit after <", "<p>1<2</p>", "<p>1<2</p>"},
        {"an operator after <", "<p>a <= b</p>", "<p>a <= b</p>"},
        {"a blank after </ opens what a browser takes for a comment", "<p>a </ b</p>c",
         "<p>a c</p>"},
        {"a shell line", "<pre>zpipe < foo.txt > foo.txt.z</pre>",
         "<pre>zpipe < foo.txt > foo.txt.z</pre>"},
        {"a template tag", "<p><%= data.answer %></p>", "<p><%= data.answer %></p>"},
        // Joined across a stray end tag, a "<" would open a tag in the print.
        {"a </ that ends the page", "<p>a</", "<p>a&lt;/</p>"},
        {"a < and a letter either side of a stray end tag", "<p>x<</b>p y</p>", "<p>x&lt;p y</p>"},
        {"a <, a / and a letter around stray end tags", "<p>x<</b>/</i>p</p>", "<p>x&lt;/p</p>"},
        {"a < and a / around a stray end tag", "<p>a<</b>/ =b</p>", "<p>a&lt;/ =b</p>"},
        // ... and words that would read otherwise joined stay apart.
        {"a character reference either side of a stray end tag", "<p>x&amp</b>;y z&</b>amp;</p>",
         "<p>x&amp<!---->;y z&<!---->amp;</p>"},
        {"a character's bytes either side of a stray end tag", "<p>\xC3</b>\xA4</p>",
         "<p>\xC3<!---->\xA4</p>"},
        // Markup that the end of the text cuts ends the page before it.
        {"a start tag cut", "<p>a</p><div cla", "<p>a</p>"},
        {"a comment cut", "<p>a</p><!-- unterminated", "<p>a</p>"},
        {"an end tag cut", "<p>a</p", "<p>a</p>"},
        // Text at the top stays; the page's own doctype stays.
        {"text around the page", "first<!DOCTYPE html><html><body>a</body></html>last",
         "first<html>\n<body>a</body></html>last"},
        {"a page of plain text", "hello world", "hello world"},
        {"a template line before the doctype",
         "{% extends \"base.html\" %}\n<!DOCTYPE html>\n<p>x</p>\n",
         "{% extends \"base.html\" %} <p>x</p>"},
        // Words keep their spaces where whitespace between elements goes.
        {"tt keeps text", "<tt>a b c</tt>", "<tt>a b c</tt>"},
        {"canvas fallback", "<canvas>Your browser does not support <b>canvas</b>.</canvas>",
         "<canvas>Your browser does not support <b>canvas</b>.</canvas>"},
        {"object, progress, meter, output and menu fallbacks",
         "<object>No plugin</object><progress>one of two</progress><meter>a b</meter>"
         "<output>c d</output><menu>e f</menu>",
         "<object>No plugin</object><progress>one of two</progress><meter>a b</meter>"
         "<output>c d</output><menu>e f</menu>"},
        {"text directly in lists and tables", "<ul>a b<li>x</li> c d </ul><table>t u</table>",
         "<ul>a b<li>x</li> c d </ul><table>t u</table>"},
        {"whitespace between elements", "<ul> <li>a</li>\n <li>b</li> </ul>",
         "<ul>\n<li>a</li><li>b</li></ul>"},
        {"a word after a comment and a void element", "<ul>a <!-- c --> b <br> c</ul>",
         "<ul>a <!-- c -->\nb <br />\nc</ul>"},
        // An end tag closes its element through those open inside it.
        {"a paragraph ends its bold", "<p>Hello <b>world</p><a href=x>link</a>",
         "<p>Hello <b>world</b></p><a href=\"x\">link</a>"},
        {"a cell ends its span", "<table><tr><td><span>a</td><td>b</td></tr></table>after",
         "<table>\n<tr><td><span>a</span></td><td>b</td></tr></table>after"},
        {"an end tag that closes nothing", "<p>a </x>b</p>", "<p>a b</p>"},
        // ... but a formatting element's end tag closes no block opened inside
        // it, which keeps what follows, as in a browser.
        {"a bold's end tag inside a pre", "<b><pre>x</b> y\n z</pre>w",
         "<b><pre>x y\n z</pre>w</b>"},
        // A form's end tag ends no element open inside the form, and a
        // span's stops at a block, as in a browser.
        {"a form's end tag inside a pre", "<form><pre>a</form> b</pre>c",
         "<form method=\"POST\"><pre>a b</pre>c</form>"},
        {"a span's end tag inside a block", "<span><div>x</span> y</div>z",
         "<span><div>x y</div>z</span>"},
        {"a pre's end tag inside a table", "<pre>a<table><tr><td>b</pre>c</td></tr></table>d</pre>",
         "<pre>a<table><tr><td>bc</td></tr></table>d</pre>"},
        {"the start tags of html, head and body inside the page",
         "<html><body><div>a<body class=x><pre>b<html lang=en><head>c</pre></div></body></html>",
         "<html>\n<body><div>a<pre>bc</pre></div></body></html>"},
        {"the end tags of body and html inside a pre", "<body><pre>a</body></html>\n b</pre>",
         "<body><pre>a\n b</pre></body>"},
        {"a table part's end tag inside a block, outside a table and in one",
         "<tbody><pre>a</tbody> b</pre><table><tr><td><pre>c</td></tr></table>d",
         "<tbody>\n<pre>a b</pre><table>\n<tr><td><pre>c</pre></td></tr></table>d</tbody>"},
        // An HTML block ends svg content, but not in an element of svg that
        // holds HTML, where "/>" ends no element that is not void.
        {"a block in svg", "<svg><circle/><div>a</div></svg>b",
         "<svg>\n<circle /></svg><div>a</div>b"},
        {"an end tag of p in svg", "<svg><g></p>x</g></svg>", "<svg>\n<g></g></svg><p></p>x"},
        {"an end tag of p in svg inside a p, past an svg element named as a block",
         "<p>a<svg><section>x</P>y", "<p>a<svg>\n<section>x</section></svg></p>y"},
        {"an end tag of b in svg inside a b", "<b>a<svg><section>x</b>y",
         "<b>a<svg>\n<section>x</section></svg></b>y"},
        {"a block in svg's foreignObject", "<svg><foreignObject><div/>x</foreignObject></svg>",
         "<svg>\n<foreignObject>\n<div>x</div></foreignObject></svg>"},
        // A browser's p holds no block: a "</p>" behind one is an empty p.
        {"an end tag of p inside a pre", "<p>a<pre>x</p>y</pre>z", "<p>a<pre>x<p></p>y</pre>z</p>"},
        {"an end tag of p inside a cell and a list item", "<p>a<li>b<th>c</p>d</th></li>e</p>",
         "<p>a<li>b<th>c<p></p>d</th></li>e</p>"},
        // "</br>" is a br and a "</p>" that closes nothing an empty p, as a
        // browser reads them; other end tags that close nothing go.
        {"an end tag of br", "one</br>two <p>a</BR >b</p>", "one<br />\ntwo <p>a<BR />b</p>"},
        {"an end tag of p that closes nothing", "<p>a</p></p>b<div>c</p>d</div>",
         "<p>a</p><p></p>b<div>c<p></p>d</div>"},
        {"an end tag of a void element", "a</img>b</hr>c", "abc"},
        // An end tag's name ends at a blank or "/": what follows it up to its
        // ">" outside quoted values belongs to no name.
        {"an end tag with attributes", "<div>a</div class=\"x>y\">b<p>c</p title=x>d",
         "<div>a</div>b<p>c</p>d"},
        {"an end tag of br with a slash", "one</br/>two", "one<br />\ntwo"},
        // Blanks before ">" belong to no name.
        {"a blank before >", "<div>a</div >b<div>c</div>", "<div>a</div>b<div>c</div>"},
        {"a line end before >", "<H2>t</H2\n><p>x</p>", "<H2>t</H2><p>x</p>"},
    });
    // A byte order mark goes, and the doctype after it stays the page's.
    std::string const marked =
        PageOf("\xEF\xBB\xBF<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<p>x</p>");
    // Stands apart from the table because ExpectPagesPrint expects "<!DOCTYPE html>" in front of
    // every print, while this page prints its own doctype with a public identifier. The comparison
    // is over the whole print, so it also shows that the three bytes of the mark are gone.
    EXPECT_EQ(marked, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<p>x</p>");
}

// Markup that the end of the text does not cut is read as a browser reads
// it, and the page goes on after it: no word after it is lost.
TEST(DataReader, MarkupThatTheEndDoesNotCutNeverEndsThePage) {
    // Such markup ends at its first ">", which the rows let one trace. In "<?php if ($a > $b) ?>
    // y" the instruction stops after "$a", the print closes it as "<?php if ($a ?>", and " $b) ?>
    // y" is left as text. "<![CDATA[ y > z" loses all up to the ">" and leaves " z". The second
    // doctype ends at the ">" of its entity, so "]>d" remains as text. Empty comments, "<!-->" and
    // "<!--->" alike, print as "<!---->".
    ExpectPagesPrint({
        {"an empty comment", "<p>a<!-->b</p><p>c</p>", "<p>a<!---->b</p><p>c</p>"},
        {"an empty comment with a dash", "<p>a<!--->b</p><p>c</p>", "<p>a<!---->b</p><p>c</p>"},
        {"a comment that --!> closes", "<p>a<!-- x --!>b</p>", "<p>a<!-- x -->b</p>"},
        {"an instruction whose ?> never comes", "<p>a <?x> b</p>", "<p>a <?x?> b</p>"},
        {"an instruction whose ?> comes after another", "a <?x> b <?y?> c", "a <?x?>\nb <?y?>\nc"},
        {"a template's instruction", "<p>x <?php echo $a; ?> y</p>",
         "<p>x <?php echo $a; ?> y</p>"},
        {"an instruction holding >", "<p>x <?php if ($a > $b) ?> y</p>",
         "<p>x <?php if ($a ?> $b) ?> y</p>"},
        {"a declaration", "<p>a<!x>b</p>", "<p>ab</p>"},
        {"an end tag without a name", "<p>a</>b</3 x>c</p>", "<p>abc</p>"},
        {"a CDATA section without its end", "<p>a <![CDATA[ y > z</p>", "<p>a z</p>"},
        {"a second doctype with a subset", "<p>a<!DOCTYPE x [<!ENTITY b \"c\">]>d</p>",
         "<p>a]>d</p>"},
    });
}

// Whitespace inside a pre stays as it stands in every element below it, and
// a textarea's or a title's content is text up to its end tag, as a browser
// shows them; each prints so that it reads back the same.
TEST(DataReader, PreformattedTextAndFieldValuesKeepTheirLines) {
    // The line feeds after a start tag need care, because a line feed directly behind "<pre>" is
    // not content. In "<pre></x>\nx" a stray end tag stands between, so the line feed counts, and
    // the print writes another before it: "<pre>\n\nx". Behind "</>", which is read as nothing at
    // all, the same line feed is the first one, and the print has only "<pre>\nx". Adding or
    // losing one here would shift the text on each further read.
    ExpectPagesPrint({
        {"a code block", "<pre><code>fn main() {\n    x();\n}</code></pre>",
         "<pre>\n<code>fn main() {\n    x();\n}</code></pre>"},
        {"elements that drop whitespace elsewhere",
         "<pre><ul>\n <li>a</li>\n</ul> <span> x  y </span><br>\n<!-- c -->\nz</pre>",
         "<pre>\n<ul>\n <li>a</li>\n</ul> <span> x  y </span><br />\n<!-- c -->\nz</pre>"},
        {"an element that prints a line feed before its first child",
         "<pre><b><i>a</i>\tb</b><x-y><i>c</i></x-y></pre>",
         "<pre>\n<b><i>a</i>\tb</b><x-y><i>c</i></x-y></pre>"},
        {"a pre's first line feed behind an end tag that closes nothing",
         "<pre></x>\nx</pre><pre><!x>\r\ny</pre>", "<pre>\n\nx</pre><pre>\n\r\ny</pre>"},
        {"a pre's first line feed behind a </>, which is nothing to a browser",
         "<pre></>\nx</pre><pre></></>\n\ny</pre>", "<pre>\nx</pre><pre>\n\ny</pre>"},
        {"a script in a pre", "<pre>a<script>\n\nf()</script>b</pre>",
         "<pre>a<script type=\"text/javascript\">\n\nf()</script>b</pre>"},
        {"a pre in capitals", "<PRE><b> x  y </b></PRE><p> a  b </p>",
         "<PRE>\n<b> x  y </b></PRE><p> a b </p>"},
        {"a textarea holding markup and lines",
         "<div><textarea>a  </div> <b>x</b>\n  y\n</textarea></div>z",
         "<div><textarea>a  </div> <b>x</b>\n  y\n</textarea></div>z"},
        {"a textarea's first line feed", "<textarea>\n\nx</textarea>",
         "<textarea>\n\nx</textarea>"},
        {"a textarea without its end", "<p>a<textarea>b </p> c",
         "<p>a<textarea>b </p> c</textarea></p>"},
        {"a title holding markup", "<title>A <b>bold</b> <!-- c --> title</title><p>x",
         "<title>A <b>bold</b> <!-- c --> title</title><p>x</p>"},
        {"the elements whose content a browser reads as text",
         "<xmp><p>a</xmp><iframe><!-- b</iframe><noembed></p>c</noembed><noframes><?d",
         "<xmp><p>a</xmp><iframe><!-- b</iframe><noembed></p>c</noembed><noframes><?d"
         "</noframes>"},
        {"a noscript as a browser that runs scripts reads it", "<noscript><p>a</noscript>b",
         "<noscript><p>a</noscript>b"},
        {"an xmp that the end of the text cuts in a </", "<xmp>a</", "<xmp>a</</xmp>"},
        // Their end tags end as a browser ends them.
        {"a textarea's end tag with more in it", "<textarea>a</textarea  x>b</textarea>c",
         "<textarea>a</textarea>bc"},
        {"a textarea whose end tag the end of the text cuts", "<p>a<textarea>b</textarea x",
         "<p>a<textarea>b</textarea></p>"},
        {"a script's end tag with more in it", "<script>a</script x>b<title>c</titlex>d</title>",
         "<script type=\"text/javascript\">\na</script>b<title>c</titlex>d</title>"},
        {"a noscript in svg whose text ends the page in </", "<svg><noscript>a</",
         "<svg>\n<noscript>a&lt;/</noscript></svg>"},
        {"a textarea in svg", "<svg><textarea><g>x</g></textarea></svg>",
         "<svg>\n<textarea><g>x</g></textarea></svg>"},
        // "/>" ends no element that is not void, as a browser reads it.
        {"a pre written as a short tag", "<pre/>  a\n b</pre>c", "<pre>  a\n b</pre>c"},
        {"a textarea written as a short tag", "<textarea/>a </div></textarea>",
         "<textarea>a </div></textarea>"},
        {"a script written as a short tag", "<script src=\"a.js\"/><p>hidden</p></script><p>x",
         "<script src=\"a.js\" type=\"text/javascript\">\n<p>hidden</p></script><p>x</p>"},
    });
}

// Valid CSS that real pages carry, style sheets that the CSS grammar cannot
// read, and pages that end inside their style element: the page reads, its
// print holds every word, and it is a fixed point of reading and printing.
TEST(DataReader, StyleSheetsNeverCostTheirPage) {
    // The print shows which way a sheet went. One that the grammar reads is laid out anew, a
    // declaration to a line with two blanks before it, and "p{color:red;;}" loses its empty
    // declaration. One that it cannot read, such as "a{b:c}}", is printed unchanged behind a line
    // feed. The nested rule falls in between: it is laid out as a block holding a rule, and
    // "color:red; &:hover" stands where that rule's selector goes, so that no word is lost.
    ExpectPagesPrint({
        {"an empty declaration", "<style>p{color:red;;}</style><p>x",
         "<style type=\"text/css\">\np {\n  color:red;\n}\n\n</style><p>x</p>"},
        {"a block of an empty declaration", "<style>p{;}</style><p>x",
         "<style type=\"text/css\">\np {\n}\n\n</style><p>x</p>"},
        {"escaped quotes in strings", "<style>q{content:\"x\\\"y\" 'a\\'b'}</style><p>x",
         "<style type=\"text/css\">\nq {\n  content:\"x\\\"y\" 'a\\'b';\n}\n\n</style><p>x</p>"},
        {"escapes in selectors", "<style>.a\\:b, #x\\{ {c:d}</style><p>x",
         "<style type=\"text/css\">\n.a\\:b, #x\\{ {\n  c:d;\n}\n\n</style><p>x</p>"},
        {"statement at-rules",
         "<style>@charset \"utf-8\";\n@import url(a.css);\n"
         "@namespace svg url(http://www.w3.org/2000/svg);\n@layer a, b;\n"
         "p{c:d}</style><p>x",
         "<style type=\"text/css\">\n@charset \"utf-8\";\n@import url(a.css);\n"
         "@namespace svg url(http://www.w3.org/2000/svg);\n@layer a, b;\np {\n  c:d;\n}\n\n"
         "</style><p>x</p>"},
        {"block at-rules",
         "<style>@font-face{font-family:x;src:url(a.woff)} "
         "@supports (display:grid){p{c:d}} @page :first{margin:1in} "
         "@keyframes k{from{top:0}to{top:1px}}</style><p>x",
         "<style type=\"text/css\">\n@font-face {\n  font-family:x;\n  src:url(a.woff);\n}\n\n"
         "@supports (display:grid) {\np {\n  c:d;\n}\n\n}\n\n@page :first {\n  margin:1in;\n}\n\n"
         "@keyframes k {\nfrom {\n  top:0;\n}\n\nto {\n  top:1px;\n}\n\n}\n\n</style><p>x</p>"},
        {"parentheses and strings in values",
         "<style>a{background:url(\"a(b).png\");"
         "b:url(data:x;base64,AA==) !important;"
         "width:calc(1px + (2px * 3))}</style><p>x",
         "<style type=\"text/css\">\na {\n  background:url(\"a(b).png\");\n"
         "  b:url(data:x;base64,AA==) !important;\n  width:calc(1px + (2px * 3));\n}\n\n"
         "</style><p>x</p>"},
        {"braces in strings", "<style>a[title=\"{}\"]{content:\"}\"}</style><p>x",
         "<style type=\"text/css\">\na[title=\"{}\"] {\n  content:\"}\";\n}\n\n</style><p>x</p>"},
        {"selectors with commas in parentheses", "<style>a:is(.b, .c):not(.d,.e){f:g}</style><p>x",
         "<style type=\"text/css\">\na:is(.b, .c):not(.d,.e) {\n  f:g;\n}\n\n</style><p>x</p>"},
        // What the grammar cannot read stays as it stands.
        {"a stray brace", "<style>a{b:c}}</style><p>x",
         "<style type=\"text/css\">\na{b:c}}</style><p>x</p>"},
        {"a declaration without a colon", "<style>a{b;c:d}</style><p>x",
         "<style type=\"text/css\">\na{b;c:d}</style><p>x</p>"},
        {"a nested rule", "<style>a{color:red; &:hover{color:blue}}</style><p>x",
         "<style type=\"text/css\">\na {\ncolor:red; &:hover {\n  color:blue;\n}\n\n}\n\n"
         "</style><p>x</p>"},
        {"a style end tag in capitals", "<p>x</p><STYLE>a{b}</STYLE ><p>y",
         "<p>x</p><STYLE>\na{b}</STYLE><p>y</p>"},
        // A page that ends inside its style element keeps what came before.
        {"a page cut in a declaration",
         "<p>x</p><style>p{color:", "<p>x</p><style type=\"text/css\">\np{color:</style>"},
        {"a page cut in a comment", "<p>x</p><style>p{color:red} /* note",
         "<p>x</p><style type=\"text/css\">\np{color:red} /* note</style>"},
        {"a page cut in a string", "<p>x</p><style>p{content:\"a b",
         "<p>x</p><style type=\"text/css\">\np{content:\"a b</style>"},
    });
    // Nor does a style attribute: a declaration without a colon is skipped,
    // as a browser skips it, and the page reads.
    EXPECT_EQ(PageOf("<p style=\"say 'hi'; color: red\">x</p>"),
              "<!DOCTYPE html>\n<p style=\"color:red; \">x</p>");
}

// A start tag keeps its element whatever attribute names a browser takes:
// the names of templates and frameworks, stray "/", form feeds. Of repeated
// attributes the first counts, as in a browser. The print holds every
// attribute and word, and it is a fixed point of reading and printing.
TEST(DataReader, StartTagsKeepEveryAttributeABrowserTakes) {
    // The prints list the attributes in byte order of their names and not in source order: href
    // before @click comes out as @click before href. The words of a template tag are names too, so
    // "{% if x %}" is scattered over the tag, with each word printed once. A bare name that is
    // followed by a name beginning with "=" needs its empty value written out: printed as ":a =b",
    // it would read back as :a with the value b, hence ":a=\"\" =b=\"\"".
    struct Case {
        char const* what;
        // Also picks the rule for repeats: in a page x=1 x=2 X=3 keeps x="1", whatever the letter
        // case, while the XML row keeps the last value, x="2".
        bool xml;
        char const* source;
        char const* printed;
    } const cases[] = {
        {"an event name of a framework", false,
         "See <a href=\"/docs\" @click=\"track()\">the docs</a>",
         "<!DOCTYPE html>\nSee <a @click=\"track()\" href=\"/docs\">the docs</a>"},
        {"names of templates", false,
         "<div :class=\"{a: b}\" v-on:click.prevent=\"go\" (click)=\"f()\" [value]=\"v\" "
         "*ngIf=\"shown\" #ref _private {x}>t</div>",
         "<!DOCTYPE html>\n<div #ref (click)=\"f()\" *ngIf=\"shown\" :class=\"{a: b}\" "
         "[value]=\"v\" _private v-on:click.prevent=\"go\" {x}>t</div>"},
        {"names beginning with bytes above 127", false,
         "<p data-\xC3\xA9=\"1\" \xC3\xA9t\xC3\xA9>x</p>",
         "<!DOCTYPE html>\n<p data-\xC3\xA9=\"1\" \xC3\xA9t\xC3\xA9>x</p>"},
        {"quotes and < in names", false, "<p \"q\"='<' a<b c'd=e>x</p>",
         "<!DOCTYPE html>\n<p \"q\"=\"<\" a<b c'd=\"e\">x</p>"},
        {"template tags in a start tag", false,
         "<input {% if x %}readonly{% endif %} name=\"q\">after",
         "<!DOCTYPE html>\n<input %} %}readonly{% endif if name=\"q\" x {% />\nafter"},
        {"a template expression in a start tag", false, "<div {{attrs}}>t</div>",
         "<!DOCTYPE html>\n<div {{attrs}}>t</div>"},
        {"a / that stands apart before >", false, "<img src=\"x\" / >after",
         "<!DOCTYPE html>\n<img src=\"x\" />\nafter"},
        {"a / before a name", false, "<ul><li/ class=a>x</ul><a / href=y>l</a>",
         "<!DOCTYPE html>\n<ul>\n<li class=\"a\">x</li></ul><a href=\"y\">l</a>"},
        {"an = that begins a name", false, "<p =x>a</p>", "<!DOCTYPE html>\n<p =x>a</p>"},
        {"bare names before names that begin with =", false, "<p =b / =c=1 :a>x</p>",
         "<!DOCTYPE html>\n<p :a=\"\" =b=\"\" =c=\"1\">x</p>"},
        {"form feeds between names and around =", false, "<p\fa\fb\f=\fc>x</p>",
         "<!DOCTYPE html>\n<p a b=\"c\">x</p>"},
        {"blanks around =", false, "<p a b =c d= e>x</p>",
         "<!DOCTYPE html>\n<p a b=\"c\" d=\"e\">x</p>"},
        {"an = that begins a value", false, "<p d==x e= =y>x</p>",
         "<!DOCTYPE html>\n<p d=\"=x\" e=\"=y\">x</p>"},
        {"a quote that never closes takes in the rest of the text", false, "x <a href=\"y>z",
         "<!DOCTYPE html>\nx "},
        {"a quote that never closes behind one that does", false,
         "x<a/=b=\"c/d=\"/e\" / f=\"g >h\ni", "<!DOCTYPE html>\nx"},
        // Of repeated names, in any letter case, the first counts.
        {"repeated values", false, "<a x=1 x=2 X=3>y</a>", "<!DOCTYPE html>\n<a x=\"1\">y</a>"},
        {"repeated bare names", false, "<a b b=1 B>x</a><a c=1 c>y</a>",
         "<!DOCTYPE html>\n<a b>x</a><a c=\"1\">y</a>"},
        {"repeated members of every element", false,
         "<div class=\"a\" class=\"b\" id=1 ID=2 style=\"color:red\" style=\"width:1px\">x</div>",
         "<!DOCTYPE html>\n<div class=\"a\" id=\"1\" style=\"color:red; \">x</div>"},
        {"a repeated member with a default", false,
         "<script type=\"module\" type=\"text/javascript\">f()</script>",
         "<!DOCTYPE html>\n<script type=\"module\">\nf()</script>"},
        {"two template tags that repeat their words", false,
         "<p {% if a %}hidden{% endif %} {% if b %}x{% endif %}>t</p>",
         "<!DOCTYPE html>\n<p %} %}hidden{% %}x{% a b endif if {%>t</p>"},
        // XML keeps its names and the last of repeats.
        {"XML repeats", true, "<r x=\"1\" x=\"2\"/>", "<r x=\"2\" />"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto cycle = c.xml ? XmlOf : PageOf;
        std::string const once = cycle(c.source);
        EXPECT_EQ(once, c.printed);
        EXPECT_EQ(cycle(once), once);
    }
}

// An unescaped "Vec<T>" in every item opens an element that its item's end
// tag closes: the list stays two levels deep, however long.
TEST(DataReader, AnEndTagClosesWhatOpenedInsideItsElement) {
    // Were the T left open by its item's end tag, the next li would land inside it, and the tree
    // would grow deeper with every item. A thousand items make that visible in the counts below.
    std::string page = "<ul>";
    for (int i = 0; i < 1000; ++i)
        page += "<li>a Vec<T> of " + std::to_string(i) + "</li>\n";
    page += "</ul><p>after</p>";
    TQDataReader reader;
    TQHTML_Document2 doc;
    Captured([&] { reader.ReadHTMLDocumentFromString(page, doc, 0); });
    // The lists hold pointers to elements inside doc, which still owns them, so nothing here is
    // deleted.
    TQXMLComplexElement::ElementList items;
    doc.FindObjects("li", items, -1);
    EXPECT_EQ(items.size(), 1000u);
    TQXMLComplexElement::ElementList lists;
    doc.FindObjects("ul", lists, -1);
    // An ASSERT, because the next check calls front(), which must not be done on an empty list.
    ASSERT_EQ(lists.size(), 1u);
    // Exactly the thousand li, so the line feeds behind the items have left no text children
    // between them.
    EXPECT_EQ(lists.front()->children.size(), 1000u);
    // If the list had failed to close, the paragraph would sit somewhere inside it and the
    // document's last child would be the ul.
    TQXMLComplexElement* last = doc.children.back();
    EXPECT_EQ(Printed(*last), "<p>after</p>");
}

TEST(DataReader, WhatAnXmlFileHoldsIsKeptOrRefusedNeverDropped) {
    TQDTDs grammars;
    auto grammar = std::make_unique<TQDTD_XML>();
    TQDTD*& slot = grammars["XMLdocument"];
    // One grammar set serves all the cases, while each case has its own reader, which is gone
    // before the set is.
    slot = grammar.release();
    struct Case {
        char const* xml;
        char const* message;
    } const cases[] = {
        {"<r><!ELEMENT r ANY></r>",
         "ERROR: the declaration at byte 3 cannot be kept: <!ELEMENT r ANY>"},
        {"<!ENTITY a \"b\"><r/>",
         "ERROR: the declaration at byte 0 cannot be kept: <!ENTITY a \"b\">"},
        {"<!DOCTYPE r [ <!ENTITY a \"b\"> <r/>",
         "ERROR: the internal subset of the DOCTYPE does not end: no declaration at line 1"},
        {"<!DOCTYPE r [\n<!ENTITY a \"b\">\n<r><c>t]></c></r>",
         "ERROR: the internal subset of the DOCTYPE does not end: no declaration at line 3"},
        {"<r/>\n<!DOCTYPE r [ <!ENTITY a \"b\">",
         "ERROR: the internal subset of the DOCTYPE at line 2 does not end"},
        {"<r/><![CDATA[x]]>", "ERROR: a CDATA section outside the root element at byte 4 cannot be "
                              "kept"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.xml);
        TQDataReader reader;
        ExpectReadFailure(
            [&] {
                // Should a read succeed against expectation, the delete frees its element.
                // Deleting a null result does nothing.
                Captured(
                    [&] { delete reader.Read(c.xml, grammars, "XMLdocument", "Document", 0); });
            },
            c.message, 0);
    }
}

// Covers the path that does not start from parsed text: a value set through the object model,
// printed, and read back. Printed raw, its quote would end the attribute and its ">" the tag, and
// a script element would follow.
TEST(DataReader, AValueGivenByCodeCannotBreakOutOfItsQuotes) {
    TQHTML_Document2 page;
    auto* input = new TQHTML_input2();
    // The page holds the element from here on. The test goes on using the pointer to set the
    // value, but never deletes it.
    page.AddToBody(input);
    input->ReplaceAttributeContent("value", "a\"><script>alert(1)</script>");
    std::string const printed = page.GetBuffer();
    TQHTML_Document2 again;
    TQDataReader reader;
    Captured([&] { reader.ReadHTMLDocumentFromString(printed, again, 0); });
    TQXMLComplexElement::ElementList scripts;
    again.FindObjects("script", scripts, -1);
    // No script element may appear, which proves that the whole string stayed inside the
    // attribute.
    EXPECT_TRUE(scripts.empty()) << printed;
    TQXMLComplexElement::ElementList inputs;
    again.FindObjects("input", inputs, -1);
    ASSERT_EQ(inputs.size(), 1u) << printed;
    // The value comes back with its "&quot;" still in place, as reading does not turn the
    // reference into a quote. It also is not escaped a second time, which is why the reprint below
    // matches the first one.
    EXPECT_EQ(inputs.front()->GetAttributeText("value", ""), "a&quot;><script>alert(1)</script>");
    EXPECT_EQ(again.GetBuffer(), printed);
}

// A one-production grammar whose two phases do what a test tells them.
class Scripted : public TQDTDElement {
public:
    Scripted() : TQDTDElement("Scripted") {}
    // Takes nothing from the text. The new node is held in a unique_ptr while the scripted step
    // runs, so it is freed when that step throws or when null is returned. Null comes back only if
    // parse is set and returnsNull is true; otherwise the node is released to the caller.
    TQDTDElementStruct* Read(std::string&, TQDTDElementStruct* parent,
                             std::stack<TQDTD*>& dtds) override {
        std::unique_ptr<TQDTDElementStruct> root(_enter_in_structure(parent, dtds, 0));
        if (parse)
            parse();
        return parse == nullptr || !returnsNull ? root.release() : nullptr;
    }
    // Runs in the second phase, when the parse has already given a tree. With build left empty it
    // hands out a plain element, which the caller has to delete.
    TQXMLComplexElement* CreateRTObject(std::string&, TQDTDElementStruct&) override {
        if (build)
            build();
        return new TQXMLComplexElement("built", false);
    }
    // Called in the parse phase. An empty function means that parsing succeeds without doing
    // anything.
    std::function<void()> parse;
    // Has an effect only together with parse, since Read ignores it while parse is empty.
    bool returnsNull = false;
    std::function<void()> build;
};

class ScriptedGrammar : public TQDTD {
public:
    // The start name and the name under which the production is added have to agree, and they
    // match the "Document" that the test passes to Read. The assignment inside the call keeps a
    // second pointer to the same production, so a test can script it after the grammar has gone
    // into the set.
    ScriptedGrammar() {
        name = "Scripted";
        start = "Document";
        Add("Document", production = new Scripted());
    }
    Scripted* production;
};

// The cases show how a failure is translated. In the parse phase a TQException1I keeps its message
// and position, while other exceptions become "error while reading element. Hint: " plus a text,
// at position 0; a missing match has an empty hint. In the build phase the position is not kept,
// so "no room" thrown with 9 arrives with 0, and a standard exception arrives as a plain
// TQException with a fixed text.
TEST(DataReader, EveryFailureReachesTheCallerAsTQException) {
    struct Case {
        char const* what;
        std::function<void(Scripted&)> arrange;
        char const* message;
        int position;  // -1: a plain TQException
        bool treeKept; // the parse tree stays after a failure to build
        // What the reader itself writes while it fails. It is empty for a parse without a match
        // and for a standard exception in the build phase, so those two are reported through the
        // exception alone.
        char const* output;
    } const cases[] = {
        {"positional", [](Scripted& s) { s.parse = [] { throw TQException1I("at 7", 7); }; },
         "at 7", 7, false, "at 7\n"},
        {"hint", [](Scripted& s) { s.parse = [] { throw TQException("bad rule"); }; },
         "error while reading element. Hint: bad rule", 0, false, "bad rule\n"},
        {"standard",
         [](Scripted& s) { s.parse = [] { throw std::out_of_range("basic_string::substr"); }; },
         "error while reading element. Hint: ERROR: reading stopped: basic_string::substr", 0,
         false, "ERROR: reading stopped: basic_string::substr\n"},
        {"other", [](Scripted& s) { s.parse = [] { throw 2; }; },
         "error while reading element. Hint: an unknown exception was caught.", 0, false,
         "an unknown exception was caught.\n"},
        {"no match",
         [](Scripted& s) {
             // Has to be set even though it does nothing: Scripted::Read looks at returnsNull only
             // when a parse function is there.
             s.parse = [] {};
             s.returnsNull = true;
         },
         "error while reading element. Hint: ", 0, false, ""},
        {"build", [](Scripted& s) { s.build = [] { throw TQException1I("no room", 9); }; },
         "no room", 0, true, "no room\n"},
        {"build, standard",
         [](Scripted& s) { s.build = [] { throw std::length_error("too long"); }; },
         "an unknown exception was caught.", -1, true, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set, grammar and reader for each case, so that neither a script nor a tree is
        // carried over. The set comes first and is destroyed after the reader.
        TQDTDs set;
        auto* grammar = new ScriptedGrammar();
        set["Scripted"] = grammar;
        c.arrange(*grammar->production);
        TQDataReader reader;
        // ExpectReadFailure runs inside Captured and deals with the exception there, so Captured
        // returns normally and hands over the output written before the throw.
        std::string const out = Captured([&] {
            ExpectReadFailure([&] { delete reader.Read("text", set, "Scripted", "Document", 0); },
                              c.message, c.position);
        });
        EXPECT_EQ(out, c.output);
        // Tells the two phases apart: after a failed parse the reader has no tree, after a failed
        // build the tree of the finished parse is still there.
        EXPECT_EQ(reader.tree != nullptr, c.treeKept);
    }
}

TEST(DataReader, AnEmptyTextOrAnUnknownGrammarLeavesTheLastTreeInPlace) {
    GrammarSet grammars;
    // A key whose grammar is null has to be treated like a name that is not in the set.
    grammars.set["Missing"] = nullptr;
    TQDataReader reader;
    // The element is owned here, apart from the parse tree, which stays with the reader.
    Element first(reader.Read("<p>x</p>", grammars.set, "HTMLdocument", "Document", 0));
    TQDTDElementStruct* const kept = reader.tree;
    ASSERT_NE(kept, nullptr);
    struct Case {
        char const* text;
        char const* grammar;
        char const* message;
    } const cases[] = {
        {"", "HTMLdocument", "DTD not known or empty string length=0"},
        {"<p>", "SVGdocument", "DTD not known or empty string length=3"},
        {"<p>", "Missing", "DTD not known or empty string length=3"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.grammar);
        // Only a plain TQException passes. The one with a position has its own handler in front,
        // so that it is reported as a failure and not taken for the expected kind.
        try {
            delete reader.Read(c.text, grammars.set, c.grammar, "Document", 0);
            ADD_FAILURE() << "no exception";
        } catch (TQException1I&) {
            ADD_FAILURE() << "no position expected";
        } catch (TQException& e) {
            // Empty text and unusable grammar share one message, and the length tells them apart:
            // 0 for "", 3 for "<p>".
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(reader.tree, kept);
    }
    // So do the HTML operations, which read with grammars of their own.
    TQHTML_Document2 page;
    // An empty text throws, but a file that is not there makes ReadHTMLDocument return false.
    // Neither may touch the tree of the earlier read.
    EXPECT_THROW(reader.ReadHTMLDocumentFromString("", page, 0), TQException);
    EXPECT_EQ(reader.tree, kept);
    TQXMLComplexElement* element = nullptr;
    EXPECT_THROW(reader.ReadHTMLElement("", element, 0), TQException);
    EXPECT_EQ(reader.tree, kept);
    EXPECT_FALSE(reader.ReadHTMLDocument("/nonexistent/page.html", page, 0));
    ASSERT_EQ(reader.tree, kept);
    // Equal pointers do not prove that the tree still lives, so its content is looked at as well.
    // The ASSERT before it keeps this from following a wrong pointer.
    EXPECT_EQ(reader.tree->children.size(), 1u);
    // A rejected text frees the previous tree as well as its own.
    EXPECT_THROW(
        Captured([&] { reader.Read(TooDeepPage(), grammars.set, "HTMLdocument", "Document", 0); }),
        TQException1I);
    // A text that gets as far as being parsed is different: the old tree is given up for the new
    // read, and since that fails, none is left.
    EXPECT_EQ(reader.tree, nullptr);
}

// The single "<" at the end of the second line begins no XML object. The exception's own position
// is 0, so the place of the failure can be learned from the message alone.
TEST(DataReader, ReadsWhichFailInTheXmlGrammarGiveTheHint) {
    GrammarSet grammars;
    TQDataReader reader;
    ExpectReadFailure(
        [&] {
            Captured([&] { reader.Read("<a>\n<", grammars.set, "XMLdocument", "Document", 0); });
        },
        "error while reading element. Hint: ERROR: found an unknown XML object around line 2/5", 0);
}

TEST(DataReader, DumpsFollowOnlyASuccessfulBuild) {
    GrammarSet grammars;
    TQDataReader reader;
    std::string const text = "<b>x</b>";
    Element built;
    std::string out = Captured(
        [&] { built.reset(reader.Read(text, grammars.set, "HTMLdocument", "Document", 2)); });
    // With 2 as the last argument the dump carries the text as it was read. A print of the built
    // document would have a doctype line in front.
    EXPECT_EQ(out, "geparste Elemente (re-output):\n" + std::string(35, '-') + "\n" + text +
                       "+++--------------------------------\n");
    out = Captured(
        [&] { built.reset(reader.Read(text, grammars.set, "HTMLdocument", "Document", 1)); });
    // Searching backwards from position 0 can match only at the start, so this compares just the
    // heading. What follows it with the argument 1 is left open.
    EXPECT_EQ(out.rfind("geparste Elemente:\n", 0), 0u);
    // The plain-text grammar builds nothing: no dump.
    out = Captured(
        [&] { built.reset(reader.Read("a b", grammars.set, "Textdocument", "Document", 2)); });
    // A parse can succeed and still hand out null, so callers of this grammar cannot take an
    // element for granted.
    EXPECT_EQ(built, nullptr);
    EXPECT_EQ(out, "");
    // A reader that has read nothing has no tree, and both debug calls have to stay silent then.
    TQDataReader fresh;
    std::string any = "x";
    EXPECT_EQ(Captured([&] {
                  fresh.Debug(any);
                  fresh.Debug2(any);
              }),
              "");
}

class DataReaderFiles : public TempDirTest {};

// The large page is 10401 bytes long: 10 paragraphs of 13 bytes, 90 of 14 and 600 of 15, plus 11
// for the div's tags. It thus spans three blocks of 4096 bytes and fits into one of 32000, so a
// fault at a block border would show in the comparison.
TEST_F(DataReaderFiles, ReadsWholeFilesInBlocksOfAtLeast1024Bytes) {
    std::string page = "<div>";
    for (int i = 0; i < 700; ++i)
        page += "<p>line " + std::to_string(i) + "</p>";
    page += "</div>";
    Write(At("page.html"), page);
    Write(At("small.html"), "<p>x</p>");
    std::string const expected = PageOf(page);
    // Besides ordinary sizes the list has 0 and 1, which would be useless as real block sizes, and
    // the largest 32-bit value. All of them have to give the same result.
    for (unsigned int block : {0u, 1u, 1024u, 4096u, 32000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(block);
        GrammarSet grammars;
        TQDataReader reader;
        Element built(
            reader.Read(At("page.html"), block, grammars.set, "HTMLdocument", "Document", 0));
        ASSERT_NE(built, nullptr);
        // The cast relies on the HTML grammar building a TQHTML_Document2 for "Document". The
        // check for null comes first, as the result is dereferenced here.
        EXPECT_EQ(static_cast<TQHTML_Document2*>(built.get())->GetBuffer(), expected);
        // The name is given without At(), so a bare relative name has to find the file too. The
        // reader is used a second time, which replaces its tree of the large page.
        built.reset(reader.Read("small.html", block, grammars.set, "HTMLdocument", "Document", 0));
        EXPECT_EQ(Printed(*built), "<!DOCTYPE html>\n<p>x</p>");
    }
}

// A folder counts as a file that cannot be opened, just like a missing one. An empty file can be
// opened, and fails later as an empty text does, with an exception in place of null.
TEST_F(DataReaderFiles, AFileThatCannotBeOpenedGivesNullSilently) {
    std::filesystem::create_directory(At("folder"));
    Write(At("empty.html"), "");
    GrammarSet grammars;
    TQDataReader reader;
    for (char const* name : {"missing.html", "folder"}) {
        SCOPED_TRACE(name);
        std::string out = Captured([&] {
            EXPECT_EQ(reader.Read(At(name), 32000, grammars.set, "HTMLdocument", "Document", 0),
                      nullptr);
        });
        EXPECT_EQ(out, "");
    }
    EXPECT_THROW(reader.Read(At("empty.html"), 32000, grammars.set, "HTMLdocument", "Document", 0),
                 TQException);
    TQHTML_Document2 doc;
    EXPECT_FALSE(reader.ReadHTMLDocument(At("missing.html"), doc, 0));
    // The caller's document is left as it was when the file cannot be read.
    EXPECT_TRUE(doc.children.empty());
}

TEST_F(DataReaderFiles, HtmlDocumentsMoveIntoTheCallersDocument) {
    Write(At("page.html"), "<!-- note --><p>x</p>");
    TQDataReader reader;
    TQHTML_Document2 doc;
    std::string out =
        Captured([&] { EXPECT_TRUE(reader.ReadHTMLDocument(At("page.html"), doc, 0)); });
    // Reading from a file writes nothing at this level, unlike reading from a string, which
    // announces itself.
    EXPECT_EQ(out, "");
    // The note stood in front of the content without a doctype, and the print puts it before the
    // doctype line that is added.
    EXPECT_EQ(doc.GetBuffer(), "<!-- note -->\n<!DOCTYPE html>\n<p>x</p>");
    // The tree pointed into the operation's own grammars, which are gone.
    EXPECT_EQ(reader.tree, nullptr);
}

// The line appears once the read has succeeded. Callers that compare or redirect standard output
// have to expect it even with 0 as the last argument.
TEST(DataReader, ReadingFromAStringSaysSoOnlyWhenItSucceeds) {
    TQDataReader reader;
    TQHTML_Document2 doc;
    EXPECT_EQ(Captured([&] { EXPECT_TRUE(reader.ReadHTMLDocumentFromString("<p>x</p>", doc, 0)); }),
              "reading from stored element\n");
    TQHTML_Document2 other;
    std::string out;
    EXPECT_THROW(out =
                     Captured([&] { reader.ReadHTMLDocumentFromString(TooDeepPage(), other, 0); }),
                 TQException1I);
    // The document is filled only after the whole text has been accepted, so a rejected page
    // leaves no half of itself behind.
    EXPECT_TRUE(other.children.empty());
    EXPECT_THROW(reader.ReadHTMLDocumentFromString("", other, 0), TQException);
}

// Doctype, comments and instructions in front of an element are passed over. If there is no
// element but there is a comment, the comment itself is handed out, with the line feed that its
// print ends in. A doctype alone or blanks alone give false and leave the pointer null.
TEST(DataReader, ReadHtmlElementHandsOutTheFirstElement) {
    struct Case {
        char const* html;
        char const* printed; // "" when no element is handed out
    } const cases[] = {
        {"<div>x</div><p>y</p>", "<div>x</div>"},
        {"<!DOCTYPE html>\n<div>x</div>", "<div>x</div>"},
        {"<!-- licence -->\n<div>x</div>", "<div>x</div>"},
        {"<?pi a?><!-- c --><span>s</span>", "<span>s</span>"},
        {"<!-- only -->", "<!-- only -->\n"},
        {"<!DOCTYPE html>", ""},
        {"   ", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        TQDataReader reader;
        TQXMLComplexElement* element = nullptr;
        bool found = false;
        Captured([&] { found = reader.ReadHTMLElement(c.html, element, 0); });
        // The caller owns what is handed out, so it is wrapped at once. The null pointer set above
        // stays null when nothing was found, which the unique_ptr accepts.
        Element owned(element);
        EXPECT_EQ(found, *c.printed != '\0');
        if (owned) {
            EXPECT_EQ(Printed(*owned), c.printed);
            // The element has been taken out of the document it was read into. With a parent left,
            // it would point to an object that is gone after the call.
            EXPECT_EQ(owned->parent, nullptr);
        }
    }
}

TEST(DataReader, DuplicatesAreNewTreesWithTheSamePrintedText) {
    TQDataReader reader;
    EXPECT_EQ(reader.DuplicateHTMLElement(nullptr, 0), nullptr);
    auto* list = new TQHTML_ul2();
    // Takes the list over before any item is added, so that an early end of the test frees the
    // whole tree. The items and texts below belong to their parents and are not deleted one by
    // one.
    Element original(list);
    list->id = "menu";
    for (char const* entry : {"one", "two"}) {
        auto* item = new TQHTML_li2();
        *list << item;
        item->PushBackChildElement(new TQHTML_text2(entry));
    }
    Element copy(reader.DuplicateHTMLElement(original.get(), 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), original.get());
    EXPECT_EQ(Printed(*copy), "<ul id=\"menu\">\n<li>one</li><li>two</li></ul>");
    EXPECT_EQ(Printed(*copy), Printed(*original));
    // The li elements are the only children, although the print has a line feed behind the start
    // tag of the ul.
    EXPECT_EQ(copy->children.size(), 2u);
    // Lives on the stack and is passed by address, so it must not be taken over. A text without
    // content gives null, as a null pointer does.
    TQHTML_text2 empty("");
    EXPECT_EQ(reader.DuplicateHTMLElement(&empty, 0), nullptr);
}

// Standard output that drops what it gets and keeps no state, so that threads
// may write to it at once.
class Discard : public std::streambuf {
protected:
    // Returns something other than end of file, even if c is that value, because end of file would
    // tell the stream that the write had failed.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // Reports all n characters as written; a smaller count would put the stream into an error
    // state.
    std::streamsize xsputn(char const*, std::streamsize n) override { return n; }
};

class CoutTo {
public:
    // Installs the new buffer and stores the former one in a single step. The buffer is not owned
    // and has to live until this object is gone, so the tests declare it first.
    explicit CoutTo(std::streambuf* buffer) : old_(std::cout.rdbuf(buffer)) {}
    // A copy would put the old buffer back a second time, perhaps after another guard had been
    // installed.
    CoutTo(CoutTo const&) = delete;
    CoutTo& operator=(CoutTo const&) = delete;
    // Puts the former buffer back on every way out of the scope, a failed ASSERT or an exception
    // included.
    ~CoutTo() { std::cout.rdbuf(old_); }

private:
    std::streambuf* old_;
};

// Brings together a style element, a script with "<" and "&&" in it, a style attribute, and p, li
// and td tags left open, so that one read passes through the CSS and script handling as well as
// the HTML.
char const kThreadPage[] =
    "<!DOCTYPE html><html><head><title>T</title><style>p.x { color: red; margin: 0 }</style>"
    "<script>if (a < b && c) { f(); }</script></head><body class=\"b\" style=\"width: 10px\">"
    "<div id=d><p>one two<p>three <b>four</b><ul><li>x<li>y</ul><br><!-- c --></div>"
    "<table><tr><td>1<td>2</table></body></html>";
// Starts with a comment, so a correct read has to pass over it and hand out the div, whose open p
// is closed by the div's end tag.
char const kThreadFragment[] = "<!-- note --><div id=w><span class=s>a b</span><p>c</div>";

// Gives "(none)" when no element is handed out, so such a read shows up as a mismatch in the
// comparison and not as a null access.
std::string ElementOf(std::string const& html) {
    TQDataReader reader;
    TQXMLComplexElement* element = nullptr;
    reader.ReadHTMLElement(html, element, 0);
    Element owned(element);
    return owned ? Printed(*owned) : "(none)";
}

// The HTML operations keep their grammars per thread: request threads that
// read templates at once must each get what a lone read gets, and a thread's
// grammars and spare storage go when the thread ends.
TEST(DataReader, ThreadsReadingAtOnceGetWhatALoneReadGets) {
    // The expected prints are made on this thread before the others start. From then on the
    // threads only read these two strings, so sharing them needs no lock.
    std::string const page = PageOf(kThreadPage);
    std::string const element = ElementOf(kThreadFragment);
    Discard discard;
    // The buffer of std::cout is exchanged while no other thread is running, and put back after
    // all have been joined, as the exchange itself is not guarded against writers.
    CoutTo quiet(&discard);
    // The threads count mismatches here, and the one assertion is made on the main thread once
    // they are done.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            // Six threads with 15 rounds each make 90 page reads and 90 element reads. Repeating
            // them within a thread also tests grammars that were used before, not just newly made
            // ones.
            for (int i = 0; i < 15; ++i) {
                TQDataReader reader;
                TQHTML_Document2 doc;
                reader.ReadHTMLDocumentFromString(kThreadPage, doc, 0);
                if (doc.GetBuffer() != page)
                    ++wrong;
                if (ElementOf(kThreadFragment) != element)
                    ++wrong;
            }
        });
    // Joining comes before the count is read and before the locals go out of scope, since the
    // threads use those by reference.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A parse tree may outlive the thread that read it: a reader handed to
// another thread frees it there.
TEST(DataReader, AParseTreeReadOnOneThreadIsFreedOnAnother) {
    // Declared before the reader and the element, so it is destroyed last; the tree that moves
    // between threads points into these grammars.
    auto grammars = std::make_unique<TQDTDs>();
    (*grammars)["HTMLdocument"] = new TQDTD_HTML();
    (*grammars)["JSdocument"] = new TQDTD_JS();
    (*grammars)["CSSdocument"] = new TQDTD_CSS();
    auto reader = std::make_unique<TQDataReader>();
    Element read;
    // Joined at once, so the two threads never touch the reader at the same time. What is tested
    // is the change of thread, not reading in parallel.
    std::thread([&] {
        read.reset(reader->Read(kThreadPage, *grammars, "HTMLdocument", "Document", 0));
    }).join();
    ASSERT_NE(read, nullptr);
    ASSERT_NE(reader->tree, nullptr);
    // Destroying the reader on a second thread frees the tree there, although its nodes were made
    // on the first. The built element is not part of it and stays with the test.
    std::thread([&] { reader.reset(); }).join();
    // The thread's storage is in order afterwards: the next reads there are whole.
    EXPECT_EQ(PageOf(kThreadPage), PageOf(kThreadPage));
}

// Standard output that reads an element the first time it is written to,
// as an application's logger might: a read begun while another read on the
// same thread is still under way.
class ReadingOutput : public std::streambuf {
public:
    // The print of the element read from inside the output call; it stays empty if nothing is ever
    // written.
    std::string nested;

protected:
    int_type overflow(int_type c) override {
        Nest();
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(char const*, std::streamsize n) override {
        Nest();
        return n;
    }

private:
    // The flag is set before the read begins, not after it. Whatever that read writes to std::cout
    // arrives here again and has to return at once, or the reads would nest without end.
    void Nest() {
        if (done_)
            return;
        done_ = true;
        nested = ElementOf(kThreadFragment);
    }
    bool done_ = false;
};

// The expected texts come from reads that are not nested, made before the output is exchanged.
TEST(DataReader, AReadBegunInsideAnotherOnTheSameThreadReadsOnItsOwn) {
    std::string const page = PageOf(kThreadPage);
    std::string const element = ElementOf(kThreadFragment);
    TQDataReader reader;
    TQHTML_Document2 doc;
    ReadingOutput output;
    {
        // The inner scope gives std::cout its own buffer back before the checks, so these and the
        // reads in them no longer go through the nesting output.
        CoutTo nesting(&output);
        // "reading from stored element" is written while the page's read
        // still holds its grammars.
        reader.ReadHTMLDocumentFromString(kThreadPage, doc, 0);
    }
    // Three things have to hold: the inner read is whole, the outer read was not disturbed by it,
    // and, in the last two lines, later reads on this thread still find their grammars in order.
    EXPECT_EQ(output.nested, element);
    EXPECT_EQ(doc.GetBuffer(), page);
    EXPECT_EQ(ElementOf(kThreadFragment), element);
    EXPECT_EQ(PageOf(kThreadPage), page);
}

} // namespace
