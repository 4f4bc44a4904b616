// The second mode of the HTML round-trip fuzz target: the input does not give
// a page's bytes but chooses a page from the pieces real pages are made of,
// so that the fuzzer reaches their shapes with short inputs instead of
// spelling them byte by byte: tags with every kind of attribute name and
// value, stray slashes, comments, processing instructions and declarations of
// every shape, ended or not, a bare "<" in text, stray and misnested end tags,
// pre, textarea, title, script and style holding markup and line ends,
// doctypes with internal subsets, a byte order mark, entities and words,
// nested common elements, and the page cut at a chosen byte. Many pieces are
// not well formed: a browser reads them all, and so must the reader.
#pragma once

#include "fuzz_choices.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pexo_fuzz_page {

using pexo_fuzz::Choices;

// The first byte of an input that builds its page from pieces: no page
// starts with a NUL.
constexpr std::uint8_t kBuiltPage = 0x00;
// How deep built elements nest: enough for a list in a table in a form.
constexpr int kDeepest = 6;

template <std::size_t N>
char const* Pick(Choices& choose, char const* const (&table)[N]) {
    return table[choose.Below(N)];
}

// clang-format off
// The pieces, each table a kind of shape.
struct Pieces {
    static constexpr char const* kWords[] = {
        "a", "the", "docs", "Hello", "world!", "x", "42", "fn", "main()", "a,b", "é", "€", "日本",
        "\xFF", "\"", "'", "=", "/", "-->", "]]>", "?>", ">", "a>b", "}", "\xC2\xA0", "\t", "x;y"};
    static constexpr char const* kBlanks[] = {
        " ", "", "\n", "  ", "\t", "\r\n", "\n    ", "\r"};
    static constexpr char const* kEntities[] = {
        "&amp;", "&lt;", "&gt;", "&copy", "&copy;", "&#x41;", "&#65;", "&nbsp;", "&amp", "&lt",
        "&AMP;", "&quot;", "&", "&#;", "&x;", "&#0;", "&#x110000;", "& b"};
    static constexpr char const* kElements[] = {
        "p", "div", "span", "a", "b", "i", "em", "strong", "ul", "li", "ol", "table", "tr", "td",
        "th", "tbody", "form", "select", "option", "button", "label", "h1", "section", "small",
        "pre", "code", "font", "DIV", "P", "x-widget", "html", "head", "body", "nav", "svg",
        "center"};
    static constexpr char const* kVoidElements[] = {
        "br", "img", "input", "hr", "meta", "link", "BR", "wbr"};
    static constexpr char const* kAttributeNames[] = {
        "href", "class", "id", "style", "src", "alt", "type", "value", "name", "@click",
        "@click.prevent", ":class", "v-bind:title", "(click)", "[x]", "[(ngModel)]", "*ngIf",
        "#ref", "_x", "{%", "=x", "x-on:click", "data-id", "aria-label", "données", "\xE2\x9C\x93",
        "\xFF", "ONCLICK", "hidden", "a.b", "'", "\"", "<"};
    static constexpr char const* kAttributeValues[] = {
        "", "=\"v\"", "='v'", "=v", "=\"\"", "=''", "=", "=\"a>b\"", "='a>b'", "=\"say 'hi'\"",
        "='say \"hi\"'", "=a/b", "=\"/docs\"", "=/docs/", "=\"x\"y", " = \"v\"", "=\"track()\"",
        "=\"{{ a }}\"", "='a\nb'", "=a>b", "=\"&amp;&lt;\"", "=`x`", "=\"a\"'b'", "=x\"y",
        "=\"unended"};
    // What stands before an attribute: blanks, a stray "/", or nothing
    // after a quoted value.
    static constexpr char const* kBeforeAttributes[] = {
        " ", " ", "\n", "\t", "/", " / ", "", "  "};
    static constexpr char const* kTagEnds[] = {
        ">", ">", "/>", " />", "/ >", " >", "\n>", "//>"};
    static constexpr char const* kComments[] = {
        "<!-- a -->", "<!-->", "<!--->", "<!-- a --!>", "<!---->", "<!--a--b-->",
        "<!-- <p>x</p> -->", "<!--x--->", "<!-- - -->", "<!--\n-->", "<!-- unended",
        "<!--<!-- x -->", "<!-- x --!", "<!--!-->"};
    static constexpr char const* kDeclarations[] = {
        "<?x>", "<?x?>", "<?php a > b ?>", "<?xml version=\"1.0\"?>", "<?x", "<!x>", "<!x",
        "<![CDATA[x]]>", "<![CDATA[x", "<!ELEMENT a ANY>", "<!>", "<!DOCTYPE html>",
        "<!DOCTYPE x [<!ENTITY a \"b\">]>", "<!DOCTYPE x [", "<?php echo '<p>'; ?>", "<![if !IE]>"};
    static constexpr char const* kDoctypes[] = {
        "", "<!DOCTYPE html>", "<!doctype html>\n", "<!DOCTYPE x [<!ENTITY a \"b\">]>",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"strict.dtd\">\n",
        "<!DOCTYPE x [<!-- ]> --><!ATTLIST a b CDATA \"]>\">]>", "<!DOCTYPE x [<p>]>", "<!DOCTYPE"};
    static constexpr char const* kBareLessThans[] = {
        "a < b", "1<2", "<3", "< ", "<=", "<<", "x<", "<.", "<@", "<-- x", "<\n", "<1p>", "< p>"};
    static constexpr char const* kStrayEndTags[] = {
        "</b>", "</br>", "</p>", "</div>", "</x>", "</ br>", "</BR>", "</>", "</ p>", "</a b>",
        "</span >", "</td>", "</li>", "</3>", "</br/>", "</p\n>"};
    static constexpr char const* kMisnested[] = {
        "<b><i>x</b>y</i>", "<a href=x><p>y</a>z</p>", "<p><div>x</p></div>", "<b>x<p>y</b>z</p>",
        "<table><tr><td>x</div></td></tr></table>", "<i><b>x</i></b>", "<ul><li>a<li>b</ul>",
        "<p>a<p>b", "<table>x<tr>y<td>z</table>", "<select><b>x</b><option>y</select>",
        "<a>1<a>2</a>3</a>"};
    // Elements whose text a browser keeps as it stands (pre, textarea) or
    // does not read as markup (textarea, title, script, style).
    static constexpr char const* kTextElements[] = {
        "pre", "textarea", "title", "script", "style", "code", "PRE", "TEXTAREA", "xmp",
        "noscript"};
    static constexpr char const* kTextPieces[] = {
        "\n", "<code>x\n  y</code>", "</div>", "<b>", "a < b", "if (a < b && c > d) {}", "</p>",
        "<!-- c -->", "x\n  y", "  indented", "\t tab", "&amp;", "&lt;b&gt;", "color: red; }",
        "a > b { c: d }", "</scrip>", "'</'+'s'", "\r\n", "fn main() {\n    x();\n}", "\n\n",
        "</textarea", "<![CDATA[ x ]]>", "</title x>", "   "};
    // How a page may end before its cut: at a "<", an unended tag or comment.
    static constexpr char const* kEndings[] = {
        "", "", "<", "</", "<p", "<!--", "&", "<a href=\"x", "<!", "<?", "</b", "\n"};
};
// clang-format on

