// Elements filled from parse nodes: the attribute of an element, texts,
// doctypes, processing instructions and comments take their content from
// their node's range of the source.
#include "base/exception.h"
#include "model/element.h"
#include "model/html_element.h"
#include "model/xml_nodes.h"
#include "reader/parse_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Element = TQXMLComplexElement;

std::string Printed(TQXMLComplexElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// A parse node of an attribute definition over `source`, with children given
// as (production name, start, end).
std::unique_ptr<TQDTDElementStruct>
AttributeNode(std::vector<std::tuple<std::string, unsigned, unsigned>> const& parts) {
    // The node's own posstart and posend are left unset here, so only the children carry ranges.
    // Each range is half-open: in "width=100" the pair 0, 5 covers "width" and 5, 9 covers "=100".
    auto node = std::make_unique<TQDTDElementStruct>();
    node->name = "Attribute";
    for (auto const& [name, start, end] : parts) {
        auto* child = new TQDTDElementStruct();
        child->name = name;
        child->posstart = start;
        child->posend = end;
        // The children are raw pointers that also point back at the node, so the returned pointer
        // must outlive any use of them.
        child->parent = node.get();
        node->children.push_back(child);
    }
    return node;
}

std::unique_ptr<TQDTDElementStruct> Node(std::string name, unsigned start, unsigned end) {
    auto node = std::make_unique<TQDTDElementStruct>();
    node->name = std::move(name);
    node->posstart = start;
    node->posend = end;
    return node;
}

} // namespace

