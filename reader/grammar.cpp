/*
 * Builds and links the parse nodes that productions record, and finds and owns the productions and
 * grammars themselves. A new node starts at its parent's current offset; linking it moves that
 * offset forward and picks the node at which reading goes on, so the current offsets along the
 * open elements are the reader's only position here. Level and htmlmode pass from parent to child.
 * Lookups by string search the map, while lookups by enum key go through a cache tied to the id of
 * the running read.
 */
#include "reader/grammar.h"

#include "base/exception.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"

#include <iterator>
#include <memory>

namespace {

// Calling top on an empty stack is undefined, so an empty stack gives the node a null grammar
// instead.
TQDTD* TopOf(std::stack<TQDTD*>& dtds) {
    return dtds.empty() ? nullptr : dtds.top();
}

// Indexed by TQProductionKey, so the order must match the enum entry for entry. The texts are
// case-sensitive map keys: index 4 gives "Comment" and index 14 gives "comment", which are two
// different productions.
char const* const keyNames[] = {"S",
                                "T",
                                "ProcInst",
                                "Doctype",
                                "Comment",
                                "Element",
                                "JSscript",
                                "CSSstyle",
                                "TagClose",
                                "Attribute",
                                "AttributeName",
                                "AttributeValue",
                                "whitespacecss",
                                "whitespaceextcss",
                                "comment",
                                "selectorset",
                                "selectors",
                                "atrule",
                                "definitions",
                                "startdefinition",
                                "enddefinition",
                                "property",
                                "propertyassign",
                                "value",
                                "valueset",
                                "valueor",
                                "valueterminator"};
// This catches a missing or extra name, but not two names in the wrong order.
static_assert(sizeof(keyNames) / sizeof(keyNames[0]) ==
                  static_cast<std::size_t>(TQProductionKey::Count),
              "one name per production key");

} // namespace

// Count is not a valid argument, as it would index one past the last name.
char const* TQProductionKeyName(TQProductionKey key) {
    return keyNames[static_cast<std::size_t>(key)];
}

// ---- productions ---------------------------------------------------------------

TQDTDElement::TQDTDElement(std::string productionName) : name(std::move(productionName)) {}

TQDTDElement::~TQDTDElement() = default;

bool TQDTDElement::_opentagallowed(std::string) {
    return false;
}

bool TQDTDElement::_opentagrequested(std::string) {
    return false;
}

TQXMLComplexElement* TQDTDElement::CreateRTObject(std::string&, TQDTDElementStruct&) {
    return nullptr;
}

TQCSSElement* TQDTDElement::CreateRTCSSObject(std::string&, TQDTDElementStruct&, TQCSSElement&) {
    return nullptr;
}

// The htmlmode argument matters only for a new root; an existing parent keeps its own mode.
TQDTDElementStruct* TQDTDElement::_enter_in_structure(TQDTDElementStruct* parent,
                                                      std::stack<TQDTD*>& dtds, int htmlmode) {
    if (parent != nullptr)
        return parent;
    // Owned until it is complete: copying the name may fail for want of memory.
    auto root = std::make_unique<TQDTDElementStruct>();
    root->name = name;
    root->production = this;
    root->dtd = TopOf(dtds);
    root->htmlmode = htmlmode;
    return root.release();
}

// The parent is only read here, not changed, so a node that is dropped before step 1 leaves the
// tree as it was. With the parent's current at 10 and pos 14, the node covers 10 to 14. Until step
// 1 the caller owns it.
TQDTDElementStruct* TQDTDElement::_out_result_structure_step0(TQDTDElementStruct* parent,
                                                              std::stack<TQDTD*>& dtds,
                                                              unsigned int pos,
                                                              TQNodeFactory factory) {
    auto node = std::make_unique<TQDTDElementStruct>();
    node->name = name;
    // An empty factory must not overwrite the one the node was constructed with.
    if (factory)
        node->createRTObject = std::move(factory);
    node->posstart = parent != nullptr ? parent->current : 0;
    node->posend = pos;
    node->current = pos;
    if (parent != nullptr) {
        node->level = parent->level;
        node->htmlmode = parent->htmlmode;
    }
    node->parent = parent;
    node->production = this;
    node->dtd = TopOf(dtds);
    return node.release();
}

TQDTDElementStruct* TQDTDElement::_out_result_structure_step1(TQDTDElementStruct* node,
                                                              unsigned int pos, int kind) {
    TQDTDElementStruct* parent = node->parent;
    if (parent == nullptr)
        return node;
    // The node is the tree's from here on; one that cannot be linked is
    // freed, so a failure leaves nothing behind.
    std::unique_ptr<TQDTDElementStruct> owned(node);
    parent->children.push_back(node);
    // Released only after push_back has succeeded; earlier, a failed push_back would leak the
    // node.
    owned.release();
    parent->current = pos;
    node->level = parent->level;
    // Under a parent at level 3 an opening node gets level 4. Its closing node is linked below it
    // with kind -1 and takes level 4 unchanged, so both ends of an element carry the same level.
    if (kind >= 1) {
        node->level += 1;
        node->openclose = 1;
        return node;
    }
    if (kind < 0) {
        node->openclose = -1;
        TQDTDElementStruct* above = parent->parent;
        if (above == nullptr)
            return nullptr;
        // While an element is open only its own current advances, and the node above still stands
        // where the element was opened. It has to catch up here, or the content just read would be
        // read again.
        above->current = pos;
        return above;
    }
    return parent;
}