class PageBuilder {
public:
    explicit PageBuilder(Choices& choose) : choose_(choose) {}

    std::string Build() {
        if (choose_.Flag())
            page_ += "\xEF\xBB\xBF";
        page_ += Pick(choose_, Pieces::kBlanks);
        page_ += Pick(choose_, Pieces::kDoctypes);
        Nodes(0);
        page_ += Pick(choose_, Pieces::kEndings);
        Cut();
        return page_;
    }

private:
    void Nodes(int depth) {
        std::size_t const count = choose_.Below(depth == 0 ? 16 : 8);
        for (std::size_t n = 0; n < count; ++n)
            Node(depth);
    }

    void Node(int depth) {
        switch (choose_.Below(12)) {
        case 0:
        case 1:
            Words();
            break;
        case 2:
            page_ += Pick(choose_, Pieces::kEntities);
            break;
        case 3:
        case 4:
            Element(depth);
            break;
        case 5:
            Void();
            break;
        case 6:
            page_ += Pick(choose_, Pieces::kComments);
            break;
        case 7:
            page_ += Pick(choose_, Pieces::kDeclarations);
            break;
        case 8:
            page_ += Pick(choose_, Pieces::kBareLessThans);
            break;
        case 9:
            page_ += Pick(choose_, Pieces::kStrayEndTags);
            break;
        case 10:
            page_ += Pick(choose_, Pieces::kMisnested);
            break;
        default:
            TextElement();
        }
    }

    void Words() {
        for (std::size_t n = choose_.Below(6) + 1; n > 0; --n) {
            page_ += Pick(choose_, Pieces::kBlanks);
            page_ += Pick(choose_, Pieces::kWords);
        }
    }

    void Attributes() {
        for (std::size_t n = choose_.Below(5); n > 0; --n) {
            page_ += Pick(choose_, Pieces::kBeforeAttributes);
            page_ += Pick(choose_, Pieces::kAttributeNames);
            page_ += Pick(choose_, Pieces::kAttributeValues);
        }
        page_ += Pick(choose_, Pieces::kTagEnds);
    }

    // Its end tag as written, left out, in capitals, or with blanks.
    void EndTag(std::string const& name) {
        switch (choose_.Below(6)) {
        case 0:
            break;
        case 1:
            page_ += "</";
            for (char c : name)
                page_ += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            page_ += ">";
            break;
        case 2:
            page_ += "</" + name + " >";
            break;
        default:
            page_ += "</" + name + ">";
        }
    }

    void Element(int depth) {
        std::string const name = Pick(choose_, Pieces::kElements);
        page_ += "<" + name;
        Attributes();
        if (depth < kDeepest)
            Nodes(depth + 1);
        EndTag(name);
    }

    void Void() {
        page_ += "<";
        page_ += Pick(choose_, Pieces::kVoidElements);
        Attributes();
    }

    void TextElement() {
        std::string const name = Pick(choose_, Pieces::kTextElements);
        page_ += "<" + name;
        Attributes();
        for (std::size_t n = choose_.Below(5); n > 0; --n)
            page_ += Pick(choose_, Pieces::kTextPieces);
        EndTag(name);
    }

    // Cut at the byte two more choices point at, if the input has them.
    void Cut() {
        if (!choose_.Flag())
            return;
        std::size_t at = choose_.Byte();
        at = at << 8;
        at |= choose_.Byte();
        if (at < page_.size())
            page_.resize(at);
    }

    Choices& choose_;
    std::string page_;
};

// The page an input of the second mode (without its first byte) builds.
inline std::string BuildPage(std::uint8_t const* data, std::size_t size) {
    Choices choose(data, size);
    return PageBuilder(choose).Build();
}

} // namespace pexo_fuzz_page
