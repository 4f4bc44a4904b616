#include "base/marker_templates.h"

#include "base/exception.h"
#include "base/file_io.h"
#include "base/log_line.h"
#include "base/string_helpers.h"
#include "base/string_maps.h"

#include <iostream>
#include <map>
#include <vector>

namespace {

char const kBeginPrefix[] = "<!--begin_";
char const kEndPrefix[] = "<!--end_";
char const kMarkerClose[] = "-->";
char const kPageCode[] = "PageCode";

using Blocks = std::map<std::string, std::string>; // name -> content, in byte order

std::string BeginMarker(std::string const& name) {
    return kBeginPrefix + name + kMarkerClose;
}

std::string EndMarker(std::string const& name) {
    return kEndPrefix + name + kMarkerClose;
}

// The text between the first begin marker of that name and the first end
// marker, when that end lies behind the begin; found is false otherwise.
std::string FirstBlock(std::string const& text, std::string const& name, bool& found) {
    std::string begin = BeginMarker(name);
    std::string::size_type at = text.find(begin);
    found = false;
    if (at == std::string::npos)
        return std::string();
    std::string::size_type start = at + begin.size();
    std::string::size_type end = text.find(EndMarker(name));
    if (end == std::string::npos || end < start)
        return std::string();
    found = true;
    return text.substr(start, end - start);
}

// Every block of the base in the order found; a later block of a name wins.
// The generated PageCode block is not taken from the base.
Blocks CollectBlocks(std::string const& base) {
    Blocks blocks;
    std::string::size_type const prefixSize = sizeof kBeginPrefix - 1;
    std::string::size_type at = base.find(kBeginPrefix);
    while (at != std::string::npos) {
        std::string::size_type nameEnd = base.find(kMarkerClose, at + prefixSize);
        if (nameEnd == std::string::npos)
            break;
        std::string name = base.substr(at + prefixSize, nameEnd - at - prefixSize);
        std::string::size_type start = nameEnd + sizeof kMarkerClose - 1;
        std::string::size_type end = base.find(kEndPrefix + name, start);
        if (end == std::string::npos)
            break;
        if (name != kPageCode)
            blocks[name] = base.substr(start, end - start);
        at = base.find(kBeginPrefix, end);
    }
    return blocks;
}

// The other codes of the base's language list, in list order; empty when the
// base lists no languages or not this one.
std::vector<std::string> Alternates(std::string const& base, std::string const& language) {
    bool found = false;
    TQStringMap1 codes(FirstBlock(base, "LangCodes", found), ",");
    std::vector<std::string> others;
    bool listed = false;
    for (std::string const& code : codes.GetTheStrings()) {
        if (code == language)
            listed = true;
        else
            others.push_back(code);
    }
    return listed ? others : std::vector<std::string>();
}

std::string PageCodeBlock(std::string const& base, std::string const& page) {
    std::string language = "EN";
    std::string remainder;
    std::string::size_type separator = page.find_first_of("/\\", 1);
    if (separator != std::string::npos) {
        language = page.substr(0, separator);
        remainder = page.substr(separator);
    }

    std::string block = "\n    <meta http-equiv=\"language\" content=\"" + language +
                        "\" />\n    <script type=\"text/javascript\">\n      var  TQPageCode=\"" +
                        page + "\";\n    </script>\n";
    std::vector<std::string> others = Alternates(base, language);
    if (others.empty() || page.find(language) == std::string::npos || remainder.empty())
        return block;
    bool found = false;
    std::string address = FirstBlock(base, "HTMLBase", found);
    for (std::string const& other : others)
        block += "    <link rel=\"alternate\" hreflang=\"" + TQLowerCase(other) + "\" href=\"" +
                 address + "/" + other + remainder + "\" />\n";
    return block;
}

} // namespace

bool ReplaceMarkedContentHTML(std::string& text, std::string name, std::string content) {
    std::string begin = BeginMarker(name);
    std::string end = EndMarker(name);
    bool replaced = false;
    std::string::size_type at = text.find(begin);
    while (at != std::string::npos) {
        std::string::size_type start = at + begin.size();
        std::string::size_type close = text.find(end, at);
        std::string::size_type resume = start;
        if (close != std::string::npos && close >= start) {
            text.replace(start, close - start, content);
            replaced = true;
            // Behind the new content: content holding this block's own begin
            // marker must not be taken for the next block.
            resume = start + content.size();
        }
        at = text.find(begin, resume);
    }
    return replaced;
}

int ReplaceMarkedContentHTMLFile(std::string page, std::string base) {
    std::string baseText;
    if (!pexo_detail::ReadWholeFile(base, baseText) || baseText.empty())
        return 0;
    std::string pageText;
    // A page that cannot be read whole is left alone: writing back what was
    // read before a failure would cut the page short.
    if (!pexo_detail::ReadWholeFile(page, pageText) || pageText.empty())
        return 0;

    Blocks blocks = CollectBlocks(baseText);
    blocks[kPageCode] = PageCodeBlock(baseText, page);
    for (auto const& [name, content] : blocks)
        ReplaceMarkedContentHTML(pageText, name, content);

    std::cout << "writing " + page + "\n" << std::flush;
    try {
        pexo_detail::ReplaceFileSafely(page, pageText);
    } catch (TQException const& failure) {
        // The old page stays whole; the result stays 0, as callers expect.
        TQLogLine(TQ_LOG_FAILURE, failure.what());
    }
    return 0;
}
