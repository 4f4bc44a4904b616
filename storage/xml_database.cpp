#include "storage/xml_database.h"

#include "base/exception.h"
#include "base/file_io.h"
#include "base/files.h"
#include "base/log_line.h"
#include "base/string_maps.h"
#include "model/xml_nodes.h"
#include "reader/data_reader.h"
#include "reader/grammar.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"
#include "storage/storage_io.h"

#include <iostream>
#include <new>
#include <sstream>

using pexo_detail::AttributeValue;
using pexo_detail::IsStorableName;

namespace {

char const kStringVariables[] = "project.stringvariables.stringvariable";

// The type names of the model's own nodes (text, comments, instructions): a
// path step must never lead into one of them, nor create an element that a
// later read would mistake for one.
bool IsNodeKind(std::string const& name) {
    return name == "texti" || name == "comment" || name == "procinst";
}

bool HasEmptyPiece(std::string const& path) {
    return path.empty() || path.front() == '.' || path.back() == '.' ||
           path.find("..") != std::string::npos;
}

// The element itself when its type is name, else its first child of that
// type; null when there is none.
TQXMLComplexElement* Step(TQXMLComplexElement* element, std::string const& name) {
    if (element->GetTypeName() == name)
        return element;
    for (TQXMLComplexElement* child : element->children)
        if (child != nullptr && child->GetTypeName() == name)
            return child;
    return nullptr;
}

// How many levels the steps from..end of a path add when pieces[from] has to
// be made: a step naming the element just made stays on it, any other makes
// one more.
unsigned int NewLevels(TQStringMap1 const& pieces, unsigned int from, unsigned int end) {
    unsigned int levels = 1;
    for (unsigned int i = from + 1; i < end; ++i)
        if (pieces[i] != pieces[i - 1])
            ++levels;
    return levels;
}

std::unique_ptr<TQXMLComplexElement> NewElement(std::string const& name) {
    // Generic elements keep whitespace and never print as short tags, so
    // what the database creates comes back from a read exactly as it was.
    return std::make_unique<TQXMLGenericElement>(name);
}

// The document's first element that is no processing instruction, comment or
// document type declaration.
TQXMLComplexElement* BaseElementOf(TQXMLComplexElement& document) {
    for (TQXMLComplexElement* child : document.children) {
        if (child == nullptr)
            continue;
        std::string const& type = child->GetTypeName();
        if (type != "procinst" && type != "comment" && type != "HTMLDoctype")
            return child;
    }
    return nullptr;
}

} // namespace

TQXMLDatabase::TQXMLDatabase(std::string const& rootName)
    : baseElementName_(rootName), document_(std::make_unique<TQXML_Document2>()) {
    auto declaration = std::make_unique<TQXML_Declaration2>("version=\"1.0\" encoding=\"UTF-8\"");
    document_->PushBackChildElement(declaration.release());
    if (rootName.empty())
        return;
    if (!IsStorableName(rootName))
        throw TQException("bad name for a base element: " + rootName, __LINE__, "src");
    auto root = NewElement(rootName);
    baseElement_ = document_->PushBackChildElement(root.release());
}

TQXMLDatabase::~TQXMLDatabase() = default;

TQMissingFileCallback TQXMLDatabase::NoCallback() {
    return [](std::string const&) {};
}

// ---- paths ------------------------------------------------------------------------

