// pexo_example: copies what an HTTP source delivers into "pexo_example.txt" in
// the working directory and, when the source is a multipart/x-mixed-replace
// stream, also saves its parts as "dolvi_example_jpgpart<N>.jpg": the first
// nine in full; the tenth file is created and stays empty, since reading stops
// as soon as it is opened. It uses only the library's five exported functions.
//
// Usage: pexo_example [source URL]   (default: http://127.0.0.1:8080/pexo_example)
// Exit status: 0 when the source was read to its end or to the tenth part, 1
// when it could not be opened or failed.
#include "urlclient/library_api.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

char const kDefaultSource[] = "http://127.0.0.1:8080/pexo_example";
unsigned int const kRoom = 1023;
unsigned int const kParts = 10;

std::string LogOf(void const* handle) {
    char const* text = GetLog(handle);
    return text ? text : "";
}

// Ends the current part file, if one is open.
void ClosePart(std::unique_ptr<std::ofstream>& part) {
    if (part) {
        part->flush();
        part.reset();
    }
}

} // namespace

int main(int argc, char** argv) {
    char const* source = argc > 1 ? argv[1] : kDefaultSource;
    void const* in = ConnectURL(source, 1, "optional_user", "wejncb_ohfklvnbpl");
    std::cout << "u: " << in << std::endl;
    void const* out = ConnectURL("file:///pexo_example.txt", 0, nullptr, nullptr);
    if (in == nullptr || out == nullptr) {
        std::cerr << LogOf(nullptr);
        DisconnectPEXO(in);
        DisconnectPEXO(out);
        return 1;
    }

    char buffer[kRoom + 1];
    unsigned int held = 0;   // data bytes in buffer
    unsigned int toSave = 0; // bytes of the current part still to be saved
    unsigned int parts = 0;  // part files opened; numbers the next one
    std::unique_ptr<std::ofstream> part;
    int state = 0;
    while (parts < kParts) {
        unsigned int size = kRoom - held;
        state = GetData(in, buffer + held, size);
        if (state > 3)
            break;
        held += size;
        buffer[held] = 0;
        if (state != 3) {
            WriteData(out, buffer, held);
            held = 0;
            std::cout << buffer;
            continue;
        }
        // Multipart data: each part comes as its length in 4 bytes (the
        // machine's byte order), then its bytes.
        if (toSave > 0) {
            unsigned int now = std::min(toSave, held);
            WriteData(out, buffer, now);
            if (part)
                part->write(buffer, now);
            std::memmove(buffer, buffer + now, held - now);
            held -= now;
            toSave -= now;
        }
        if (toSave > 0 || held < 4)
            continue;
        std::uint32_t length = 0;
        std::memcpy(&length, buffer, sizeof length);
        toSave = length;
        std::memmove(buffer, buffer + 4, held - 4);
        held -= 4;
        ClosePart(part);
        part = std::make_unique<std::ofstream>("dolvi_example_jpgpart" + std::to_string(parts) +
                                                   ".jpg",
                                               std::ios::binary | std::ios::trunc);
        ++parts;
    }
    ClosePart(part);

    std::cout << "\nLog:\n" << LogOf(in) << "\nLog:\n" << LogOf(out) << std::endl;
    DisconnectPEXO(in);
    DisconnectPEXO(out);
    return state == 5 ? 1 : 0;
}
