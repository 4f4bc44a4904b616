#include "reader/element_production.h"

#include "base/exception.h"
#include "model/html/element_family.h"
#include "model/html/tag_table.h"
#include "reader/parse_node.h"
#include "reader/read_scope.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

using Key = TQProductionKey;

std::size_t const npos = std::string::npos;

TQDTD& TopGrammar(std::stack<TQDTD*>& dtds) {
    if (dtds.empty() || dtds.top() == nullptr)
        throw TQException("ERROR: reading needs a grammar on the grammar stack", __LINE__, "src");
    return *dtds.top();
}

// A node that opened an element which is still in the tree.
bool IsOpenElement(TQDTDElementStruct const* node) {
    return node->openclose == 1 && node->parent != nullptr && !node->tagname.empty() &&
           node->production != nullptr;
}

bool IsNameByte(char c) {
    return TQIsAsciiLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_';
}

// The blanks of a start tag; in a page a browser's, which take the form feed.
bool IsTagBlank(char c, bool page) {
    return page ? TQIsTagBlank(c) : TQIsSpaceByte(c);
}

// Where a browser ends an attribute name; an "=" may still begin one.
bool EndsPageName(char c) {
    return IsTagBlank(c, true) || c == '/' || c == '>' || c == '=';
}

// One past the blanks at pos.
std::size_t BlanksEnd(std::string const& text, std::size_t pos, bool page) {
    while (pos < text.size() && IsTagBlank(text[pos], page))
        ++pos;
    return pos;
}

// One past what stands between two attributes of a page's start tag at pos:
// blanks, and each "/" that is not right before ">", which a browser skips
// ("<img src=x / >", "<a / href=x>").
std::size_t PageGapEnd(std::string const& text, std::size_t pos) {
    std::size_t const length = text.size();
    while (pos < length && (IsTagBlank(text[pos], true) ||
                            (text[pos] == '/' && pos + 1 < length && text[pos + 1] != '>')))
        ++pos;
    return pos;
}

// Links the blanks at node's current as an "S" leaf of node; in a page with
// strays also the stray "/" between attributes. False when there are none.
bool ReadGap(TQDTDElement& whitespace, std::string& text, TQDTDElementStruct* node,
             std::stack<TQDTD*>& dtds, bool strays) {
    if (node->htmlmode != 1)
        return whitespace.Read(text, node, dtds) != nullptr;
    std::size_t const pos = node->current;
    std::size_t const end = strays ? PageGapEnd(text, pos) : BlanksEnd(text, pos, true);
    if (end == pos)
        return false;
    whitespace._out_result_structure(node, dtds, static_cast<unsigned int>(end), 0);
    return true;
}

// The formatting elements, whose end tags a browser reads with its own rule
// when a block was opened inside them.
bool IsFormattingTag(std::string const& tag) {
    static std::set<std::string> const tags = {"a",      "b",      "big",  "code", "em",
                                               "font",   "i",      "nobr", "s",    "small",
                                               "strike", "strong", "tt",   "u"};
    return tags.count(tag) != 0;
}

// The elements that a browser keeps open across such an end tag: blocks,
// tables, lists, form controls and the elements of raw content.
bool IsBlockTag(std::string const& tag) {
    static std::set<std::string> const tags = {
        "address",  "applet",   "article", "aside",    "blockquote", "body",    "button",
        "caption",  "center",   "col",     "colgroup", "dd",         "details", "dir",
        "div",      "dl",       "dt",      "fieldset", "figcaption", "figure",  "footer",
        "form",     "frameset", "h1",      "h2",       "h3",         "h4",      "h5",
        "h6",       "head",     "header",  "hgroup",   "html",       "iframe",  "li",
        "listing",  "main",     "marquee", "menu",     "nav",        "noembed", "noframes",
        "noscript", "object",   "ol",      "p",        "plaintext",  "pre",     "script",
        "section",  "select",   "style",   "summary",  "table",      "tbody",   "td",
        "template", "textarea", "tfoot",   "th",       "thead",      "title",   "tr",
        "ul",       "xmp"};
    return tags.count(tag) != 0;
}

