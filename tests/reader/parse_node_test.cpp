#include "reader/parse_node.h"

#include <gtest/gtest.h>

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
