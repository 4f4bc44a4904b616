/*
 * Turns property names and their grammar texts into declarations, and checks value texts against
 * those grammars. The rows from the .def file become tables of factories; calling one builds a
 * declaration whose constructor compiles the grammar into keywords, type codes and a sequence.
 * ValidateValue trims the text and counts its words: a single word goes to CheckOneWord, several
 * go to CheckWords. A sequence leads back through the inspector, which creates a declaration for
 * each member being checked, so a declaration holding an inspector pointer must not check
 * sequences after that inspector is gone.
 */
#include "model/css/property_table.h"

#include "base/string_helpers.h"
#include "base/string_maps.h"
#include "base/text_bytes.h"
#include "model/number_text.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// One entry of the .def file. Both pointers refer to constant data with static lifetime, which is
// why the factories may keep the grammar pointer without copying the text.
struct Row {
    char const* name;
    char const* grammar;
};

// The .def file is included three times, each time with two of the three macros expanding to
// nothing, so each array picks out its own kind of entry. A new kind of entry needs an empty macro
// in the other blocks too.
constexpr Row kProperties[] = {
#define PEXO_CSS_PROPERTY(name, grammar) {name, grammar},
#define PEXO_CSS_HELPER(name, grammar)
#define PEXO_CSS_COLOR(name)
#include "model/css/css_properties.def"
#undef PEXO_CSS_COLOR
#undef PEXO_CSS_HELPER
#undef PEXO_CSS_PROPERTY
};

// Helper rows are found only through GetCSSBaseClassExt, so sequences can name them while
// ValidateProperty does not look at them.
constexpr Row kHelpers[] = {
#define PEXO_CSS_PROPERTY(name, grammar)
#define PEXO_CSS_HELPER(name, grammar) {name, grammar},
#define PEXO_CSS_COLOR(name)
#include "model/css/css_properties.def"
#undef PEXO_CSS_COLOR
#undef PEXO_CSS_HELPER
#undef PEXO_CSS_PROPERTY
};

// Names here must be lower case: CheckColor lowers the word before its lookup, so an entry with a
// capital letter could never match.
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

// Each factory keeps the raw inspector pointer, so the inspector must stay at its address while
// the table is used. The constructor passes this before its members are complete, which works
// because the pointer is only stored here. If two rows share a name, emplace keeps the first.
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
// Codes combine bits: "length" is 2 | 4 = 6 and "1-4 length" is 512 | 4 = 516. The switches in the
// value checks compare whole codes, not single bits, so a new combination needs its own case
// there.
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

// The local static is built by whichever call comes first, and the language makes that safe
// between threads.
std::set<std::string> const& TQCSSBaseclassProperty::Colors() {
    static std::set<std::string> const names(std::begin(kColors), std::end(kColors));
    return names;
}

// Compiles the grammar. "auto|length|" gives the keyword "auto", the code 6 and the value
// "initial". A grammar without "|" becomes the value itself and leaves keywords and codes empty,
// so ValidateValue then refuses every text.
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
    // For "auto|length|" the first bar is at 4 and gives "auto"; start moves to 5, the next bar at
    // 11 gives "length", and the search from 12 finds nothing and ends the loop.
    for (; bar != std::string::npos; start = bar + 1, bar = grammar_.find('|', start)) {
        std::string token = grammar_.substr(start, bar - start);
        std::int32_t code = _identify(token);
        if (code == kKeyword) {
            keywords_.insert(std::move(token));
            continue;
        }
        // Only one sequence text is kept: a later sequence token replaces an earlier one, though
        // the code is added for both.
        if (code == kSequence)
            sequence_ = std::move(token);
        codes_.push_back(code);
    }
    value_ = "initial";
}

TQCSSBaseclassProperty::~TQCSSBaseclassProperty() = default;

// Typed tokens must be compared before the test for a blank, since "1-4 length" holds a blank and
// would otherwise count as a sequence. Matching is exact, so "Length" is a keyword.
std::int32_t TQCSSBaseclassProperty::_identify(std::string const& token) {
    for (TypedToken const& typed : kTypedTokens)
        if (token == typed.token)
            return typed.code;
    return token.find(' ') != std::string::npos ? kSequence : kKeyword;
}

