#include "reader/tree_building.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"
#include "model/css/css_document.h"
#include "model/html_document.h"
#include "model/html_element.h"
#include "model/xml_nodes.h"
#include "reader/element_production.h"
#include "reader/html_grammar.h"
#include "reader/node_text.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <stack>
#include <string_view>

namespace {

// Where a doctype's text opens an internal subset that does not end (the
// reader then took its first ">" as its end); npos when it opens none or
// one that ends.
std::string::size_type UnendedSubset(std::string const& content) {
    std::string::size_type const subset = TQDoctypeSubsetStart(content.data(), 0, content.size());
    if (subset == std::string::npos ||
        TQReadDoctypeSubset(content.data(), subset + 1, content.size()).end != std::string::npos)
        return std::string::npos;
    return subset;
}

// The refusal of an XML doctype whose subset never ends, naming the line
// where something other than a declaration stands in it, or the doctype's
// own line when the subset runs to the end of the text.
std::string UnendedSubsetError(std::string const& source, TQDTDElementStruct const& node) {
    std::size_t const from = std::min<std::size_t>(node.posstart, source.size());
    std::size_t const subset = TQDoctypeSubsetStart(source.data(), from, source.size());
    std::size_t const stop =
        subset == std::string::npos
            ? source.size()
            : TQReadDoctypeSubset(source.data(), subset + 1, source.size()).stop;
    auto const line = [&](std::size_t at) {
        return std::to_string(LineCount(source, static_cast<unsigned int>(at)));
    };
    if (stop < source.size())
        return "ERROR: the internal subset of the DOCTYPE does not end: no declaration at line " +
               line(stop);
    return "ERROR: the internal subset of the DOCTYPE at line " + line(from) + " does not end";
}

// A page keeps what stands before such a subset, as a browser takes the
// doctype's name and ignores the rest: printed whole, the "[" would take in
// the page up to a later "]>" when the print is read again.
void DropUnendedSubset(std::string& content) {
    std::string::size_type const subset = UnendedSubset(content);
    if (subset != std::string::npos)
        content = TQStripTrailingWhitespaces(content.substr(0, subset), " \t\r\n");
}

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

// The raw content of a script or style element: a line feed that the element
// prints before its content is not content, and one read back from a printed
// page must not gain another line each time.
std::string WithoutLeadingLineFeed(std::string content) {
    if (!content.empty() && content.front() == '\n')
        content.erase(0, 1);
    return content;
}

// Whether a style sheet prints as a text that the CSS grammar reads back to
// the same print. The CSS model keeps values as they stand, and a value the
// grammar took leniently can print as something it then reads otherwise.
bool PrintsStably(TQXMLComplexElement const& sheet, TQDTDElementStruct const& node) {
    std::ostringstream out;
    out.exceptions(std::ios::badbit);
    sheet.print(out);
    std::string printed = out.str();
    if (printed.empty() || node.dtd == nullptr)
        return true;
    try {
        TQDTD& css = *node.dtd;
        std::stack<TQDTD*> stack;
        stack.push(&css);
        TQDTDElement& start = css.Production(css.start);
        std::unique_ptr<TQDTDElementStruct> tree(start.Read(printed, nullptr, stack));
        if (!tree)
            return false;
        // A read started on the grammar returns the root it made, whose one
        // child is the style sheet. Built directly, so that running out of
        // memory stays std::bad_alloc, which is no answer but a failure.
        TQDTDElementStruct* read = tree.get();
        if (tree->children.size() == 1 && tree->children.front() != nullptr &&
            tree->children.front()->name == tree->name)
            read = tree->children.front();
        auto again = std::make_unique<TQCSSDocument>(printed, *read);
        std::ostringstream second;
        second.exceptions(std::ios::badbit);
        again->print(second);
        return second.str() == printed;
    } catch (std::bad_alloc const&) {
        throw;
    } catch (...) {
        return false;
    }
}

// The style sheet of a style element, or its content as it stands when the
// sheet would not print as the same text again (less the line feed that the
// element prints before it).
TQXMLComplexElement* BuildStyleSheet(std::string& source, TQDTDElementStruct& node) {
    std::unique_ptr<TQXMLComplexElement> sheet(BuildChild(source, node));
    if (!sheet || PrintsStably(*sheet, node))
        return sheet.release();
    std::size_t const from = node.posstart;
    std::size_t const to = std::max<std::size_t>(node.current, node.posend);
    std::string content = WithoutLeadingLineFeed(TQByteRange(source, from, to));
    if (content.empty())
        return nullptr;
    return new TQCSSHandler(std::move(content));
}

bool IsBlank(TQDTDElementStruct const& node) {
    return TQNamed(node.name, "WS") || TQNamed(node.name, "S");
}

// Whether a word (a text node) comes next after children[i], past blanks and
// the nodes that build nothing (end tags that closed nothing), before the end
// of the element.
bool WordFollows(std::vector<TQDTDElementStruct*> const& children, std::size_t i) {
    for (++i; i < children.size(); ++i) {
        TQDTDElementStruct const* child = children[i];
        if (child == nullptr || IsBlank(*child) || TQNamed(child->name, "Error"))
            continue;
        return TQNamed(child->name, "T");
    }
    return false;
}

// Whether two words that stood apart in a page (a node that builds nothing
// between them) would read otherwise joined: bytes beside the joint that are
// no ASCII (a browser decodes "\xC3" and "\xA4" apart as two replacement
// characters, together as "ä"), or a character reference that the second
// word would go on ("&amp" and ";", "&" and "amp;").
bool ReadsOtherwiseJoined(std::string const& before, std::string const& after) {
    if (before.empty() || after.empty())
        return false;
    if (static_cast<unsigned char>(before.back()) >= 0x80 ||
        static_cast<unsigned char>(after.front()) >= 0x80)
        return true;
    char const next = after.front();
    bool const continues =
        std::isalnum(static_cast<unsigned char>(next)) != 0 || next == ';' || next == '#';
    std::size_t const amp = before.rfind('&');
    return continues && amp != std::string::npos && before.size() - amp <= 40 &&
           before.find(';', amp) == std::string::npos;
}

// What a parent's text looks like so far, as its children are appended: which
// whitespace a parent that drops it still keeps, and where a word joins the
// word before it.
class TextRun {
public:
    // Whether the whitespace node children[i] stays, as one blank, where the
    // parent drops whitespace: beside a word, so that the words of a text
    // never run together; not after a node that prints a line feed behind
    // itself, which reads back as that whitespace (the print would change).
    bool Keeps(std::vector<TQDTDElementStruct*> const& children, std::size_t i) const {
        return last_ == Last::Word || (last_ != Last::LineEnd && WordFollows(children, i));
    }
    // Whether the child appended last is a blank that whitespace became: two
    // such (an end tag that closed nothing stood between them) print as two
    // blanks, which read back as one.
    bool AfterBlank() const { return blankLast_; }

