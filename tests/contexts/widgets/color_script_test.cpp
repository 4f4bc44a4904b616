// The colour dialog's script as Node parses it and runs it in its vm module:
// the colour conversions as a table, and the fields in a small fake document
// (color_script_vm.js).
#include "contexts/widgets/color_selector.h"
#include "support/node_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ColorScriptInNode : public NodeScriptTest {
protected:
    int Node(std::string const& arguments) {
        return NodeScriptTest::Node("color.js", TQColorSelectorScriptString({}), arguments);
    }
};

TEST_F(ColorScriptInNode, IsValidJavaScript) {
    EXPECT_EQ(Node("--check '" + At("color.js") + "'"), 0) << Output();
}

TEST_F(ColorScriptInNode, ConvertsColoursAndKeepsTheFieldsInStep) {
    std::string const harness = DataFile("widgets/color_script_vm.js");
    EXPECT_EQ(Node("'" + harness + "' '" + At("color.js") + "'"), 0) << Output();
    EXPECT_NE(Output().find("checks hold"), std::string::npos) << Output();
}

} // namespace