// The elements whose end tag a browser lets close every element open inside
// them, blocks included.
bool ClosesThroughBlocks(std::string const& tag) {
    static std::set<std::string> const tags = {
        "address", "applet", "article", "aside", "blockquote", "body", "button", "center", "dd",
        "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer",
        "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "html", "li", "listing",
        "main", "marquee", "menu", "nav", "object", "ol", "p", "pre", "section", "select",
        "summary", "table", "template", "ul",
        // A table's parts close through everything in a table; outside one,
        // where a browser ignores them, pages and templates of table rows
        // still mean them to.
        "caption", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"};
    return tags.count(tag) != 0;
}

// The elements whose start tag closes an open p in a browser.
bool ClosesAParagraph(std::string const& tag) {
    static std::set<std::string> const tags = {
        "address", "article", "aside",  "blockquote", "center", "dd",        "details",
        "dialog",  "dir",     "div",    "dl",         "dt",     "fieldset",  "figcaption",
        "figure",  "footer",  "form",   "h1",         "h2",     "h3",        "h4",
        "h5",      "h6",      "header", "hgroup",     "hr",     "li",        "listing",
        "main",    "menu",    "nav",    "ol",         "p",      "plaintext", "pre",
        "section", "summary", "table",  "ul",         "xmp"};
    return tags.count(tag) != 0;
}

// The elements that bound a browser's search for an open block to close (a
// cell and a caption only in a table: elsewhere a browser ignores them).
bool BoundsAScope(std::string const& tag) {
    static std::set<std::string> const tags = {"applet", "caption", "html",     "marquee", "object",
                                               "table",  "td",      "template", "th"};
    return tags.count(tag) != 0;
}

// The parts of a table, which a browser takes only inside one.
bool IsTablePart(std::string const& tag) {
    static std::set<std::string> const tags = {"caption", "colgroup", "tbody", "td",
                                               "tfoot",   "th",       "thead", "tr"};
    return tags.count(tag) != 0;
}

// Whether a table is open around the element.
bool InATable(TQDTDElementStruct const& element) {
    for (TQDTDElementStruct const* above = element.parent; IsOpenElement(above);
         above = above->parent)
        if (above->tagname == "table")
            return true;
    return false;
}

// The elements that stand between a browser's open p and what follows: their
// start tags close it (blocks), or they bound the search for it (cells).
bool SeparatesAParagraph(std::string const& tag) {
    return tag != "p" && (ClosesAParagraph(tag) || tag == "td" || tag == "th");
}

// Whether a browser's end tag closes a page's open element, with the elements
// open inside it, innermost first: where it would not, the end tag closes
// nothing, and what follows stays in those elements, as there.
// - A formatting element's end tag closes no block opened inside it: the
//   block stays open ("<b><pre>x</b> y</pre>" keeps " y" in the pre).
// - A browser's p holds no block that would close it: a "</p>" behind one
//   finds no p open and is an empty p ("<p>a<pre>x</p>y</pre>").
// - A form's end tag ends the form alone, and the end tags of body and html
//   end nothing that is open inside them (what follows stays in the body).
// - The end tag of a block closes through everything but a table, a cell, a
//   caption, an object and the like, which bound its search; a table's and
//   a select's close through everything.
// - A table part's end tag outside a table, where a browser ignores the part
//   (its start tag and its end tag), stops at a block; in a table it closes
//   through everything, and so it does in a row that a template holds.
// - The end tag of a span or of an element a browser does not know stops at
//   a block.
bool ABrowserCloses(TQDTDElementStruct const& element,
                    std::vector<TQDTDElementStruct*> const& inside) {
    std::string const& tag = element.tagname;
    auto const anyInside = [&](auto&& test) {
        return std::any_of(inside.begin(), inside.end(),
                           [&](TQDTDElementStruct const* open) { return test(open->tagname); });
    };
    if (IsFormattingTag(tag))
        return !anyInside(IsBlockTag);
    if (tag == "p")
        return !anyInside(SeparatesAParagraph);
    if (tag == "form" || tag == "body" || tag == "html")
        return inside.empty();
    if (IsTablePart(tag))
        return InATable(element) || !anyInside(IsBlockTag);
    if (tag == "table" || tag == "select")
        return true;
    if (ClosesThroughBlocks(tag))
        return std::none_of(inside.begin(), inside.end(), [](TQDTDElementStruct const* open) {
            return BoundsAScope(open->tagname) && (!IsTablePart(open->tagname) || InATable(*open));
        });
    return !anyInside(IsBlockTag);
}

// The HTML tags whose start tag ends svg and math content in a browser.
bool LeavesForeignContent(std::string const& tag) {
    static std::set<std::string> const tags = {
        "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
        "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
        "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
        "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strike",
        "strong", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
    return tags.count(tag) != 0;
}

std::string Anchor(TQReadScope& scope, std::size_t pos) {
    return TQLineAnchor(scope.Line(pos));
}

// The warning on an element that an end tag of another name meets: kept open
// when the end tag closes nothing, closed when it closes an element further up.
std::string WrongTagWarning(TQReadScope& scope, TQDTDElementStruct const& element, bool omittable,
                            std::string const& closingText, std::size_t pos) {
    return std::string("WARNING: closing wrong tag (") + (omittable ? "1" : "0") +
           "); originally " + element.tagname + Anchor(scope, element.posstart) + " vs " +
           closingText + Anchor(scope, pos) + "\n";
}

} // namespace

// ---- element -------------------------------------------------------------------

TQDTDElement_ElementXML::TQDTDElement_ElementXML() : TQDTDElement("Element") {}
TQDTDElement_ElementXML::~TQDTDElement_ElementXML() = default;

bool TQDTDElement_ElementXML::_check_NameStartChar(std::string const& c) {
    for (char byte : c)
        if (TQIsAsciiLetter(byte))
            return true;
    return false;
}

TQDTDElementStruct* TQDTDElement_ElementXML::Read(std::string& text, TQDTDElementStruct* parent,
                                                  std::stack<TQDTD*>& dtds) {
    TQReadScope scope(text);
    TQRootGuard root(*this, parent, dtds, 0);
    TQDTDElementStruct* open = root.node();
    std::size_t const pos = open->current;
    std::size_t const length = text.size();
    if (pos >= length || text[pos] != '<')
        return nullptr;
    if (pos + 1 < length && TQIsAsciiLetter(text[pos + 1]) && scope.Find('>', pos) != npos)
        return root.Keep(StartTag(text, open, dtds, pos));
    if (pos + 2 < length && text[pos + 1] == '/' && TQIsAsciiLetter(text[pos + 2]))
        return root.Keep(EndTag(text, open, dtds, pos));
    return nullptr;
}

TQDTDElementStruct* TQDTDElement_ElementXML::StartTag(std::string& text, TQDTDElementStruct* open,
                                                      std::stack<TQDTD*>& dtds, std::size_t pos) {
    TQReadScope scope(text);
    TQDTD& grammar = TopGrammar(dtds);
    TQDTDElement& attribute = grammar.Production(Key::Attribute);
    TQDTDElement& whitespace = grammar.Production(Key::S);
    TQDTDElement& tagClose = grammar.Production(Key::TagClose);

    // A ">" follows, so the name ends before the end of the text.
    bool const page = open->htmlmode == 1;
    std::size_t const nameEnd = text.find_first_of(page ? " />\r\n\t\f" : " />\r\n\t", pos + 1);
    std::string const tag = TQLowerBytes(text, pos + 1, nameEnd);

    // In svg or math content an HTML block or phrase ends that content, as in
    // a browser: its elements close first, and the tag goes on outside them.
    // Then a second element of a kind whose end tag may be omitted closes the
    // first, and with it the elements of such kinds still open inside it
    // (<tr> after <td> closes the td and the tr). The walk stops at the first
    // element whose end tag is required; the nesting limit bounds it. In a
    // page a p closes a p only where its end tag would ("<p><li><p>" nests,
    // and so does a p in a cell): what a print reads back as must not depend
    // on whether a p was closed by its end tag or by the next p.
    if (TQIsOneOf(tag, {"svg", "math"}))
        scope.NoteForeignContent();
    std::vector<TQDTDElementStruct*> closes;
    if (page && scope.MayHoldForeignContent() && LeavesForeignContent(tag))
        closes = TQForeignElements(scope, open);
    std::size_t const foreignCloses = closes.size();
    TQDTDElementStruct* const outside = closes.empty() ? open : closes.back()->parent;
    std::vector<TQDTDElementStruct*> omitted;
    for (TQDTDElementStruct* x = outside;
         IsOpenElement(x) && x->production->_opentagallowed(x->tagname); x = x->parent) {
        if (page && tag.size() == 1 && tag[0] == 'p' && SeparatesAParagraph(x->tagname))
            break;
        omitted.push_back(x);
        if (x->tagname == tag)
            break;
    }
    if (!omitted.empty() && omitted.back()->tagname == tag)
        closes.insert(closes.end(), omitted.begin(), omitted.end());
    TQDTDElementStruct* const container = closes.empty() ? open : closes.back()->parent;
    if (container->level + 1 > TQ_READER_MAX_NESTING)
        throw TQException1I("ERROR: elements nested deeper than " +
                                std::to_string(TQ_READER_MAX_NESTING) + " levels around line " +
                                std::to_string(scope.Line(pos)),
                            static_cast<unsigned int>(pos), __LINE__, "src");

    struct Saved {
        TQDTDElementStruct* closed;
        std::string warning;
        std::uint32_t aboveCurrent;
    };
    std::vector<Saved> saved;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        TQDTDElementStruct* const x = closes[i];
        saved.push_back(Saved{x, x->warning, x->parent->current});
        // Past the elements of foreign content, each may be closed so.
        if (i >= foreignCloses || x->production->_opentagallowed(x->tagname))
            x->warning = "trying repair allowed open tag (open new one without closing old one) " +
                         x->tagname + Anchor(scope, x->posstart) + " vs " + tag +
                         Anchor(scope, pos) + "\n";
        else
            x->warning = WrongTagWarning(scope, *x, false, tag, pos);
        _close_tag_explicitly(x, dtds, x->current, x->tagname);
    }

    TQDTDElementStruct* element =
        _out_result_structure(container, dtds, static_cast<unsigned int>(nameEnd), 1);
    element->tagname = tag;
    element->lasttag = tag;
    while (attribute.Read(text, element, dtds) != nullptr) {
    }
    ReadGap(whitespace, text, element, dtds, true);
    if (TQDTDElementStruct* result = tagClose.Read(text, element, dtds)) {
        // A page has one html, head and body: a browser ignores their start
        // tags inside its content (lending their attributes to the ones it
        // has), and so the tag stands there as a node that builds nothing.
        if (page && result == element && TQIsOneOf(tag, {"html", "head", "body"}) &&
            IsOpenElement(container) && (tag == "html" || container->tagname != "html")) {
            element->name = "Error";
            element->tagname.clear();
            element->openclose = 0;
            element->level = container->level;
            container->current = element->current;
            return container;
        }
        return result;
    }

    // The start tag is not closed (in a page only a quote that never closes
    // does that: the tag runs to the end of the text): take it out again, and
    // the repairs it caused with it, so no element is left closed for nothing.
    // The position stays where it was: a page's document ends before the tag,
    // which the end of the text cuts, and XML's refuses it, instead of
    // reading the rest of it as text.
    container->children.pop_back();
    delete element;
    for (auto undo = saved.rbegin(); undo != saved.rend(); ++undo) {
        TQDTDElementStruct* closing = undo->closed->children.back();
        undo->closed->children.pop_back();
        delete closing;
        undo->closed->warning = undo->warning;
        undo->closed->parent->current = undo->aboveCurrent;
    }
    open->current = static_cast<std::uint32_t>(pos);
    return nullptr;
}