TEST(ElementContent, AttributeFromItsNode) {
    struct Case {
        std::string source;
        std::vector<std::tuple<std::string, unsigned, unsigned>> parts;
        std::string printed;
    };
    // An AttributeValue range starts at the equals sign, so SetAttribute has to drop that sign,
    // the blanks around it and the quotes. In "title = 'a b'" the range 6 to 13 is "= 'a b'" and
    // yields a b. An unclosed quote still gives a value, and "= " with nothing after it counts as
    // no value. Without a value "checked" prints bare, but "class" prints an empty pair of quotes.
    const Case cases[] = {
        {"width=100", {{"AttributeName", 0, 5}, {"AttributeValue", 5, 9}}, " width=\"100\""},
        {"title = 'a b'",
         {{"AttributeName", 0, 5}, {"WS", 5, 6}, {"AttributeValue", 6, 13}},
         " title=\"a b\""},
        {"t=\"x'y\"", {{"AttributeName", 0, 1}, {"AttributeValue", 1, 7}}, " t=\"x'y\""},
        {"t='open", {{"AttributeName", 0, 1}, {"AttributeValue", 1, 7}}, " t=\"open\""},
        {"checked", {{"AttributeName", 0, 7}}, " checked"},
        {"checked = ",
         {{"AttributeName", 0, 7}, {"S", 7, 8}, {"AttributeValue", 8, 10}},
         " checked"},
        {"class", {{"AttributeName", 0, 5}}, " class=\"\""},
        {"id='x'", {{"AttributeName", 0, 2}, {"AttributeValue", 2, 6}}, " id=\"x\""},
    };
    for (Case const& c : cases) {
        // A new element for each case keeps attributes of earlier cases out of the printed tag.
        TQHTML_BaseElement2 div("div", false);
        std::string source = c.source;
        auto node = AttributeNode(c.parts);
        div.SetAttribute(source, *node);
        std::string printed = Printed(div);
        EXPECT_EQ(printed, "<div" + c.printed + "></div>") << c.source;
    }

    Element element("e", false);
    std::string source = "a b";
    auto repeated = AttributeNode({{"AttributeName", 0, 1}});
    element.SetAttribute(source, *repeated);
    element.SetAttribute(source, *repeated);
    EXPECT_EQ(Printed(element), "<e a></e>") << "a repeated valueless attribute stays bare";

    struct Failure {
        std::vector<std::tuple<std::string, unsigned, unsigned>> parts;
        std::string message;
    };
    // The number after # is the start of the child that caused the failure: 2 for the Element
    // child, although a valid name precedes it, and 1 for the lone WS. With no children it is 0.
    const Failure failures[] = {
        {{{"AttributeName", 0, 1}, {"Element", 2, 3}},
         "found more than an attribute definition, @character#2"},
        {{{"WS", 1, 2}}, "the attribute definition can't be an empty string, @character#1"},
        {{}, "the attribute definition can't be an empty string, @character#0"},
    };
    for (Failure const& f : failures) {
        auto node = AttributeNode(f.parts);
        try {
            element.SetAttribute(source, *node);
            // Reached only when SetAttribute returns normally. The failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no exception for " << f.message;
        } catch (TQException const& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
    }
}

TEST(ElementContent, TextFromItsNode) {
    // One object serves all the cases, so each SetContent must replace the previous text, not
    // append to it.
    TQHTML_text2 text;
    std::string source = "x  \n y";
    struct Case {
        char const* production;
        bool keep;
        std::string expected;
    };
    // Range 1 to 5 of the source is two spaces, a newline and a space. Only an S node with keep
    // false collapses that run to a single space; WS and T nodes retain it even without keep.
    const Case cases[] = {
        {"S", false, " "}, {"S", true, "  \n "}, {"WS", false, "  \n "}, {"T", false, "  \n "}};
    for (Case const& c : cases) {
        auto node = Node(c.production, 1, 5);
        text.SetContent(source, *node, c.keep);
        EXPECT_EQ(text.text, c.expected) << c.production << " keep " << c.keep;
    }
    // Start 99 lies past the end of the six-character source. The text left by the last case above
    // must survive the exception.
    auto beyond = Node("T", 99, 100);
    EXPECT_THROW(text.SetContent(source, *beyond, false), std::out_of_range);
    EXPECT_EQ(text.text, "  \n ") << "unchanged after the failure";
}

TEST(ElementContent, DoctypeFromItsNode) {
    TQHTML_Doctype2 doctype;
    std::string source = "<!DOCTYPE html PUBLIC \"x\">";
    // The node spans the whole declaration, yet the stored doctype lacks the leading keyword and
    // the closing bracket, which print puts back along with a newline.
    auto node = Node("Doctype", 0, static_cast<unsigned>(source.size()));
    doctype.SetContent(source, *node);
    EXPECT_EQ(doctype.doctype, "html PUBLIC \"x\"");
    EXPECT_EQ(Printed(doctype), "<!DOCTYPE html PUBLIC \"x\">\n");

    std::string broken = "<!DOCTYPE><p>rest of the page</p>";
    // The node covers just "<!DOCTYPE>", 10 characters. Keyword, following space and closing
    // bracket together take 11, so an unsigned length computed as 10 - 11 would wrap around and
    // reach into the paragraph behind it.
    auto shortNode = Node("Doctype", 0, 10);
    doctype.SetContent(broken, *shortNode);
    EXPECT_EQ(doctype.doctype, "") << "a short node must not pull in the rest of the page";
}

TEST(ElementContent, ProcessingInstructionAndCommentFromTheirNodes) {
    std::string source = "<?xml version=\"1.0\"?><!-- x -->";
    TQXML_ProcInst2 instruction("");
    // Both nodes share one source: the instruction takes 0 to 21 and the comment 21 to 31. Content
    // excludes the delimiters, so the comment keeps offsets 25 to 28, blanks included.
    auto piNode = Node("ProcInst", 0, 21);
    instruction.SetContent(source, *piNode, false);
    EXPECT_EQ(instruction.GetContent(), "xml version=\"1.0\"");
    EXPECT_EQ(Printed(instruction), "<?xml version=\"1.0\"?>\n");

    TQXML_Comment2 comment;
    auto commentNode = Node("Comment", 21, 31);
    comment.SetContent(source, *commentNode, false);
    EXPECT_EQ(comment.content, " x ");
    EXPECT_EQ(Printed(comment), "<!-- x -->\n");
    // Start 40 is past the 31 characters of the source, so the call throws before the earlier
    // content is replaced.
    auto beyond = Node("Comment", 40, 50);
    EXPECT_THROW(comment.SetContent(source, *beyond, false), std::out_of_range);
    EXPECT_EQ(comment.content, " x ");
}
