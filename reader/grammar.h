// The reader's grammar framework. A grammar (TQDTD) is a named table of
// productions (TQDTDElement); a production recognises one construct at the
// current byte offset of the text and records it as a parse node. Grammars are
// filed by name in a set (TQDTDs) that owns them; a grammar owns its
// productions; the caller of a read owns the root node it returns. One thread
// at a time per grammar set (a read sets the owners and the lookup caches).
// Limits: texts of at most 2^32 - 2 bytes; elements nest at most
// TQ_READER_MAX_NESTING (512) deep, deeper text ends the read with TQException1I.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stack>
#include <string>

class TQCSSElement;
class TQDTD;
class TQDTDs;
class TQDTDElementStruct;
class TQXMLComplexElement;

// Element depth at which a read stops: the element trees built from a parse
// tree are printed and destroyed recursively, so depth must stay bounded.
constexpr int TQ_READER_MAX_NESTING = 512;

// The productions that other productions call by key. A grammar resolves them
// once per read instead of building and looking up key strings each time.
enum class TQProductionKey {
    S,
    T,
    ProcInst,
    Doctype,
    Comment,
    Element,
    JSscript,
    CSSstyle,
    TagClose,
    Attribute,
    AttributeName,
    AttributeValue,
    // The CSS grammar's productions.
    WhitespaceCSS,
    WhitespaceExtCSS,
    CommentCSS,
    SelectorSet,
    Selectors,
    AtRule,
    Definitions,
    StartDefinition,
    EndDefinition,
    Property,
    PropertyAssign,
    Value,
    ValueSet,
    ValueOr,
    ValueTerminator,
    Count
};

// The key text of a well-known production, e.g. "AttributeName".
char const* TQProductionKeyName(TQProductionKey key);

using TQNodeFactory = std::function<TQXMLComplexElement*(std::string&)>;

// A production: reads one construct and links it into the parse tree.
class TQDTDElement {
public:
    // name is what every node of this production carries; never empty once set.
    explicit TQDTDElement(std::string productionName);
    TQDTDElement(TQDTDElement const&) = delete;
    TQDTDElement& operator=(TQDTDElement const&) = delete;

    // Whether an open element of this tag may be closed implicitly. Base: false.
    virtual bool _opentagallowed(std::string tag);
    // Whether an element of this tag ends with its start tag (void). Base: false.
    virtual bool _opentagrequested(std::string tag);
    // Tries the production at parent's current offset (0 for a new root made
    // when parent is null). Returns the node at which reading continues, or
    // null for no match, leaving the tree as it was. Throws only for text that
    // ends the read (TQException, TQException1I).
    virtual TQDTDElementStruct* Read(std::string& text, TQDTDElementStruct* parent,
                                     std::stack<TQDTD*>& dtds) = 0;
    virtual ~TQDTDElement();
    // Second phase: the element for a node this production made. Base: null.
    virtual TQXMLComplexElement* CreateRTObject(std::string& text, TQDTDElementStruct& node);
    // Second phase of the CSS model. Base: null.
    virtual TQCSSElement* CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                            TQCSSElement& parent);

    // parent when not null; otherwise a new root of this production with the
    // grammar on top of dtds and the given htmlmode, owned by the caller.
    TQDTDElementStruct* _enter_in_structure(TQDTDElementStruct* parent, std::stack<TQDTD*>& dtds,
                                            int htmlmode);
    // A new unlinked node from parent's current to pos (parent set as the link
    // back only); an empty factory stands for the one that returns null.
    TQDTDElementStruct* _out_result_structure_step0(TQDTDElementStruct* parent,
                                                    std::stack<TQDTD*>& dtds, unsigned int pos,
                                                    TQNodeFactory factory = {});
    // Links node under its parent and moves the parent's current to pos. kind
    // >= 1 opens an element (returns node), < 0 closes the parent (returns the
    // node above it, null when there is none), 0 adds a leaf (returns the
    // parent). A node without a parent is returned unchanged. The node belongs
    // to the tree from here on: when linking fails (std::bad_alloc) it is
    // deleted before the failure leaves.
    TQDTDElementStruct* _out_result_structure_step1(TQDTDElementStruct* node, unsigned int pos,
                                                    int kind);
    // Step 0 and step 1: a node from parent's current to pos.
    TQDTDElementStruct* _out_result_structure(TQDTDElementStruct* parent, std::stack<TQDTD*>& dtds,
                                              unsigned int pos, int kind);
    // Tag repair: closes open with an empty-range node at open's current whose
    // own current is pos; returns the node above open. An element without a
    // parent is returned unchanged.
    TQDTDElementStruct* _close_tag_explicitly(TQDTDElementStruct* open, std::stack<TQDTD*>& dtds,
                                              unsigned int pos, std::string tag);

    std::string name;
};

// A grammar: its name, its start production and its productions by key.
class TQDTD {
public:
    TQDTD();
    TQDTD(TQDTD const&) = delete;
    TQDTD& operator=(TQDTD const&) = delete;
    // Deletes every production once (a production filed under two keys too).
    virtual ~TQDTD();

    // The production under a well-known key, resolved once per read. Throws
    // TQException naming the grammar and key when it is missing or null.
    TQDTDElement& Production(TQProductionKey key);
    // The production under any key (such as start). Throws like the above.
    TQDTDElement& Production(std::string const& key);

    TQDTDs* owner = nullptr;
    std::string name;
    std::string start;
    std::map<std::string, TQDTDElement*> productions;

protected:
    // Files a production under key; the grammar owns it from here on, also
    // when filing it fails. The key is a plain literal, so that making the
    // argument list cannot fail and leave the new production without owner.
    void Add(char const* key, TQDTDElement* production);

private:
    std::array<TQDTDElement*, static_cast<std::size_t>(TQProductionKey::Count)> resolved_{};
    std::uint64_t resolvedFor_ = 0;
};

// The grammar set, filed by name ("HTMLdocument", "JSdocument", ...). Owns its
// grammars; null entries are allowed and skipped.
class TQDTDs : public std::map<std::string, TQDTD*> {
public:
    TQDTDs() = default;
    TQDTDs(TQDTDs const&) = delete;
    TQDTDs& operator=(TQDTDs const&) = delete;
    // Deletes every grammar once.
    ~TQDTDs();

    // Points every grammar's owner at this set; a read does this first.
    void SetOwners();
    // The grammar filed under name; throws TQException when missing or null.
    TQDTD& Grammar(std::string const& filedName);
};
