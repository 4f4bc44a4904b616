// The colour dialog's script as Node parses it and runs it in its vm module:
// the colour conversions as a table, and the fields in a small fake document
// (color_script_vm.js).
#include "contexts/widgets/color_selector.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

class ColorScriptInNode : public TempDirTest {
protected:
    // Node's exit status, or -1 when it could not be run.
    int Node(std::string const& arguments) {
        Write(At("color.js"), TQColorSelectorScriptString({}));
        std::string command = "node " + arguments + " > '" + At("node.out") + "' 2>&1";
        int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    std::string Output() { return Read(At("node.out")); }
};

TEST_F(ColorScriptInNode, IsValidJavaScript) {
    EXPECT_EQ(Node("--check '" + At("color.js") + "'"), 0) << Output();
}

TEST_F(ColorScriptInNode, ConvertsColoursAndKeepsTheFieldsInStep) {
    char const* data = std::getenv("PEXO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::string harness = std::string(data) + "/widgets/color_script_vm.js";
    EXPECT_EQ(Node("'" + harness + "' '" + At("color.js") + "'"), 0) << Output();
    EXPECT_NE(Output().find("checks hold"), std::string::npos) << Output();
}

} // namespace
