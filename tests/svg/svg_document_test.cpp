/*
 * Checks the text an SVG document prints, the order of its children, and what happens once its
 * root is gone. Each test builds its own document, so nothing carries over between tests. Svg()
 * returns the existing root and appends a new one when none is left; GetBuffer_svg() likewise
 * yields a root for an emptied document.
 */
#include "svg/svg_document.h"

#include "model/xml_nodes.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SvgDocument, PrintsDeclarationDoctypeAndRoot) {
    TQSVG_Document2 document("640", "480");
    // The rect fills the view box, whose width is 1500 and whose height keeps the document's
    // ratio: 1500 * 480 / 640 = 1125.
    document.Svg()->PushBackChildElement(new TQSVG_rect2(1500, 1125));
    EXPECT_EQ(document.GetBuffer(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
              "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
              "<svg baseProfile=\"full\" height=\"480\" version=\"1.1\" viewBox=\"0 0 1500 1125\" "
              "width=\"640\" xmlns=\"http://www.w3.org/2000/svg\" "
              "xmlns:ev=\"http://www.w3.org/2001/xml-events\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
              "<rect fill=\"none\" height=\"1125\" width=\"1500\" x=\"0\" y=\"0\"></rect></svg>");
    EXPECT_TRUE(IsWellFormedXml(document.GetBuffer()));
}

TEST(SvgDocument, ChildrenAreDeclarationDoctypeAndRootWithTheRootLast) {
    TQSVG_Document2 document("100", "100");
    ASSERT_EQ(document.children.size(), 3u);
    EXPECT_NE(dynamic_cast<TQXML_Declaration2*>(document.children[0]), nullptr);
    EXPECT_NE(dynamic_cast<TQSVG_Doctype2*>(document.children[1]), nullptr);
    EXPECT_NE(dynamic_cast<TQSVG_svg2*>(document.children[2]), nullptr);
    EXPECT_EQ(document.Last(), document.children[2]);
    EXPECT_EQ(document.Svg(), document.children[2]);
}

TEST(SvgDocument, SvgRecreatesAMissingRootOnce) {
    TQSVG_Document2 document("640", "480");
    // The value selects the root: the declaration prints version 1.0, the root 1.1, so two
    // children stay.
    document.RemoveSubelement("version", "1.1");
    ASSERT_EQ(document.children.size(), 2u);
    TQXMLComplexElement* root = document.Svg();
    ASSERT_EQ(document.children.size(), 3u);
    EXPECT_EQ(document.children.back(), root);
    EXPECT_EQ(document.Last(), root);
    EXPECT_EQ(document.Svg(), root);
    // The new root has the default size 100 by 100, not the constructor's 640 by 480, hence the
    // square view box.
    EXPECT_EQ(root->GetAttributeText("width", "?"), "100");
    EXPECT_EQ(root->GetAttributeText("viewBox", "?"), "0 0 1500 1500");
}

TEST(SvgDocument, SvgBufferHoldsTheRootAlone) {
    TQSVG_Document2 document("640", "480");
    *document.Svg() << new TQSVG_text2(750, 55, "Title");
    std::string text = document.GetBuffer_svg();
    // rfind with position 0 can match at the start alone, so this tests a prefix.
    EXPECT_EQ(text.rfind("<svg baseProfile=\"full\"", 0), 0u) << text;
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_EQ(text.find("DOCTYPE"), std::string::npos);
    EXPECT_NE(text.find(">\nTitle</text></svg>"), std::string::npos) << text;
    EXPECT_TRUE(IsWellFormedXml(text));

    TQSVG_Document2 empty("1", "1");
    empty.RemoveSubelements();
    EXPECT_EQ(empty.GetBuffer_svg().rfind("<svg baseProfile=\"full\" height=\"100\"", 0), 0u);
}

} // namespace