TQDTDElementStruct* TQDTDElement_ElementXML::EndTag(std::string& text, TQDTDElementStruct* open,
                                                    std::stack<TQDTD*>& dtds, std::size_t pos) {
    TQReadScope scope(text);
    // In a page an end tag ends and its name is read as a browser reads
    // them: the name ends at a blank or "/", and what follows it up to the
    // ">" outside quoted values ("</div class=x>", "</br/>") belongs to no
    // name. In XML blanks alone may follow the name: "</div >" and "</H2\n>"
    // end their elements.
    bool const page = open->htmlmode == 1;
    std::size_t const after = page ? TQTagEnd(text, pos) : scope.Find('>', pos);
    if (after == npos)
        return nullptr;
    std::size_t const close = page ? after - 1 : after;
    auto const end = static_cast<unsigned int>(close + 1);
    std::size_t nameEnd = close;
    if (page)
        nameEnd = text.find_first_of(" \t\r\n\f/>", pos + 2);
    else
        while (TQIsSpaceByte(text[nameEnd - 1]))
            --nameEnd;
    std::string closingText = TQLowerBytes(text, pos + 1, nameEnd);
    std::string const closingName = closingText.substr(1);

    // The match, if any, above the elements open inside it. In a page an end
    // tag closes its element through any of them, as a browser does; else
    // only through elements whose end tags may be omitted. The nesting limit
    // bounds this walk.
    bool const throughAny = open->htmlmode == 1;
    std::vector<TQDTDElementStruct*> inside;
    TQDTDElementStruct* match = open;
    while (IsOpenElement(match) && match->tagname != closingName &&
           (throughAny || match->production->_opentagallowed(match->tagname))) {
        inside.push_back(match);
        match = match->parent;
    }

    // An element of svg or math closes through everything open inside it, as
    // a browser closes foreign elements by their names alone. An HTML element
    // closes by a browser's rules, which look at the HTML elements inside it
    // alone: the elements of svg or math that the end tag stands in are
    // closed first ("</p>" in an svg that holds an svg "form" closes the p).
    auto const closesByItsRules = [&] {
        std::vector<TQDTDElementStruct*> const foreign = TQForeignElements(scope, open);
        if (foreign.empty())
            return ABrowserCloses(*match, inside);
        if (std::find(foreign.begin(), foreign.end(), match) != foreign.end())
            return true;
        // The foreign elements are the innermost of those inside.
        std::vector<TQDTDElementStruct*> const html(
            inside.begin() + static_cast<std::ptrdiff_t>(std::min(foreign.size(), inside.size())),
            inside.end());
        return ABrowserCloses(*match, html);
    };
    bool const closes = IsOpenElement(match) && match->tagname == closingName &&
                        (!throughAny || closesByItsRules());

    TQDTDElementStruct* result;
    if (closes) {
        for (TQDTDElementStruct* element : inside) {
            if (element->production->_opentagallowed(element->tagname))
                element->warning = "trying repair allowed open tag " + element->tagname +
                                   Anchor(scope, element->posstart) + " vs " + closingText +
                                   Anchor(scope, pos) + "\n";
            else
                element->warning = WrongTagWarning(scope, *element, false, closingText, pos);
            _close_tag_explicitly(element, dtds, element->current, element->tagname);
        }
        result = _out_result_structure(match, dtds, end, -1);
    } else {
        // Nothing to close: the end tag stays in the text as an "Error" node,
        // which no element is built from, and the open element is marked. The
        // node's own production answers, so at the top of a document (whose
        // production has no void tags) every stray end tag is a wrong one.
        TQDTDElement* asked = open->production != nullptr ? open->production : this;
        bool const allowed = asked->_opentagallowed(open->tagname);
        if (asked->_opentagrequested(closingName)) {
            open->warning =
                "WARNING: found forbidden closing tag " + closingText + Anchor(scope, pos) + "\n";
            closingText = "Error";
        } else {
            open->warning = WrongTagWarning(scope, *open, allowed, closingText, pos);
        }
        if (open->htmlmode == 1 && (closingName == "br" || closingName == "p")) {
            result = EmptyElement(open, dtds, scope, pos, nameEnd, end, closingName);
        } else {
            std::unique_ptr<TQDTDElementStruct> stray(_out_result_structure_step0(open, dtds, end));
            stray->name = "Error";
            result = _out_result_structure_step1(stray.release(), end, 0);
        }
    }
    if (result != nullptr)
        result->lasttag = closingText;
    return result;
}

