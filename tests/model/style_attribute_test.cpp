#include "base/exception.h"
#include "model/css/property_table.h"
#include "model/css/style_attribute.h"
#include "model/html/element_family.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Printed(TQXMLComplexAttribute2 const& attribute) {
    std::ostringstream out;
    attribute.print(out);
    return out.str();
}

// Built while the program loads, before main: the shared property table must
// already be usable.
std::string const kBuiltAtLoad = [] {
    TQHTML_div2 div("", false);
    div.style = std::string("color: red; nosuch: 1");
    return div.GetBuffer();
}();

} // namespace

TEST(StyleAttribute, AssignmentsAddKnownDeclarations) {
    struct Case {
        std::vector<char const*> assigned;
        char const* printed;
        char const* error; // the text of the exception the last assignment throws
    };
    std::vector<Case> const cases = {
        {{"color: red; width:10px"}, "color:red; width:10px; ", nullptr},
        {{"color:red;", "color:blue"}, "color:red; color:blue; ", nullptr},
        {{" ; ;"}, "", nullptr},
        {{""}, "", nullptr},
        {{"color red"}, "", "style syntax wrong at: >color red< "},
        {{"color:red; bad; width:1px"},
         "color:red; ",
         "style syntax wrong at: >color:red; bad; width:1px< "},
        {{"nosuchproperty: 1; color: red"}, "color:red; ", nullptr},
        {{"COLOR: red"}, "", nullptr},
        {{"  color  :  not a colour  "}, "color:not a colour; ", nullptr},
        // Only the first colon separates property and value.
        {{"color:red:"}, "color:red:; ", nullptr},
        {{"background:url(http://example.org/a.png) no-repeat"},
         "background:url(http://example.org/a.png) no-repeat; ",
         nullptr},
        // A ";" inside parentheses or quotes belongs to the value.
        {{"background-image:url(data:image/png;base64,iVBO); color:red"},
         "background-image:url(data:image/png;base64,iVBO); color:red; ",
         nullptr},
        {{"font-family:'a;b', serif"}, "font-family:'a;b', serif; ", nullptr},
        {{"content:\"x;y\"; width:1px"}, "content:\"x;y\"; width:1px; ", nullptr},
        {{":red; width:1px"}, "width:1px; ", nullptr},
        // A quote or parenthesis that never closes protects nothing, and its
        // declaration is dropped: printed beside others it would pair with
        // theirs, and the style would read back as other declarations.
        {{"color:'"}, "", nullptr},
        {{"color:'; "}, "", nullptr},
        {{"content:\"a; color:red"}, "color:red; ", nullptr},
        {{"content:'x\\'; width:1px"}, "width:1px; ", nullptr},
        {{"color:a'b; width:1px; content:c'd"}, "color:a'b; width:1px; content:c'd; ", nullptr},
        {{"width:calc(1px; color:red"}, "color:red; ", nullptr},
        {{"width:(a)(b; color:red)"}, "width:(a)(b; color:red); ", nullptr},
        {{"width:a); color:red"}, "width:a); color:red; ", nullptr},
        // "&quot;" is how a double quote prints inside an attribute value.
        {{"font-family:&quot;A;B&quot;; color:red"},
         "font-family:&quot;A;B&quot;; color:red; ",
         nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.assigned.back());
        TQStyleAttribute style;
        for (std::size_t i = 0; i + 1 < c.assigned.size(); ++i)
            style = std::string(c.assigned[i]);
        std::string last = c.assigned.back();
        if (c.error) {
            try {
                style = last;
                ADD_FAILURE() << "no exception";
            } catch (TQException const& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            EXPECT_EQ(&(style = last), &last) << "returns the given text";
        }
        EXPECT_EQ(Printed(style), c.printed);
        EXPECT_EQ(style.AttributeIsSet(), *c.printed != '\0');
    }
}

// A page's style attribute is read as a browser reads it: a declaration it
// cannot read is skipped, and the ones around it stay.
TEST(StyleAttribute, APageStyleSkipsWhatABrowserSkips) {
    struct Case {
        char const* text;
        char const* printed;
    } const cases[] = {
        {"color red", ""},
        {"color:red; bad; width:1px", "color:red; width:1px; "},
        {"say 'hi'; color: red", "color:red; "},
        {"content:\"a; color:red", "color:red; "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        TQStyleAttribute style;
        style.AppendAsABrowserReads(c.text);
        EXPECT_EQ(Printed(style), c.printed);
    }
}

TEST(StyleAttribute, DeclarationsComeFromThePropertyTable) {
    TQStyleAttribute style;
    style += "width: 10px; color: nonsense";
    ASSERT_EQ(style.declarations.size(), 2u);
    TQCSSBaseclassProperty* width = style.declarations.front();
    EXPECT_EQ(width->Property(), "width");
    EXPECT_EQ(width->ValueString(), "10px");
    EXPECT_EQ(width->Codes().size(), 2u) << "compiled from the table's grammar";
    EXPECT_EQ(style.declarations.back()->ValueString(), "nonsense") << "values stay unchecked";
}

TEST(StyleAttribute, CharacterAssignment) {
    TQStyleAttribute style;
    char const* none = nullptr;
    EXPECT_EQ(style = none, nullptr);
    EXPECT_EQ(style = "", std::string(""));
    EXPECT_FALSE(style.AttributeIsSet());
    char const* text = "color:red";
    EXPECT_EQ(style = text, text);
    EXPECT_EQ(Printed(style), "color:red; ");
}

TEST(StyleAttribute, EmptyStyleIsNotPrintedByItsElement) {
    TQHTML_p2 p;
    p.style = " ; nosuch: 1";
    EXPECT_EQ(p.GetBuffer(), "<p></p>");
    p.style = "color: red";
    EXPECT_EQ(p.GetBuffer(), "<p style=\"color:red; \"></p>");
    EXPECT_EQ(kBuiltAtLoad, "<div style=\"color:red; \"></div>");
}
