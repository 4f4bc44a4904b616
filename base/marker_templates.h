// HTML marker templates: keep the pages of a multi-language static web site in
// step with one base file. A page marks a replaceable block with the comments
// "<!--begin_" name "-->" and "<!--end_" name "-->"; the block is everything
// between them, and the markers themselves always stay. Applications call
// these functions; the library's own web serving does not. No shared state:
// any thread may call them, on different files.
#pragma once

#include <string>

// Replaces, in place, the content of every complete block of that name (the
// first end marker after a begin marker closes it; a begin marker without an
// end marker is left alone). The scan resumes behind each new content, so a
// content that holds markers is written as it is and never rescanned. True
// when at least one block was replaced.
bool ReplaceMarkedContentHTML(std::string& text, std::string name, std::string content);

// Rewrites the page file from the base file (both relative to the working
// directory): every block of the base is copied into the page's block of the
// same name, and the block "PageCode" is generated with the page's language
// (the page's first directory, else "EN"), its name as the script variable
// "TQPageCode" and links to the same page in the other languages that the
// base's "LangCodes" block lists (comma-separated, no blanks), under the
// address in its "HTMLBase" block. Writes "writing " and the page name to
// standard output before it writes. A missing, unreadable or empty base or page
// ends the work quietly with nothing written. The new page takes the old
// one's place whole (through a symbolic link, keeping its permission bits),
// so a writer killed half-way leaves the old page. A failed write, a page
// that may not be written included, leaves the old page as it was and logs
// "could not write " + page + ": " + the reason to the logger's failure
// destination (TQ_LOG_FAILURE). Always returns 0.
int ReplaceMarkedContentHTMLFile(std::string page, std::string base);
