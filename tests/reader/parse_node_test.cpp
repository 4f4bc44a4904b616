/*
 * Checks the parse-tree node: its initial state, the deletion of whole trees through their root,
 * and the piece of text that ReadContent cuts out for a node. The deletion tests link nodes by
 * hand, setting parent and children themselves; the others read a text through GrammarSet. Nodes
 * store positions, so ReadContent depends on getting the text that was read.
 */
#include "reader/parse_node.h"

#include "read_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(ParseNode, StartsEmptyWithANullFactory) {
    TQDTDElementStruct node;
    EXPECT_TRUE(node.name.empty() && node.tagname.empty() && node.lasttag.empty());
    EXPECT_TRUE(node.error.empty() && node.warning.empty());
    EXPECT_EQ(node.level, 0);
    EXPECT_EQ(node.openclose, 0);
    EXPECT_EQ(node.htmlmode, 0);
    EXPECT_TRUE(node.children.empty());
    std::string text = "abc";
    ASSERT_TRUE(node.createRTObject);
    EXPECT_EQ(node.createRTObject(text), nullptr);
}

TEST(ParseNode, DeletingTheRootDeletesTheWholeTree) {
    // Leak and double-free checks of the sanitizer build watch this tree.
    auto* root = new TQDTDElementStruct();
    // Each level gets three children and the last of them carries the next level, which makes ten
    // nodes with siblings beside the deep branch. The children are raw pointers that belong to
    // their parent, so the test deletes the root alone.
    TQDTDElementStruct* parent = root;
    for (int depth = 0; depth < 3; ++depth) {
        for (int i = 0; i < 3; ++i) {
            auto* child = new TQDTDElementStruct();
            child->parent = parent;
            child->level = depth + 1;
            parent->children.push_back(child);
        }
        parent = parent->children.back();
    }
    EXPECT_EQ(root->children.size(), 3u);
    delete root;
}

namespace {

TEST(ParseNode, DestroysADeepTreeWithoutRecursion) {
    // Deeper than any thread's stack would allow for recursive destruction.
    auto* root = new TQDTDElementStruct();
    TQDTDElementStruct* parent = root;
    // A chain with one child per node, 300000 levels below the root.
    for (int depth = 0; depth < 300000; ++depth) {
        auto* child = new TQDTDElementStruct();
        child->parent = parent;
        parent->children.push_back(child);
        parent = child;
    }
    delete root;
}

TEST(ParseNode, ReadContentCutsTheNodesPieceOfTheText) {
    GrammarSet grammars;
    std::string text = "<div id=\"a\">x<li>y</span >\n</div>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    // The children of the div are its attribute, the closing bracket of the tag, the word x, the
    // li and the end tag, hence index 3 for the li.
    TQDTDElementStruct* div = tree->children.at(0);
    TQDTDElementStruct* li = div->children.at(3);
    struct Case {
        char const* what;
        TQDTDElementStruct* node;
        char const* content;
    } const cases[] = {
        {"start tag: the bare name", div, "div"},
        {"attribute: its whole range, which is empty", div->children.at(0), ""},
        {"attribute value", div->children.at(0)->children.at(2), "=\"a\""},
        {"word", div->children.at(2), "x"},
        {"end tag: the bare name", div->children.back(), "div"},
        // "</span >" closes nothing: recorded, not built.
        {"stray end tag: its whole range", li->children.at(2), "</span >"},
        {"repair close: an empty range", li->children.back(), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.node->ReadContent(text), c.content);
    }
    // The end tag starts at 27, beyond this text of two characters.
    std::string shorter = "<d";
    EXPECT_THROW(div->children.back()->ReadContent(shorter), std::out_of_range);
}

TEST(ParseNode, ReadContentWarnsForNodesOfTheNamelessGrammar) {
    GrammarSet grammars;
    std::string text = "one two";
    ParseTree tree = grammars.Read(text, "Textdocument");
    ::testing::internal::CaptureStderr();
    // The capture covers this call alone. The warning goes to standard error, and the content is
    // returned all the same.
    std::string content = tree->children.back()->ReadContent(text);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: unknown DTD\n");
    EXPECT_EQ(content, "two");
}

} // namespace
