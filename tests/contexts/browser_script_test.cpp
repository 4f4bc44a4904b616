// The built-in style sheet byte for byte, and the built-in script as Node
// parses and runs it against a small fake DOM (browser_script_dom.js).
#include "contexts/browser_script.h"
#include "support/node_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kStyleSheet[] = "*.narvo.valid {\n"
                           "color:#6060FF;\n"
                           "font-family:Helvetica,Arial,sans-serif;\n"
                           "font-size:110%;\n"
                           "letter-spacing:0.1em;\n"
                           "line-height:140%;\n"
                           "word-spacing:0.3em;\n"
                           "}\n"
                           "\n"
                           "\n"
                           "*.narvo.invalid {\n"
                           "color:#606060;\n"
                           "font-family:Helvetica,Arial,sans-serif;\n"
                           "font-size:110%;\n"
                           "letter-spacing:0.1em;\n"
                           "line-height:140%;\n"
                           "text-decoration:line-through;\n"
                           "word-spacing:0.3em;\n"
                           "}\n"
                           "\n"
                           "\n";

TEST(BrowserStyleSheet, IsTheTwoTextStylesByteForByte) {
    EXPECT_EQ(TQGetDHTML_CSS(), kStyleSheet);
    EXPECT_EQ(TQGetDHTML_CSS(), TQGetDHTML_CSS());
}

TEST(BrowserScript, BeginsWithItsBannerAndFlagsAndNeverChanges) {
    std::string const script = TQGetDHTML_JS();
    std::string const head = "\n/* DHTML-Bibliothek, NarvoFrame 1.0 (v11)*/\n\n"
                             "var DHTML = false, DOM = false, MSIE4 = false, NS4 = false, "
                             "OP = false, script_element=0, heads=0;";
    EXPECT_EQ(script.compare(0, head.size(), head), 0) << script.substr(0, head.size());
    EXPECT_EQ(TQGetDHTML_JS(), script);
    // The loader of the dynamic-load loop and the drag handlers are called by
    // name from generated pages.
    for (char const* name : {"function getElement(", "function setContent(",
                             "function LoadJavaScript(", "function narvo_start_drag("})
        EXPECT_NE(script.find(name), std::string::npos) << name;
}

// Runs node on the script written to a file; the output goes beside it.
class BrowserScriptInNode : public NodeScriptTest {
protected:
    int Node(std::string const& arguments) {
        return NodeScriptTest::Node("narvodhtml.js", TQGetDHTML_JS(), arguments);
    }
};

TEST_F(BrowserScriptInNode, IsValidJavaScript) {
    EXPECT_EQ(Node("--check '" + At("narvodhtml.js") + "'"), 0) << Output();
}

TEST_F(BrowserScriptInNode, BehavesAsPagesExpectInAFakeDom) {
    std::string const harness = DataFile("browser_script_dom.js");
    EXPECT_EQ(Node("'" + harness + "' '" + At("narvodhtml.js") + "'"), 0) << Output();
    EXPECT_NE(Output().find("checks hold"), std::string::npos) << Output();
}

} // namespace