// A page's "</br>" and its "</p>" that closes nothing are elements, as a
// browser reads them: a br, which keeps the words either side apart, and an
// empty p. The element's node covers "</" and the name, and a closing node
// the rest of the end tag: a "TagClose" for the void br, an end for the p.
TQDTDElementStruct* TQDTDElement_ElementXML::EmptyElement(TQDTDElementStruct* open,
                                                          std::stack<TQDTD*>& dtds,
                                                          TQReadScope& scope, std::size_t pos,
                                                          std::size_t nameEnd, std::size_t end,
                                                          std::string const& tag) {
    // In svg or math content they end that content first, as in a browser.
    std::vector<TQDTDElementStruct*> const foreign = TQForeignElements(scope, open);
    TQDTDElementStruct* const container = foreign.empty() ? open : foreign.back()->parent;
    if (container->level + 1 > TQ_READER_MAX_NESTING)
        throw TQException1I("ERROR: elements nested deeper than " +
                                std::to_string(TQ_READER_MAX_NESTING) + " levels around line " +
                                std::to_string(scope.Line(pos)),
                            static_cast<unsigned int>(pos), __LINE__, "src");
    for (TQDTDElementStruct* x : foreign) {
        x->warning = WrongTagWarning(scope, *x, false, "/" + tag, pos);
        _close_tag_explicitly(x, dtds, x->current, x->tagname);
    }
    TQDTDElementStruct* element =
        _out_result_structure(container, dtds, static_cast<unsigned int>(nameEnd), 1);
    element->tagname = tag;
    element->lasttag = tag;
    std::unique_ptr<TQDTDElementStruct> closing(
        _out_result_structure_step0(element, dtds, static_cast<unsigned int>(end)));
    if (tag == "br")
        closing->name = "TagClose";
    return _out_result_structure_step1(closing.release(), static_cast<unsigned int>(end), -1);
}

