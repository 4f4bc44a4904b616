#include "model/css/style_attribute.h"

#include "base/exception.h"
#include "base/string_helpers.h"
#include "base/string_maps.h"

namespace {

std::string StripBlanks(std::string text) {
    return TQStripLeadingWhitespaces(TQStripTrailingWhitespaces(std::move(text), " "), " ");
}

} // namespace

TQStyleAttribute::TQStyleAttribute() = default;

TQStyleAttribute::~TQStyleAttribute() = default;

bool TQStyleAttribute::AttributeIsSet() const {
    return !declarations.empty();
}

void TQStyleAttribute::print(std::ostream& os) const {
    for (auto const& [property, value] : declarations) {
        os.write(property.data(), static_cast<std::streamsize>(property.size()));
        os.put(':');
        os.write(value.data(), static_cast<std::streamsize>(value.size()));
        os.write("; ", 2);
    }
}

std::string const& TQStyleAttribute::operator=(std::string const& text) {
    TQStringMap1 pieces(text, ";");
    for (std::string const& piece : pieces.GetTheStrings()) {
        TQStringMap1 fields(StripBlanks(piece), ":");
        if (fields.size() == 0)
            continue;
        if (fields.size() != 2)
            throw TQException("style syntax wrong at: >" + text + "< ", __LINE__, "src");
        std::string property = StripBlanks(fields[0]);
        if (property.empty()) // no property has an empty name
            continue;
        declarations.emplace_back(std::move(property), StripBlanks(fields[1]));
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
