// One value from an XML configuration file in one call: the text of an
// attribute of the element that a path of three element names leads to, or a
// default. Each call reads the file afresh with a reader and grammar of its
// own and keeps nothing, so any thread may call it. Files are read in blocks
// of 32000 bytes.
#pragma once

#include <string>

// The attribute's text on the first element named third below (or being) the
// one element named second below (or being) the first element named first
// in the file, in document order; names compared exactly. fallback when the
// file cannot be opened or read, when no element named first or third is
// there, when second is missing or not unique, or when the attribute is.
// A file the XML grammar rejects writes the reader's diagnostics to standard
// output. Throws only TQException, for a damaged element tree.
std::string GetFromConfig(std::string file, std::string first, std::string second,
                          std::string third, std::string attribute, std::string fallback);
