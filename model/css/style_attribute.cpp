#include "model/css/style_attribute.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "base/text_bytes.h"
#include "model/css/property_table.h"

#include <memory>
#include <vector>

namespace {

std::string StripBlanks(std::string text) {
    return TQStripLeadingWhitespaces(TQStripTrailingWhitespaces(std::move(text), " "), " ");
}

// The text split at every ";" that stands outside parentheses and quotes, so
// that "url(data:image/png;base64,...)" and "'a;b'" stay whole. Empty pieces
// are kept, except after a final ";".
std::vector<std::string> SplitDeclarations(std::string const& text) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    std::size_t depth = 0;
    char quote = '\0';
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == '\\')
                ++i; // an escaped character, a quote say
            else if (c == quote)
                quote = '\0';
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth -= depth > 0 ? 1 : 0;
        } else if (c == ';' && depth == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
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
    for (std::string const& piece : SplitDeclarations(text)) {
        std::string declarationText = StripBlanks(piece);
        if (declarationText.empty())
            continue;
        // Only the first colon separates: "background:url(http://x/a.png)".
        std::string::size_type colon = declarationText.find(':');
        if (colon == std::string::npos)
            throw TQException("style syntax wrong at: >" + text + "< ", __LINE__, "src");
        std::unique_ptr<TQCSSBaseclassProperty> declaration(
            Inspector().GetCSSBaseClass(StripBlanks(declarationText.substr(0, colon))));
        if (!declaration)
            continue; // a property the table does not know
        declaration->SetValueString(StripBlanks(declarationText.substr(colon + 1)));
        declarations.push_back(declaration.get());
        declaration.release();
    }
    return text;
}

char const* TQStyleAttribute::operator=(char const* text) {
    if (text && *text)
        operator=(std::string(text));
    return text;
}

std::string const& TQStyleAttribute::operator+=(std::string const& text) {
    return operator=(text);
}
