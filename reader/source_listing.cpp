/*
 * Turns a parse tree and its source text into an HTML listing of numbered rows, with warnings and
 * CSS errors gathered beside it. The data reader runs two walks over the tree: the first writes
 * the nodes' warnings as list items, the second writes the text as classed spans and judges CSS on
 * the way. The writer cuts spans at line feeds and keeps finished rows in a buffer; writing that
 * buffer out is a separate, later step, because a row becomes a link target only if a warning
 * points to it or a titled span stands in it. Walk state such as the pending style attribute and
 * the last property lives with the caller and reaches the walk by reference.
 */
#include "reader/source_listing.h"

#include "base/html_escape.h"
#include "base/string_helpers.h"
#include "base/string_maps.h"
#include "model/css/property_table.h"
#include "model/css/style_attribute.h"
#include "reader/data_reader.h"
#include "reader/node_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

char const kNotWellAssigned[] = "CSS property is not well assigned or has an syntax error.";
// Ends right before the line number, so what follows up to the next double quote is the number a
// warning links to.
char const kAnchorMark[] = "href=\"#aroundline";

// Document bytes shown as element content: no markup, no entity of the
// document's own survives as such.
std::string EscapeText(std::string const& text) {
    return pexo_detail::EscapeHtml(text, pexo_detail::HtmlEscape::Text);
}

// Document bytes inside a double-quoted attribute value (a title).
std::string EscapeAttribute(std::string const& text) {
    return pexo_detail::EscapeHtml(text, pexo_detail::HtmlEscape::AnyQuoted);
}

// Length of the decimal number at text[at], 0 when none starts there.
std::size_t DigitsAt(std::string const& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - at;
}

// A warning quotes tag names and end-tag texts from the document around the
// reader's own line anchors: everything is escaped, then the anchors (which
// the escaped document bytes can no longer spell) are turned back into links.
std::string EscapeWarning(std::string const& warning) {
    // These three pieces are the text of TQLineAnchor as EscapeAttribute spells it. They must stay
    // in step with both: if either changes its spelling, the anchors stay in the warnings as
    // visible text instead of links.
    static char const open[] = "&lt;a href=&quot;#aroundline";
    static char const middle[] = "&quot;&gt;around line ";
    static char const close[] = "&lt;/a&gt;";
    std::size_t const openLength = sizeof open - 1;
    std::size_t const middleLength = sizeof middle - 1;
    std::size_t const closeLength = sizeof close - 1;
    std::string const escaped = EscapeAttribute(warning);
    std::string out;
    out.reserve(escaped.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t const at = escaped.find(open, from);
        if (at == std::string::npos)
            break;
        std::size_t pos = at + openLength;
        std::size_t const first = DigitsAt(escaped, pos);
        // pos + first is at most the string's size, since DigitsAt stops there, so compare cannot
        // throw; a tail that is too short just compares unequal.
        bool anchor = first > 0 && escaped.compare(pos + first, middleLength, middle) == 0;
        std::size_t second = 0;
        if (anchor) {
            second = DigitsAt(escaped, pos + first + middleLength);
            anchor = second > 0 &&
                     escaped.compare(pos + first + middleLength + second, closeLength, close) == 0;
        }
        out.append(escaped, from, at - from);
        // Copies the escaped opening alone and searches on right behind it, so a genuine anchor
        // that follows a broken one is still found.
        if (!anchor) {
            out.append(escaped, at, openLength);
            from = at + openLength;
            continue;
        }
        // The link's number and the shown number are read separately and are not required to
        // agree; both consist of digits, so they can go into the markup unescaped.
        std::string const line = escaped.substr(pos, first);
        std::string const shown = escaped.substr(pos + first + middleLength, second);
        out += "<a href=\"#aroundline" + line + "\">around line " + shown + "</a>";
        from = pos + first + middleLength + second + closeLength;
    }
    out.append(escaped, from, std::string::npos);
    return out;
}

// LineCount for many offsets of one text without copying it each time.
class LineIndex {
public:
    // Keeps a reference: the text must outlive the index and stay unchanged once the first Line
    // call has recorded its line feeds.
    explicit LineIndex(std::string const& text) : text_(text) {}

