// Phase two of the CSS grammar: a style-sheet parse node becomes a
// TQCSSDocument. The document's constructor hands each child node to its
// production's CreateRTCSSObject, and the productions create comments, rule
// blocks, media blocks and declarations and hang them under the object they
// are given. Every object is owned by the container it was appended to from
// the moment it exists, so a failure anywhere frees all that was built.
#include "model/css/css_document.h"
#include "reader/css_grammar.h"

#include "base/exception.h"
#include "reader/node_text.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"

#include <iostream>
#include <memory>
#include <new>

namespace {

// The node's text; empty for a node beyond the end of the source, so a style
// sheet built against another text gets empty parts instead of a failure.
std::string NodeText(std::string const& text, TQDTDElementStruct const& node) {
    return node.posstart < text.size() ? TQNodeText(text, node) : std::string();
}

// Phase two of one child node, through the production of its name in the
// grammar the child records.
TQCSSElement* Build(std::string& text, TQDTDElementStruct& child, TQCSSElement& parent) {
    if (child.dtd == nullptr)
        throw TQException("ERROR: a CSS node without a grammar", __LINE__, "src");
    return child.dtd->Production(child.name).CreateRTCSSObject(text, child, parent);
}

} // namespace

TQCSSDocument::TQCSSDocument(std::string& source, TQDTDElementStruct& node)
    : TQXMLComplexElement("DocumentCSS", true) {
    TQCSSElement& sheet = *this;
    for (TQDTDElementStruct* child : node.children)
        if (child != nullptr)
            Build(source, *child, sheet);
}

TQXMLComplexElement* TQDTDElement_DocumentCSS::CreateRTObject(std::string& text,
                                                              TQDTDElementStruct& node) {
    try {
        // A read started on this grammar returns the root it made, whose one
        // child is the style sheet: build the rules, not an empty document.
        TQDTDElementStruct* sheet = &node;
        if (node.parent == nullptr && node.children.size() == 1 &&
            node.children.front() != nullptr && node.children.front()->name == name)
            sheet = node.children.front();
        return new TQCSSDocument(text, *sheet);
    } catch (TQException const& e) {
        std::cout << e.what() << std::endl;
        throw TQException(e.what(), __LINE__, "src");
    } catch (std::bad_alloc const&) {
        throw TQOutOfMemory();
    } catch (...) {
        throw TQException("an unknown exception was caught.", __LINE__, "src");
    }
}

TQCSSElement* TQDTDElement_WhitespaceCSS::CreateRTCSSObject(std::string& text,
                                                            TQDTDElementStruct& node,
                                                            TQCSSElement& parent) {
    for (TQDTDElementStruct* child : node.children)
        if (child != nullptr && child->name == "comment")
            Build(text, *child, parent);
    return nullptr;
}

TQCSSElement* TQDTDElement_CommentCSS::CreateRTCSSObject(std::string& text,
                                                         TQDTDElementStruct& node,
                                                         TQCSSElement& parent) {
    // A comment that cannot be built is left out; the style sheet goes on.
    try {
        std::string const whole = NodeText(text, node);
        if (whole.size() >= 4)
            parent << new TQCSSComment(whole.substr(2, whole.size() - 4));
    } catch (std::bad_alloc const&) {
        throw; // the read fails: a style sheet short of a comment is no success
    } catch (...) {
    }
    return nullptr;
}

TQCSSElement* TQDTDElement_SelectorsCSS::CreateRTCSSObject(std::string& text,
                                                           TQDTDElementStruct& node,
                                                           TQCSSElement&) {
    // The whitespace before the "{" is left out: the block prints its own
    // blank there, and a printed style sheet must read back to the same text.
    std::string selector = NodeText(text, node);
    selector.erase(selector.find_last_not_of(" \t\r\n\f") + 1);
    if (selector.empty())
        return nullptr;
    if (selector.compare(0, 6, "@media") == 0)
        return new TQCSSMediaSelector(std::move(selector));
    return new TQCSSSelector(std::move(selector));
}

TQCSSElement* TQDTDElement_AtSelectorsCSS::CreateRTCSSObject(std::string& text,
                                                             TQDTDElementStruct& node,
                                                             TQCSSElement& parent) {
    // The block whose braces the walk is inside; comments and declarations
    // there belong to it.
    TQCSSElement* open = nullptr;
    for (TQDTDElementStruct* child : node.children) {
        if (child == nullptr)
            continue;
        std::string const& part = child->name;
        if (part == "selectors") {
            if (TQCSSElement* block = Build(text, *child, parent))
                open = parent << block;
        } else if (part == "atrule") {
            parent << Build(text, *child, parent);
        } else if (part == "enddefinition") {
            // What follows a block stands beside it, also after an empty one.
            open = nullptr;
        } else if (part == "selectorset" || part == "definitions") {
            if (open != nullptr)
                Build(text, *child, *open);
            else if (part == "selectorset")
                Build(text, *child, parent);
            open = nullptr;
        } else if (part == "whitespacecss") {
            Build(text, *child, open != nullptr ? *open : parent);
        }
    }
    return nullptr;
}

TQCSSElement* TQDTDElement_AtRuleCSS::CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                                        TQCSSElement&) {
    return new TQCSSAtRule(NodeText(text, node));
}

TQCSSElement* TQDTDElement_DefinitionsCSS::CreateRTCSSObject(std::string& text,
                                                             TQDTDElementStruct& node,
                                                             TQCSSElement& parent) {
    std::unique_ptr<TQCSSElement> declaration;
    for (TQDTDElementStruct* child : node.children) {
        if (child == nullptr)
            continue;
        if (child->name == "property" && !declaration) {
            declaration.reset(Build(text, *child, parent));
        } else if (child->name == "valueset" && declaration) {
            if (TQCSSElement* appended = parent << declaration.release())
                Build(text, *child, *appended);
        }
    }
    return nullptr;
}

TQCSSElement* TQDTDElement_PropertyCSS::CreateRTCSSObject(std::string& text,
                                                          TQDTDElementStruct& node, TQCSSElement&) {
    return new TQCSSBaseclassProperty(nullptr, NodeText(text, node), std::string());
}

TQCSSElement* TQDTDElement_ValueSetCSS::CreateRTCSSObject(std::string& text,
                                                          TQDTDElementStruct& node,
                                                          TQCSSElement& parent) {
    // Values that only whitespace separates ("margin: 0 auto") keep one blank
    // between them; a comma brings its own.
    bool afterValue = false;
    for (TQDTDElementStruct* child : node.children) {
        if (child == nullptr)
            continue;
        if (child->name == "value") {
            if (afterValue)
                parent.AddValueString(" ");
            Build(text, *child, parent);
            afterValue = true;
        } else if (child->name == "valueor") {
            Build(text, *child, parent);
            afterValue = false;
        }
    }
    return nullptr;
}

TQCSSElement* TQDTDElement_ValueCSS::CreateRTCSSObject(std::string& text, TQDTDElementStruct& node,
                                                       TQCSSElement& parent) {
    parent.AddValueString(NodeText(text, node));
    return nullptr;
}

TQCSSElement* TQDTDElement_ValueORCSS::CreateRTCSSObject(std::string& text,
                                                         TQDTDElementStruct& node,
                                                         TQCSSElement& parent) {
    parent.AddValueString(NodeText(text, node) + " ");
    return nullptr;
}
