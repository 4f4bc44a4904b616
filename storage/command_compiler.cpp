/*
 * Turns the text of one template command into CSS in two stages. CSSCommand walks the text with
 * the recognisers, each of which takes a position and returns the next one, and collects the
 * function name and the raw arguments as tokens. _docommand then judges the tokens by number and
 * content, so a parse that stops early needs no error path of its own. For an accepted command it
 * writes one rule per element and has _keyframes write the same timing twice, once for each
 * keyframe kind. The member strings are character sets that are only read after construction.
 */
#include "storage/command_compiler.h"

#include <cstdint>
#include <locale>
#include <sstream>
#include <vector>

namespace {

constexpr auto npos = std::string::npos;
char const kError[] = "/* error */\n";
// Each element costs about 500 bytes of CSS: a larger show is a mistake in
// the template, not a page anyone wants to send.
constexpr std::uint64_t kMaxCount = 10000;
constexpr std::uint64_t kMaxFade = 0xFFFFFFFFu;

// Accepts more than whitespace_ does: a carriage return in front of a number stays in the argument
// after _IsWS and is skipped here.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The unsigned decimal number at the start of the text after blanks; false
// when there is no digit or the number exceeds max.
bool ReadNumber(std::string const& text, std::uint64_t max, std::uint64_t& number) {
    std::string::size_type at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    std::string::size_type const first = at;
    number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Before this step number is at most max, and the limits passed in fit 32 bits, so the
        // result cannot overflow 64 bits. Reading stops at the first other character without
        // judging it: "12abc" gives 12.
        number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (number > max)
            return false;
    }
    return at > first;
}

