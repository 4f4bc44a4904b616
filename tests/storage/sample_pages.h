// The pages the C++ export test compiles back: a generator program writes
// them with CPPstore at build time, and the test compares what the compiled
// text recreates with these. Names equal map keys, as CPPstore writes them.
#pragma once

#include "storage/string_storage.h"

#include <map>
#include <sstream>
#include <string>

inline std::string Base64Of(std::string const& bytes) {
    std::ostringstream text;
    TQStringStorage::_base64(reinterpret_cast<unsigned char const*>(bytes.data()),
                             static_cast<unsigned int>(bytes.size()), text);
    return text.str();
}

inline std::map<std::string, TQStringStorage> SamplePages() {
    std::string image;
    for (int i = 0; i < 300; ++i)
        image += static_cast<char>((i * 7) % 256); // NUL and 0xFF among them
    std::string const weird = "we\"ird\\name\n\t.css";
    std::map<std::string, TQStringStorage> pages;
    pages.emplace("/logo.png",
                  TQStringStorage("/logo.png", TQ_MIME_TYPE_IMAGE_PNG, Base64Of(image), true));
    pages.emplace("/photo.jpg", TQStringStorage("/photo.jpg", TQ_MIME_TYPE_IMAGE_JPEG,
                                                Base64Of(std::string(1, '\0')), true));
    pages.emplace("/empty.ico", TQStringStorage("/empty.ico", TQ_MIME_TYPE_IMAGE_X_ICON, "", true));
    pages.emplace("/index.html",
                  TQStringStorage(
                      "/index.html", TQ_MIME_TYPE_TEXT_HTML,
                      "<html>\n<p title=\"a\">\\ back )narvo\" [[x]]</p>\n\xc3\xa4</html>", false));
    pages.emplace(weird, TQStringStorage(weird, TQ_MIME_TYPE_TEXT_CSS, "p { color: red }", false));
    std::string const nul = std::string("/nul") + '\0' + "7name" + '\0'; // a digit after NUL
    pages.emplace(nul, TQStringStorage(nul, TQ_MIME_TYPE_TEXT_HTML, "<p>", false));
    pages.emplace("/untyped", TQStringStorage("/untyped", TQ_MIME_TYPE_NONE, "raw", false));
    return pages;
}
