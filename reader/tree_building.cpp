#include "reader/tree_building.h"

#include "base/exception.h"
#include "model/html_document.h"
#include "model/html_element.h"
#include "model/xml_nodes.h"
#include "reader/element_production.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"

#include <iostream>
#include <memory>

namespace {

// Appends what a build made; should the list not grow, the child is freed.
void Append(TQXMLComplexElement& parent, TQXMLComplexElement* child) {
    std::unique_ptr<TQXMLComplexElement> owned(child);
    if (owned) {
        parent.PushBackChildElement(owned.get());
        owned.release();
    }
}

// The element of a child node, built by the production of the child's name
// in the grammar the child records (a style sheet's in the CSS grammar).
TQXMLComplexElement* BuildChild(std::string& source, TQDTDElementStruct& child) {
    if (child.dtd == nullptr)
        throw TQException("ERROR: a parse node without a grammar", __LINE__, "src");
    return child.dtd->Production(child.name).CreateRTObject(source, child);
}

bool IsOneOf(std::string const& name, std::initializer_list<char const*> names) {
    for (char const* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// Runs one build step. The step owns what it makes until it returns it, so a
// failure has freed everything by the time it arrives here. A failure is
// written to standard output (behind prefix) and leaves as a plain
// TQException with the same text; anything else as "an unknown exception was
// caught.".
template <class Step>
TQXMLComplexElement* Reported(char const* prefix, Step step) {
    try {
        return step();
    } catch (TQException const& e) {
        std::cout << prefix << e.what() << std::endl;
        throw TQException(e.what(), __LINE__, "src");
    } catch (...) {
        throw TQException("an unknown exception was caught.", __LINE__, "src");
    }
}

std::string PlainTextError(TQXMLComplexElement& element) {
    return "Element <" + element.GetTypeName() + "> can't contain plain text ";
}

// The text between the node's start and end; std::out_of_range when the node
// starts beyond the source.
std::string RangeOf(std::string const& source, TQDTDElementStruct const& node) {
    std::size_t const from = node.posstart;
    std::size_t const to = node.posend;
    return source.substr(from, to > from ? to - from : 0);
}

} // namespace

// ---- elements ----------------------------------------------------------------------

TQXMLComplexElement* TQDTDElement_ElementXML::CreateRTObject(std::string& source,
                                                             TQDTDElementStruct& node) {
    return Reported("XXXXXXX", [&]() -> TQXMLComplexElement* {
        std::string const tag = node.ReadContent(source);
        auto const found = tagtable.find(tag);
        std::unique_ptr<TQXMLComplexElement> element(found != tagtable.end() ? found->second(tag)
                                                                             : nullptr);
        if (!element)
            element = std::make_unique<TQXMLGenericElement>(tag);

        bool inStartTag = true;
        for (TQDTDElementStruct* child : node.children) {
            if (child == nullptr)
                continue;
            std::string const& part = child->name;
            if (part == "WS" || part == "S") {
                if (inStartTag || !element->keepsText)
                    continue;
                auto blank = std::make_unique<TQHTML_text2>();
                blank->SetContent(source, *child, element->keepsWhitespace);
                Append(*element, blank.release());
            } else if (part == "T") {
                if (inStartTag || (!element->keepsText && node.htmlmode == 0))
                    throw TQException(PlainTextError(*element) + std::to_string(node.htmlmode),
                                      __LINE__, "src");
                auto word = std::make_unique<TQHTML_text2>();
                word->SetContent(source, *child, false);
                // In a page the text stays, marked for the listing.
                if (!element->keepsText) {
                    node.error = PlainTextError(*element);
                    word->MarkError(node.error);
                }
                Append(*element, word.release());
            } else if (part == "Element") {
                if (child->openclose == -1)
                    return element.release();
                Append(*element, BuildChild(source, *child));
            } else if (part == "TagClose") {
                if (child->openclose == -1) {
                    element->SetShortTagPermitted(true);
                    return element.release();
                }
                inStartTag = false;
            } else if (part == "Attribute") {
                element->SetAttribute(source, *child);
            } else if (IsOneOf(part, {"Comment", "ProcInst", "JSscript", "DocumentCSS"})) {
                Append(*element, BuildChild(source, *child));
            }
        }
        return element.release();
    });
}

// ---- documents ---------------------------------------------------------------------

TQXMLComplexElement* TQDTDElement_DocumentHTML::CreateRTObject(std::string& source,
                                                               TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        auto document = std::make_unique<TQHTML_Document2>();
        std::vector<TQDTDElementStruct*> const& children = node.children;
        std::size_t at = 0;
        for (; at < children.size(); ++at) {
            TQDTDElementStruct* child = children[at];
            if (child == nullptr || child->name == "WS" || child->name == "S")
                continue;
            if (child->name != "Comment" && child->name != "ProcInst")
                break;
            Append(*document, BuildChild(source, *child));
        }
        // Exactly one doctype, after the leading comments: the page's own or
        // the default "html".
        auto doctype = std::make_unique<TQHTML_Doctype2>();
        if (at < children.size() && children[at]->name == "Doctype")
            doctype->SetContent(source, *children[at++]);
        Append(*document, doctype.release());
        for (; at < children.size(); ++at) {
            TQDTDElementStruct* child = children[at];
            if (child == nullptr)
                continue;
            bool const opening = child->name != "Element" || child->openclose != -1;
            if (opening && IsOneOf(child->name, {"Element", "Comment", "ProcInst", "CSSstyle"}))
                Append(*document, BuildChild(source, *child));
        }
        return document.release();
    });
}

TQXMLComplexElement* TQDTDElement_DocumentXML::CreateRTObject(std::string& source,
                                                              TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        auto document = std::make_unique<TQXML_Document2>();
        for (TQDTDElementStruct* child : node.children) {
            if (child == nullptr)
                continue;
            bool const opening = child->name != "Element" || child->openclose != -1;
            if (opening && IsOneOf(child->name, {"Element", "ProcInst", "Comment"}))
                Append(*document, BuildChild(source, *child));
        }
        return document.release();
    });
}

// ---- leaves ------------------------------------------------------------------------

TQXMLComplexElement* TQDTDElement_CommentXML::CreateRTObject(std::string& source,
                                                             TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        // Other "<!" declarations (a second doctype, a CDATA section, an
        // entity) are read past, not turned into a comment of a piece of them.
        if (source.compare(node.posstart, 4, "<!--") != 0)
            return nullptr;
        auto comment = std::make_unique<TQXML_Comment2>();
        comment->SetContent(source, node, false);
        return comment.release();
    });
}

TQXMLComplexElement* TQDTDElement_ProcInstXML::CreateRTObject(std::string& source,
                                                              TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        auto instruction = std::make_unique<TQXML_ProcInst2>(std::string());
        instruction->SetContent(source, node, false);
        return instruction.release();
    });
}

TQXMLComplexElement* TQDTDElement_JSscriptHTML::CreateRTObject(std::string& source,
                                                               TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        // A script element prints a line feed before its script: one read
        // back from a printed page must not gain another line each time.
        std::string script = RangeOf(source, node);
        if (!script.empty() && script.front() == '\n')
            script.erase(0, 1);
        return new TQJavaScriptHandler(std::move(script));
    });
}

TQXMLComplexElement* TQDTDElement_CSSstyleHTML::CreateRTObject(std::string& source,
                                                               TQDTDElementStruct& node) {
    return Reported(
        "", [&]() -> TQXMLComplexElement* { return new TQCSSHandler(RangeOf(source, node)); });
}
