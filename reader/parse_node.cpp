#include "reader/parse_node.h"

TQDTDElementStruct::TQDTDElementStruct()
    : createRTObject([](std::string&) -> TQXMLComplexElement* { return nullptr; }) {}

TQDTDElementStruct::~TQDTDElementStruct() {
    std::vector<TQDTDElementStruct*> owned;
    owned.swap(children);
    for (TQDTDElementStruct* child : owned)
        delete child;
}
