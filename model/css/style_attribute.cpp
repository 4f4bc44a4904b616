#include "model/css/style_attribute.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"
#include "model/css/property_table.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::string StripBlanks(std::string text) {
    return TQStripLeadingWhitespaces(TQStripTrailingWhitespaces(std::move(text), " "), " ");
}

// The quote that opens at text[i]: a quote character, or "&quot;" (the form
// in which a double quote inside an attribute value is printed and read
// back); its length, 0 when none opens there.
std::size_t QuoteAt(std::string const& text, std::string::size_type i) {
    if (text[i] == '"' || text[i] == '\'')
        return 1;
    return text.compare(i, 6, "&quot;") == 0 ? 6 : 0;
}

// Where the quote opened at text[from - quote.size()] closes: the position of
// its closing quote, npos when none follows. A backslash escapes the byte
// after it.
std::string::size_type QuoteEnd(std::string const& text, std::string::size_type from,
                                std::string const& quote) {
    for (std::string::size_type i = from; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text.compare(i, quote.size(), quote) == 0)
            return i;
    }
    return std::string::npos;
}

// What separates declarations in a style text: the positions of its "(", ")"
// and ";" outside quotes, whether each parenthesis is one of a pair, and
// whether a quote never closes. Kinds of quote found open to the end are no
// quotes: no later one of the kind closes either, so each kind is searched to
// the end at most once.
struct Separators {
    std::vector<std::string::size_type> marks;
    std::vector<bool> paired;
    bool strayQuote = false;
    bool strayParenthesis = false;
};

Separators Analyse(std::string const& text) {
    Separators found;
    std::vector<std::string> unclosed;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (std::size_t const length = QuoteAt(text, i)) {
            std::string const quote = text.substr(i, length);
            if (std::find(unclosed.begin(), unclosed.end(), quote) != unclosed.end())
                continue;
            std::string::size_type const close = QuoteEnd(text, i + length, quote);
            if (close != std::string::npos) {
                i = close + length - 1;
                continue;
            }
            unclosed.push_back(quote);
            found.strayQuote = true;
        } else if (text[i] == '(' || text[i] == ')' || text[i] == ';') {
            found.marks.push_back(i);
        }
    }
    found.paired.assign(found.marks.size(), false);
    std::vector<std::size_t> open;
    for (std::size_t m = 0; m < found.marks.size(); ++m) {
        char const c = text[found.marks[m]];
        if (c == '(') {
            open.push_back(m);
        } else if (c == ')' && !open.empty()) {
            found.paired[open.back()] = true;
            found.paired[m] = true;
            open.pop_back();
        }
    }
    found.strayParenthesis = !open.empty();
    return found;
}

// The text split at every ";" that stands outside parentheses and quotes, so
// that "url(data:image/png;base64,...)" and "'a;b'" stay whole. A quote or a
// parenthesis that is never closed protects nothing. Empty pieces are kept,
// except after a final ";".
std::vector<std::string> SplitDeclarations(std::string const& text) {
    Separators const found = Analyse(text);
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    std::size_t depth = 0;
    for (std::size_t m = 0; m < found.marks.size(); ++m) {
        std::string::size_type const at = found.marks[m];
        if (text[at] == '(' && found.paired[m]) {
            ++depth;
        } else if (text[at] == ')' && found.paired[m]) {
            --depth;
        } else if (text[at] == ';' && depth == 0) {
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

// Whether every quote and parenthesis of a value closes inside it. One that
// does not is invalid CSS, which a browser ignores; kept, it would pair with
// one of the next declaration once the style is printed, and the style would
// read back as other declarations than it printed.
bool Balanced(std::string const& value) {
    Separators const found = Analyse(value);
    return !found.strayQuote && !found.strayParenthesis;
}

} // namespace

// Bound at load time; the attributes themselves always go through
// Inspector(), so an element built by another load-time object finds the
// table whatever order the objects are built in.
TQCSSInspector const& TQStyleAttribute::_cssinspector = TQStyleAttribute::Inspector();

TQCSSInspector const& TQStyleAttribute::Inspector() {
    static TQCSSInspector const inspector;
    return inspector;
}

TQStyleAttribute::TQStyleAttribute() = default;

TQStyleAttribute::~TQStyleAttribute() {
    for (TQCSSBaseclassProperty* declaration : declarations)
        delete declaration;
}

bool TQStyleAttribute::AttributeIsSet() const {
    return !declarations.empty();
}

void TQStyleAttribute::print(std::ostream& os) const {
    for (TQCSSBaseclassProperty* declaration : declarations) {
        std::string const& property = declaration->Property();
        std::string value = declaration->ValueString();
        TQWriteText(os, property);
        os.put(':');
        TQWriteText(os, value);
        os.write("; ", 2);
    }
}

std::string const& TQStyleAttribute::operator=(std::string const& text) {
    Append(text, false);
    return text;
}

void TQStyleAttribute::AppendAsABrowserReads(std::string const& text) {
    Append(text, true);
}

void TQStyleAttribute::Append(std::string const& text, bool skipMalformed) {
    for (std::string const& piece : SplitDeclarations(text)) {
        std::string declarationText = StripBlanks(piece);
        if (declarationText.empty())
            continue;
        // Only the first colon separates: "background:url(http://x/a.png)".
        std::string::size_type colon = declarationText.find(':');
        if (colon == std::string::npos && skipMalformed)
            continue;
        if (colon == std::string::npos)
            throw TQException("style syntax wrong at: >" + text + "< ", __LINE__, "src");
        std::unique_ptr<TQCSSBaseclassProperty> declaration(
            Inspector().GetCSSBaseClass(StripBlanks(declarationText.substr(0, colon))));
        if (!declaration)
            continue; // a property the table does not know
        std::string value = StripBlanks(declarationText.substr(colon + 1));
        if (!Balanced(value))
            continue;
        declaration->SetValueString(std::move(value));
        declarations.push_back(declaration.get());
        declaration.release();
    }
}

char const* TQStyleAttribute::operator=(char const* text) {
    if (text && *text)
        operator=(std::string(text));
    return text;
}

std::string const& TQStyleAttribute::operator+=(std::string const& text) {
    return operator=(text);
}