    unsigned int Line(std::uint32_t pos) {
        if (!built_) {
            for (std::size_t i = text_.find('\n'); i != std::string::npos;
                 i = text_.find('\n', i + 1))
                feeds_.push_back(i);
            built_ = true;
        }
        std::size_t const n = std::min<std::size_t>(pos, text_.size());
        auto const before = std::lower_bound(feeds_.begin(), feeds_.end(), n) - feeds_.begin();
        return static_cast<unsigned int>(1 + before);
    }

private:
    std::string const& text_;
    std::vector<std::size_t> feeds_;
    bool built_ = false;
};

bool IsQuoteOrEquals(char c) {
    return c == '=' || c == '"' || c == '\'';
}

} // namespace

// One walk over a subtree, both passes; the listing's state travels in the
// references the caller passed.
class TQListingWalk {
public:
    TQListingWalk(std::string& text, formated_output& listing, bool& errorseen, bool collect,
                  int& stylestate, bool& styleerror, TQDTDElementStruct*& lastproperty)
        : text_(text), listing_(listing), errorseen_(errorseen), collect_(collect),
          stylestate_(stylestate), styleerror_(styleerror), lastproperty_(lastproperty),
          lines_(text) {}

    // Depth-first, node before children, without recursion: a parse tree may
    // be deeper than the thread's stack allows.
    void Run(TQDTDElementStruct& root) {
        // next is the index of the child to visit when the walk comes back to this node.
        struct Frame {
            TQDTDElementStruct* node;
            std::size_t next;
        };
        std::vector<Frame> stack;
        Enter(root);
        stack.push_back(Frame{&root, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.node->children.size()) {
                // The child is taken and the index advanced before push_back, which may move the
                // frames and leave top dangling.
                TQDTDElementStruct* child = top.node->children[top.next++];
                if (child == nullptr)
                    continue;
                Enter(*child);
                stack.push_back(Frame{child, 0});
                continue;
            }
            TQDTDElementStruct* done = top.node;
            stack.pop_back();
            // The verdict on a value set holds for the nodes below it; dropping it here keeps a
            // later value outside a set from being shown as good on the strength of an earlier
            // one.
            if (!collect_ && done->name == "valueset")
                listing_.cssvalueok = false;
        }
    }

private:
    // Takes raw document text and escapes both piece and title, because streamout writes what it
    // gets unchanged. An empty piece writes nothing.
    void Show(std::string const& styleclass, std::string const& piece,
              std::string const& title = std::string()) {
        listing_.streamout(styleclass, EscapeText(piece), true, EscapeAttribute(title),
                           std::string());
    }

    std::string Range(TQDTDElementStruct const& node) const { return TQNodeText(text_, node); }

    // Serves as the key under which errors are filed, so nodes that start on the same line share
    // one key.
    std::string AroundLine(TQDTDElementStruct const& node) {
        return "around line " + std::to_string(lines_.Line(node.posstart));
    }

    void Enter(TQDTDElementStruct& node) {
        // Runs before the node's own warning is written, so a warning's anchors are picked up at
        // the next node; those of the last warning in the collecting walk are picked up when the
        // second walk enters the root.
        listing_.CollectAnchors();
        if (collect_) {
            if (!node.warning.empty())
                listing_.streamout_comment(EscapeWarning(node.warning));
            return;
        }
        // A node with an empty range has no text to show. A value set of this kind is judged here,
        // before its children are entered, because they are coloured by the verdict.
        if (node.posstart == node.posend) {
            if (node.name == "valueset")
                CheckValueSet(node);
            return;
        }
        std::string const piece = Range(node);
        // Arms the style check for the next attribute value; a different attribute name disarms
        // it, so the value of a style attribute is the one taken apart.
        if (node.name == "AttributeName")
            stylestate_ = piece == "style" ? 1 : 0;
        // After the first node with an error, the rest of the non-empty nodes are shown as errors
        // too, and those without a message of their own get no title.
        if (!node.error.empty() || errorseen_) {
            Show("narvoERROR", piece, node.error);
            errorseen_ = true;
        } else if (node.name == "AttributeValue" && stylestate_ == 1) {
            stylestate_ = 0;
            ShowStyleValue(node, piece);
        } else if (node.name == "comment" || node.name == "whitespaceextcss") {
            Show("narvoComment", piece);
        } else if (node.name == "property") {
            CheckProperty(node, piece);
        } else if (node.name == "value") {
            if (listing_.cssvalueok) {
                Show("narvoAttributeValueStyle", piece);
            } else {
                node.error = kNotWellAssigned;
                Show("narvoERROR", piece, node.error);
            }
            // A value uses up the property before it: a further value set without a new property
            // finds null in CheckValueSet and is reported.
            lastproperty_ = nullptr;
        } else if (node.name == "selectors" || node.name == "atrule") {
            Show("narvoCSSSelectorStyle", piece);
        } else {
            Show("narvo" + node.name, piece);
        }
    }

