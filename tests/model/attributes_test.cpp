/*
 * Checks how typed attribute objects turn text into values, report whether they are set, and print
 * themselves back. Tables of cases drive the conversion tests: one helper assigns std::string
 * text, where a failed conversion throws, while other tests assign C strings, where unusable text
 * leaves the attribute alone without throwing. The rest covers text attributes, a proxy over
 * another attribute, and number handling under a German global locale, which a guard object puts
 * back when its test ends.
 */
#include "model/attributes.h"
#include "model/html_element.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

template <class Attribute>
std::string Printed(Attribute const& attribute) {
    std::ostringstream out;
    attribute.print(out);
    return out.str();
}

enum class Outcome { Stored, InvalidArgument, OutOfRange };

// Assigns through the text form; a failing conversion must leave the attribute
// exactly as it was (set to 7 beforehand).
template <class Attribute>
void CheckTextAssignment(char const* what, std::string const& text, Outcome outcome,
                         std::string const& printed) {
    Attribute attribute;
    // A known value and a cleared flag let the checks after the switch notice a failed assignment
    // that touched either one.
    attribute.value = 7;
    attribute.isSet = false;
    switch (outcome) {
    case Outcome::Stored:
        // Assigning a std::string yields a reference to the argument, not to the attribute, so the
        // addresses are compared.
        EXPECT_EQ(&(attribute = text), &text) << what << " [" << text << "]";
        EXPECT_TRUE(attribute.AttributeIsSet()) << what << " [" << text << "]";
        EXPECT_EQ(Printed(attribute), printed) << what << " [" << text << "]";
        // Leaves early because the checks below hold only for conversions that threw.
        return;
    case Outcome::InvalidArgument:
        EXPECT_THROW(attribute = text, std::invalid_argument) << what << " [" << text << "]";
        break;
    case Outcome::OutOfRange:
        EXPECT_THROW(attribute = text, std::out_of_range) << what << " [" << text << "]";
        break;
    }
    EXPECT_FALSE(attribute.AttributeIsSet()) << what << " [" << text << "]";
    EXPECT_EQ(attribute.value, static_cast<decltype(attribute.value)>(7))
        << what << " [" << text << "]";
}

// Replaces the process-wide locale for one test (the C locale too).
class GlobalLocale {
public:
    // The named locale is built before the global one is replaced, so an unknown name throws with
    // nothing changed and leaves active_ false.
    explicit GlobalLocale(char const* name) {
        try {
            previous_ = std::locale::global(std::locale(name));
            active_ = true;
        } catch (std::runtime_error const&) {
        }
    }
    ~GlobalLocale() {
        if (active_)
            std::locale::global(previous_);
    }
    bool active() const { return active_; }

private:
    std::locale previous_;
    bool active_ = false;
};

} // namespace

TEST(Attributes, TextConversionTable) {
    using O = Outcome;
    struct Case {
        std::string text;
        O outcome;
        std::string printed;
    };
    // The longest numeric prefix counts: "  12px" skips the blanks and gives 12, and "0x10" is
    // read as hexadecimal 16. Printing keeps six significant digits, so 1234567 comes out as
    // 1.23457e+06.
    const Case doubles[] = {
        {"1.5", O::Stored, "1.5"},       {"  12px", O::Stored, "12"},
        {"-0.25e1", O::Stored, "-2.5"},  {"1e20", O::Stored, "1e+20"},
        {"0x10", O::Stored, "16"},       {"1234567", O::Stored, "1.23457e+06"},
        {"abc", O::InvalidArgument, ""}, {"", O::InvalidArgument, ""},
        {"1e999", O::OutOfRange, ""},
    };
    for (Case const& c : doubles)
        CheckTextAssignment<TQXMLDoubleTQAttribute>("double", c.text, c.outcome, c.printed);

    // Reading stops at the first character that is no digit, so "1.9" gives 1. The last row is one
    // above the largest signed 64-bit value.
    const Case signedInts[] = {
        {"42", O::Stored, "42"},
        {" -9223372036854775808", O::Stored, "-9223372036854775808"},
        {"12px", O::Stored, "12"},
        {"1.9", O::Stored, "1"},
        {"px", O::InvalidArgument, ""},
        {"9223372036854775808", O::OutOfRange, ""},
    };
    for (Case const& c : signedInts)
        CheckTextAssignment<TQXMLInt64_tTQAttribute>("int64", c.text, c.outcome, c.printed);

    // 18446744073709551615 is the largest unsigned 64-bit value; one more is out of range.
    const Case unsignedInts[] = {
        {"18446744073709551615", O::Stored, "18446744073709551615"},
        {"7", O::Stored, "7"},
        {"x7", O::InvalidArgument, ""},
        {"18446744073709551616", O::OutOfRange, ""},
    };
    for (Case const& c : unsignedInts)
        CheckTextAssignment<TQXMLUint64_tTQAttribute>("uint64", c.text, c.outcome, c.printed);
}

