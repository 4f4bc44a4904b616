/*
 * Reads short texts through the text and script grammars of a GrammarSet and checks the resulting
 * tree's shape, its child count, or that no tree comes back.
 */
#include "read_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextGrammar, SplitsWordsAndInnerWhitespace) {
    struct Case {
        std::string text;
        char const* shape;
    } const cases[] = {
        {"word", "Document[0,0]~5(T[0,5])"},
        {" a  b", "Document[0,0]~6(S[0,1] T[1,2] S[2,4] T[4,6])"},
        // Whitespace that runs to the end is not read.
        {"a \t\n", "Document[0,0]~1(T[0,1])"},
        {"   ", "Document[0,0]"},
        {"", "Document[0,0]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        GrammarSet grammars;
        std::string text = c.text;
        ParseTree tree = grammars.Read(text, "Textdocument");
        ASSERT_NE(tree, nullptr);
        // A last word's end lies one past the text's length: "word" has 4 characters but gives
        // T[0,5].
        EXPECT_EQ(Shape(*tree), c.shape);
        EXPECT_EQ(tree->dtd->name, "");
    }
}

TEST(TextGrammar, ReadsALongTextWithoutWaiting) {
    // Each word and gap used to wait a second; 20000 of them must not.
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "w ";
    // Ending on a word keeps the last blank an inner gap, which is read: 10000 words, 10000 gaps
    // and this one make 20001 children.
    text += "end";
    GrammarSet grammars;
    ParseTree tree = grammars.Read(text, "Textdocument");
    EXPECT_EQ(tree->children.size(), 20001u);
}

TEST(JavaScriptGrammar, ReadsNothing) {
    GrammarSet grammars;
    std::string text = "var a = 1;";
    EXPECT_EQ(grammars.Read(text, "JSdocument"), nullptr);
    TQDTD& js = grammars.set.Grammar("JSdocument");
    EXPECT_EQ(js.name, "JavaScript");
    // The production is looked up as "Document", though its own name differs.
    EXPECT_EQ(js.Production("Document").name, "DocumentJS");
}

} // namespace