    // The value of a style attribute, declaration by declaration.
    void ShowStyleValue(TQDTDElementStruct& node, std::string const& piece) {
        // Splits off the leading "=" and quotes. For ="color:red;" i is 2 and j is 11, so the
        // value is color:red; and the closing quote is shown last. Past the check below, the piece
        // holds some other character, so j is found and is not less than i.
        std::size_t const i =
            std::find_if_not(piece.begin(), piece.end(), IsQuoteOrEquals) - piece.begin();
        if (i == piece.size()) {
            // Only "=" and quotes: an empty value, shown as it stands.
            Show("narvoAttributeValue", piece);
            return;
        }
        std::size_t const j = piece.find_last_not_of("\"'");
        Show("narvoAttributeValue", piece.substr(0, i));
        std::string const value = piece.substr(i, j - i + 1);
        TQStringMap1 const declarations(value, ";", false);
        TQCSSInspector const& inspector = TQStyleAttribute::Inspector();
        std::size_t const n = declarations.size();
        // Counts the bytes of the value already shown, separators included. For "color:red;" the
        // single declaration makes 9 of 10, and the remaining ";" is shown after the loop.
        std::size_t shown = 0;
        std::string separatorClass = "narvoAttributePropertyStyle";
        for (std::size_t k = 0; k < n; ++k) {
            std::string const& d = declarations[static_cast<unsigned int>(k)];
            shown += d.size() + (k + 1 < n ? 1 : 0);
            std::string const blankless =
                TQStripLeadingWhitespaces(TQStripTrailingWhitespaces(d, " "), " ");
            if (blankless.empty()) {
                Show("narvoAttributePropertyStyle", d);
                separatorClass = "narvoAttributePropertyStyle";
            } else {
                std::size_t const colon = d.find(':');
                std::string const name = TQStripLeadingWhitespaces(
                    TQStripTrailingWhitespaces(d.substr(0, colon), " "), " ");
                // The npos test must come first: npos + 1 wraps to 0, and the whole declaration
                // would be taken as its own value.
                if (colon != std::string::npos &&
                    inspector.ValidatePropertyAndValue(name, d.substr(colon + 1))) {
                    Show("narvoAttributePropertyStyle", d.substr(0, colon + 1));
                    Show("narvoAttributeValueStyle", d.substr(colon + 1));
                    separatorClass = "narvoAttributePropertyStyle";
                } else {
                    node.error = inspector.cssvalueerrortext(name, kNotWellAssigned);
                    Show("narvoERROR", d, node.error);
                    listing_.errors[AroundLine(node)] = node.error;
                    // Sets styleerror_ and not errorseen_, so the text after a rejected
                    // declaration keeps its normal colours while the reader's Debug3 still returns
                    // true.
                    styleerror_ = true;
                    separatorClass = "narvoERROR";
                }
            }
            if (k + 1 < n)
                Show(separatorClass, ";");
        }
        // The ";" that ends the last declaration: the splitting drops the
        // empty piece behind it.
        if (shown < value.size())
            Show(separatorClass, value.substr(shown));
        // j + 1 may equal the size, as with an unquoted value; substr then gives an empty string,
        // which Show drops.
        Show("narvoAttributeValue", piece.substr(j + 1));
    }

    void CheckProperty(TQDTDElementStruct& node, std::string const& piece) {
        std::string const name = TQStripWhitespaces(piece, " ");
        TQCSSInspector const& inspector = TQStyleAttribute::Inspector();
        if (inspector.ValidateProperty(name)) {
            Show("narvoAttributePropertyStyle", piece);
        } else {
            node.error = inspector.cssvalueerrortext(name, kNotWellAssigned);
            listing_.errors[AroundLine(node)] = node.error;
            Show("narvoERROR", piece, node.error);
        }
        // Remembered even when the name was rejected, so that the value set that follows is judged
        // against this property and not against an earlier one.
        lastproperty_ = &node;
    }

