// One node of the reader's parse tree: which production matched which stretch
// of the text being read (byte offsets, no copied text), how deeply it is
// nested in elements, and what the reader had to say about it. A node owns its
// children and nothing else; the reader owns the root. Not copyable. One
// thread at a time per tree. Positions are unsigned 32-bit byte offsets; a
// construct that runs to the end of the text ends one past it. Destruction and
// dumps walk the tree without recursion, so any depth is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TQDTD;
class TQDTDElement;
class TQXMLComplexElement;
class formated_output;

class TQDTDElementStruct {
public:
    // Empty texts, the default factory (returns null), level, openclose and
    // htmlmode 0, no children; positions 0 and pointers null until the creating
    // production sets them.
    TQDTDElementStruct();
    TQDTDElementStruct(TQDTDElementStruct const&) = delete;
    TQDTDElementStruct& operator=(TQDTDElementStruct const&) = delete;
    // Deletes the children, each with its own subtree; never allocates.
    ~TQDTDElementStruct();
    // Nodes are made with new one at a time as ever; those of one read share
    // an arena that is freed with the read's last node (reader/read_scope.h).
    static void* operator new(std::size_t size);
    static void operator delete(void* node) noexcept;

    // This node's piece of the text that was read, as a new string: for an
    // element start node the tag name, for an end tag the name between "</"
    // and ">", for every other node its whole range. A range too short for
    // its delimiters gives "". Nodes of a grammar other than HTML, XML,
    // JavaScript or CSS write "warning: unknown DTD" to standard error first.
    // Throws std::out_of_range when the piece starts beyond the text (a text
    // other than the one read).
    std::string ReadContent(std::string& text);
    // Writes this node and everything below it to standard output: addresses,
    // grammar and name, positions, level, text and ReadContent per node.
    // Throws std::out_of_range like ReadContent for a foreign text.
    void Debug(std::string& text);
    // Writes the text of this node and of everything below it in tree order
    // to standard output: for a tree read from a text, that text again.
    // Throws std::out_of_range for a node starting beyond the text.
    void Debug2(std::string& text);
    // The highlighted listing of this node and everything below it
    // (reader/source_listing.h): collect true gathers the warnings into the
    // listing's comments, collect false writes the spans and runs the CSS
    // checks, writing their messages into the error fields concerned.
    // errorseen turns true at the first node with an error; stylestate is 1
    // between a "style" attribute name and its value; styleerror turns true
    // when a style attribute declaration fails; lastproperty is the last CSS
    // property node met. Throws std::out_of_range for a foreign text.
    void Debug3(std::string& text, formated_output& listing, bool& errorseen, bool collect,
                int& stylestate, bool& styleerror, TQDTDElementStruct*& lastproperty);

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