    // Appends a word to the parent, or to the word before it when nothing
    // that prints stands between them (an end tag that closed nothing, say):
    // one text then holds the run, and a "<" that the joining makes open
    // markup ("<" and "p>" either side of a stray end tag) is written "&lt;",
    // which shows the same; the print would read back as a tag otherwise.
    void AppendWord(TQXMLComplexElement& parent, std::unique_ptr<TQHTML_text2> word) {
        last_ = Last::Word;
        blankLast_ = false;
        // A page that ends in "</" shows it as text; printed before the end
        // tag of an element around it, it would open markup there. (In the
        // text of an xmp or a textarea it stays: none is read there, and an
        // xmp's text shows "&lt;" as it stands.)
        std::string& own = word->text;
        if (!rawText_ && own.size() >= 2 && own[own.size() - 2] == '<' && own.back() == '/')
            own.replace(own.size() - 2, 1, "&lt;");
        if (wordBefore_ == nullptr) {
            wordBefore_ = word.get();
            Append(parent, word.release());
            return;
        }
        std::string& run = wordBefore_->text;
        if (ReadsOtherwiseJoined(run, word->text)) {
            // An empty comment keeps the two apart in the print, as the node
            // that built nothing kept them apart in the page.
            Append(parent, new TQXML_Comment2());
            wordBefore_ = word.get();
            Append(parent, word.release());
            return;
        }
        std::size_t const joint = run.size();
        run += word->text;
        // ("</" opens markup with whatever follows it in the print.)
        for (std::size_t i = joint < 2 ? 0 : joint - 2; i < joint; ++i) {
            bool const endsInEndTagOpener = i + 2 == run.size() && run[i + 1] == '/';
            if (run[i] == '<' && (TQOpensMarkup(run, i) || endsInEndTagOpener)) {
                run.replace(i, 1, "&lt;");
                break;
            }
        }
    }
    // Notes a child appended otherwise; blank when whitespace became it.
    void Appended(TQXMLComplexElement& child, bool blank) {
        wordBefore_ = nullptr;
        blankLast_ = blank;
        if (!blank)
            last_ = child.IsXMLText()     ? Last::Word
                    : child.EndsItsLine() ? Last::LineEnd
                                          : Last::Other;
    }

