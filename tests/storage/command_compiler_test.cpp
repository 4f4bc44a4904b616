/*
 * Checks the CSS text that a "!linearanimation(...)" command is compiled into: one animation rule
 * per element and its keyframes in a prefixed and a plain form. Long output is compared with a
 * golden file or in full, while argument handling is checked with a table of short commands. A
 * malformed command yields an error comment in the CSS and no exception.
 */
#include "storage_support.h"

#include "storage/command_compiler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace {

std::string Compiled(std::string const& command) {
    return TQCommandCompiler().CSSCommand(command);
}

TEST(CommandCompiler, TheSlideShowExampleIsExact) {
    EXPECT_EQ(Compiled("!linearanimation(#slide, 9s, linear, 3, opacity:1, opacity:0, 5)"),
              Golden("linearanimation.css"));
}

TEST(CommandCompiler, TwoElementsGiveOneRuleAndTwoBlocksEach) {
    // Two elements share the cycle as 100 / 2 = 50 percent each, and the last argument, 10, is the
    // fade before each change: 50 - 10 = 40 and 100 - 10 = 90. Element a0 shows v first and a1
    // second, and the 100% step repeats the state at 0% so that the loop closes without a jump.
    EXPECT_EQ(Compiled("!linearanimation(.a, 1s, ease, 2, v, h, 10)"),
              ".a0 {\n  -webkit-animation: a0 1s ease;\n  animation: a0 1s ease;\n}\n\n"
              "@-webkit-keyframes a0 {\n0% {\n  v\n}\n40% {\n  v\n}\n50% {\n  h\n}\n90% {\n  h\n}\n"
              "100% {\n  v\n}\n}\n\n"
              "@keyframes a0 {\n0% {\n  v\n}\n40% {\n  v\n}\n50% {\n  h\n}\n90% {\n  h\n}\n"
              "100% {\n  v\n}\n}\n\n"
              ".a1 {\n  -webkit-animation: a1 1s ease;\n  animation: a1 1s ease;\n}\n\n"
              "@-webkit-keyframes a1 {\n0% {\n  h\n}\n40% {\n  h\n}\n50% {\n  v\n}\n90% {\n  v\n}\n"
              "100% {\n  h\n}\n}\n\n"
              "@keyframes a1 {\n0% {\n  h\n}\n40% {\n  h\n}\n50% {\n  v\n}\n90% {\n  v\n}\n"
              "100% {\n  h\n}\n}\n\n");
}

TEST(CommandCompiler, ArgumentsAreReadAsWritten) {
    std::string const error = "/* error */\n";
    // Counts of 0 and 1 give no output, which differs from an error. Matching quotes are removed
    // but an unmatched one is kept, and then the dot behind it stays in the animation name too.
    // Blanks before an argument are dropped while those after it remain, hence the two spaces
    // after 2s. A fade of 60 exceeds the share of 50 and gives -10%.
    struct Case {
        char const* command;
        std::string expected; // the whole output, or a piece of it
        bool whole;
    } const cases[] = {
        {"!linearanimation(.a, 1s, ease, 1, v, h, 10)", "", true},
        {"!linearanimation(.a, 1s, ease, 0, v, h, 10)", "", true},
        {"!linearanimation(.a, 1s, ease, two, v, h, 10)", error, true},
        {"!linearanimation(.a, 1s, ease, 2, v, h)", error, true},
        {"!linearanimation(.a, 1s, ease, 2, v, h, 10", error, true},
        {"!linearanimation(.a, 1s, ease, 2, v, h, x)", error, true},
        {"!linearanimation(.a, 1s, ease, -2, v, h, 1)", error, true},
        {"!linearanimation(.a, 1s, ease, 99999999999999999999999, v, h, 1)", error, true},
        {"!linearanimation(.a, 1s, ease, 10001, v, h, 1)", error, true},
        {"!slideshow(.a, 1s, ease, 2, v, h, 10)", error, true},
        {"!linearanimation", error, true},
        {"!linearanimation (.a, 1s, ease, 2, v, h, 10)", error, true},
        {"linearanimation(.a, 1s, ease, 2, v, h, 10)", error, true},
        {"!", error, true},
        {"! \tlinearanimation(.a, 1s, ease, 2, v, h, 10, ignored)", ".a1 {\n", false},
        {"!linearanimation('.q', \"2s\", linear, 2, \"opacity:1\", 'opacity:0', 10)",
         ".q0 {\n  -webkit-animation: q0 2s linear;\n", false},
        {"!linearanimation('.q', \"2s\", linear, 2, \"opacity:1\", 'opacity:0', 10)",
         "0% {\n  opacity:1\n}\n", false},
        {"!linearanimation('.q, 2s, linear, 2, v, h, 10)", "'.q0 {\n  -webkit-animation: '.q0 2s",
         false},
        {"!linearanimation(#s,2s ,ease,2 ,v,h,10)", "  animation: s0 2s  ease;\n", false},
        {"!linearanimation(s, 1s, e, 2, v, h, 60)", "-10% {\n  v\n}\n", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        std::string const css = Compiled(c.command);
        if (c.whole)
            EXPECT_EQ(css, c.expected);
        else
            EXPECT_NE(css.find(c.expected), std::string::npos) << css;
    }
}

TEST(CommandCompiler, PercentagesIgnoreTheProgramsLocale) {
    // A default-constructed locale is a copy of the current global one, kept for restoring.
    std::locale const old;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (std::runtime_error const&) {
        GTEST_SKIP() << "no German locale here";
    }
    // Three elements give shares of 100 / 3 percent, whose fraction would show a decimal comma
    // under the German locale. The global locale is restored before the comparison.
    std::string const css =
        Compiled("!linearanimation(#slide, 9s, linear, 3, opacity:1, opacity:0, 5)");
    std::locale::global(old);
    EXPECT_EQ(css, Golden("linearanimation.css"));
}

} // namespace
