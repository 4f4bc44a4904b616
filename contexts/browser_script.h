// The library's own browser script and style sheet, which every context serves
// at "/narvodhtml.js" and "/narvocss.css" and links into its pages. The script
// gives pages element access for old and new browsers, the script loader of the
// dynamic-load loop and element dragging; the style sheet holds the two text
// styles "narvo valid" and "narvo invalid". Both functions keep no state: any
// thread may call them.
#pragma once

#include <map>
#include <set>
#include <string>

// One rule of a style sheet: its selectors and its declarations, each printed
// in byte order whatever order they were added in.
class TQCSSDeclarationBlock {
public:
    std::set<std::string> selectors;
    std::map<std::string, std::string> declarations; // property name -> value
};

// The DHTML script, the same text on every call. Never throws but std::bad_alloc.
std::string TQGetDHTML_JS();

// The style sheet, built anew on every call. Never throws but std::bad_alloc.
std::string TQGetDHTML_CSS();