// A percentage as a stream writes a double by default (six significant
// digits, no trailing zeros), with "." whatever locale the program uses.
std::string Percent(double value) {
    std::ostringstream out;
    // Percent(100.0 / 3) gives "33.3333"; a decimal comma from another locale would break the
    // keyframe selectors.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

// nameChars_ is built from nameStart_, so nameStart_ must stay declared before it in the class:
// members are initialised in declaration order, whatever the order here.
TQCommandCompiler::TQCommandCompiler()
    : whitespace_(" \t\n"), listSeparator_(","), callOpen_("("), callClose_(")"), quotes_("\"'"),
      nameStart_("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_"),
      nameChars_(nameStart_ + "1234567890"), commandMarker_("!") {}

TQCommandCompiler::~TQCommandCompiler() = default;

// ---- recognisers --------------------------------------------------------------------

TQCommandCompiler::Position TQCommandCompiler::_IsCssCommand(std::string const& text, Position pos,
                                                             Position fail) {
    return pos < text.size() && commandMarker_.find(text[pos]) != npos ? pos + 1 : fail;
}

TQCommandCompiler::Position TQCommandCompiler::_IsWS(std::string const& text, Position pos,
                                                     Position fail) {
    // The end test comes first and ignores fail, so a caller that passes its own position as fail,
    // making the blanks optional, still learns from npos that the text is used up.
    if (pos >= text.size())
        return npos;
    if (whitespace_.find(text[pos]) == npos)
        return fail;
    return text.find_first_not_of(whitespace_, pos);
}

TQCommandCompiler::Position TQCommandCompiler::_IsFct(std::string const& text, Position pos,
                                                      Position fail) {
    if (pos >= text.size() || nameStart_.find(text[pos]) == npos)
        return fail;
    // A name that runs to the end of the text gives npos, which must be ruled out before text[end]
    // is read. No blank may stand between the name and "(".
    Position end = text.find_first_not_of(nameChars_, pos);
    if (end == npos || callOpen_.find(text[end]) == npos)
        return fail;
    return end + 1;
}

TQCommandCompiler::Position TQCommandCompiler::_IsArg(std::string const& text, Position pos,
                                                      Position fail) {
    if (pos >= text.size())
        return fail;
    // Quotes are not looked at: the first "," or ")" ends the argument even inside them. At pos
    // itself it gives an empty argument, which still counts as a token.
    Position end = text.find_first_of(listSeparator_ + callClose_, pos);
    return end == npos ? fail : end;
}

TQCommandCompiler::Position TQCommandCompiler::_IsListSep(std::string const& text, Position pos,
                                                          Position fail) {
    return pos < text.size() && listSeparator_.find(text[pos]) != npos ? pos + 1 : fail;
}

TQCommandCompiler::Position TQCommandCompiler::_IsFktCallClose(std::string const& text,
                                                               Position pos, Position fail) {
    return pos < text.size() && callClose_.find(text[pos]) != npos ? pos + 1 : fail;
}

// ---- parsing ------------------------------------------------------------------------

std::string TQCommandCompiler::CSSCommand(std::string const& command) {
    std::list<std::string> tokens;
    // Each failing step ends the parse; what was collected goes to _docommand.
    [&] {
        // With "!linearanimation(.s, 8s)" this leaves pos at 1, the first token becomes
        // "linearanimation(" with its parenthesis, and the loop below adds ".s" and "8s".
        Position pos = _IsCssCommand(command, 0, npos);
        if (pos == npos || (pos = _IsWS(command, pos, pos)) == npos)
            return;
        Position const name = pos;
        if ((pos = _IsFct(command, pos, npos)) == npos)
            return;
        tokens.push_back(command.substr(name, pos - name));
        if ((pos = _IsWS(command, pos, pos)) == npos)
            return;
        for (;;) {
            // Skips the blanks after a separator. Blanks before the next separator remain part of
            // the argument, so a quoted argument followed by a blank keeps its quotes in
            // _stripcontent.
            if ((pos = _IsWS(command, pos, pos)) == npos)
                return;
            Position const end = _IsArg(command, pos, npos);
            if (end == npos)
                return;
            tokens.push_back(command.substr(pos, end - pos));
            // The closing parenthesis ends the parse, and text behind it is ignored.
            if (_IsFktCallClose(command, end, npos) != npos)
                return;
            if ((pos = _IsListSep(command, end, npos)) == npos)
                return;
        }
    }();
    return _docommand(tokens);
}

std::string TQCommandCompiler::_stripcontent(std::string const& argument) {
    // The two quotes need not be of the same kind, and quotes further inside stay. An argument
    // that is a single quote passes this test too, hence the size check below, which makes it
    // empty.
    if (argument.empty() || quotes_.find(argument.front()) == npos ||
        argument.find_last_of(quotes_) != argument.size() - 1)
        return argument;
    return argument.size() < 2 ? std::string() : argument.substr(1, argument.size() - 2);
}

// ---- generation ---------------------------------------------------------------------

std::string TQCommandCompiler::_docommand(std::list<std::string> const& tokens) {
    // Eight tokens are the function and its seven arguments; further arguments are ignored.
    if (tokens.size() < 8 || tokens.front() != "linearanimation(")
        return kError;
    std::vector<std::string> const args(std::next(tokens.begin()), std::next(tokens.begin(), 8));
    std::string const selector = _stripcontent(args[0]);
    std::string const duration = _stripcontent(args[1]);
    std::string const timing = _stripcontent(args[2]);
    std::string const visible = _stripcontent(args[4]);
    std::string const hidden = _stripcontent(args[5]);
    std::uint64_t count = 0;
    std::uint64_t fade = 0;
    // Both numbers are read from the arguments as written, so a quoted count is refused. They are
    // checked before the small counts are dealt with: a count of 1 with an unreadable fade is
    // still an error.
    if (!ReadNumber(args[3], kMaxCount, count) || !ReadNumber(args[6], kMaxFade, fade))
        return kError;

    // The selector's "." or "#" cannot be part of the keyframe name: ".slide" gives the rules
    // ".slide0", ".slide1" and the animations "slide0", "slide1".
    std::string const animation = !selector.empty() && (selector[0] == '.' || selector[0] == '#')
                                      ? selector.substr(1)
                                      : selector;
    if (count < 2)
        return std::string();
    std::ostringstream css;
    css.imbue(std::locale::classic());
    auto const elements = static_cast<unsigned int>(count);
    for (unsigned int i = 0; i < elements; ++i) {
        std::string const number = std::to_string(i);
        // The name in run must equal the one handed to _keyframes below, or the rule refers to
        // keyframes that do not exist.
        std::string const run = animation + number + " " + duration + " " + timing + ";\n";
        css << selector << number << " {\n"
            << "  -webkit-animation: " << run << "  animation: " << run << "}\n\n";
        _keyframes(css, "-webkit-keyframes", animation + number, elements, i, visible, hidden,
                   static_cast<unsigned int>(fade));
        _keyframes(css, "keyframes", animation + number, elements, i, visible, hidden,
                   static_cast<unsigned int>(fade));
    }
    return css.str();
}

void TQCommandCompiler::_keyframes(std::ostream& stream, std::string const& kind,
                                   std::string const& name, unsigned int count, unsigned int index,
                                   std::string const& visibleStyle, std::string const& hiddenStyle,
                                   unsigned int fade) {
    // _docommand comes here with at least two elements; the guard keeps a direct call with a count
    // of 0 from dividing by zero.
    double const share = count == 0 ? 100.0 : 100.0 / count;
    double const f = fade;
    double const start = share * index;
    double const end = share * (index + 1);
    std::string const* const v = &visibleStyle;
    std::string const* const h = &hiddenStyle;
    struct KeyStep {
        double percent;
        std::string const* style;
    };
    // With count 4 and fade 5 the share is 25: element 0 is visible from 0 to 20, hidden from 25
    // to 95 and visible again at 100, so the cycle restarts without a jump.
    KeyStep const first[] = {{0, v}, {share - f, v}, {share, h}, {100 - f, h}, {100, v}};
    // In the same example element 1 is hidden until 20, visible from 25 to 45 and hidden from 50.
    // Its fade in runs from 20 to 25, just while element 0 fades out.
    KeyStep const middle[] = {{0, h}, {start - f, h}, {start, v}, {end - f, v}, {end, h}, {100, h}};
    KeyStep const last[] = {{0, h}, {start - f, h}, {start, v}, {100 - f, v}, {100, h}};
    KeyStep const* steps = index == 0 ? first : index + 1 < count ? middle : last;
    // n must match the length of the table chosen above, which requires index to be below count.
    std::size_t const n = index == 0 || index + 1 == count ? 5 : 6;

    stream << "@" << kind << " " << name << " {\n";
    for (std::size_t i = 0; i < n; ++i)
        stream << Percent(steps[i].percent) << "% {\n  " << *steps[i].style << "\n}\n";
    stream << "}\n\n";
}
