// Reading helpers for the reader tests: a full grammar set, a read from the
// start production of a chosen grammar, and a compact text form of a parse
// tree that the tables compare against.
#pragma once

#include "support/capture.h"

#include "base/exception.h"

#include <gtest/gtest.h>

#include "reader/css_grammar.h"
#include "reader/grammar.h"
#include "reader/html_grammar.h"
#include "reader/parse_node.h"
#include "reader/text_grammars.h"

#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stack>
#include <string>
#include <vector>

using ParseTree = std::unique_ptr<TQDTDElementStruct>;

// Runs a read that must fail and checks what it throws: the message, and the
// position of a TQException1I (-1 for a plain TQException).
template <class Call>
void ExpectReadFailure(Call call, std::string const& message, int position) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (TQException1I& e) {
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(static_cast<int>(e.GetI1()), position);
    } catch (TQException& e) {
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(position, -1);
    } catch (...) {
        ADD_FAILURE() << "not a TQException";
    }
}

// The grammars a reader files for an HTML read, plus the plain-text grammar.
class GrammarSet {
public:
    GrammarSet() {
        set["HTMLdocument"] = new TQDTD_HTML();
        set["XMLdocument"] = new TQDTD_XML();
        set["JSdocument"] = new TQDTD_JS();
        set["CSSdocument"] = new TQDTD_CSS();
        set["Textdocument"] = new TQDTD_Text();
        set.SetOwners();
    }

    // Phase one of a read: the start production of the grammar filed under
    // filed, without a parent. The stack it used is left in lastStack.
    ParseTree Read(std::string& text, std::string const& filed) {
        TQDTD& grammar = set.Grammar(filed);
        lastStack = std::stack<TQDTD*>();
        lastStack.push(&grammar);
        return ParseTree(grammar.Production(grammar.start).Read(text, nullptr, lastStack));
    }

    TQDTDs set;
    std::stack<TQDTD*> lastStack;
};

// name[posstart,posend], then ~current when it differs from posend, ^level
// when not 0, + or - for opening and closing nodes, and the children in
// parentheses: "Document[0,0]~9(Element[0,2]^1+(TagClose[2,3]^1 ...))".
inline std::string Shape(TQDTDElementStruct const& node) {
    std::string out =
        node.name + "[" + std::to_string(node.posstart) + "," + std::to_string(node.posend) + "]";
    if (node.current != node.posend)
        out += "~" + std::to_string(node.current);
    if (node.level != 0)
        out += "^" + std::to_string(node.level);
    if (node.openclose > 0)
        out += "+";
    if (node.openclose < 0)
        out += "-";
    if (!node.children.empty()) {
        out += "(";
        for (std::size_t i = 0; i < node.children.size(); ++i)
            out += (i != 0 ? " " : "") + Shape(*node.children[i]);
        out += ")";
    }
    return out;
}

// Every warning in tree order as "tag: text" (the root's tag is empty).
inline void CollectWarnings(TQDTDElementStruct const& node, std::vector<std::string>& out) {
    if (!node.warning.empty())
        out.push_back(node.tagname + ": " + node.warning);
    for (TQDTDElementStruct const* child : node.children)
        CollectWarnings(*child, out);
}

inline std::vector<std::string> Warnings(TQDTDElementStruct const& root) {
    std::vector<std::string> out;
    CollectWarnings(root, out);
    return out;
}

// A page the HTML reader refuses: elements nested one level deeper than
// it reads.
inline std::string TooDeepPage() {
    std::string page;
    for (int i = 0; i <= TQ_READER_MAX_NESTING; ++i)
        page += "<i>";
    return page;
}

// The anchor a warning gives for a line.
inline std::string At(int line) {
    std::string n = std::to_string(line);
    return " <a href=\"#aroundline" + n + "\">around line " + n + "</a>";
}

// Well-formed pages built from a seeded random choice of the constructs the
// HTML grammar knows.
class PageMaker {
public:
    explicit PageMaker(unsigned seed) : random_(seed) {}

    std::string Page() {
        std::string page = Pick(2) == 0 ? "<!DOCTYPE html>\n" : "";
        Content(page, 0, "");
        return page;
    }

private:
    unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

    void Content(std::string& out, int depth, std::string const& open) {
        static char const* const words[] = {"a", "text", "x&lt;y", "&amp;", "\xc3\xa4", "1.5"};
        static char const* const blanks[] = {" ", "\n", "\t ", "\r\n  "};
        unsigned n = 1 + Pick(5);
        for (unsigned i = 0; i < n; ++i) {
            switch (Pick(depth < 6 ? 9 : 5)) {
            case 0:
                out += words[Pick(6)];
                break;
            case 1:
                out += blanks[Pick(4)];
                break;
            case 2:
                out += "<!-- note " + std::to_string(Pick(100)) + " -->";
                break;
            case 3:
                out += "<br>";
                break;
            case 4:
                out += "<img src=\"a.png\" alt='b c'/>";
                break;
            case 5:
                out += "<script type=\"text/javascript\">if (a < b && c > d) f();</script>";
                break;
            case 6:
                out += "<style>p { color: red }</style>";
                break;
            default:
                Element(out, depth, open);
            }
        }
    }

    void Element(std::string& out, int depth, std::string const& open) {
        static char const* const tags[] = {"div", "p", "span", "ul", "li", "table", "td", "B"};
        std::string tag = tags[Pick(8)];
        // A p inside an open p (li in li, td in td) closes the outer one:
        // not well-formed HTML.
        if (open.find("<" + tag + ">") != std::string::npos)
            tag = "div";
        out += "<" + tag;
        if (Pick(2) == 0)
            out += " id=\"n" + std::to_string(Pick(1000)) + "\"";
        if (Pick(3) == 0)
            out += " hidden";
        if (Pick(3) == 0)
            out += " data-x = 'y'";
        out += ">";
        Content(out, depth + 1, open + "<" + tag + ">");
        out += "</" + tag + ">";
    }

    std::mt19937 random_;
};
