#include "model/attributes.h"

#include "model/number_text.h"

#include <stdexcept>

const std::string TQXMLComplexAttribute2::emptyanswer;

// ---- base ----------------------------------------------------------------

TQXMLComplexAttribute2::~TQXMLComplexAttribute2() = default;

bool TQXMLComplexAttribute2::AttributeIsSet() const {
    return true;
}

void TQXMLComplexAttribute2::print(std::ostream& /*os*/) const {}

std::string const& TQXMLComplexAttribute2::operator=(std::string const& /*text*/) {
    return emptyanswer;
}

char const* TQXMLComplexAttribute2::operator=(char const* text) {
    return text;
}

// ---- proxy ---------------------------------------------------------------

TQXMLComplexAttributeProxy2::~TQXMLComplexAttributeProxy2() = default;

bool TQXMLComplexAttributeProxy2::AttributeIsSet() const {
    return target->AttributeIsSet();
}

void TQXMLComplexAttributeProxy2::print(std::ostream& os) const {
    target->print(os);
}

std::string const& TQXMLComplexAttributeProxy2::operator=(std::string const& text) {
    return target->operator=(text);
}

char const* TQXMLComplexAttributeProxy2::operator=(char const* text) {
    return target->operator=(text);
}

// ---- texts ---------------------------------------------------------------

TQXMLGenericAttribute::~TQXMLGenericAttribute() = default;

void TQXMLGenericAttribute::print(std::ostream& os) const {
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string const& TQXMLGenericAttribute::operator=(std::string const& value) {
    text = value;
    return text;
}

char const* TQXMLGenericAttribute::operator=(char const* value) {
    text = value ? value : "";
    return value;
}

TQXMLStringTQAttribute::~TQXMLStringTQAttribute() = default;

void TQXMLStringTQAttribute::print(std::ostream& os) const {
    if (isSet)
        os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string const& TQXMLStringTQAttribute::operator=(std::string const& value) {
    text = value;
    isSet = true;
    return text;
}

char const* TQXMLStringTQAttribute::operator=(char const* value) {
    text = value ? value : "";
    isSet = value != nullptr;
    return value;
}

// ---- numbers -------------------------------------------------------------

namespace {

// The C-string assignment of the number attributes: never throws; null unsets,
// the empty text stores 0, text that does not convert changes nothing.
template <class Attribute, class Convert>
char const* AssignNumberText(Attribute& attribute, char const* text, Convert convert) {
    if (!text || !*text) {
        attribute.value = 0;
        attribute.isSet = text != nullptr;
        return text;
    }
    try {
        attribute.value = convert(std::string(text));
        attribute.isSet = true;
    } catch (std::invalid_argument const&) {
    } catch (std::out_of_range const&) {
    }
    return text;
}

} // namespace

TQXMLDoubleTQAttribute::~TQXMLDoubleTQAttribute() = default;

void TQXMLDoubleTQAttribute::print(std::ostream& os) const {
    if (isSet)
        TQWriteNumber(os, value);
}

std::string const& TQXMLDoubleTQAttribute::operator=(std::string const& text) {
    value = TQTextToDouble(text); // throws before anything changes
    isSet = true;
    return text;
}

char const* TQXMLDoubleTQAttribute::operator=(char const* text) {
    return AssignNumberText(*this, text, TQTextToDouble);
}

double& TQXMLDoubleTQAttribute::operator=(double number) {
    value = number;
    isSet = true;
    return value;
}

TQXMLUint64_tTQAttribute::~TQXMLUint64_tTQAttribute() = default;

void TQXMLUint64_tTQAttribute::print(std::ostream& os) const {
    if (isSet)
        TQWriteNumber(os, value);
}

std::string const& TQXMLUint64_tTQAttribute::operator=(std::string const& text) {
    value = TQTextToUint64(text);
    isSet = true;
    return text;
}

char const* TQXMLUint64_tTQAttribute::operator=(char const* text) {
    return AssignNumberText(*this, text, TQTextToUint64);
}

unsigned long long& TQXMLUint64_tTQAttribute::operator=(unsigned long long number) {
    value = number;
    isSet = true;
    return value;
}

TQXMLInt64_tTQAttribute::~TQXMLInt64_tTQAttribute() = default;

void TQXMLInt64_tTQAttribute::print(std::ostream& os) const {
    if (isSet)
        TQWriteNumber(os, value);
}

std::string const& TQXMLInt64_tTQAttribute::operator=(std::string const& text) {
    value = TQTextToInt64(text);
    isSet = true;
    return text;
}

char const* TQXMLInt64_tTQAttribute::operator=(char const* text) {
    return AssignNumberText(*this, text, TQTextToInt64);
}

long long& TQXMLInt64_tTQAttribute::operator=(long long number) {
    value = number;
    isSet = true;
    return value;
}

// ---- boolean -------------------------------------------------------------

namespace {

bool EqualsIgnoringCase(std::string const& text, char const* lower) {
    std::string::size_type i = 0;
    for (; lower[i]; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return i == text.size();
}

// Reads a boolean from text; false when the text does not convert.
bool TextToBool(std::string const& text, bool& result) {
    if (text.empty()) {
        result = false;
        return true;
    }
    try {
        result = TQTextToInt64(text) != 0;
        return true;
    } catch (std::out_of_range const&) {
        result = true; // a number too large for 64 bits is still not zero
        return true;
    } catch (std::invalid_argument const&) {
    }
    if (EqualsIgnoringCase(text, "true") || EqualsIgnoringCase(text, "false")) {
        result = EqualsIgnoringCase(text, "true");
        return true;
    }
    return false;
}

} // namespace

TQXMLBoolTQAttribute::~TQXMLBoolTQAttribute() = default;

void TQXMLBoolTQAttribute::print(std::ostream& os) const {
    if (isSet)
        TQWriteNumber(os, value);
}

std::string const& TQXMLBoolTQAttribute::operator=(std::string const& text) {
    bool converted = false;
    if (TextToBool(text, converted)) {
        value = converted;
        isSet = true;
    }
    return text;
}

char const* TQXMLBoolTQAttribute::operator=(char const* text) {
    if (!text) {
        value = false;
        isSet = false;
        return text;
    }
    operator=(std::string(text));
    return text;
}

bool& TQXMLBoolTQAttribute::operator=(bool flag) {
    value = flag;
    isSet = true;
    return value;
}
