// Test helpers that run a call and keep what it wrote to standard output or the
// message of what it threw.
#pragma once

#include <exception>
#include <iostream>
#include <sstream>
#include <string>

// Captures what a call writes to standard output.
template <class Call>
std::string Captured(Call call) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    try {
        call();
    } catch (...) {
        std::cout.rdbuf(old);
        throw;
    }
    std::cout.rdbuf(old);
    return out.str();
}

// The message of the std::exception a call throws; "" when it throws nothing.
template <class Call>
std::string Thrown(Call call) {
    try {
        call();
    } catch (std::exception const& e) {
        return e.what();
    }
    return std::string();
}
