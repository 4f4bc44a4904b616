/*
 * Checks the two dumps of a parse tree, Debug and Debug2, by reading small documents through
 * GrammarSet and comparing what the dumps write to standard output. Debug describes node after
 * node with positions and addresses, so its text is masked before it is compared; Debug2 writes
 * the document itself back. A tree holds positions and not the text, so each dump must be given
 * the text that was read. Two tests pass a shorter text on purpose and expect std::out_of_range.
 */
#include "read_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Replaces every hexadecimal address ("0x" and hex digits) by "@".
std::string MaskAddresses(std::string const& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A hex digit must follow, so "0x" at the end of the text or before another character is
        // copied as it stands. "0x7f (" becomes "@ (".
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            i += 2;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
                ++i;
            out += '@';
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string const dashes(35, '-');

TEST(ParseDump, DetailedDumpShowsEveryNodeInTreeOrder) {
    GrammarSet grammars;
    std::string text = "<b>x</b>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    std::string dump = Captured([&] { tree->Debug(text); });
    // Addresses differ from run to run; the parent numbers are the parent's range.
    dump = MaskAddresses(dump);
    // The root has no parent and shows a plain 0, which the mask leaves alone. The four nodes
    // after the first tag name its range (0,2) as their parent's, the end tag included.
    std::string const expected =
        "@  0 (0,0)" + dashes +
        "HTML:Document: current: 8\nposstart: 0\nposend: 0\nlevel: 0, 0\n\n\n" + dashes +
        "@  @ (0,0)" + dashes + "HTML:Element: current: 8\nposstart: 0\nposend: 2\n" +
        "level: 1, 1\n<b\nb\n" + dashes + "@  @ (0,2)" + dashes +
        "HTML:TagClose: current: 3\nposstart: 2\nposend: 3\nlevel: 1, 0\n>\n>\n" + dashes +
        "@  @ (0,2)" + dashes + "HTML:T: current: 4\nposstart: 3\nposend: 4\nlevel: 1, 0\nx\nx\n" +
        dashes + "@  @ (0,2)" + dashes +
        "HTML:Element: current: 8\nposstart: 4\nposend: 8\nlevel: 1, -1\n</b>\nb\n" + dashes;
    EXPECT_EQ(dump, expected);
}

TEST(ParseDump, DetailedDumpReportsAForeignTextAndStopsAtTheNodeBeyondIt) {
    GrammarSet grammars;
    std::string text = "<b>xyz</b>";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    std::string shorter = "<b>";
    std::ostringstream out;
    // Redirected by hand, because an exception passing through Captured would leave no return
    // value, and the text written before the throw is what is checked.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    bool stopped = false;
    try {
        tree->Debug(shorter);
    } catch (std::out_of_range&) {
        stopped = true;
    }
    // Restored before out goes away, as std::cout would otherwise keep a pointer to a destroyed
    // buffer.
    std::cout.rdbuf(old);
    EXPECT_TRUE(stopped);
    // The end tag starts at 6, beyond the short text: its range cannot be
    // written, and its ReadContent ends the dump.
    std::string dump = out.str();
    std::string const problem =
        "PROBLEM with writing substring: 6, 4 and a string with length: 3\n";
    // Must hold before the next line: a dump shorter than the message would make the subtraction
    // wrap around.
    ASSERT_NE(dump.find(problem), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - problem.size()), problem);
}

TEST(ParseDump, ReOutputCoversTheTextAndThrowsBeyondIt) {
    GrammarSet grammars;
    std::string text = " a";
    ParseTree tree = grammars.Read(text, "HTMLdocument");
    EXPECT_EQ(Captured([&] { tree->Debug2(text); }), " a");
    std::string empty;
    EXPECT_THROW(Captured([&] { tree->Debug2(empty); }), std::out_of_range);
}

TEST(ParseDump, ReOutputWritesWellFormedInputBackByteForByte) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::string page = PageMaker(seed).Page();
        SCOPED_TRACE(page);
        GrammarSet grammars;
        ParseTree tree = grammars.Read(page, "HTMLdocument");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(Captured([&] { tree->Debug2(page); }), page);
        EXPECT_TRUE(Warnings(*tree).empty());
    }
}

} // namespace