    // The text that follows is the content of an element a browser reads as
    // text (a textarea, an xmp, ...).
    void InRawText() { rawText_ = true; }

private:
    enum class Last { Nothing, Word, LineEnd, Other };
    bool rawText_ = false;
    Last last_ = Last::Nothing; // the last child that is no blank
    bool blankLast_ = false;
    TQHTML_text2* wordBefore_ = nullptr; // the last child, when it is a word
};

// How many pre elements of a page are being built around the element being
// built on this thread: whitespace inside a pre stays as it stands in every
// element below it, as a browser shows it. A build that begins inside
// another (a page read while a page is built) starts from none. Asked for
// every element built: initial-exec, as the read scope's own.
thread_local int preDepth __attribute__((tls_model("initial-exec"))) = 0;

class PreDepth {
public:
    explicit PreDepth(int depth) : saved_(preDepth) { preDepth = depth; }
    PreDepth(PreDepth const&) = delete;
    PreDepth& operator=(PreDepth const&) = delete;
    ~PreDepth() { preDepth = saved_; }

private:
    int saved_;
};

// The attribute names a page's start tag has given so far. A browser keeps
// the first of repeated attributes (names equal in any ASCII letter case) and
// drops the rest, so a page means what it shows: "<a x=1 x=2>" is x="1", and
// the "%}" that a second "{% ... %}" in a tag repeats stays once. The views
// point into the source, which outlives the start tag's build.
class GivenNames {
public:
    // True the first time the attribute node's name is met (and for a node
    // without a name, which SetAttribute refuses).
    bool First(std::string const& source, TQDTDElementStruct const& attribute) {
        for (TQDTDElementStruct const* child : attribute.children) {
            if (child == nullptr || !TQNamed(child->name, "AttributeName"))
                continue;
            std::string_view const name =
                std::string_view(source).substr(child->posstart, child->posend - child->posstart);
            return names_.insert(name).second;
        }
        return true;
    }

private:
    struct CaselessLess {
        bool operator()(std::string_view a, std::string_view b) const {
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(),
                [](char x, char y) { return TQAsciiLower(x) < TQAsciiLower(y); });
        }
    };
    std::set<std::string_view, CaselessLess> names_;
};

// Runs one build step. The step owns what it makes until it returns it, so a
// failure has freed everything by the time it arrives here. A failure is
// written to standard output (behind prefix) and leaves as a plain
// TQException with the same text; running out of memory as the reader's
// out-of-memory failure; anything else as "an unknown exception was caught.".
template <class Step>
TQXMLComplexElement* Reported(char const* prefix, Step step) {
    try {
        return step();
    } catch (TQException const& e) {
        std::cout << prefix << e.what() << std::endl;
        throw TQException(e.what(), __LINE__, "src");
    } catch (std::bad_alloc const&) {
        throw TQOutOfMemory();
    } catch (...) {
        throw TQException("an unknown exception was caught.", __LINE__, "src");
    }
}

