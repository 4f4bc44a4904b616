/*
 * Stores attribute values and turns them into and out of text. Text arrives through the virtual
 * text assignments, which convert it where the type needs that, store the result and raise the set
 * flag; print then writes the value only while that flag is up. A proxy passes each of these calls
 * to its target. The three number classes share one template and differ only in the conversion
 * picked by their value type, while the boolean has its own reader that also knows words. Numbers
 * assigned from a std::string can throw, but the C string forms swallow conversion errors.
 */
#include "model/attributes.h"

#include "base/text_bytes.h"
#include "model/number_text.h"

#include <stdexcept>

// A static object, so the base's text assignment can return a reference that stays valid after the
// call.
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

// The answer comes from the target at the time of the call, so the target must outlive the proxy.
bool TQXMLComplexAttributeProxy2::AttributeIsSet() const {
    return target->AttributeIsSet();
}

void TQXMLComplexAttributeProxy2::print(std::ostream& os) const {
    target->print(os);
}

// The call is virtual, so the target's own type decides how the text converts, and its exceptions
// pass through: "abc" given to a proxied double throws std::invalid_argument.
std::string const& TQXMLComplexAttributeProxy2::operator=(std::string const& text) {
    return target->operator=(text);
}

// Forwards the pointer itself, so null reaches the target as null and can unset it.
char const* TQXMLComplexAttributeProxy2::operator=(char const* text) {
    return target->operator=(text);
}

// ---- texts ---------------------------------------------------------------

TQXMLGenericAttribute::~TQXMLGenericAttribute() = default;

void TQXMLGenericAttribute::print(std::ostream& os) const {
    TQWriteText(os, text);
}

std::string const& TQXMLGenericAttribute::operator=(std::string const& value) {
    text = value;
    return text;
}

char const* TQXMLGenericAttribute::operator=(char const* value) {
    // A std::string must not be built from a null pointer, hence the replacement by "". The caller
    // still gets its own pointer back, null included.
    text = value ? value : "";
    return value;
}

TQXMLStringTQAttribute::~TQXMLStringTQAttribute() = default;

void TQXMLStringTQAttribute::print(std::ostream& os) const {
    // Tests the flag and not the text, because an empty text can be a value that was set.
    if (isSet)
        TQWriteText(os, text);
}

std::string const& TQXMLStringTQAttribute::operator=(std::string const& value) {
    text = value;
    isSet = true;
    return text;
}

char const* TQXMLStringTQAttribute::operator=(char const* value) {
    text = value ? value : "";
    // Null and "" both leave an empty text, and only the flag tells them apart: null gives false,
    // "" gives true.
    isSet = value != nullptr;
    return value;
}

// ---- numbers -------------------------------------------------------------

namespace {

// How a text converts to each number type (std::stod, std::stoull, std::stoll
// rules in the "C" form).
template <class Number>
Number NumberFromText(std::string const& text);
// The primary template has no body, so a value type without a specialization here fails to build
// instead of converting in some default way.
template <>
double NumberFromText<double>(std::string const& text) {
    return TQTextToDouble(text);
}
// The type must match the attribute's value member exactly, since the template is chosen through
// decltype.
template <>
unsigned long long NumberFromText<unsigned long long>(std::string const& text) {
    return TQTextToUint64(text);
}
template <>
long long NumberFromText<long long>(std::string const& text) {
    return TQTextToInt64(text);
}

// The one implementation of the three number attributes, which differ only in
// their value type.
template <class Attribute>
struct NumberAttribute {
    using Number = decltype(Attribute::value);

    // An unset number holds 0 as well, so the flag decides: a set 0 prints "0", an unset one
    // prints nothing.
    static void Print(Attribute const& attribute, std::ostream& os) {
        if (attribute.isSet)
            TQWriteNumber(os, attribute.value);
    }
    // Converts before anything changes: a text that throws leaves the
    // attribute as it was.
    static std::string const& Assign(Attribute& attribute, std::string const& text) {
        attribute.value = NumberFromText<Number>(text);
        attribute.isSet = true;
        // This is the caller's text and not a stored copy, so the reference lives only as long as
        // the argument. After "12px" it still reads "12px" although the value is 12.
        return text;
    }
    // Never throws: null unsets, the empty text stores 0, text that does not
    // convert changes nothing.
    static char const* Assign(Attribute& attribute, char const* text) {
        // Null is tested first so that it is never dereferenced. The empty text is caught here
        // because the conversion would reject it and leave the old value standing.
        if (!text || !*text) {
            attribute.value = 0;
            attribute.isSet = text != nullptr;
            return text;
        }
        try {
            // The explicit std::string selects the overload above; passing the pointer itself
            // would call this function again without end. That overload stores only after
            // converting, so with 5 stored, "abc" is caught below and 5 remains.
            Assign(attribute, std::string(text));
        } catch (std::invalid_argument const&) {
        } catch (std::out_of_range const&) {
        }
        return text;
    }
    // Returns the stored member, so writing through the result changes the attribute.
    static Number& Assign(Attribute& attribute, Number number) {
        attribute.value = number;
        attribute.isSet = true;
        return attribute.value;
    }
};

using DoubleAttribute = NumberAttribute<TQXMLDoubleTQAttribute>;
using Uint64Attribute = NumberAttribute<TQXMLUint64_tTQAttribute>;
using Int64Attribute = NumberAttribute<TQXMLInt64_tTQAttribute>;

} // namespace

