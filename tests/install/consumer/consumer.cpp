/*
 * Logs a line, then throws an exception, catches it by base reference and prints its text.
 */
#include <base/exception.h>
#include <base/logger.h>

#include <iostream>

int main() {
    __logger.Debugstream(1) << "discarded" << std::endl;
    try {
        throw TQException_SSL("installed", __LINE__, "src");
    } catch (TQException& e) {
        std::cout << e.what() << "\n";
    }
    return 0;
}
