#include "reader/data_reader.h"

#include "base/exception.h"
#include "base/file_io.h"
#include "model/html_document.h"
#include "reader/css_grammar.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"
#include "reader/text_grammars.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

namespace {

// Blocks beyond this size only cost memory up front: a caller's huge block
// size is read in pieces of this size instead.
constexpr std::size_t kLargestBlock = 1u << 20;
constexpr unsigned int kSmallestBlock = 1024;

// The six grammars of the HTML operations. Building them costs more than
// reading a widget's answer, so each thread keeps one set for all its readers:
// a grammar stamps per-read tables while it reads, so a set is never shared
// between threads, and a read begun on a thread while another read there is
// under way (from an output hook, say) gets a set of its own. The set is
// freed when its thread ends.
std::unique_ptr<TQDTDs> BuildHTMLGrammars() {
    auto set = std::make_unique<TQDTDs>();
    auto file = [&](char const* filedName, std::unique_ptr<TQDTD> grammar) {
        TQDTD*& slot = (*set)[filedName];
        slot = grammar.release();
    };
    file("HTMLdocument", std::make_unique<TQDTD_HTML>());
    file("XMLdocument", std::make_unique<TQDTD_XML>());
    file("SVGdocument", std::make_unique<TQDTD_XML>());
    file("X3Ddocument", std::make_unique<TQDTD_XML>());
    file("JSdocument", std::make_unique<TQDTD_JS>());
    file("CSSdocument", std::make_unique<TQDTD_CSS>());
    return set;
}

// Trivially destructible, so that a read late in a thread's end, after the
// keeper below has freed the set, still finds it (closed) and reads with a set
// of its own.
struct ThreadGrammars {
    TQDTDs* set = nullptr;
    bool busy = false;
    bool closed = false;
};

thread_local ThreadGrammars threadGrammars;

// Frees the thread's grammar set when the thread ends.
struct GrammarKeeper {
    GrammarKeeper() = default;
    GrammarKeeper(GrammarKeeper const&) = delete;
    GrammarKeeper& operator=(GrammarKeeper const&) = delete;
    ~GrammarKeeper() {
        threadGrammars.closed = true;
        delete threadGrammars.set;
        threadGrammars.set = nullptr;
    }
};

// The grammar set of one HTML operation. The parse tree that the read leaves
// in the reader points into these grammars, so it is freed when the operation
// ends, as it always was; a tree of an earlier read, which a read that fails
// before it begins leaves in place, stays.
class HTMLGrammars {
public:
    explicit HTMLGrammars(TQDTDElementStruct*& tree) : tree_(tree) {
        ThreadGrammars& shared = threadGrammars;
        if (shared.busy || shared.closed) {
            own_ = BuildHTMLGrammars();
            set_ = own_.get();
            return;
        }
        if (shared.set == nullptr) {
            thread_local GrammarKeeper keeper;
            (void)keeper;
            shared.set = BuildHTMLGrammars().release();
        }
        set_ = shared.set;
        shared.busy = true;
    }
    HTMLGrammars(HTMLGrammars const&) = delete;
    HTMLGrammars& operator=(HTMLGrammars const&) = delete;
    ~HTMLGrammars() {
        if (!own_)
            threadGrammars.busy = false;
        if (tree_ == nullptr)
            return;
        for (auto const& entry : *set_)
            if (tree_->dtd == entry.second) {
                delete tree_;
                tree_ = nullptr;
                return;
            }
    }

    TQDTDs& set() { return *set_; }

private:
    TQDTDElementStruct*& tree_;
    TQDTDs* set_ = nullptr;
    std::unique_ptr<TQDTDs> own_;
};

char const dashes[] = "-----------------------------------"; // 35

// Moves what a read returned into doc; should that fail, doc is left as it
// was and the rest stays with read.
void MoveInto(TQXMLComplexElement& doc, TQXMLComplexElement& read) {
    std::size_t const had = doc.children.size();
    try {
        doc.PickUpElements(&read);
    } catch (...) {
        while (doc.children.size() > had) {
            delete doc.children.back();
            doc.children.pop_back();
        }
        throw;
    }
}

// Runs one of the reader's operations so that whatever stops it leaves as a
// TQException: a failure to allocate, at any point, is no reason to end the
// program, and turning a failure into a message may itself run out of memory.
template <class Body>
auto Guarded(Body body) -> decltype(body()) {
    try {
        return body();
    } catch (TQException const&) {
        throw;
    } catch (std::bad_alloc const&) {
        throw TQOutOfMemory();
    } catch (std::exception const& e) {
        try {
            throw TQException(std::string("ERROR: reading stopped: ") + e.what(), __LINE__, "src");
        } catch (std::bad_alloc const&) {
            throw TQOutOfMemory();
        }
    } catch (...) {
        try {
            throw TQException("an unknown exception was caught.", __LINE__, "src");
        } catch (std::bad_alloc const&) {
            throw TQOutOfMemory();
        }
    }
}

} // namespace

