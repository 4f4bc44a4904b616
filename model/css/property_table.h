// CSS declarations and the property table. TQCSSElement is the base of every
// node of the CSS object model; TQCSSBaseclassProperty is one declaration
// (name, value text, and the property's value grammar compiled into keywords,
// type codes and a sequence); TQCSSInspector is the table of the 175 known
// properties (model/css/css_properties.def) that creates declarations by name
// and checks values against their grammar. The caller owns every declaration
// it gets. An inspector and the colour list are only read after construction,
// so any number of threads may use one at once; a declaration belongs to one
// thread at a time. No operation throws, apart from std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class TQCSSInspector;

// A node of the CSS object model. A leaf takes no children: what it is handed
// is deleted.
class TQCSSElement {
public:
    TQCSSElement() = default;
    TQCSSElement(TQCSSElement const&) = delete;
    TQCSSElement& operator=(TQCSSElement const&) = delete;
    virtual ~TQCSSElement();

    // Hands a child over. Here: deletes it and returns null (also for null).
    virtual TQCSSElement* operator<<(TQCSSElement* child);
    // Writes the node as CSS text; nothing here.
    virtual void print(std::ostream& os) const;
    // Replace or extend a declaration's value text; nothing here.
    virtual void SetValueString(std::string const& text);
    virtual void AddValueString(std::string const& text);
};

// One CSS declaration. The grammar is compiled once, in the constructor.
class TQCSSBaseclassProperty : public TQCSSElement {
public:
    // Type codes of grammar tokens: bit sets.
    enum : std::int32_t {
        kKeyword = 1,
        kNumber = 2,
        kLengthUnit = 4,
        kPercent = 8,
        kTimeUnit = 16,
        kColor = 32,
        kString = 64,
        kProperty = 128,
        kName = 256,
        kOneToFour = 512,
        kUrl = 1024,
        kSequence = 4096,
        kCubicBezier = 8192,
        kFontList = 16384,
    };

    // The 140 colour names, lower case. Bound when the library is loaded;
    // code that may run during static initialisation uses Colors() instead.
    static std::set<std::string> const& colors;
    // The colour names, built on first use and never changed afterwards.
    static std::set<std::string> const& Colors();

    // A declaration of the property name with the given grammar. The value
    // starts as "initial", or, for a grammar without "|", as the grammar's
    // text. inspector (may be null, not owned) creates the declarations of
    // sequence members when a value is checked.
    TQCSSBaseclassProperty(TQCSSInspector const* inspector, std::string name, std::string grammar);
    ~TQCSSBaseclassProperty() override;

    std::string& Property() { return name_; }
    std::string ValueString() const { return value_; }
    void SetValueString(std::string const& text) override;
    void AddValueString(std::string const& text) override;
    // Two blanks, name, ":", value, ";" and no line end: "  color:red;".
    void print(std::ostream& os) const override;

    // Whether the value passes the property's grammar. A plausibility test on
    // blank-separated words, not a CSS parser. The argument is left without
    // comments, "!important" and surrounding blanks.
    bool ValidateValue(std::string& value) const;

    std::string const& Grammar() const { return grammar_; }
    std::set<std::string> const& Keywords() const { return keywords_; }
    std::vector<std::int32_t> const& Codes() const { return codes_; }
    std::string const& Sequence() const { return sequence_; }

private:
    static std::int32_t _identify(std::string const& token);
    static bool _checkNumberUnit(std::string const& text, std::set<std::string> const& units);
    bool CheckOneWord(std::string const& word) const;
    bool CheckWords(std::string const& value, std::vector<std::string> const& words) const;
    bool CheckSequence(std::vector<std::string> const& words) const;
    bool CheckMember(std::string const& member, std::string word) const;

    TQCSSInspector const* inspector_;
    std::string name_;
    std::string grammar_;
    std::string value_;
    std::set<std::string> keywords_;
    std::vector<std::int32_t> codes_;
    std::string sequence_;
};

// The property table: a factory per property name, the helper entries that
// value checks use inside shorthands, and the shorthands whose failed check is
// answered with a "not fully supported yet" notice.
class TQCSSInspector {
public:
    using Factory = std::function<TQCSSBaseclassProperty*()>;
    using Table = std::map<std::string, Factory>;

    // Fills both tables from model/css/css_properties.def.
    TQCSSInspector();
    TQCSSInspector(TQCSSInspector const&) = delete;
    TQCSSInspector& operator=(TQCSSInspector const&) = delete;
    ~TQCSSInspector();

    // A new declaration of a property (exact, case-sensitive name), owned by
    // the caller; null for a name the main table does not hold.
    TQCSSBaseclassProperty* GetCSSBaseClass(std::string const& name) const;
    // The same, looking in the helper table too.
    TQCSSBaseclassProperty* GetCSSBaseClassExt(std::string const& name) const;
    // Whether the name is a property of the main table.
    bool ValidateProperty(std::string const& name) const;
    // False for an unknown property; otherwise whether the value passes the
    // property's grammar (TQCSSBaseclassProperty::ValidateValue).
    bool ValidatePropertyAndValue(std::string const& name, std::string value) const;
    // The text to show for a value that failed the check: a "will be
    // implemented" notice for the partly supported shorthands and names with
    // "-webkit-", "-moz-" or "-o-"; otherwise text unchanged.
    std::string cssvalueerrortext(std::string const& name, std::string text) const;

    Table const& MainTable() const { return main_; }
    Table const& HelperTable() const { return helper_; }
    std::set<std::string> const& PartlySupported() const { return partlySupported_; }

private:
    Table main_;
    Table helper_;
    std::set<std::string> partlySupported_;
};
