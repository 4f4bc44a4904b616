// The second mode of the HTTP answer fuzz target: the input does not give an
// answer's bytes but chooses a valid multipart/x-mixed-replace answer, and
// where to cut it. The parts and their bytes (delimiter-like lines among
// them), the transfer framing (counted, chunked, the server's close), CRLF or
// LF line ends, the boundary and how the head names it, a preamble, padding
// after delimiters, blank lines between parts, and each clean ending (none,
// delimiter lines, the close delimiter, delimiter lines then the close
// delimiter, an epilogue after it) are the input's choices; what reading the
// answer must give is known: exactly the parts built, then the end of data.
// A differential check alone cannot see a fault that every reading shares.
#pragma once

#include "fuzz_choices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pexo_fuzz_answer {

using pexo_fuzz::Choices;

// A valid answer, where the input cuts it, and the parts it carries.
struct ValidAnswer {
    std::string bytes;
    std::vector<std::size_t> cuts; // ascending positions in bytes
    std::vector<std::string> parts;
};

// How the answer writes its lines and delimiters.
struct Style {
    std::string eol;          // "\r\n" or "\n"
    std::string delimiter;    // "--" and the boundary, as the lines write it
    std::string headBoundary; // the boundary parameter's value as the head gives it
};

inline Style ChooseStyle(Choices& choose) {
    static char const* const kBoundaries[] = {"frame", "jpgboundary", "--myboundary",
                                              "Boundary_0.9+x=y", "a"};
    Style style;
    style.eol = choose.Flag() ? "\n" : "\r\n";
    std::string const boundary = kBoundaries[choose.Below(5)];
    style.headBoundary = choose.Flag() ? "\"" + boundary + "\"" : boundary;
    // A server that writes the dashes into the parameter may use it as it
    // stands for its delimiter.
    bool const asItStands = boundary.compare(0, 2, "--") == 0 && choose.Flag();
    style.delimiter = asItStands ? boundary : "--" + boundary;
    return style;
}

// Transport padding: blanks after a delimiter on its line.
inline std::string Padding(Choices& choose) {
    static char const* const kPaddings[] = {"", "", " ", "\t", "  \t "};
    return kPaddings[choose.Below(5)];
}

inline std::string BlankLines(Choices& choose, Style const& style) {
    std::string lines;
    for (std::size_t n = choose.Below(4); n > 0; --n)
        lines += style.eol;
    return lines;
}

// Bytes of a part or an epilogue: anything, delimiter lines, line ends and
// field lines included, and now and then a run long enough to span reads.
inline std::string Bytes(Choices& choose, Style const& style) {
    std::string bytes;
    for (std::size_t pieces = choose.Below(8); pieces > 0; --pieces) {
        std::uint8_t const kind = choose.Byte();
        switch (kind % 8) {
        case 0:
            bytes += style.delimiter + style.eol;
            break;
        case 1:
            bytes += style.delimiter + "--" + style.eol;
            break;
        case 2:
            bytes += style.eol;
            break;
        case 3:
            bytes += "Content-Length: 5" + style.eol + style.eol;
            break;
        case 4:
        case 5: {
            std::size_t const count = choose.Byte();
            auto const byte = static_cast<char>(choose.Byte());
            bytes.append(kind % 8 == 4 ? count : (count + 1) * 64, byte);
            break;
        }
        default:
            bytes += static_cast<char>(kind);
        }
    }
    return bytes;
}

// Text before the first delimiter line: no line is a delimiter or names a
// field, a line may reach the limit of 8192 bytes, and the boundary may
// stand inside one.
inline std::string Preamble(Choices& choose, Style const& style) {
    std::string text;
    for (std::size_t lines = choose.Below(5); lines > 0; --lines) {
        switch (choose.Below(4)) {
        case 0:
            break; // a blank line
        case 1:
            text += "The parts follow, each after " + style.delimiter + ".";
            break;
        case 2:
            text += std::string(8192, 'p');
            break;
        default:
            for (std::size_t n = choose.Byte(); n > 0; --n)
                text += "abc xyz."[choose.Below(8)];
        }
        text += style.eol;
    }
    return text;
}