std::string PlainTextError(TQXMLComplexElement& element) {
    return "Element <" + element.GetTypeName() + "> can't contain plain text ";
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
        // Below a pre every element keeps its text and whitespace as they
        // stand, and prints no line feed of its own that a browser would show.
        // (A script and a style print their content after a line feed of
        // their own, which reading takes away again.)
        bool const pre = node.htmlmode == 1 && TQIsOneOf(node.tagname, {"pre"});
        int const depth = preDepth;
        if (depth > 0 && !pre && !TQIsOneOf(node.tagname, {"script", "style"})) {
            element->keepsText = true;
            element->keepsWhitespace = false;
        }
        // A textarea's text is its field's value, and the text of the other
        // elements a browser reads as text holds markup a browser may read
        // again (a noscript's, where scripts do not run): kept as it stands.
        // In svg and math their content is markup.
        bool const rawText =
            node.htmlmode == 1 && TQHoldsRawText(node.tagname) && TQForeignElements(&node).empty();
        bool const verbatim = element->keepsWhitespace || depth > 0 ||
                              (rawText && !TQIsOneOf(node.tagname, {"title"}));
        PreDepth const inside(pre ? depth + 1 : depth);

        bool inStartTag = true;
        std::uint32_t contentStart = 0; // where the start tag ended
        bool const page = node.htmlmode == 1;
        GivenNames given;
        TextRun run;
        if (rawText)
            run.InRawText();
        std::vector<TQDTDElementStruct*> const& children = node.children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            TQDTDElementStruct* child = children[i];
            if (child == nullptr)
                continue;
            // A "</>" is nothing to a browser, not even a tag: a line feed
            // behind it is still the first after a pre's start tag.
            if (pre && child->posstart == contentStart && child->posend == contentStart + 3 &&
                source.compare(contentStart, 3, "</>") == 0)
                contentStart = child->posend;
            std::string const& part = child->name;
            bool const blank = IsBlank(*child);
            if (blank && (inStartTag || (!element->keepsText && !run.Keeps(children, i))))
                continue;
            if (blank && run.AfterBlank() && !verbatim && TQNamed(part, "S"))
                continue;
            std::size_t const had = element->children.size();
            if (blank) {
                auto text = std::make_unique<TQHTML_text2>();
                text->SetContent(source, *child, verbatim);
                // A browser drops a line feed right after a pre's start tag:
                // one that followed a node that builds nothing (a stray end
                // tag) gets a line feed before it, for the print to drop.
                if (pre && element->children.empty() && child->posstart != contentStart &&
                    (text->text[0] == '\n' || text->text[0] == '\r'))
                    text->text.insert(0, 1, '\n');
                Append(*element, text.release());
            } else if (TQNamed(part, "T")) {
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
                run.AppendWord(*element, std::move(word));
                continue;
            } else if (TQNamed(part, "Element")) {
                if (child->openclose == -1)
                    return element.release();
                Append(*element, BuildChild(source, *child));
            } else if (TQNamed(part, "TagClose")) {
                if (child->openclose == -1) {
                    element->SetShortTagPermitted(true);
                    return element.release();
                }
                inStartTag = false;
                contentStart = child->posend;
            } else if (TQNamed(part, "Attribute")) {
                // XML, whose files may rely on it, keeps the last of repeats.
                if (!page || given.First(source, *child))
                    element->SetAttribute(source, *child);
            } else if (TQNamed(part, "DocumentCSS")) {
                Append(*element, BuildStyleSheet(source, *child));
            } else if (TQNamed(part, "Comment") || TQNamed(part, "ProcInst") ||
                       TQNamed(part, "JSscript") || TQNamed(part, "CSSstyle")) {
                Append(*element, BuildChild(source, *child));
            }
            if (element->children.size() != had)
                run.Appended(*element->children.back(), blank && TQNamed(part, "S"));
        }
        return element.release();
    });
}

// ---- documents ---------------------------------------------------------------------

