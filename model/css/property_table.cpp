#include "model/css/property_table.h"

#include <memory>
#include <utility>

namespace {

struct Row {
    char const* name;
    char const* grammar;
};

constexpr Row kProperties[] = {
#define PEXO_CSS_PROPERTY(name, grammar) {name, grammar},
#define PEXO_CSS_HELPER(name, grammar)
#define PEXO_CSS_COLOR(name)
#include "model/css/css_properties.def"
#undef PEXO_CSS_COLOR
#undef PEXO_CSS_HELPER
#undef PEXO_CSS_PROPERTY
};

constexpr Row kHelpers[] = {
#define PEXO_CSS_PROPERTY(name, grammar)
#define PEXO_CSS_HELPER(name, grammar) {name, grammar},
#define PEXO_CSS_COLOR(name)
#include "model/css/css_properties.def"
#undef PEXO_CSS_COLOR
#undef PEXO_CSS_HELPER
#undef PEXO_CSS_PROPERTY
};

constexpr char const* kColors[] = {
#define PEXO_CSS_PROPERTY(name, grammar)
#define PEXO_CSS_HELPER(name, grammar)
#define PEXO_CSS_COLOR(name) name,
#include "model/css/css_properties.def"
#undef PEXO_CSS_COLOR
#undef PEXO_CSS_HELPER
#undef PEXO_CSS_PROPERTY
};

char const* const kPartlySupported[] = {"animation", "background", "border-top", "box-shadow",
                                        "transition"};

template <std::size_t N>
TQCSSInspector::Table BuildTable(Row const (&rows)[N], TQCSSInspector const* inspector) {
    TQCSSInspector::Table table;
    for (Row const& row : rows) {
        std::string name = row.name;
        char const* grammar = row.grammar;
        table.emplace(name, [inspector, name, grammar] {
            return new TQCSSBaseclassProperty(inspector, name, grammar);
        });
    }
    return table;
}

// The typed grammar tokens, in the order _identify compares them.
struct TypedToken {
    char const* token;
    std::int32_t code;
};
constexpr TypedToken kTypedTokens[] = {
    {"number", TQCSSBaseclassProperty::kNumber},
    {"url", TQCSSBaseclassProperty::kUrl},
    {"cubic-bezier(n,n,n,n)", TQCSSBaseclassProperty::kCubicBezier},
    {"length", TQCSSBaseclassProperty::kNumber | TQCSSBaseclassProperty::kLengthUnit},
    {"color", TQCSSBaseclassProperty::kColor},
    {"string", TQCSSBaseclassProperty::kString},
    {"time", TQCSSBaseclassProperty::kNumber | TQCSSBaseclassProperty::kTimeUnit},
    {"property", TQCSSBaseclassProperty::kProperty},
    {"name", TQCSSBaseclassProperty::kName},
    {"%", TQCSSBaseclassProperty::kNumber | TQCSSBaseclassProperty::kPercent},
    {"1-4 length", TQCSSBaseclassProperty::kOneToFour | TQCSSBaseclassProperty::kLengthUnit},
    {"1-4 %", TQCSSBaseclassProperty::kOneToFour | TQCSSBaseclassProperty::kPercent},
    {"font", TQCSSBaseclassProperty::kFontList},
};

} // namespace

// ---- TQCSSElement ---------------------------------------------------------------

TQCSSElement::~TQCSSElement() = default;

TQCSSElement* TQCSSElement::operator<<(TQCSSElement* child) {
    delete child;
    return nullptr;
}

void TQCSSElement::print(std::ostream&) const {}

void TQCSSElement::SetValueString(std::string const&) {}

void TQCSSElement::AddValueString(std::string const&) {}

// ---- TQCSSBaseclassProperty -----------------------------------------------------

// Bound at load time; the library itself always goes through Colors(), which
// is safe whatever order the load-time objects are built in.
std::set<std::string> const& TQCSSBaseclassProperty::colors = TQCSSBaseclassProperty::Colors();

std::set<std::string> const& TQCSSBaseclassProperty::Colors() {
    static std::set<std::string> const names(std::begin(kColors), std::end(kColors));
    return names;
}

TQCSSBaseclassProperty::TQCSSBaseclassProperty(TQCSSInspector const* inspector, std::string name,
                                               std::string grammar)
    : inspector_(inspector), name_(std::move(name)), grammar_(std::move(grammar)) {
    std::string::size_type bar = grammar_.find('|');
    if (bar == std::string::npos) {
        value_ = grammar_;
        return;
    }
    // Text after the last "|" is no token.
    std::string::size_type start = 0;
    for (; bar != std::string::npos; start = bar + 1, bar = grammar_.find('|', start)) {
        std::string token = grammar_.substr(start, bar - start);
        std::int32_t code = _identify(token);
        if (code == kKeyword) {
            keywords_.insert(std::move(token));
            continue;
        }
        if (code == kSequence)
            sequence_ = std::move(token);
        codes_.push_back(code);
    }
    value_ = "initial";
}

TQCSSBaseclassProperty::~TQCSSBaseclassProperty() = default;

std::int32_t TQCSSBaseclassProperty::_identify(std::string const& token) {
    for (TypedToken const& typed : kTypedTokens)
        if (token == typed.token)
            return typed.code;
    return token.find(' ') != std::string::npos ? kSequence : kKeyword;
}

void TQCSSBaseclassProperty::SetValueString(std::string const& text) {
    value_ = text;
}

void TQCSSBaseclassProperty::AddValueString(std::string const& text) {
    value_ += text;
}

void TQCSSBaseclassProperty::print(std::ostream& os) const {
    os.write("  ", 2);
    os.write(name_.data(), static_cast<std::streamsize>(name_.size()));
    os.put(':');
    os.write(value_.data(), static_cast<std::streamsize>(value_.size()));
    os.put(';');
}

// ---- TQCSSInspector -------------------------------------------------------------

TQCSSInspector::TQCSSInspector()
    : main_(BuildTable(kProperties, this)), helper_(BuildTable(kHelpers, this)),
      partlySupported_(std::begin(kPartlySupported), std::end(kPartlySupported)) {}

TQCSSInspector::~TQCSSInspector() = default;

TQCSSBaseclassProperty* TQCSSInspector::GetCSSBaseClass(std::string const& name) const {
    auto found = main_.find(name);
    return found == main_.end() ? nullptr : found->second();
}

TQCSSBaseclassProperty* TQCSSInspector::GetCSSBaseClassExt(std::string const& name) const {
    if (TQCSSBaseclassProperty* property = GetCSSBaseClass(name))
        return property;
    auto found = helper_.find(name);
    return found == helper_.end() ? nullptr : found->second();
}

bool TQCSSInspector::ValidateProperty(std::string const& name) const {
    return main_.count(name) != 0;
}

std::string TQCSSInspector::cssvalueerrortext(std::string const& name, std::string text) const {
    bool vendorPrefixed = name.find("-webkit-") != std::string::npos ||
                          name.find("-moz-") != std::string::npos ||
                          name.find("-o-") != std::string::npos;
    if (vendorPrefixed || partlySupported_.count(name))
        return "the CSS property will be implemented in the future; the expression might be ok.";
    return text;
}

bool TQCSSInspector::ValidatePropertyAndValue(std::string const& name, std::string value) const {
    std::unique_ptr<TQCSSBaseclassProperty> property(GetCSSBaseClass(name));
    return property && property->ValidateValue(value);
}