TQDTDElement_ElementHTML::TQDTDElement_ElementHTML()
    : optionalEndTags{"colgroup", "dd",    "dt", "li",    "option", "p",
                      "td",       "tfoot", "th", "thead", "tr"},
      voidTags{"area",  "base",   "br",   "col",  "embed", "frame",  "hr",    "img",
               "input", "keygen", "link", "meta", "param", "source", "track", "wbr"} {
    // The element family's own list: one factory per tag, each making the
    // tag's class the way a page is read.
    TQHTMLTagEntry const* rows = TQHTMLTagTable();
    for (std::size_t i = 0; i < TQHTMLTagCount; ++i) {
        auto* create = rows[i].create;
        tagtable.emplace(rows[i].tag,
                         [create](std::string) -> TQXMLComplexElement* { return create(); });
    }
}

TQDTDElement_ElementHTML::~TQDTDElement_ElementHTML() = default;

bool TQDTDElement_ElementHTML::_opentagallowed(std::string tag) {
    return optionalEndTags.count(tag) != 0;
}

bool TQDTDElement_ElementHTML::_opentagrequested(std::string tag) {
    return voidTags.count(tag) != 0;
}

// ---- end of the start tag ----------------------------------------------------------

TQDTDElement_TagCloseHTML::TQDTDElement_TagCloseHTML() : TQDTDElement("TagClose") {}
TQDTDElement_TagCloseHTML::~TQDTDElement_TagCloseHTML() = default;

