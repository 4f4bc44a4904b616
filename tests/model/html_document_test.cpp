/*
 * Checks how an HTML page grows its doctype, html, head and body as content arrives, and what the
 * resulting tree prints. Elements are made with new, handed to a parent through operator<< or the
 * AddTo calls, and then read back through raw pointers, which must not be used once the page is
 * gone. Output is compared byte for byte, line ends and attribute order included. Later tests
 * cover text, style and XML nodes.
 */
#include "base/exception.h"
#include "model/html/element_family.h"
#include "model/html_document.h"
#include "model/xml_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string Printed(TQXMLComplexElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// Returns an element that nothing owns yet, so the result must go straight into a tree or a call
// that takes it over.
TQXMLComplexElement* Paragraph(std::string text) {
    auto* p = new TQHTML_ElementType0("p");
    *p << new TQHTML_text2(std::move(text));
    return p;
}

} // namespace

TEST(HtmlDocument, BuildsItsSkeletonOnDemand) {
    TQHTML_Document2 page;
    EXPECT_EQ(page.GetBuffer(), "");

    // This one call creates doctype, html and body; no head appears, since nothing has asked for
    // one.
    page.AddToBody(Paragraph("Hi"));
    EXPECT_EQ(page.GetBuffer(), "<!DOCTYPE html>\n<html>\n<body><p>Hi</p></body></html>");

    TQHTML_html2* html = page.Html();
    EXPECT_EQ(page.Html(), html) << "a second call adds nothing";
    // The two are the doctype and the html element; a repeated Html() that inserted again would
    // raise the count.
    EXPECT_EQ(page.children.size(), 2u);

    // The body already exists here, so the head has to be inserted at index 0 rather than
    // appended.
    page.AddToHead(new TQHTML_ElementType0("title"));
    ASSERT_EQ(html->children.size(), 2u);
    EXPECT_EQ(html->children[0]->GetTypeName(), "head") << "the head goes first";
    EXPECT_EQ(html->children[1]->GetTypeName(), "body");
    EXPECT_EQ(page.GetBuffer(), "<!DOCTYPE html>\n<html>\n<head>\n<title></title></head>"
                                "<body><p>Hi</p></body></html>");
}

TEST(HtmlDocument, HeadFirstBodyLastWhateverTheOrderOfCalls) {
    for (bool headFirst : {true, false}) {
        TQHTML_Document2 page;
        if (headFirst) {
            page.AddToHead(new TQHTML_ElementType0("title"));
            page.AddToBody(Paragraph("x"));
        } else {
            page.AddToBody(Paragraph("x"));
            page.AddToHead(new TQHTML_ElementType0("title"));
        }
        TQHTML_html2* html = page.Html();
        ASSERT_EQ(html->children.size(), 2u);
        EXPECT_EQ(html->TheHead(), html->children[0]);
        EXPECT_EQ(html->TheBody(), html->children[1]);
        EXPECT_EQ(page.children[0]->GetTypeName(), "HTMLDoctype");
    }
}

TEST(HtmlDocument, KeepsAnExistingSkeletonAndChecksItsClass) {
    TQHTML_Document2 page;
    auto* html = new TQHTML_html2();
    page << html;
    // operator<< hands back the child it was given, typed as the base element, so body is the very
    // node that AddToBody must find and fill.
    TQXMLComplexElement* body = *html << new TQHTML_body2();
    page.AddToBody(Paragraph("y"));
    EXPECT_EQ(page.Html(), html);
    EXPECT_EQ(body->children.size(), 1u);
    EXPECT_EQ(page.children.front()->GetTypeName(), "HTMLDoctype") << "doctype put in front";

    TQHTML_Document2 foreign;
    // The tag is html but the class is the plain XML element. A check by name alone would accept
    // it; Html() goes by class and throws.
    foreign << new TQXMLComplexElement("html", false);
    EXPECT_THROW(foreign.Html(), TQException);
    EXPECT_THROW(foreign.AddToBody(Paragraph("dropped, not leaked")), TQException);
}

TEST(HtmlDocument, AddLanguageInfoLabelsHtmlAndMeta) {
    TQHTML_Document2 page;
    auto* language = new TQHTML_BaseElement2("meta", true);
    language->ReplaceAttributeContent("http-equiv", "language");
    auto* description = new TQHTML_BaseElement2("meta", true);
    description->ReplaceAttributeContent("name", "description");
    auto* other = new TQHTML_BaseElement2("meta", true);
    other->ReplaceAttributeContent("charset", "utf-8");
    page.AddToHead(language);
    page.AddToHead(description);
    page.AddToHead(other);

    page.Html()->AddLanguageInfo("de");
    EXPECT_EQ(page.Html()->GetAttributeText("lang", ""), "de");
    // AddLanguageInfo picks the attribute by the kind of meta: content where http-equiv is
    // language, lang where name is description, nothing for the charset one. Attributes print
    // sorted by name, so content precedes http-equiv although it was set later.
    EXPECT_EQ(Printed(*language), "<meta content=\"de\" http-equiv=\"language\" />\n");
    EXPECT_EQ(Printed(*description), "<meta lang=\"de\" name=\"description\" />\n");
    EXPECT_EQ(Printed(*other), "<meta charset=\"utf-8\" />\n");
}