    // Rebuilds the value text from the direct children: a blank and the encoded text for a value,
    // a comma for a valueor. Value a, valueor, value b thus becomes " a, b". The verdict goes to
    // cssvalueok, which Enter reads for the values below.
    void CheckValueSet(TQDTDElementStruct& node) {
        std::string values;
        for (TQDTDElementStruct* child : node.children) {
            if (child == nullptr)
                continue;
            if (child->name == "value")
                values += " " + URLencode(Range(*child));
            else if (child->name == "valueor")
                values += ",";
        }
        // No property stands before this set, so there is no name to check against; its values
        // will be shown as errors.
        if (lastproperty_ == nullptr) {
            listing_.errors[AroundLine(node)] = kNotWellAssigned;
            listing_.cssvalueok = false;
            return;
        }
        std::string const pname = TQStripWhitespaces(Range(*lastproperty_), " ");
        TQCSSInspector const& inspector = TQStyleAttribute::Inspector();
        listing_.cssvalueok =
            lastproperty_->name == "property" && inspector.ValidatePropertyAndValue(pname, values);
        if (!listing_.cssvalueok)
            listing_.errors[AroundLine(node)] =
                inspector.cssvalueerrortext(pname, kNotWellAssigned);
    }

    std::string& text_;
    formated_output& listing_;
    bool& errorseen_;
    bool const collect_;
    int& stylestate_;
    bool& styleerror_;
    TQDTDElementStruct*& lastproperty_;
    LineIndex lines_;
};

// ---- the writer ----------------------------------------------------------------

formated_output::formated_output(std::ostringstream& out_, std::ostringstream& comments_,
                                 unsigned int line)
    : out(out_), comments(comments_), linecounter(line) {}

// Writes text, title and class names as they are, so callers escape beforehand. Without bylines
// the text becomes one span in the current row. With it, the text is cut at line feeds and each
// part gets a span of its own, so no span reaches across rows.
void formated_output::streamout(std::string styleclass, std::string text, bool bylines,
                                std::string title, std::string firstclass) {
    auto span = [&](std::string const& spanClass, char const* piece, std::size_t length) {
        linestream << "<span class=\"" << spanClass << "\" ";
        if (!title.empty())
            linestream << "title=\"" << title << "\" ";
        linestream << ">";
        linestream.write(piece, static_cast<std::streamsize>(length));
        linestream << "</span>";
    };
    if (!bylines) {
        span(styleclass, text.data(), text.size());
        return;
    }
    if (text.empty())
        return;
    if (!started) {
        started = true;
        atlinestart = true;
    }
    bool first = true;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t const feed = text.find('\n', from);
        std::size_t const end = feed == std::string::npos ? text.size() : feed;
        // A row is opened when text for it arrives, not when the line feed before it is written:
        // "a\n" ends without a second number. The finished row must be flushed first, since
        // WriteStreams takes its number and its title mark from the shared state that the new row
        // then overwrites.
        if (atlinestart) {
            if (linepending)
                WriteStreams();
            ++linecounter;
            char number[16];
            // The counter is raised before it is printed, so one that starts at 0 numbers the
            // first row 001; from 1000 on the number simply grows wider.
            std::snprintf(number, sizeof number, "%03lu", static_cast<unsigned long>(linecounter));
            numberstream << number;
            atlinestart = false;
            linepending = true;
        }
        // A titled span marks the row it stands in, each row of it.
        if (!title.empty())
            linetitled = true;
        // The first part of the text may carry a class of its own; the parts on later rows take
        // styleclass. A blank line yields an empty span, and so still gets its row.
        span(first && !firstclass.empty() ? firstclass : styleclass, text.data() + from,
             end - from);
        first = false;
        if (feed == std::string::npos)
            break;
        linestream << '\n';
        atlinestart = true;
        from = feed + 1;
    }
}

void formated_output::streamout_comment(std::string text) {
    if (text.empty())
        return;
    std::string const item = "<li>" + text + "</li>";
    // seen_ is a copy of the comments stream that spares CollectAnchors from copying the stream at
    // every node. The lengths must be compared before the item is written: if they differ,
    // something else wrote to the stream, and the copy is given up to be read afresh.
    bool const mirrored =
        seenValid_ && comments.tellp() == static_cast<std::streamoff>(seen_.size());
    comments << item;
    if (mirrored)
        seen_ += item;
    else
        seenValid_ = false;
}