TQDTDElementStruct* TQDTDElement_TagCloseHTML::Read(std::string& text, TQDTDElementStruct* element,
                                                    std::stack<TQDTD*>& dtds) {
    // Only a start tag in a tree can be ended: closing needs the node above.
    if (element == nullptr || element->parent == nullptr)
        return nullptr;
    std::size_t const q = element->current;
    if (q < text.size() && text[q] == '>') {
        bool const isVoid = element->production != nullptr &&
                            element->production->_opentagrequested(element->lasttag);
        return _out_result_structure(element, dtds, static_cast<unsigned int>(q + 1),
                                     isVoid ? -1 : 0);
    }
    if (q + 1 < text.size() && text[q] == '/' && text[q + 1] == '>') {
        // A browser ignores the "/" of an element of a page that is not void
        // (outside svg and math, whose elements may close so): "<script/>"
        // and "<pre/>" open their elements, and what follows is their
        // content.
        TQReadScope scope(text);
        bool const foreign = element->lasttag == "svg" || element->lasttag == "math" ||
                             !TQForeignElements(scope, element->parent).empty();
        bool const opens = element->htmlmode == 1 && element->production != nullptr &&
                           !element->production->_opentagrequested(element->lasttag) && !foreign;
        return _out_result_structure(element, dtds, static_cast<unsigned int>(q + 2),
                                     opens ? 0 : -1);
    }
    return nullptr;
}

// ---- attributes --------------------------------------------------------------------

TQDTDElement_AttributeHTML::TQDTDElement_AttributeHTML() : TQDTDElement("Attribute") {}
TQDTDElement_AttributeHTML::~TQDTDElement_AttributeHTML() = default;