TQXMLComplexElement* TQXMLDatabase::_localize_Element(std::string const& path,
                                                      std::string& attributeName, bool create) {
    if (baseElementName_.empty() || baseElement_ == nullptr)
        throw TQException("the base element must have a length", __LINE__, "src");
    TQStringMap1 pieces(path, ".");
    if (pieces.size() < 2)
        throw TQException("the element and attribute name can't be empty", __LINE__, "src");
    if (HasEmptyPiece(path))
        throw TQException("bad path: " + path, __LINE__, "src");
    unsigned int const steps = pieces.size() - 1;
    // Every name is checked before anything is created, so a bad path
    // leaves no elements behind.
    for (unsigned int i = 0; i < steps; ++i)
        if (!IsStorableName(pieces[i]) || IsNodeKind(pieces[i]))
            throw TQException("bad path: " + path, __LINE__, "src");
    if (!IsStorableName(pieces[steps]))
        throw TQException("bad path: " + path, __LINE__, "src");

    TQXMLComplexElement* current = baseElement_;
    unsigned int i = 0;
    for (; i < steps; ++i) {
        TQXMLComplexElement* next = Step(current, pieces[i]);
        if (next == nullptr)
            break;
        current = next;
    }
    if (i < steps) {
        if (!create)
            return nullptr;
        // Checked before the first element is made, so a refused path
        // leaves no elements behind.
        pexo_detail::RequireReadableNesting(
            pexo_detail::NestingLevel(*current) + NewLevels(pieces, i, steps), path);
        // From here each step makes an element or stays on the one the step
        // before made: either way, the sole name here would make another.
        for (unsigned int j = i; j < steps && !soleElementName_.empty(); ++j) {
            if (pieces[j] == soleElementName_) {
                TQLogLine(TQ_LOG_FAILURE, "path refused: it would make a second \"" +
                                              soleElementName_ +
                                              "\" element, a file is read back with one only: " +
                                              pexo_detail::AbridgedPath(path));
                throw TQException("bad path: " + path, __LINE__, "src");
            }
        }
        // A new element has no children: a step either names it (and stays)
        // or makes the next one.
        for (; i < steps; ++i)
            if (current->GetTypeName() != pieces[i])
                current = pexo_detail::AppendElement(*current, pieces[i]);
    }
    attributeName = pieces[steps];
    return current;
}

void TQXMLDatabase::_SetElementAttributeNL(std::string const& path, std::string const& value) {
    try {
        std::string attribute;
        TQXMLComplexElement* element = _localize_Element(path, attribute, true);
        if (element != nullptr)
            pexo_detail::SetAttributeValue(*element, attribute, value);
    } catch (...) {
        // A bad path or an attribute that refuses the value changes nothing.
    }
}

std::string TQXMLDatabase::_GetElementAttributeNL(std::string const& path, std::string const& def) {
    try {
        std::string attribute;
        TQXMLComplexElement* element = _localize_Element(path, attribute, false);
        return element != nullptr ? AttributeValue(*element, attribute, def) : def;
    } catch (...) {
        return def;
    }
}

void TQXMLDatabase::SetElementAttribute(std::string const& path, std::string const& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    _SetElementAttributeNL(path, value);
}

std::string TQXMLDatabase::GetElementAttribute(std::string const& path, std::string const& def) {
    std::lock_guard<std::mutex> lock(mutex_);
    return _GetElementAttributeNL(path, def);
}

std::string TQXMLDatabase::GetSetElementAttribute(std::string const& path, std::string const& def) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string value = _GetElementAttributeNL(path, def);
    _SetElementAttributeNL(path, value);
    return value;
}

// ---- element lists ----------------------------------------------------------------

void TQXMLDatabase::ElementsNL(std::string const& path, ElementList& list) {
    if (baseElementName_.empty() || baseElement_ == nullptr)
        throw TQException("the base element must have a length", __LINE__, "src");
    if (HasEmptyPiece(path))
        throw TQException("the element name can't be empty", __LINE__, "src");
    TQStringMap1 pieces(path, ".");
    TQXMLComplexElement* current = baseElement_;
    unsigned int const last = pieces.size() - 1;
    for (unsigned int i = 0; i < last; ++i) {
        current = Step(current, pieces[i]);
        if (current == nullptr)
            return;
    }
    if (current->GetTypeName() == pieces[last])
        list.push_back(current);
    for (TQXMLComplexElement* child : current->children)
        if (child != nullptr && child->GetTypeName() == pieces[last])
            list.push_back(child);
}

void TQXMLDatabase::GetElements(std::string const& path, ElementList& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    ElementsNL(path, list);
}

void TQXMLDatabase::GetElementsOfType(std::string const& type, ElementList& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (baseElementName_.empty() || baseElement_ == nullptr)
        throw TQException("the base element must have a length", __LINE__, "src");
    baseElement_->FindObjects(type, list, -1);
}

std::set<std::string>& TQXMLDatabase::Referrer() {
    return referrers_;
}

std::string TQXMLDatabase::GetBaseDir() {
    std::lock_guard<std::mutex> lock(mutex_);
    return baseDir_;
}

// ---- string variables -------------------------------------------------------------

// Both look the variable up and read it under one lock: a read or a set on
// another thread may replace or extend the tree meanwhile.
std::string TQXMLDatabase::GetStringVariable(std::string const& name, std::string const& def) {
    std::lock_guard<std::mutex> lock(mutex_);
    ElementList variables;
    ElementsNL(kStringVariables, variables);
    for (TQXMLComplexElement* variable : variables) {
        if (AttributeValue(*variable, "name", std::string()) != name)
            continue;
        std::ostringstream value;
        for (TQXMLComplexElement* child : variable->children)
            if (child != nullptr)
                child->print(value);
        return value.str();
    }
    return def;
}