// Empty text stores 0 and counts as set here, whereas the same text as a std::string throws. Null
// zeroes the value and leaves the attribute unset.
TEST(Attributes, CStringAssignmentNeverThrows) {
    struct Case {
        char const* text;
        bool set;
        double value;
    };
    // Starting from 7, unset.
    const Case cases[] = {
        {nullptr, false, 0.0}, {"", true, 0.0},       {"2.5", true, 2.5},
        {"abc", false, 7.0},   {"1e999", false, 7.0},
    };
    for (Case const& c : cases) {
        TQXMLDoubleTQAttribute number;
        number.value = 7.0;
        // Both sides are char pointers, so this compares addresses: the assignment hands back the
        // very pointer it was given.
        EXPECT_EQ(number = c.text, c.text);
        EXPECT_EQ(number.isSet, c.set) << (c.text ? c.text : "null");
        EXPECT_EQ(number.value, c.value) << (c.text ? c.text : "null");
    }
    // Construction from a value already sets the attribute, and the failed assignment keeps both
    // the 5 and the flag.
    TQXMLInt64_tTQAttribute whole(5);
    whole = "nope";
    EXPECT_EQ(whole(), 5);
    EXPECT_TRUE(whole.isSet);
    TQXMLUint64_tTQAttribute count;
    count = "12abc";
    EXPECT_EQ(count(), 12u);
}

// A leading number decides by being non-zero, so "-3" and even an overflowing number give true.
// The words true and false match in any of the listed letter cases, but a blank in front makes the
// word unusable.
TEST(Attributes, BooleanConversionTable) {
    struct Case {
        char const* text;
        bool set;
        bool value;
    };
    // Starting from an unset attribute holding true.
    const Case cases[] = {
        {"1", true, true},
        {"12abc", true, true},
        {"0", true, false},
        {"-3", true, true},
        {"TRUE", true, true},
        {"True", true, true},
        {"false", true, false},
        {"FALSE", true, false},
        {"", true, false},
        {"yes", false, true},
        {"abc", false, true},
        {" true", false, true},
        {"99999999999999999999", true, true},
        {nullptr, false, false},
    };
    for (Case const& c : cases) {
        TQXMLBoolTQAttribute flag;
        // Starting from true separates rejected text from a stored false: "yes" leaves true and
        // unset, "0" gives false and set.
        flag.value = true;
        flag = c.text;
        EXPECT_EQ(flag.isSet, c.set) << (c.text ? c.text : "null");
        EXPECT_EQ(flag.value, c.value) << (c.text ? c.text : "null");
    }
    TQXMLBoolTQAttribute selected(true);
    EXPECT_EQ(Printed(selected), "1");
    selected = false;
    EXPECT_EQ(Printed(selected), "0");
    std::ostringstream words;
    words << std::boolalpha;
    selected.print(words);
    EXPECT_EQ(words.str(), "false") << "the stream's boolean output decides";
}

TEST(Attributes, TextAttributes) {
    TQXMLStringTQAttribute text;
    EXPECT_FALSE(text.AttributeIsSet());
    EXPECT_EQ(Printed(text), "");
    text = "a";
    EXPECT_TRUE(text.AttributeIsSet());
    EXPECT_EQ(text.str(), "a");
    // The cast selects the C string assignment; null empties the text and clears the flag, while
    // the empty std::string below counts as set.
    EXPECT_EQ(text = static_cast<char const*>(nullptr), nullptr);
    EXPECT_FALSE(text.AttributeIsSet());
    EXPECT_EQ(text.str(), "");
    std::string empty;
    EXPECT_EQ(&(text = empty), &text.str()) << "returns the stored text";
    EXPECT_TRUE(text.AttributeIsSet());

    TQXMLGenericAttribute generic("g");
    EXPECT_TRUE(generic.AttributeIsSet());
    // Unlike the string attribute above, this one stays set after null and loses only its text.
    generic = static_cast<char const*>(nullptr);
    EXPECT_EQ(Printed(generic), "");
    EXPECT_TRUE(generic.AttributeIsSet());

    TQXMLComplexAttribute2 base;
    EXPECT_TRUE(base.AttributeIsSet());
    // The base class keeps nothing: assignment returns a shared static string and printing yields
    // no text, though the attribute reports itself as set.
    EXPECT_EQ(&(base = std::string("x")), &TQXMLComplexAttribute2::emptyanswer);
    EXPECT_EQ(Printed(base), "");

    TQXMLStringTQAttribute target;
    TQXMLComplexAttributeProxy2 proxy(target);
    proxy = std::string("via proxy");
    EXPECT_TRUE(proxy.AttributeIsSet());
    EXPECT_EQ(Printed(proxy), "via proxy");
}

TEST(Attributes, NumbersIgnoreTheProgramsLocale) {
    // Must come before the streams below, since a new stream copies the global locale of that
    // moment.
    GlobalLocale german("de_DE.UTF-8");
    if (!german.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/deps generates it)";

    TQXMLDoubleTQAttribute width;
    // A conversion following the German locale would expect a comma, stop at the dot and give 1.
    width = std::string("1.5");
    EXPECT_EQ(width(), 1.5) << "\".\" stays the decimal point";

    // A stream made after the locale change carries the German locale.
    std::ostringstream callerStream;
    TQXMLDoubleTQAttribute big(1234.5);
    big.print(callerStream);
    EXPECT_EQ(callerStream.str(), "1234.5");

    TQHTML_BaseElement2 element("div", false);
    element.ReplaceAttributeContent("w", new TQXMLDoubleTQAttribute(1234.5));
    element.ReplaceAttributeContent("n", new TQXMLInt64_tTQAttribute(1234567));
    // The expected output has n before w although w was added first.
    EXPECT_EQ(element.GetBuffer(), "<div n=\"1234567\" w=\"1234.5\"></div>");
    EXPECT_TRUE(element.IdentAttribute("n", "1234567"));
}
