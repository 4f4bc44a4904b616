// The second phase of reading: the productions of the HTML and XML grammars
// turn a parse tree into elements (their CreateRTObject operations, declared
// with the productions in reader/html_grammar.h and element_production.h).
// Tags the tag table has no class for become TQXMLGenericElement
// (model/xml_nodes.h). What a build returns belongs to the caller; a failed
// build deletes what it made and throws TQException. One thread at a time per
// tree.
#pragma once

#include "model/element.h"
#include "model/xml_nodes.h"
