// A script of the library run by Node (scripts/deps installs it) in a fresh
// temporary directory: the test writes the script as a file there, Node's
// output goes to a file beside it, and harnesses come from the test's data
// folder (PEXO_TEST_DATA).
#pragma once

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

class NodeScriptTest : public TempDirTest {
protected:
    // Writes the script as `file` in the directory, then runs "node
    // <arguments>" there. Node's exit status, or -1 when it could not be run.
    int Node(std::string const& file, std::string const& script, std::string const& arguments) {
        Write(At(file), script);
        std::string command = "node " + arguments + " > '" + At("node.out") + "' 2>&1";
        int status = std::system(command.c_str());
        if (status == -1 || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    // What Node wrote to standard output and standard error.
    std::string Output() { return Read(At("node.out")); }
    // The path of a file of the test's data folder.
    static std::string DataFile(std::string const& name) {
        char const* data = std::getenv("PEXO_TEST_DATA");
        EXPECT_NE(data, nullptr) << "PEXO_TEST_DATA is not set";
        return std::string(data ? data : ".") + "/" + name;
    }
};
