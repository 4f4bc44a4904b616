// Early-stopping searches over an element tree for the library's own code
// (the page skeleton looks its parts up on every insertion). Private to the
// library; same thread rules as the tree.
#pragma once

#include <string>

class TQXMLComplexElement;

// The first element of the type in pre-order (the root included), as the
// first entry of FindObjects(type, list, -1) would be; null when none. A null
// child met on the way throws TQException "Nullelement".
TQXMLComplexElement* TQFindFirstOfType(TQXMLComplexElement* root, std::string const& type);
