// TQCommandCompiler: turns a template command, the content of a placeholder
// beginning with "!", into CSS. It knows one command,
//   !linearanimation(selector, duration, timing, count, visible, hidden, fade)
// which makes the elements selector0 ... selector<count-1> a cyclic slide
// show: one rule and two keyframe blocks (-webkit-keyframes, keyframes) per
// element, each element showing the visible style during its share of the
// cycle and fading over fade percent. A compiler serves one command on one
// thread and is then discarded. Limits: count at most 10000 (larger counts
// are an error, like a count that is no number).
#pragma once

#include <list>
#include <ostream>
#include <string>

class TQCommandCompiler {
public:
    using Position = std::string::size_type;

    TQCommandCompiler();
    virtual ~TQCommandCompiler();

    // The CSS for a command. "/* error */\n" for a command that cannot be
    // parsed or is unknown, or whose count or fade is no number or too
    // large; "" for a count of 0 or 1. Never throws but for lack of memory.
    std::string CSSCommand(std::string const& command);

    // The recognisers: each returns the position behind what it recognised
    // at pos, or fail.
    // "!" at pos.
    Position _IsCssCommand(std::string const& text, Position pos, Position fail);
    // The first position at or after pos that is no white space; fail when
    // pos holds no white space; npos at the end of the text or when only
    // white space follows.
    Position _IsWS(std::string const& text, Position pos, Position fail);
    // A name directly followed by "(": the position behind the "(".
    Position _IsFct(std::string const& text, Position pos, Position fail);
    // The position of the next "," or ")" (the end of an argument).
    Position _IsArg(std::string const& text, Position pos, Position fail);
    // "," at pos.
    Position _IsListSep(std::string const& text, Position pos, Position fail);
    // ")" at pos.
    Position _IsFktCallClose(std::string const& text, Position pos, Position fail);

    // The CSS for the tokens CSSCommand collected (the function with its "("
    // and the arguments as written).
    std::string _docommand(std::list<std::string> const& tokens);
    // Writes one keyframe block of the kind ("keyframes", "-webkit-keyframes")
    // for element index of count.
    void _keyframes(std::ostream& stream, std::string const& kind, std::string const& name,
                    unsigned int count, unsigned int index, std::string const& visibleStyle,
                    std::string const& hiddenStyle, unsigned int fade);
    // The argument without its enclosing quotes: removed when it starts with a
    // quote and its last quote is its last character.
    std::string _stripcontent(std::string const& argument);

private:
    std::string whitespace_;
    std::string listSeparator_;
    std::string callOpen_;
    std::string callClose_;
    std::string quotes_;
    std::string nameStart_;
    std::string nameChars_;
    std::string commandMarker_;
};
