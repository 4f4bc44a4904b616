// pexo_example: copies what an HTTP source delivers into "pexo_example.txt" in
// the working directory and, when the source is a multipart/x-mixed-replace
// stream, also saves its parts as "dolvi_example_jpgpart<N>.jpg": the first
// nine in full; the tenth file is created and stays empty, since reading stops
// as soon as it is opened. It uses only the library's five exported functions.
//
// Usage: pexo_example [source URL]   (default: http://127.0.0.1:8080/pexo_example)
// Exit status: 0 when the source was read to its end or to the tenth part and
// every byte was saved; 1 when the source could not be opened or failed, or
// when a file could not be written (a line on standard error then names the
// file and the reason, and reading stops).
#include "urlclient/library_api.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

char const kDefaultSource[] = "http://127.0.0.1:8080/pexo_example";
char const kSinkName[] = "pexo_example.txt";
unsigned int const kRoom = 1023;
unsigned int const kParts = 10;

std::string LogOf(void const* handle) {
    char const* text = GetLog(handle);
    return text ? text : "";
}

// The text of the last "error: " line of a log; "" when there is none.
std::string LastError(std::string const& log) {
    std::size_t at = log.rfind("error: ");
    if (at == std::string::npos)
        return "";
    at += 7;
    return log.substr(at, log.find('\n', at) - at);
}

// Why the last stream operation failed, as the system says it.
std::string Reason() {
    return errno != 0 ? std::strerror(errno) : "the file refused the bytes";
}

// Where the bytes go: the library's file sink, and the current part file.
// Every failure leaves one line on standard error; after it, nothing more is
// written.
class Saver {
public:
    explicit Saver(void const* sink) : sink_(sink) {}

    // Writes the bytes to the sink and, when they belong to a part, to the
    // current part file (if one is open); false when either refuses them.
    bool Save(char* data, unsigned int n, bool partBytes) {
        if (WriteData(sink_, data, n) > 3) {
            sinkLog_ = LogOf(sink_);
            std::string const why = LastError(sinkLog_);
            return Refused(why.empty() ? std::string("can't write ") + kSinkName : why);
        }
        if (!partBytes || !part_)
            return true;
        errno = 0;
        part_->write(data, n);
        // At once, so that a full disk shows here, with its reason.
        part_->flush();
        if (!*part_) {
            part_.reset();
            return Refused("can't write " + partName_ + ": " + Reason());
        }
        return true;
    }

    // Ends the current part file and creates the next one; false when either fails.
    bool NextPart() {
        if (!ClosePart())
            return false;
        partName_ = "dolvi_example_jpgpart" + std::to_string(parts_) + ".jpg";
        ++parts_;
        errno = 0;
        part_ = std::make_unique<std::ofstream>(partName_, std::ios::binary | std::ios::trunc);
        if (!part_->is_open()) {
            part_.reset();
            return Refused("can't create " + partName_ + ": " + Reason());
        }
        return true;
    }

    // Closes the current part file, if one is open; false when that fails.
    bool ClosePart() {
        if (!part_)
            return true;
        errno = 0;
        part_->close();
        bool const closed = !part_->fail();
        part_.reset();
        return closed || Refused("can't write " + partName_ + ": " + Reason());
    }

    // Part files opened so far.
    unsigned int Parts() const { return parts_; }
    // The sink's log up to its failure (the sink hands it out only once).
    std::string const& SinkLog() const { return sinkLog_; }

private:
    static bool Refused(std::string const& what) {
        std::cerr << "pexo_example: " << what << std::endl;
        return false;
    }

    void const* sink_;
    std::string sinkLog_;
    std::unique_ptr<std::ofstream> part_;
    std::string partName_;
    unsigned int parts_ = 0; // numbers the next part file
};

// Saves the multipart data at the front of the buffer: the rest of the
// current part, then, for each 4-byte length that follows (the machine's byte
// order), a new part file and its bytes, until fewer than 4 bytes of a length
// are left or the tenth part file is open. Everything held is saved before
// the source is asked again: the end of the stream may come with the next
// call, while bytes of several parts are still here. False when a file
// refused its bytes.
bool SaveParts(char* buffer, unsigned int& held, unsigned int& toSave, Saver& saver) {
    while (saver.Parts() < kParts) {
        if (toSave > 0) {
            unsigned int now = std::min(toSave, held);
            if (!saver.Save(buffer, now, true))
                return false;
            std::memmove(buffer, buffer + now, held - now);
            held -= now;
            toSave -= now;
        }
        if (toSave > 0 || held < 4)
            return true;
        std::uint32_t length = 0;
        std::memcpy(&length, buffer, sizeof length);
        toSave = length;
        std::memmove(buffer, buffer + 4, held - 4);
        held -= 4;
        if (!saver.NextPart())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    char const* source = argc > 1 ? argv[1] : kDefaultSource;
    void const* in = ConnectURL(source, 1, "optional_user", "wejncb_ohfklvnbpl");
    std::cout << "u: " << in << std::endl;
    void const* out =
        ConnectURL((std::string("file:///") + kSinkName).c_str(), 0, nullptr, nullptr);
    if (in == nullptr || out == nullptr) {
        std::cerr << LogOf(nullptr);
        DisconnectPEXO(in);
        DisconnectPEXO(out);
        return 1;
    }

    char buffer[kRoom + 1];
    unsigned int held = 0;   // data bytes in buffer
    unsigned int toSave = 0; // bytes of the current part still to be saved
    Saver saver(out);
    bool saved = true;
    int state = 0;
    while (saved && saver.Parts() < kParts) {
        unsigned int size = kRoom - held;
        state = GetData(in, buffer + held, size);
        if (state > 3)
            break;
        held += size;
        buffer[held] = 0;
        if (state != 3) {
            saved = saver.Save(buffer, held, false);
            held = 0;
            std::cout << buffer;
            continue;
        }
        saved = SaveParts(buffer, held, toSave, saver);
    }
    saved = saver.ClosePart() && saved;

    std::cout << "\nLog:\n"
              << LogOf(in) << "\nLog:\n"
              << saver.SinkLog() << LogOf(out) << std::endl;
    DisconnectPEXO(in);
    DisconnectPEXO(out);
    return state == 5 || !saved ? 1 : 0;
}