TQXMLComplexElement* TQDTDElement_DocumentHTML::CreateRTObject(std::string& source,
                                                               TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        PreDepth const outside(0);
        auto document = std::make_unique<TQHTML_Document2>();
        std::vector<TQDTDElementStruct*> const& children = node.children;
        std::size_t at = 0;
        for (; at < children.size(); ++at) {
            TQDTDElementStruct* child = children[at];
            if (child == nullptr || IsBlank(*child) || child->name == "BOM")
                continue;
            if (child->name != "Comment" && child->name != "ProcInst")
                break;
            Append(*document, BuildChild(source, *child));
        }
        // Exactly one doctype, after the leading comments: the page's own,
        // wherever it stands before the first element (text before it does
        // not make it the default), or the default "html".
        TQDTDElementStruct* own = nullptr;
        for (std::size_t i = at; i < children.size() && own == nullptr; ++i) {
            TQDTDElementStruct* child = children[i];
            if (child != nullptr && child->name == "Element")
                break;
            if (child != nullptr && child->name == "Doctype")
                own = child;
        }
        auto doctype = std::make_unique<TQHTML_Doctype2>();
        if (own != nullptr) {
            doctype->SetContent(source, *own);
            DropUnendedSubset(doctype->doctype);
        }
        TextRun run;
        run.Appended(*doctype, false);
        Append(*document, doctype.release());
        // Then everything else where it stands. Text at the top stays too (a
        // browser shows it), with a blank beside a word where there was
        // whitespace; whitespace between other nodes goes.
        for (; at < children.size(); ++at) {
            TQDTDElementStruct* child = children[at];
            if (child == nullptr || child == own)
                continue;
            bool const blank = IsBlank(*child);
            if (blank && (run.AfterBlank() || !run.Keeps(children, at)))
                continue;
            std::size_t const had = document->children.size();
            if (child->name == "T") {
                auto word = std::make_unique<TQHTML_text2>();
                word->SetContent(source, *child, false);
                run.AppendWord(*document, std::move(word));
                continue;
            }
            if (blank) {
                auto text = std::make_unique<TQHTML_text2>();
                text->SetContent(source, *child, false);
                Append(*document, text.release());
            } else {
                bool const opening = child->name != "Element" || child->openclose != -1;
                if (opening &&
                    TQIsOneOf(child->name, {"Element", "Comment", "ProcInst", "CSSstyle"}))
                    Append(*document, BuildChild(source, *child));
            }
            if (document->children.size() != had)
                run.Appended(*document->children.back(), blank);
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
            if (!opening || !TQIsOneOf(child->name, {"Element", "ProcInst", "Comment"}))
                continue;
            std::unique_ptr<TQXMLComplexElement> built(BuildChild(source, *child));
            // Text has no place beside the root element: a CDATA section there
            // would be taken for the root, or dropped.
            if (built && built->IsXMLText())
                throw TQException("ERROR: a CDATA section outside the root element at byte " +
                                      std::to_string(child->posstart) + " cannot be kept",
                                  __LINE__, "src");
            Append(*document, built.release());
        }
        return document.release();
    });
}

// ---- leaves ------------------------------------------------------------------------

TQXMLComplexElement* TQDTDElement_CommentXML::CreateRTObject(std::string& source,
                                                             TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        std::string const whole = TQNodeText(source, node);
        if (whole.compare(0, 4, "<!--") == 0) {
            auto comment = std::make_unique<TQXML_Comment2>();
            comment->SetContent(source, node, false);
            return comment.release();
        }
        // A page's "<![CDATA[" without its "]]>" ended at its first ">", as a
        // browser's comment: it holds no text.
        if (whole.compare(0, 9, "<![CDATA[") == 0 && whole.size() >= 12 &&
            whole.compare(whole.size() - 3, 3, "]]>") == 0)
            return new TQXML_CData2(whole.substr(9, whole.size() - 12));
        bool const xml = node.dtd != nullptr && node.dtd->name == "XML";
        // A page drops its other declarations (a second doctype among them),
        // as a browser does. An XML file must not lose what it holds without
        // a word: its document type stays, anything else is refused.
        if (!xml)
            return nullptr;
        bool const doctype = TQIsDoctypeAt(whole, 0);
        if (!doctype)
            throw TQException("ERROR: the declaration at byte " + std::to_string(node.posstart) +
                                  " cannot be kept: " + whole.substr(0, 40),
                              __LINE__, "src");
        auto declaration = std::make_unique<TQHTML_Doctype2>();
        declaration->SetContent(source, node);
        if (UnendedSubset(declaration->doctype) != std::string::npos)
            throw TQException(UnendedSubsetError(source, node), __LINE__, "src");
        return declaration.release();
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
        std::string script = WithoutLeadingLineFeed(TQNodeText(source, node));
        // No script, no child: an empty one would print a line of its own.
        if (script.empty())
            return nullptr;
        return new TQJavaScriptHandler(std::move(script));
    });
}

TQXMLComplexElement* TQDTDElement_CSSstyleHTML::CreateRTObject(std::string& source,
                                                               TQDTDElementStruct& node) {
    return Reported("", [&]() -> TQXMLComplexElement* {
        std::string sheet = WithoutLeadingLineFeed(TQNodeText(source, node));
        if (sheet.empty())
            return nullptr;
        return new TQCSSHandler(std::move(sheet));
    });
}