TQDTDElementStruct* TQDTDElement_AttributeHTML::Read(std::string& text, TQDTDElementStruct* element,
                                                     std::stack<TQDTD*>& dtds) {
    if (element == nullptr)
        return nullptr;
    TQDTD& grammar = TopGrammar(dtds);
    TQDTDElement& whitespace = grammar.Production(Key::S);
    TQDTDElement& attributeName = grammar.Production(Key::AttributeName);
    TQDTDElement& attributeValue = grammar.Production(Key::AttributeValue);

    // Linked only once its name is read; until then it belongs to no tree.
    std::unique_ptr<TQDTDElementStruct> attribute(
        _out_result_structure_step0(element, dtds, element->current));
    bool const spaced = ReadGap(whitespace, text, attribute.get(), dtds, true);
    if (attributeName.Read(text, attribute.get(), dtds) == nullptr)
        return nullptr;
    if (spaced)
        ReadGap(whitespace, text, attribute.get(), dtds, false);
    // An "=" whose value cannot be read (its quote never closes, or the text
    // ends) makes no attribute: the start tag runs to the end of the text.
    // Read as the next name, the "=" and its quote would close the tag early.
    bool const page = element->htmlmode == 1;
    if (attributeValue.Read(text, attribute.get(), dtds) == nullptr) {
        std::size_t const after = BlanksEnd(text, attribute->current, page);
        if (after < text.size() && text[after] == '=')
            return nullptr;
    }
    TQDTDElementStruct* node = attribute.release();
    return _out_result_structure_step1(node, node->current, 0);
}

TQDTDElement_AttributeNameHTML::TQDTDElement_AttributeNameHTML() : TQDTDElement("AttributeName") {}
TQDTDElement_AttributeNameHTML::~TQDTDElement_AttributeNameHTML() = default;

TQDTDElementStruct* TQDTDElement_AttributeNameHTML::Read(std::string& text,
                                                         TQDTDElementStruct* attribute,
                                                         std::stack<TQDTD*>& dtds) {
    if (attribute == nullptr)
        return nullptr;
    std::size_t const q = attribute->current;
    std::size_t const length = text.size();
    std::size_t end = q + 1;
    if (attribute->htmlmode == 1) {
        // A page takes the names a browser takes: templates write ":class",
        // "@click", "(click)", "[value]", "*ngIf", "#ref", "{{attrs}}" and
        // "{%" into start tags. An "=" here begins a name: no name stands
        // before it.
        if (q >= length || IsTagBlank(text[q], true) || text[q] == '/' || text[q] == '>')
            return nullptr;
        while (end < length && !EndsPageName(text[end]))
            ++end;
    } else {
        if (q >= length || !TQIsAsciiLetter(text[q]))
            return nullptr;
        while (end < length && IsNameByte(text[end]))
            ++end;
    }
    if (end >= length)
        return nullptr;
    return _out_result_structure(attribute, dtds, static_cast<unsigned int>(end), 0);
}

TQDTDElement_AttributeValueHTML::TQDTDElement_AttributeValueHTML()
    : TQDTDElement("AttributeValue") {}
TQDTDElement_AttributeValueHTML::~TQDTDElement_AttributeValueHTML() = default;

TQDTDElementStruct* TQDTDElement_AttributeValueHTML::Read(std::string& text,
                                                          TQDTDElementStruct* attribute,
                                                          std::stack<TQDTD*>& dtds) {
    if (attribute == nullptr)
        return nullptr;
    bool const page = attribute->htmlmode == 1;
    std::size_t const length = text.size();
    std::size_t at = BlanksEnd(text, attribute->current, page);
    if (at >= length || text[at] != '=')
        return nullptr;
    at = BlanksEnd(text, at + 1, page);
    if (at >= length)
        return nullptr;
    // "b=>": the ">" ends the start tag, it is no value. The node covers the
    // "=" alone, which gives the attribute no value.
    if (text[at] == '>')
        return _out_result_structure(attribute, dtds, static_cast<unsigned int>(at), 0);
    std::size_t end;
    if (text[at] == '"' || text[at] == '\'') {
        TQReadScope scope(text);
        std::size_t const closing = scope.Find(text[at], at + 1);
        if (closing == npos)
            return nullptr;
        end = closing + 1;
    } else {
        end = at + 1;
        while (end < length && !IsTagBlank(text[end], page) && text[end] != '>')
            ++end;
    }
    return _out_result_structure(attribute, dtds, static_cast<unsigned int>(end), 0);
}