// Stores the text without checking it; callers that care run ValidateValue themselves.
void TQCSSBaseclassProperty::SetValueString(std::string const& text) {
    value_ = text;
}

// Adds the text with no separator. On a new declaration whose value is "initial", adding "red"
// gives "initialred", so set a value first.
void TQCSSBaseclassProperty::AddValueString(std::string const& text) {
    value_ += text;
}

void TQCSSBaseclassProperty::print(std::ostream& os) const {
    os.write("  ", 2);
    TQWriteText(os, name_);
    os.put(':');
    TQWriteText(os, value_);
    os.put(';');
}

// ---- the value check ------------------------------------------------------------

// The check of a declaration's value against its compiled grammar: one word
// against the keywords and the typed tokens, several words against the
// one-to-four-values tokens, the font list and the sequence of member
// properties.
namespace {

std::set<std::string> const& LengthUnits() {
    static std::set<std::string> const units = {"cm", "mm",  "in", "pt", "pc",   "em",   "ex",
                                                "ch", "rem", "vw", "vh", "vmin", "vmax", "px"};
    return units;
}

std::set<std::string> const& TimeUnits() {
    static std::set<std::string> const units = {"ms", "s"};
    return units;
}

std::set<std::string> const& PercentSign() {
    static std::set<std::string> const units = {"%"};
    return units;
}

// The empty set tells _checkNumberUnit to accept a bare number. With a non-empty set a bare number
// fails, because the empty rest is not among the units.
std::set<std::string> const& NoUnit() {
    static std::set<std::string> const units;
    return units;
}

bool StartsWith(std::string const& text, char const* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The text between an opening prefix and its ")" when the first character
// from the prefix on that is not in allowed is that ")" and ends the text.
bool Parenthesised(std::string const& text, std::string::size_type prefixLength,
                   char const* allowed, std::string& inner) {
    // No caller lists ")" as allowed, so the search stops at the first ")" or the first foreign
    // character. In "rgb(1,2,3)" it stops at 9, the last position, and inner becomes "1,2,3"; in
    // "rgb(1,2,3)x" 9 is not the last position and the text is refused.
    std::string::size_type close = text.find_first_not_of(allowed, prefixLength);
    if (close == std::string::npos || close != text.size() - 1 || text[close] != ')')
        return false;
    inner = text.substr(prefixLength, close - prefixLength);
    return true;
}

bool StartsWithNumber(std::string const& piece, double& value) {
    std::size_t used = 0;
    return TQReadNumberPrefix(piece, value, used);
}

// A colour channel: a decimal integer by the rules of strtol, 0 to 255.
bool Channel(std::string const& piece) {
    char const* begin = piece.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good channel fail.
    errno = 0;
    long long number = std::strtoll(begin, &end, 10);
    return end != begin && errno != ERANGE && number >= 0 && number <= 255;
}

bool CheckColor(std::string const& word) {
    if (StartsWith(word, "#"))
        return word.find_first_not_of("#0123456789abcdefABCDEF") == std::string::npos;
    std::string inner;
    if (StartsWith(word, "rgb(")) {
        if (!Parenthesised(word, 4, " ,0123456789", inner))
            return false;
        TQStringMap1 channels(inner, ",", false);
        return channels.size() == 3 && Channel(channels[0]) && Channel(channels[1]) &&
               Channel(channels[2]);
    }
    if (StartsWith(word, "rgba(")) {
        if (!Parenthesised(word, 5, " ,0123456789.", inner))
            return false;
        TQStringMap1 channels(inner, ",", false);
        double alpha = 0.0;
        // The order matters: alpha holds a value from the text only after StartsWithNumber has
        // succeeded, so its range is tested last.
        return channels.size() == 4 && Channel(channels[0]) && Channel(channels[1]) &&
               Channel(channels[2]) && StartsWithNumber(channels[3], alpha) && alpha >= 0.0 &&
               alpha <= 1.0;
    }
    return TQCSSBaseclassProperty::Colors().count(TQAsciiLowerCase(word)) != 0;
}

bool CheckCubicBezier(std::string const& word) {
    std::string inner;
    if (!StartsWith(word, "cubic-bezier(") || !Parenthesised(word, 13, " ,.0123456789", inner))
        return false;
    TQStringMap1 pieces(inner, ",", false);
    if (pieces.size() != 4)
        return false;
    double number = 0.0;
    for (std::string const& piece : pieces.GetTheStrings())
        if (!StartsWithNumber(piece, number))
            return false;
    return true;
}

bool CheckUrl(std::string const& word) {
    // The first ")" must also be the last character: "url(a.png)" passes, "url(a)b" does not.
    // Without any ")" find returns npos, which cannot equal the last position.
    return StartsWith(word, "url(") && word.find(')', 1) == word.size() - 1;
}

} // namespace

// Reads a leading number and looks up what follows it. "12px" leaves "px", which must be in units;
// "12" leaves nothing and passes only with the empty set.
bool TQCSSBaseclassProperty::_checkNumberUnit(std::string const& text,
                                              std::set<std::string> const& units) {
    double number = 0.0;
    std::size_t used = 0;
    if (!TQReadNumberPrefix(text, number, used))
        return false;
    if (units.empty() && used == text.size())
        return true;
    return units.count(text.substr(used)) != 0;
}

// Rewrites the caller's text in place, also when the result is false. Blanks are stripped last, so
// those left beside a removed comment or "!important" go too; a text that is then empty fails.
bool TQCSSBaseclassProperty::ValidateValue(std::string& value) const {
    value = TQStripCSSComments(std::move(value));
    value = TQStripCSSimportant(std::move(value));
    value = TQStripLeadingWhitespaces(std::move(value), " ");
    value = TQStripTrailingWhitespaces(std::move(value), " ");
    if (value.empty())
        return false;
    TQStringMap1 words(value, " ", true);
    if (words.size() == 1)
        return CheckOneWord(value);
    return CheckWords(value, words.GetTheStrings());
}

// Keywords are tried first, by exact spelling, then the codes in grammar order until one passes. A
// single word can pass only through a keyword or a code tested in this switch.
bool TQCSSBaseclassProperty::CheckOneWord(std::string const& word) const {
    if (keywords_.count(word))
        return true;
    // Computed once because three cases share it. Lengths and percentages accept a bare number
    // such as "0"; a time needs its unit.
    bool plainNumber = _checkNumberUnit(word, NoUnit());
    for (std::int32_t code : codes_) {
        bool passes = false;
        switch (code) {
        case kNumber | kTimeUnit:
            passes = _checkNumberUnit(word, TimeUnits());
            break;
        case kUrl:
            passes = CheckUrl(word);
            break;
        case kCubicBezier:
            passes = CheckCubicBezier(word);
            break;
        case kFontList:
            passes = TQStringMap1(word, ",", false).size() == 1;
            break;
        case kColor:
            passes = CheckColor(word);
            break;
        case kNumber | kLengthUnit:
            passes = plainNumber || _checkNumberUnit(word, LengthUnits());
            break;
        case kNumber | kPercent:
            passes = plainNumber || _checkNumberUnit(word, PercentSign());
            break;
        case kNumber:
            passes = plainNumber;
            break;
        default: // string, property, name, one to four values, sequence: no test
            break;
        }
        if (passes)
            return true;
    }
    return false;
}

// Keywords play no part for several words. A one-to-four match returns at once, and the sequence
// is tried only when the other codes have left the result false.
bool TQCSSBaseclassProperty::CheckWords(std::string const& value,
                                        std::vector<std::string> const& words) const {
    if (codes_.empty())
        return false;
    // Takes up to four words, each a bare number or a number with a unit from this one set: "0
    // 5px" passes for lengths, five words never do.
    auto allOf = [&words](std::set<std::string> const& units) {
        if (words.size() > 4)
            return false;
        for (std::string const& word : words)
            if (!_checkNumberUnit(word, NoUnit()) && !_checkNumberUnit(word, units))
                return false;
        return true;
    };
    bool result = false;
    bool hasSequence = false;
    for (std::int32_t code : codes_) {
        switch (code) {
        case kOneToFour | kLengthUnit:
            if (allOf(LengthUnits()))
                return true;
            // Also clears a pass from an earlier font list code, so the order of tokens in a
            // grammar can change the result.
            result = false;
            break;
        case kOneToFour | kPercent:
            if (allOf(PercentSign()))
                return true;
            result = false;
            break;
        case kSequence:
            hasSequence = true;
            break;
        case kFontList:
            // Compares the number of words with the number of comma-separated pieces: "Arial,
            // serif" has two of each and passes, "Arial serif" has two words but one piece and
            // fails.
            result = words.size() == TQStringMap1(value, ",", false).size();
            break;
        default:
            break;
        }
    }
    if (result || !hasSequence || sequence_.empty())
        return result;
    return CheckSequence(words);
}

// Pairs member names with words by position, so words in another order are checked against the
// wrong members.
bool TQCSSBaseclassProperty::CheckSequence(std::vector<std::string> const& words) const {
    TQStringMap1 members(sequence_, " ", true);
    bool result = true;
    // Words beyond the members are not checked; members beyond the words are
    // not required. Every pair is checked, also after a failure.
    for (std::size_t i = 0; i < members.size() && i < words.size(); ++i) {
        std::string const& member = members.GetTheStrings()[i];
        std::string const& word = words[i];
        std::string::size_type slash = member.find('/');
        if (slash == std::string::npos) {
            result = CheckMember(member, word) && result;
            continue;
        }
        // For a member "a/b" the word "12px/1.5" is checked as "12px" against a and "1.5" against
        // b, while "12px" alone is checked against a only. Both texts split at their first slash.
        std::string first = member.substr(0, slash);
        std::string::size_type wordSlash = word.find('/');
        if (wordSlash == std::string::npos) {
            result = CheckMember(first, word) && result;
            continue;
        }
        bool before = CheckMember(first, word.substr(0, wordSlash));
        bool after = CheckMember(member.substr(slash + 1), word.substr(wordSlash + 1));
        result = result && before && after;
    }
    return result;
}

// Takes the word by value because ValidateValue edits its argument. A name in neither table, or a
// null inspector, fails the check. As a word holds no blank, the nested check ends in
// CheckOneWord, which does not test sequences, so the recursion stops after one level.
bool TQCSSBaseclassProperty::CheckMember(std::string const& member, std::string word) const {
    if (!inspector_)
        return false;
    std::unique_ptr<TQCSSBaseclassProperty> declaration(inspector_->GetCSSBaseClassExt(member));
    return declaration && declaration->ValidateValue(word);
}

// ---- TQCSSInspector -------------------------------------------------------------

TQCSSInspector::TQCSSInspector()
    : main_(BuildTable(kProperties, this)), helper_(BuildTable(kHelpers, this)),
      partlySupported_(std::begin(kPartlySupported), std::end(kPartlySupported)) {}

TQCSSInspector::~TQCSSInspector() = default;

// The factory compiles the grammar anew on each call, so the results are independent objects and
// changing one does not affect another.
TQCSSBaseclassProperty* TQCSSInspector::GetCSSBaseClass(std::string const& name) const {
    auto found = main_.find(name);
    return found == main_.end() ? nullptr : found->second();
}

// The main table wins when both hold the name.
TQCSSBaseclassProperty* TQCSSInspector::GetCSSBaseClassExt(std::string const& name) const {
    if (TQCSSBaseclassProperty* property = GetCSSBaseClass(name))
        return property;
    auto found = helper_.find(name);
    return found == helper_.end() ? nullptr : found->second();
}

// Looks the name up without calling its factory, so nothing is allocated for the caller to free.
bool TQCSSInspector::ValidateProperty(std::string const& name) const {
    return main_.count(name) != 0;
}

// The prefixes are searched for anywhere in the name, not just at its start. The value is not
// checked here, so call this only after a check has failed.
std::string TQCSSInspector::cssvalueerrortext(std::string const& name, std::string text) const {
    bool vendorPrefixed = name.find("-webkit-") != std::string::npos ||
                          name.find("-moz-") != std::string::npos ||
                          name.find("-o-") != std::string::npos;
    if (vendorPrefixed || partlySupported_.count(name))
        return "the CSS property will be implemented in the future; the expression might be ok.";
    return text;
}

// Works on its own copy of the value, so the caller's text keeps its comments and blanks. The
// temporary declaration is freed on return.
bool TQCSSInspector::ValidatePropertyAndValue(std::string const& name, std::string value) const {
    std::unique_ptr<TQCSSBaseclassProperty> property(GetCSSBaseClass(name));
    return property && property->ValidateValue(value);
}