// Moves the current row into the buffer. Content written before any numbered text makes a row with
// an empty number. The caller must call this once at the end, because streamout flushes a row only
// when the next one begins.
void formated_output::WriteStreams() {
    format_output_buffer row;
    if (linepending) {
        row.number = numberstream.str();
        row.titled = linetitled;
    }
    row.content = linestream.str();
    linetitled = false;
    buffer.push_back(std::move(row));
    EmptyBuffer(numberstream);
    EmptyBuffer(linestream);
}

void formated_output::EmptyBuffer(std::ostringstream& stream) {
    stream.str(std::string());
    // Replacing the string leaves the stream's error flags as they are, so they are reset
    // separately.
    stream.clear();
}

void formated_output::writebuffer() {
    for (format_output_buffer const& row : buffer) {
        // Anchors hold the number as a warning's link spells it, without padding, so row 012 is
        // looked up as 12. A number made of zeros alone is kept whole.
        std::size_t const lead = row.number.find_first_not_of(" 0");
        std::string const key = lead == std::string::npos ? row.number : row.number.substr(lead);
        bool anchored = false;
        long long line = 0;
        if (row.titled || anchors.count(key) != 0) {
            char const* begin = key.c_str();
            char* end = nullptr;
            errno = 0;
            line = std::strtoll(begin, &end, 10);
            // An empty number, or one out of range, gives no link target even when the row is
            // titled or its key is found.
            anchored = end != begin && errno != ERANGE;
        }
        out << "<span class=\"narvolinenbr\" >";
        if (anchored)
            out << "<a href=\"#\" name=\"aroundline" << line << "\">" << row.number << "</a>";
        else
            out << row.number;
        out << "&nbsp;|&nbsp;</span>" << row.content;
    }
}

void formated_output::CollectAnchors() {
    std::streamoff const size = comments.tellp();
    // A length that differs from the copy means that the stream was written elsewhere; it is then
    // copied again and scanned from the start.
    if (!seenValid_ || size != static_cast<std::streamoff>(seen_.size())) {
        seen_ = comments.str();
        seenValid_ = true;
        resume_ = 0;
    }
    // The mark is 17 characters long, so after a complete scan the last 16 bytes are left to be
    // scanned again together with what comes next.
    std::size_t const markLength = sizeof kAnchorMark - 1;
    std::size_t at = seen_.find(kAnchorMark, resume_);
    while (at != std::string::npos) {
        std::size_t const from = at + markLength;
        std::size_t const quote = seen_.find('"', from);
        if (quote == std::string::npos) {
            // Its closing quote may still come with a later warning.
            resume_ = at;
            return;
        }
        // For a link to #aroundline12 this keeps "12", the form in which writebuffer looks a row
        // up.
        anchors.insert(seen_.substr(from, quote - from));
        at = seen_.find(kAnchorMark, from);
    }
    // A mark may begin in the last bytes and be completed by the next item.
    resume_ = seen_.size() >= markLength ? seen_.size() - markLength + 1 : 0;
}

// ---- the walk ------------------------------------------------------------------

void TQDTDElementStruct::Debug3(std::string& text, formated_output& listing, bool& errorseen,
                                bool collect, int& stylestate, bool& styleerror,
                                TQDTDElementStruct*& lastproperty) {
    TQListingWalk(text, listing, errorseen, collect, stylestate, styleerror, lastproperty)
        .Run(*this);
}

// Returns true when the second walk met a node with an error or a style attribute held a rejected
// declaration. Without a tree nothing is written and the result is false.
bool TQDataReader::Debug3(std::string& text, formated_output& listing) {
    if (tree == nullptr)
        return false;
    bool errorseen = false;
    bool styleerror = false;
    int stylestate = 0;
    TQDTDElementStruct* lastproperty = nullptr;
    // The collecting walk comes first, so the warnings and nearly all their anchors are gathered
    // before the first row is made; it leaves the style state and the last property untouched.
    tree->Debug3(text, listing, errorseen, true, stylestate, styleerror, lastproperty);
    errorseen = false;
    tree->Debug3(text, listing, errorseen, false, stylestate, styleerror, lastproperty);
    // Flushes the last row, which no following row would push into the buffer.
    listing.WriteStreams();
    return errorseen || styleerror;
}