TQDataReader::TQDataReader() = default;

TQDataReader::~TQDataReader() {
    delete tree;
}

TQXMLComplexElement* TQDataReader::Read(std::string text, TQDTDs& dtds, std::string dtd,
                                        std::string start, unsigned int debug) {
    return Guarded([&] { return ReadText(text, dtds, dtd, start, debug); });
}

TQXMLComplexElement* TQDataReader::ReadText(std::string& text, TQDTDs& dtds, std::string const& dtd,
                                            std::string const& start, unsigned int debug) {
    dtds.SetOwners();
    auto const found = dtds.find(dtd);
    if (found == dtds.end() || found->second == nullptr || text.empty())
        throw TQException("DTD not known or empty string length=" + std::to_string(text.size()),
                          __LINE__, "src");
    TQDTD& grammar = *found->second;
    delete tree;
    tree = nullptr;

    // Phase one. A failure that carries a position is passed on with it;
    // every other one becomes the hint of the "error while reading" below.
    // The productions have freed their partial trees by the time a failure
    // arrives here.
    std::stack<TQDTD*> stack;
    stack.push(&grammar);
    TQDTDElement* production = nullptr;
    bool failed = false;
    std::string hint;
    try {
        production = &grammar.Production(start);
        TQDTDElementStruct* reached = production->Read(text, nullptr, stack);
        // A start production that is no document production returns the node
        // where reading stopped; the reader owns the tree from its root.
        while (reached != nullptr && reached->parent != nullptr)
            reached = reached->parent;
        tree = reached;
    } catch (TQException1I& e) {
        std::cout << e.what() << std::endl;
        throw TQException1I(e.what(), e.GetI1(), __LINE__, "src");
    } catch (TQException const& e) {
        failed = true;
        hint = e.what();
    } catch (std::bad_alloc const&) {
        // The partial tree is freed by now, so there is room for the message.
        failed = true;
        hint = TQOutOfMemory().what();
    } catch (std::exception const& e) {
        failed = true;
        hint = std::string("ERROR: reading stopped: ") + e.what();
    } catch (...) {
        failed = true;
        hint = "an unknown exception was caught.";
    }
    if (failed)
        std::cout << hint << std::endl;
    if (tree == nullptr)
        throw TQException1I("error while reading element. Hint: " + hint, 0, __LINE__, "src");

    // Phase two; the parse tree stays for the dumps.
    std::unique_ptr<TQXMLComplexElement> result;
    try {
        result.reset(production->CreateRTObject(text, *tree));
    } catch (TQException const& e) {
        std::cout << e.what() << std::endl;
        throw TQException1I(e.what(), 0, __LINE__, "src");
    } catch (std::bad_alloc const&) {
        throw TQOutOfMemory();
    } catch (...) {
        throw TQException("an unknown exception was caught.", __LINE__, "src");
    }
    if (result) {
        try {
            if (debug == 1)
                Debug(text);
            else if (debug == 2)
                Debug2(text);
        } catch (std::exception const& e) {
            throw TQException(std::string("ERROR: dumping the parse tree failed: ") + e.what(),
                              __LINE__, "src");
        }
    }
    return result.release();
}

TQXMLComplexElement* TQDataReader::Read(std::string file, unsigned int blocksize, TQDTDs& dtds,
                                        std::string dtd, std::string start, unsigned int debug) {
    return Guarded([&]() -> TQXMLComplexElement* {
        std::string content;
        if (!ReadFile(file, blocksize, content))
            return nullptr;
        return ReadText(content, dtds, dtd, start, debug);
    });
}

