// Writes the sample pages as C++ initialiser text (CPPstore) into the file
// named by its argument, for the test that compiles them back.
#include "sample_pages.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: cppstore_generate <output>\n";
        return 2;
    }
    std::ostringstream text;
    char const* separator = "";
    for (auto& [name, page] : SamplePages()) {
        text << separator;
        page.CPPstore(text);
        separator = ",\n";
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text.str() << "\n";
    return out.good() ? 0 : 1;
}
