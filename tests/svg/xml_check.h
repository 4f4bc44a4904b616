// Test helpers of the SVG tests: the two numbers that are no finite value, the
// children of one element class, the printed text of an element, and the
// check that a text is well-formed XML, made by xmllint (Debian's
// libxml2-utils, installed by scripts/deps) in a child process without
// network access.
#pragma once

#include "model/element.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The children of parent that are Elements, in order.
template <class Element>
std::vector<Element*> ChildrenOf(TQXMLComplexElement& parent) {
    std::vector<Element*> found;
    for (TQXMLComplexElement* child : parent.children)
        if (auto* element = dynamic_cast<Element*>(child))
            found.push_back(element);
    return found;
}

inline std::string Printed(TQXMLComplexElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

inline ::testing::AssertionResult IsWellFormedXml(std::string const& text) {
    std::string path = ::testing::TempDir() + "pexo-svg-XXXXXX";
    int fd = ::mkstemp(&path[0]);
    if (fd < 0)
        return ::testing::AssertionFailure() << "cannot create a temporary file";
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string command = "xmllint --noout --nonet '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::remove(path.c_str());
        return ::testing::AssertionFailure() << "cannot start xmllint";
    }
    std::string report;
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        report.append(buffer, got);
    int status = ::pclose(pipe);
    std::remove(path.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure()
               << "xmllint (libxml2-utils, see scripts/deps) rejects the text:\n"
               << report.substr(0, 2000);
    return ::testing::AssertionSuccess();
}