bool TQDataReader::ReadFile(std::string const& file, unsigned int blocksize, std::string& content) {
    pexo_detail::UniqueFd fd = pexo_detail::OpenFd(file, O_RDONLY);
    if (!fd)
        return false;
    struct stat info {};
    if (fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode))
        return false;
    std::size_t const block =
        std::min<std::size_t>(std::max(blocksize, kSmallestBlock), kLargestBlock);
    std::string failure;
    try {
        for (;;) {
            std::size_t const had = content.size();
            // Offsets are 32 bits: a larger text could never be read anyway.
            if (had >= 0xFFFFFFFFu - block) {
                failure = "the file is too large";
                break;
            }
            content.resize(had + block);
            long const got = pexo_detail::ReadSome(fd.get(), &content[had], block);
            if (got < 0) {
                failure = std::generic_category().message(errno);
                break;
            }
            content.resize(had + static_cast<std::size_t>(got));
            if (got == 0)
                break;
        }
    } catch (std::exception const& e) {
        failure = e.what(); // out of memory for the file's content
    }
    if (!failure.empty())
        throw TQException("ERROR: reading the file " + file + " failed: " + failure, __LINE__,
                          "src");
    return true;
}

bool TQDataReader::ReadHTMLDocument(std::string file, TQHTML_Document2& doc, unsigned int debug) {
    return Guarded([&] {
        HTMLGrammars grammars(tree);
        std::unique_ptr<TQXMLComplexElement> read(
            Read(std::move(file), 32000, grammars.set(), "HTMLdocument", "Document", debug));
        if (!read)
            return false;
        MoveInto(doc, *read);
        return true;
    });
}

bool TQDataReader::ReadHTMLDocumentFromString(std::string text, TQHTML_Document2& doc,
                                              unsigned int debug) {
    return Guarded([&] {
        HTMLGrammars grammars(tree);
        std::unique_ptr<TQXMLComplexElement> read(
            Read(std::move(text), grammars.set(), "HTMLdocument", "Document", debug));
        if (!read)
            return false;
        MoveInto(doc, *read);
        std::cout << "reading from stored element" << std::endl;
        return true;
    });
}

bool TQDataReader::ReadHTMLElement(std::string text, TQXMLComplexElement*& element,
                                   unsigned int debug) {
    return Guarded([&] { return ReadFirstElement(text, element, debug); });
}

bool TQDataReader::ReadFirstElement(std::string& text, TQXMLComplexElement*& element,
                                    unsigned int debug) {
    HTMLGrammars grammars(tree);
    std::unique_ptr<TQXMLComplexElement> read(
        Read(std::move(text), grammars.set(), "HTMLdocument", "Document", debug));
    if (!read)
        return element != nullptr;
    TQXMLComplexElement::ElementList children;
    read->GetChilds(children);
    // A comment in front of the element (a licence line, a note in a stored
    // snippet) is no reason to hand out the comment instead.
    TQXMLComplexElement* chosen = nullptr;
    TQXMLComplexElement* firstOther = nullptr;
    for (TQXMLComplexElement* child : children) {
        if (child == nullptr || child->GetTypeName() == "HTMLDoctype")
            continue;
        if (firstOther == nullptr)
            firstOther = child;
        std::string const& type = child->GetTypeName();
        if (type != "comment" && type != "procinst") {
            chosen = child;
            break;
        }
    }
    if (chosen == nullptr)
        chosen = firstOther;
    if (chosen != nullptr) {
        read->DetachChild(chosen);
        element = chosen;
    }
    return element != nullptr;
}

TQXMLComplexElement* TQDataReader::DuplicateHTMLElement(TQXMLComplexElement* element,
                                                        unsigned int debug) {
    if (element == nullptr)
        return nullptr;
    return Guarded([&]() -> TQXMLComplexElement* {
        std::ostringstream printed;
        // A print cut short for want of memory must fail, not read back less.
        printed.exceptions(std::ios::badbit);
        element->print(printed);
        std::string text = printed.str();
        if (text.empty())
            return nullptr;
        TQXMLComplexElement* copy = nullptr;
        ReadFirstElement(text, copy, debug);
        return copy;
    });
}

void TQDataReader::Debug(std::string& text) {
    if (tree == nullptr)
        return;
    std::cout << "geparste Elemente:" << std::endl;
    tree->Debug(text);
}

void TQDataReader::Debug2(std::string& text) {
    if (tree == nullptr)
        return;
    std::cout << "geparste Elemente (re-output):" << std::endl << dashes << std::endl;
    tree->Debug2(text);
    std::cout << "+++--------------------------------" << std::endl;
}