TQDTDElementStruct* TQDTDElement::_out_result_structure(TQDTDElementStruct* parent,
                                                        std::stack<TQDTD*>& dtds, unsigned int pos,
                                                        int kind) {
    return _out_result_structure_step1(_out_result_structure_step0(parent, dtds, pos), pos, kind);
}

TQDTDElementStruct* TQDTDElement::_close_tag_explicitly(TQDTDElementStruct* open,
                                                        std::stack<TQDTD*>& dtds, unsigned int pos,
                                                        std::string tag) {
    // A root has no node above it in which reading could go on, so it stays open.
    if (open->parent == nullptr)
        return open;
    auto closing = std::make_unique<TQDTDElementStruct>();
    closing->name = name;
    closing->posstart = open->current;
    closing->posend = open->current;
    // With open's current at 40 and pos 45, the node covers 40 to 40, yet step 1 moves both open
    // and the node above it to 45.
    closing->current = pos;
    closing->lasttag = std::move(tag);
    closing->level = open->level;
    closing->htmlmode = open->htmlmode;
    closing->parent = open;
    closing->production = this;
    closing->dtd = TopOf(dtds);
    return _out_result_structure_step1(closing.release(), pos, -1);
}

// ---- grammars ------------------------------------------------------------------

TQDTD::TQDTD() = default;

TQDTD::~TQDTD() {
    // A production filed under two keys is deleted once. No set of the
    // distinct ones is built: a destructor must not allocate.
    for (auto at = productions.begin(); at != productions.end(); ++at) {
        TQDTDElement* production = at->second;
        if (production == nullptr)
            continue;
        // Clearing the later duplicates keeps the loop from deleting the same production again.
        // Earlier entries need no check, since they have already had their turn.
        for (auto later = std::next(at); later != productions.end(); ++later)
            if (later->second == production)
                later->second = nullptr;
        delete production;
    }
    productions.clear();
}

// Ownership is taken before the map is touched, because making the slot may throw. A production
// already filed under the key is deleted and replaced.
void TQDTD::Add(char const* key, TQDTDElement* production) {
    std::unique_ptr<TQDTDElement> owned(production);
    TQDTDElement*& slot = productions[key];
    delete slot;
    slot = owned.release();
}

TQDTDElement& TQDTD::Production(std::string const& key) {
    // Uses find because operator[] would add a null entry for each unknown key.
    auto found = productions.find(key);
    if (found == productions.end() || found->second == nullptr)
        throw TQException("ERROR: grammar \"" + name + "\" has no production \"" + key + "\"",
                          __LINE__, "src");
    return *found->second;
}

TQDTDElement& TQDTD::Production(TQProductionKey key) {
    std::uint64_t read = TQReadScope::CurrentId();
    auto index = static_cast<std::size_t>(key);
    // The table may change between reads, never during one: resolve it afresh
    // once per read.
    if (read == 0 || read != resolvedFor_) {
        resolved_.fill(nullptr);
        resolvedFor_ = read;
    }
    // Filled on first use, so a missing production throws only when it is asked for, and a failed
    // lookup leaves the entry null.
    if (resolved_[index] == nullptr)
        resolved_[index] = &Production(std::string(keyNames[index]));
    return *resolved_[index];
}

// ---- grammar set ---------------------------------------------------------------

TQDTDs::~TQDTDs() {
    // As the grammar's productions: each grammar once, without allocating.
    for (auto at = begin(); at != end(); ++at) {
        TQDTD* grammar = at->second;
        if (grammar == nullptr)
            continue;
        for (auto later = std::next(at); later != end(); ++later)
            if (later->second == grammar)
                later->second = nullptr;
        // Deleting a grammar also deletes its productions.
        delete grammar;
    }
    clear();
}

// Covers the grammars present at the time of the call; one filed later keeps its previous owner
// until the next call.
void TQDTDs::SetOwners() {
    for (auto const& entry : *this)
        if (entry.second != nullptr)
            entry.second->owner = this;
}

TQDTD& TQDTDs::Grammar(std::string const& filedName) {
    auto found = find(filedName);
    if (found == end() || found->second == nullptr)
        throw TQException("ERROR: the grammar set has no grammar \"" + filedName + "\"", __LINE__,
                          "src");
    return *found->second;
}