TEST(HtmlDocument, FlagsOfTheSkeletonElements) {
    EXPECT_FALSE(TQHTML_html2().keepsText);
    EXPECT_FALSE(TQHTML_head2().keepsText);
    EXPECT_TRUE(TQHTML_body2().keepsText);
    TQHTML_body2 body;
    EXPECT_FALSE(body.ShortTagPermitted());
    EXPECT_TRUE(body.EndTagPermitted());
    EXPECT_FALSE(body.OptionalClosingPermitted());
    TQJavaScriptHandler script("a < b");
    EXPECT_TRUE(script.keepsText && script.keepsWhitespace);
}

TEST(HtmlElements, TextNodesAndRawHolders) {
    TQHTML_text2 text("a < b");
    EXPECT_TRUE(text.IsXMLText());
    EXPECT_EQ(text.GetBuffer(), "a < b");
    EXPECT_EQ(text += "!", "a < b!");

    TQJavaScriptHandler script("if (a < b) x = '</p>';");
    TQCSSHandler css("p { color: red }");
    EXPECT_EQ(Printed(script), "if (a < b) x = '</p>';");
    EXPECT_EQ(Printed(css), "p { color: red }");
    std::string replacement = "y";
    // Assignment yields its right-hand operand, not the script, so the address compared is that of
    // the string itself.
    EXPECT_EQ(&(script = replacement), &replacement);
    EXPECT_EQ(Printed(script), "y");
}

TEST(HtmlElements, DoctypeReadAndPrinted) {
    TQHTML_Doctype2 doctype;
    EXPECT_EQ(Printed(doctype), "<!DOCTYPE html>\n");
}

TEST(HtmlElements, StyleMemberPrintsItsDeclarations) {
    TQHTML_BaseElement2 div("div", false);
    div.style = std::string("color: red; width:10px");
    div.style += "color:blue;";
    // Parsing drops the spaces around names and values, and printing writes name:value followed by
    // a semicolon and a space. The += text lands third, and its color does not replace the first
    // one.
    EXPECT_EQ(div.GetBuffer(), "<div style=\"color:red; width:10px; color:blue; \"></div>");
    EXPECT_THROW(div.style = std::string("color red"), TQException);
    div.style = static_cast<char const*>(nullptr);
    // Neither null nor bare semicolons hold a declaration, and assigning them leaves the earlier
    // three in place (color, width, color), as did the assignment that threw.
    div.style = " ; ;";
    EXPECT_EQ(div.style.declarations.size(), 3u);
}

TEST(XmlNodes, DocumentPrintsItsNodes) {
    TQXML_Document2 document;
    document << new TQXML_Declaration2("version=\"1.0\" encoding=\"UTF-8\"");
    auto* root = document << new TQXMLComplexElement("narvo", false);
    *root << new TQXMLComplexElement("a", false);
    document << new TQXML_Comment2();
    EXPECT_EQ(Printed(document), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<narvo>\n<a></a></narvo><!---->\n");
    EXPECT_EQ(document.FirstElement(true), root) << "declaration and comments are skipped";
    EXPECT_EQ(document.children[0]->GetTypeName(), "procinst");
}

TEST(XmlNodes, EndNoLineInsideAnElementThatKeepsWhitespace) {
    // There the text nodes hold the line ends: one of the node's own would be
    // read back as text, and a file read and written again would grow.
    TQXMLComplexElement keeping("a", false);
    // The flag sits on the parent, and the nodes inside leave out their line ends because of it.
    // The break after the start tag belongs to the element and shows in both results.
    keeping.keepsWhitespace = true;
    keeping << new TQXML_Comment2();
    keeping << new TQXML_ProcInst2("pi");
    TQXMLComplexElement plain("b", false);
    plain << new TQXML_Comment2();
    plain << new TQXML_ProcInst2("pi");
    EXPECT_EQ(Printed(keeping), "<a>\n<!----><?pi?></a>");
    EXPECT_EQ(Printed(plain), "<b>\n<!---->\n<?pi?>\n</b>");
}

// GetBuffer writes attribute values straight into the page's buffer; any other
// stream gets them through a buffer of their own. Both must give the same
// bytes, a double quote in a value escaped either way.
TEST(HtmlDocument, GetBufferPrintsWhatAStreamGets) {
    TQHTML_Document2 page;
    auto* div = new TQHTML_div2("d\"1", false);
    div->cssClass = "plain";
    div->style = std::string("width: 10px; font-family: \"A B\"");
    div->ReplaceAttributeContent("title", "say \"hi\" \"twice\"");
    div->ReplaceAttributeContent("ratio", new TQXMLDoubleTQAttribute(2.0 / 3.0));
    // Larger than 4294967295, so a value cut to 32 bits would show in the text.
    div->ReplaceAttributeContent("count", new TQXMLUint64_tTQAttribute(12345678901ull));
    // The cast picks the overload that takes an attribute pointer. Null is accepted for this name,
    // and only the comparison of the two outputs covers how it prints.
    div->ReplaceAttributeContent("hidden", static_cast<TQXMLComplexAttribute2*>(nullptr));
    *div << new TQHTML_text2("text");
    page.AddToBody(div);
    std::ostringstream stream;
    page.print(stream);
    std::string const buffer = page.GetBuffer();
    EXPECT_EQ(buffer, stream.str());
    EXPECT_NE(buffer.find("id=\"d&quot;1\""), std::string::npos) << buffer;
    EXPECT_NE(buffer.find("title=\"say &quot;hi&quot; &quot;twice&quot;\""), std::string::npos)
        << buffer;
    EXPECT_NE(buffer.find("ratio=\"0.666667\""), std::string::npos) << buffer;
    EXPECT_NE(buffer.find("count=\"12345678901\""), std::string::npos) << buffer;
}