TQXMLDoubleTQAttribute::~TQXMLDoubleTQAttribute() = default;
void TQXMLDoubleTQAttribute::print(std::ostream& os) const {
    DoubleAttribute::Print(*this, os);
}
std::string const& TQXMLDoubleTQAttribute::operator=(std::string const& text) {
    return DoubleAttribute::Assign(*this, text);
}
char const* TQXMLDoubleTQAttribute::operator=(char const* text) {
    return DoubleAttribute::Assign(*this, text);
}
// Assign 0.0 for zero: a literal 0 fits this overload and the C string one equally well and does
// not compile.
double& TQXMLDoubleTQAttribute::operator=(double number) {
    return DoubleAttribute::Assign(*this, number);
}

TQXMLUint64_tTQAttribute::~TQXMLUint64_tTQAttribute() = default;
void TQXMLUint64_tTQAttribute::print(std::ostream& os) const {
    Uint64Attribute::Print(*this, os);
}
std::string const& TQXMLUint64_tTQAttribute::operator=(std::string const& text) {
    return Uint64Attribute::Assign(*this, text);
}
char const* TQXMLUint64_tTQAttribute::operator=(char const* text) {
    return Uint64Attribute::Assign(*this, text);
}
unsigned long long& TQXMLUint64_tTQAttribute::operator=(unsigned long long number) {
    return Uint64Attribute::Assign(*this, number);
}

TQXMLInt64_tTQAttribute::~TQXMLInt64_tTQAttribute() = default;
void TQXMLInt64_tTQAttribute::print(std::ostream& os) const {
    Int64Attribute::Print(*this, os);
}
// A text such as "9223372036854775808", one above the largest value, throws std::out_of_range and
// keeps the old number; the C string form below keeps it silently.
std::string const& TQXMLInt64_tTQAttribute::operator=(std::string const& text) {
    return Int64Attribute::Assign(*this, text);
}
char const* TQXMLInt64_tTQAttribute::operator=(char const* text) {
    return Int64Attribute::Assign(*this, text);
}
long long& TQXMLInt64_tTQAttribute::operator=(long long number) {
    return Int64Attribute::Assign(*this, number);
}

// ---- boolean -------------------------------------------------------------

namespace {

// Reads a boolean from text; false when the text does not convert.
bool TextToBool(std::string const& text, bool& result) {
    // Handled before the conversion, which would report an empty text as an error.
    if (text.empty()) {
        result = false;
        return true;
    }
    try {
        // A leading number settles the matter before the words are tried: "0" gives false, "-3"
        // and "12px" give true.
        result = TQTextToInt64(text) != 0;
        return true;
    } catch (std::out_of_range const&) {
        result = true; // a number too large for 64 bits is still not zero
        return true;
    } catch (std::invalid_argument const&) {
    }
    if (TQAsciiEqualsLower(text, "true") || TQAsciiEqualsLower(text, "false")) {
        // One of the two words is already known to match, so a single test separates them: "TRUE"
        // gives true, "False" gives false.
        result = TQAsciiEqualsLower(text, "true");
        return true;
    }
    // The result argument is untouched on this path, so the caller must check the return value
    // first.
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
    // Returned whether or not the text converted, so the result does not show if the value was
    // taken.
    return text;
}

char const* TQXMLBoolTQAttribute::operator=(char const* text) {
    if (!text) {
        value = false;
        isSet = false;
        return text;
    }
    // The explicit std::string avoids calling this same overload again. An empty text also goes
    // this way and ends as a set false.
    operator=(std::string(text));
    return text;
}

bool& TQXMLBoolTQAttribute::operator=(bool flag) {
    value = flag;
    isSet = true;
    return value;
}