bool TQXMLDatabase::IsStringVariable(std::string const& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    ElementList variables;
    ElementsNL(kStringVariables, variables);
    for (TQXMLComplexElement* variable : variables)
        if (AttributeValue(*variable, "name", std::string()) == name)
            return true;
    return false;
}

// ---- files ------------------------------------------------------------------------

namespace {

// Whether the text held words outside every element: the document the
// reader builds has no place for them.
bool HasWords(TQDTDElementStruct const* tree) {
    if (tree == nullptr)
        return false;
    for (TQDTDElementStruct const* node : tree->children)
        if (node != nullptr && node->name == "T")
            return true;
    return false;
}

std::unique_ptr<TQXML_Document2> ParseDocument(std::string const& path) {
    TQDTDs dtds;
    auto xml = std::make_unique<TQDTD_XML>();
    TQDTD*& slot = dtds["XMLdocument"]; // filed first: the grammar is never without owner
    slot = xml.release();
    TQDataReader reader;
    std::unique_ptr<TQXMLComplexElement> root(
        reader.Read(path, 32000, dtds, "XMLdocument", "Document", 0));
    if (root == nullptr)
        throw TQException("no config was found - " + path, __LINE__, "src");
    auto* document = dynamic_cast<TQXML_Document2*>(root.get());
    if (document == nullptr)
        throw TQException("no XML document was read from " + path, __LINE__, "src");
    root.release();
    std::unique_ptr<TQXML_Document2> fresh(document);
    // Without an element, the document would print as its instructions and
    // comments alone: words beside them are not kept, and a file of nothing
    // else would be written back empty, which no read takes. Such a file is
    // left as it is.
    if (BaseElementOf(*fresh) == nullptr && (fresh->children.empty() || HasWords(reader.tree)))
        throw TQException("no element was found in " + path, __LINE__, "src");
    pexo_detail::CanonicaliseAttributes(*fresh);
    return fresh;
}

} // namespace

std::unique_ptr<TQXML_Document2>
TQXMLDatabase::ReadDocument(std::string const& path, TQMissingFileCallback const& callback) {
    if (!TryOpenFile(path))
        callback(path);
    try {
        return ParseDocument(path);
    } catch (std::bad_alloc const&) {
        // What the read made is freed by now.
        throw TQException("ERROR: out of memory while reading " + path, __LINE__, "src");
    }
}

void TQXMLDatabase::AdoptNL(std::unique_ptr<TQXML_Document2> document, std::string const& path) {
    document_ = std::move(document);
    baseElement_ = BaseElementOf(*document_);
    baseElementName_ = baseElement_ != nullptr ? baseElement_->GetTypeName() : std::string();
    std::string::size_type slash = path.find_last_of("/\\");
    baseDir_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void TQXMLDatabase::DBReadFromDisk(std::string const& path, TQMissingFileCallback const& callback) {
    // The file is parsed without the lock; only the exchange needs it.
    std::unique_ptr<TQXML_Document2> fresh = ReadDocument(path, callback);
    std::lock_guard<std::mutex> lock(mutex_);
    AdoptNL(std::move(fresh), path);
}

std::string TQXMLDatabase::PrintedNL() {
    std::ostringstream text;
    // A print cut short (no memory for the text) must not reach the file.
    text.exceptions(std::ios::badbit);
    document_->print(text);
    return text.str();
}

void TQXMLDatabase::DBWriteOnDisk(std::string const& path) {
    std::cout << "writing: " << path << std::endl;
    // Held across the write, so that two writes of one database land in the
    // order of the states they print.
    std::lock_guard<std::mutex> lock(mutex_);
    // Either failure leaves the old file as it was.
    std::string text;
    try {
        text = PrintedNL();
    } catch (std::exception const&) {
        // The stream reports a print cut short for want of memory as a
        // failure of its own.
        throw TQException("could not write " + path + ": out of memory", __LINE__, "src");
    }
    try {
        pexo_detail::ReplaceFileSafely(path, text);
    } catch (std::bad_alloc const&) {
        throw TQException("could not write " + path + ": out of memory", __LINE__, "src");
    }
}