inline std::string Part(Choices& choose, Style const& style, std::string const& data) {
    static char const* const kLengthNames[] = {"Content-Length", "content-length",
                                               "CONTENT-LENGTH"};
    std::string head = style.delimiter + Padding(choose) + style.eol;
    bool const typeFirst = choose.Flag();
    if (typeFirst)
        head += "Content-Type: image/jpeg" + style.eol;
    head += kLengthNames[choose.Below(3)];
    head += choose.Flag() ? ": " : ":   ";
    head += std::to_string(data.size()) + style.eol;
    if (!typeFirst && choose.Flag())
        head += "X-Timestamp: 1234.5678" + style.eol;
    // The line end that closes the data belongs to the delimiter after it;
    // some servers leave it out.
    return head + style.eol + data + (choose.Below(4) == 0 ? "" : style.eol);
}

// One of the clean endings after the last part: none, delimiter lines, the
// close delimiter, delimiter lines then the close delimiter, or either of
// the last two with an epilogue. Its last line may lack its line end only
// when nothing follows it.
inline std::string Ending(Choices& choose, Style const& style) {
    std::size_t const kind = choose.Below(5);
    if (kind == 0)
        return BlankLines(choose, style);
    bool const delimiters = kind == 1 || kind == 3 || (kind == 4 && choose.Flag());
    bool const closing = kind != 1;
    std::string ending;
    if (delimiters) {
        for (std::size_t n = choose.Below(3) + 1; n > 0; --n) {
            ending += BlankLines(choose, style);
            ending += style.delimiter + Padding(choose);
            if (n > 1 || closing || choose.Below(4) != 0)
                ending += style.eol;
        }
    }
    if (!closing)
        return ending;
    ending += BlankLines(choose, style);
    ending += style.delimiter + "--" + Padding(choose);
    if (kind == 4)
        return ending + style.eol + Bytes(choose, style);
    return choose.Below(4) == 0 ? ending : ending + style.eol;
}

// The body in chunks of the sizes the input chooses (0: the rest at once).
inline std::string Chunked(Choices& choose, Style const& style, std::string const& body) {
    std::string coded;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t chosen = choose.Byte();
        chosen *= choose.Flag() ? 64 : 1;
        std::size_t const size =
            chosen == 0 ? body.size() - at : std::min(chosen, body.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx%s", size, choose.Flag() ? ";ext=1" : "");
        coded += line + style.eol + body.substr(at, size) + style.eol;
        at += size;
    }
    return coded + "0" + style.eol + style.eol;
}

inline ValidAnswer BuildValidAnswer(Choices& choose) {
    ValidAnswer answer;
    Style const style = ChooseStyle(choose);
    std::size_t const framing = choose.Below(3);
    std::string preamble = choose.Flag() ? Preamble(choose, style) : "";
    std::string parts;
    for (std::size_t count = choose.Below(6); count > 0; --count) {
        answer.parts.push_back(Bytes(choose, style));
        parts += BlankLines(choose, style);
        parts += Part(choose, style, answer.parts.back());
    }
    std::string const ending = Ending(choose, style);
    // Without a delimiter line the preamble would be all there is: no stream.
    if (answer.parts.empty() && ending.find(style.delimiter) == std::string::npos)
        preamble.clear();
    std::string const body = preamble + parts + ending;

    std::string head = "HTTP/1.1 200 OK" + style.eol;
    head += std::string(choose.Flag() ? "Content-Type: multipart/x-mixed-replace;"
                                      : "content-type: Multipart/X-Mixed-Replace; ") +
            "boundary=" + style.headBoundary + style.eol;
    if (framing == 0)
        answer.bytes =
            head + "Content-Length: " + std::to_string(body.size()) + style.eol + style.eol + body;
    else if (framing == 1)
        answer.bytes = head + "Transfer-Encoding: chunked" + style.eol + style.eol +
                       Chunked(choose, style, body);
    else
        answer.bytes = head + "Connection: close" + style.eol + style.eol + body;

    // The cuts: steps of up to 255 bytes while the input lasts.
    for (std::size_t at = 0;;) {
        std::size_t const step = choose.Byte();
        if (step == 0 || (at += step) >= answer.bytes.size())
            break;
        answer.cuts.push_back(at);
    }
    return answer;
}

} // namespace pexo_fuzz_answer
