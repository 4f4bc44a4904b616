// Internal to the library (not installed, not exported): the option list of a
// page's select element as both generations of select widgets keep it. The
// list element owns its options; the widget passes its entries (shown text to
// value) and its selection. One thread at a time (the page's context).
#pragma once

#include <map>
#include <string>

class TQXMLComplexElement;

#pragma GCC visibility push(hidden)

// Appends an option with the value and the shown text to the list, which owns
// it from then on (it is freed if the append throws).
void TQAppendOption(TQXMLComplexElement& list, std::string const& value, std::string const& text);

// Moves the list's "selected" mark to the option of the entry shown as text
// and makes text the selection; a text that is no entry clears the selection
// (the old mark goes either way). Returns the selection.
std::string TQMarkSelected(TQXMLComplexElement& list,
                           std::map<std::string, std::string> const& options,
                           std::string& selection, std::string const& text);

#pragma GCC visibility pop
