// Attribute values of the element tree. A value knows whether it has been set,
// prints itself (escaping nothing) and takes new values from text. An element
// owns the attribute objects in its map; a proxy refers to an attribute that
// lives elsewhere (a member of the element object) and never owns it.
// One thread at a time per object. Numbers print and parse in the classic "C"
// form whatever locale the program or the stream uses (no digit grouping, "."
// as decimal point); doubles print with the stream's precision, default 6.
#pragma once

#include <ostream>
#include <string>

// The base of every attribute value. It holds nothing, reports itself set,
// prints nothing and ignores assigned text.
class TQXMLComplexAttribute2 {
public:
    // What the base's text assignment returns.
    static const std::string emptyanswer;

    TQXMLComplexAttribute2() = default;
    TQXMLComplexAttribute2(TQXMLComplexAttribute2 const&) = default;
    TQXMLComplexAttribute2& operator=(TQXMLComplexAttribute2 const&) = default;
    virtual ~TQXMLComplexAttribute2();

    // Whether the value prints; an element leaves an unset attribute out.
    virtual bool AttributeIsSet() const;
    // Writes the value's text, unescaped.
    virtual void print(std::ostream& os) const;
    // Takes a value from text; returns the stored or the given text.
    virtual std::string const& operator=(std::string const& text);
    // Takes a value from a C string (null allowed); returns the pointer.
    virtual char const* operator=(char const* text);
};

// Forwards everything to an attribute it does not own (a member attribute of
// the element object); deleting the proxy leaves the target alone.
class TQXMLComplexAttributeProxy2 : public TQXMLComplexAttribute2 {
public:
    explicit TQXMLComplexAttributeProxy2(TQXMLComplexAttribute2& referred) : target(&referred) {}
    ~TQXMLComplexAttributeProxy2() override;

    bool AttributeIsSet() const override;
    void print(std::ostream& os) const override;
    std::string const& operator=(std::string const& text) override;
    char const* operator=(char const* text) override;

    TQXMLComplexAttribute2* target;
};

// A text that is always set; what the reader stores for attributes an element
// has no member for.
class TQXMLGenericAttribute : public TQXMLComplexAttribute2 {
public:
    explicit TQXMLGenericAttribute(std::string initial) : text(std::move(initial)) {}
    ~TQXMLGenericAttribute() override;

    void print(std::ostream& os) const override;
    // Replaces the text; returns the stored text.
    std::string const& operator=(std::string const& value) override;
    // Replaces the text (null gives the empty text).
    char const* operator=(char const* value) override;

    std::string text;
};

// A text with a set flag: prints only once assigned (then also when empty).
class TQXMLStringTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLStringTQAttribute() = default;
    explicit TQXMLStringTQAttribute(std::string initial) : text(std::move(initial)), isSet(true) {}
    ~TQXMLStringTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    void print(std::ostream& os) const override;
    // Stores the text and sets the flag; returns the stored text.
    std::string const& operator=(std::string const& value) override;
    // Stores the text (null gives the empty text); set exactly when not null.
    char const* operator=(char const* value) override;
    virtual std::string& str() { return text; }

    std::string text;
    bool isSet = false;
};

// A double with a set flag. Text is read like std::stod (leading blanks
// skipped, the longest number prefix taken: "12px" gives 12) in the "C" form.
class TQXMLDoubleTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLDoubleTQAttribute() = default;
    explicit TQXMLDoubleTQAttribute(double initial) : value(initial), isSet(true) {}
    ~TQXMLDoubleTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    void print(std::ostream& os) const override;
    // Converts the text, then stores it and sets the flag. Text without a number
    // throws std::invalid_argument("stod"), one out of range std::out_of_range;
    // the attribute then stays exactly as it was.
    std::string const& operator=(std::string const& text) override;
    // Never throws: null unsets and stores 0, "" sets and stores 0, text that
    // does not convert leaves the attribute as it was.
    char const* operator=(char const* text) override;
    double& operator=(double number);
    double& operator()() { return value; }

    double value = 0.0;
    bool isSet = false;
};

// An unsigned 64-bit integer with a set flag; text is read like std::stoull
// in base 10 (errors as for the double, with the text "stoull").
class TQXMLUint64_tTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLUint64_tTQAttribute() = default;
    explicit TQXMLUint64_tTQAttribute(unsigned long long initial) : value(initial), isSet(true) {}
    ~TQXMLUint64_tTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    void print(std::ostream& os) const override;
    std::string const& operator=(std::string const& text) override;
    char const* operator=(char const* text) override;
    unsigned long long& operator=(unsigned long long number);
    unsigned long long& operator()() { return value; }

    unsigned long long value = 0;
    bool isSet = false;
};

// A signed 64-bit integer with a set flag; text is read like std::stoll in
// base 10 (errors as for the double, with the text "stoll").
class TQXMLInt64_tTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLInt64_tTQAttribute() = default;
    explicit TQXMLInt64_tTQAttribute(long long initial) : value(initial), isSet(true) {}
    ~TQXMLInt64_tTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    void print(std::ostream& os) const override;
    std::string const& operator=(std::string const& text) override;
    char const* operator=(char const* text) override;
    long long& operator=(long long number);
    long long& operator()() { return value; }

    long long value = 0;
    bool isSet = false;
};

// A boolean with a set flag; prints through the stream's boolean output ("1"
// or "0" under default flags). Text converts as an integer (non-zero is true,
// also beyond the 64-bit range), as "true" or "false" in any case, or as the
// empty text (false). Any other text ("yes") does not convert: the attribute
// stays as it was. Never throws.
class TQXMLBoolTQAttribute : public TQXMLComplexAttribute2 {
public:
    TQXMLBoolTQAttribute() = default;
    explicit TQXMLBoolTQAttribute(bool initial) : value(initial), isSet(true) {}
    ~TQXMLBoolTQAttribute() override;

    bool AttributeIsSet() const override { return isSet; }
    void print(std::ostream& os) const override;
    std::string const& operator=(std::string const& text) override;
    // Null unsets and stores false; other texts as the text assignment.
    char const* operator=(char const* text) override;
    bool& operator=(bool flag);
    bool& operator()() { return value; }

    bool value = false;
    bool isSet = false;
};
