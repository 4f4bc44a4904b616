/*
 * Walks the tree by recursion, so stack use grows with its depth, and the first match ends the
 * loop at every level.
 */
#include "model/tree_search.h"

#include "base/exception.h"
#include "model/element.h"

TQXMLComplexElement* TQFindFirstOfType(TQXMLComplexElement* root, std::string const& type) {
    // root must not be null; only children are checked.
    if (root->typeName == type)
        return root;
    for (TQXMLComplexElement* child : root->children) {
        if (!child)
            throw TQException("Nullelement", __LINE__, "src");
        if (TQXMLComplexElement* found = TQFindFirstOfType(child, type))
            return found;
    }
    return nullptr;
}
