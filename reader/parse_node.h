// One node of the reader's parse tree: which production matched which stretch
// of the text being read (byte offsets, no copied text), how deeply it is
// nested in elements, and what the reader had to say about it. A node owns its
// children and nothing else; the reader owns the root. Not copyable. One
// thread at a time per tree. Positions are unsigned 32-bit byte offsets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TQDTD;
class TQDTDElement;
class TQXMLComplexElement;

class TQDTDElementStruct {
public:
    // Empty texts, the default factory (returns null), level, openclose and
    // htmlmode 0, no children; positions 0 and pointers null until the creating
    // production sets them.
    TQDTDElementStruct();
    TQDTDElementStruct(TQDTDElementStruct const&) = delete;
    TQDTDElementStruct& operator=(TQDTDElementStruct const&) = delete;
    // Deletes the children in order, each with its own subtree.
    ~TQDTDElementStruct();

    std::string name;
    std::function<TQXMLComplexElement*(std::string&)> createRTObject;
    std::uint32_t posstart = 0;
    std::uint32_t posend = 0;
    std::uint32_t current = 0;
    std::string tagname;
    std::string lasttag;
    std::int32_t level = 0;
    std::int32_t openclose = 0;
    std::int32_t htmlmode = 0;
    std::string error;
    std::string warning;
    std::vector<TQDTDElementStruct*> children;
    TQDTDElementStruct* parent = nullptr;
    TQDTDElement* production = nullptr;
    TQDTD* dtd = nullptr;
};
