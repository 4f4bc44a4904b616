#include "read_support.h"

#include "base/exception.h"
#include "model/html/tag_table.h"
#include "model/html_document.h"
#include "model/html_element.h"
#include "reader/data_reader.h"
#include "reader/element_production.h"
#include "reader/tree_building.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

namespace {

using Element = std::unique_ptr<TQXMLComplexElement>;

Element ReadElement(std::string const& html) {
    TQDataReader reader;
    TQXMLComplexElement* element = nullptr;
    Captured([&] { reader.ReadHTMLElement(html, element, 0); });
    return Element(element);
}

std::string Printed(TQXMLComplexElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// The element tree of a whole text read with a grammar of the set.
Element ReadWith(char const* grammar, std::string const& text) {
    GrammarSet grammars;
    TQDataReader reader;
    Element built;
    Captured([&] { built.reset(reader.Read(text, grammars.set, grammar, "Document", 0)); });
    return built;
}

TEST(TreeBuilding, EveryTagOfTheTableGetsItsOwnClass) {
    TQHTMLTagEntry const* rows = TQHTMLTagTable();
    for (std::size_t i = 0; i < TQHTMLTagCount; ++i) {
        std::string const tag = rows[i].tag;
        SCOPED_TRACE(tag);
        Element read = ReadElement("<" + tag + ">");
        ASSERT_NE(read, nullptr);
        std::unique_ptr<TQHTML_BaseElement2> made(rows[i].create());
        EXPECT_EQ(typeid(*read), typeid(*made));
        EXPECT_EQ(read->GetTypeName(), tag);
        EXPECT_EQ(read->keepsText, rows[i].text != TQHTMLTextRule::none);
        EXPECT_EQ(read->keepsWhitespace, rows[i].text == TQHTMLTextRule::verbatim);
    }
}

TEST(TreeBuilding, TagsWithoutAClassBecomeGenericElementsThatKeepText) {
    struct Case {
        char const* grammar;
        char const* text;
        char const* printed;
    } const cases[] = {
        // The table is looked up with the tag as written.
        {"HTMLdocument", "<DIV> a  b </DIV>", "<!DOCTYPE html>\n<DIV> a  b </DIV>"},
        {"HTMLdocument", "<svg:x y='1'/>", "<!DOCTYPE html>\n<svg:x y=\"1\"></svg:x>"},
        {"XMLdocument", "<div> <p>t</p> </div>", "<div> <p>t</p> </div>"},
        {"XMLdocument", "<?xml version=\"1.0\"?>\n<a x='1'><!-- c --><b/></a>\n",
         "<?xml version=\"1.0\"?>\n<a x=\"1\">\n<!-- c --><b /></a>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Element document = ReadWith(c.grammar, c.text);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(Printed(*document), c.printed);
    }
    Element generic = ReadElement("<DIV>x</DIV>");
    EXPECT_NE(dynamic_cast<TQXMLGenericElement*>(generic.get()), nullptr);
    EXPECT_EQ(ReadWith("XMLdocument", "<a/>")->GetTypeName(), "xmldocument");
}

TEST(TreeBuilding, WhitespaceAndTextFollowTheElementsTextRules) {
    struct Case {
        char const* html;
        char const* printed;
    } const cases[] = {
        {"<p>Hello</p>", "<p>Hello</p>"},
        // No keepsText: whitespace between the children is dropped.
        {"<ul> <li>a</li> </ul>", "<ul>\n<li>a</li></ul>"},
        // keepsText without keepsWhitespace: each whitespace run is one blank.
        {"<p>a \n\t b</p>", "<p>a b</p>"},
        {"<pre>  a  \n b</pre>", "<pre>  a  \n b</pre>"},
        {"<br>", "<br />\n"},
        {"<br/>", "<br />\n"},
        // In a page "/>" ends only a void element, or one in svg or math,
        // as a browser reads it: other elements stay open.
        {"<x/>", "<x></x>"},
        {"<div/>a", "<div>a</div>"},
        {"<svg><circle r=\"1\"/><g/></svg>", "<svg>\n<circle r=\"1\" /><g /></svg>"},
        {"<form><input type=\"text\"></form>",
         "<form method=\"POST\"><input type=\"text\" /></form>"},
        // A value from the page replaces the preset.
        {"<form method=\"get\"></form>", "<form method=\"get\"></form>"},
        {"<option>Red</option>", "<option>Red</option>"},
        {"<a href=x disabled disabled>y</a>", "<a disabled href=\"x\">y</a>"},
        {"<div id=\"a\" class='b c' style=\"color: red\">x</div>",
         "<div class=\"b c\" id=\"a\" style=\"color:red; \">x</div>"},
        {"<script>if (a<b) f();</script>",
         "<script type=\"text/javascript\">\nif (a<b) f();</script>"},
        {"<p>a<!-- n -->b</p>", "<p>a<!-- n -->b</p>"},
        // A stray end tag is ignored.
        {"<p>a</b>b</p>", "<p>ab</p>"},
        // ">" ends the start tag: no value, and the content stays content.
        {"<a b=>x</a>", "<a b>x</a>"},
        {"<a b= >x</a>", "<a b>x</a>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        Element read = ReadElement(c.html);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Printed(*read), c.printed);
    }
}

TEST(TreeBuilding, TextInAnElementWithoutTextIsKeptAndMarkedInAPage) {
    GrammarSet grammars;
    TQDataReader reader;
    std::string text = "<ul>x<li>a</li></ul>";
    Element document;
    Captured(
        [&] { document.reset(reader.Read(text, grammars.set, "HTMLdocument", "Document", 0)); });
    ASSERT_NE(document, nullptr);
    TQXMLComplexElement* list = document->children.at(1);
    ASSERT_EQ(list->GetTypeName(), "ul");
    TQXMLComplexElement* word = list->children.at(0);
    EXPECT_TRUE(word->IsXMLText());
    EXPECT_TRUE(word->errorMark);
    EXPECT_EQ(word->errorText, "Element <ul> can't contain plain text ");
    EXPECT_EQ(reader.tree->children.at(0)->error, "Element <ul> can't contain plain text ");
    EXPECT_EQ(Printed(*list), "<ul>x<li>a</li></ul>");
}

TEST(TreeBuilding, AFailureIsReportedOnceByEveryEnclosingLevelAndFreesWhatWasBuilt) {
    // Outside a page (htmlmode 0) text in an element without keepsText is an
    // error: every element around it reports it on its way out, then the
    // document; the elements built before and around it are freed (ASan).
    GrammarSet grammars;
    std::string text = "<p>before</p><div><p><ul>x</ul></p></div><p>after</p>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    TQDTDElementStruct* list = tree->children.at(1)->children.at(1)->children.at(1);
    ASSERT_EQ(list->tagname, "ul");
    list->htmlmode = 0;
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    try {
        delete tree->production->CreateRTObject(text, *tree);
        ADD_FAILURE() << "no exception";
    } catch (TQException1I&) {
        ADD_FAILURE() << "the position is not kept";
    } catch (TQException& e) {
        EXPECT_EQ(std::string(e.what()), "Element <ul> can't contain plain text 0");
    }
    std::cout.rdbuf(old);
    std::string const line = "Element <ul> can't contain plain text 0\n";
    EXPECT_EQ(out.str(), "XXXXXXX" + line + "XXXXXXX" + line + "XXXXXXX" + line + line);
}

TEST(TreeBuilding, DocumentsBeginWithTheirLeadingCommentsAndOneDoctype) {
    struct Case {
        char const* html;
        char const* printed;
    } const cases[] = {
        {"<p>x</p>", "<!DOCTYPE html>\n<p>x</p>"},
        {"<!-- a -->\n<?php x ?><!doctype html5>\n<p>x</p>",
         "<!-- a -->\n<?php x ?>\n<!DOCTYPE html5>\n<p>x</p>"},
        {"  <!-- a -->  <!-- b -->  ", "<!-- a -->\n<!-- b -->\n<!DOCTYPE html>\n"},
        // A second doctype is dropped; text between the elements stays.
        {"<!DOCTYPE a><!doctype b>x<p>y</p> z", "<!DOCTYPE a>\nx<p>y</p> z"},
        // The page's doctype wherever it stands before the first element.
        {"x <!DOCTYPE a>", "<!DOCTYPE a>\nx "},
        {"<p>x</p><!DOCTYPE a>", "<!DOCTYPE html>\n<p>x</p>"},
        {"<p>a</p><!-- b --><p>c</p>", "<!DOCTYPE html>\n<p>a</p><!-- b -->\n<p>c</p>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.html);
        Element document = ReadWith("HTMLdocument", c.html);
        ASSERT_NE(document, nullptr);
        EXPECT_NE(dynamic_cast<TQHTML_Document2*>(document.get()), nullptr);
        EXPECT_EQ(Printed(*document), c.printed);
    }
}

} // namespace
