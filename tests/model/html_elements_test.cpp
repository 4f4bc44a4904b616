/*
 * Pins down the HTML element classes: the tag, group and text flags that construction sets, what
 * the constructors print, and that the tag table builds the same objects by name. One list of rows
 * feeds the first two tests: the first checks the classes directly, the second compares the
 * table's entries and created elements with those rows. The remaining tests mostly compare exact
 * printed text, for constructor arguments, attributes read from text, void elements and a whole
 * tree. A new class needs a row, and the fixed counts must follow.
 */
#include "model/html/element_family.h"
#include "model/html/tag_table.h"
#include "model/xml_nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeindex>
#include <vector>

namespace {

std::string Printed(TQXMLComplexElement const& element) {
    std::ostringstream out;
    element.print(out);
    return out.str();
}

// Derives the group from the class's ancestry instead of asking the element, so the predicates can
// be checked against it independently. The result -1 matches no row and makes the comparison fail.
int GroupOf(TQHTML_BaseElement2 const& element) {
    if (dynamic_cast<TQHTML_ElementType0 const*>(&element))
        return 0;
    if (dynamic_cast<TQHTML_ElementType1 const*>(&element))
        return 1;
    if (dynamic_cast<TQHTML_ElementType2 const*>(&element))
        return 2;
    return -1;
}

// Expected results for one class. A row holds a factory rather than an element, so a test can
// build as many fresh ones as it needs.
struct FamilyRow {
    char const* className;
    std::function<std::unique_ptr<TQHTML_BaseElement2>()> make;
    char const* tag;
    // Selects the tag rules: 0 has an end tag, 1 has one whose closing is optional, 2 has the
    // short tag and no end tag.
    int group;
    bool keepsText;
    // True for pre alone in the list below.
    bool keepsWhitespace;
    // Held as std::type_index because std::type_info cannot be copied, while rows listed in a
    // vector must be.
    std::type_index type;
};

// args carries its own parentheses and is pasted right behind the class name, so the commas inside
// stay one macro argument: TQHTML_form2 with ("", "POST") becomes new TQHTML_form2("", "POST").
// #cls turns the name into the failure label. The lambda captures nothing, so a row does not
// depend on anything going out of scope.
#define ROW(cls, args, tag, group, text, ws)                                                       \
    FamilyRow {                                                                                    \
#cls, [] { return std::unique_ptr<TQHTML_BaseElement2>(new cls args); }, tag, group, text, \
                                                                              ws, typeid(cls)      \
    }

// Every class, built as the reader builds it (the hidden and submit inputs with
// empty texts), with what its construction must set.
std::vector<FamilyRow> const& Family() {
    static std::vector<FamilyRow> const rows = {
        ROW(TQHTML_a2, (), "a", 0, true, false),
        ROW(TQHTML_abbr2, (), "abbr", 0, true, false),
        ROW(TQHTML_acronym2, (), "acronym", 0, true, false),
        ROW(TQHTML_address2, (), "address", 0, true, false),
        ROW(TQHTML_area2, (), "area", 2, false, false),
        ROW(TQHTML_article2, (), "article", 0, true, false),
        ROW(TQHTML_aside2, (), "aside", 0, true, false),
        ROW(TQHTML_audio2, (), "audio", 0, true, false),
        ROW(TQHTML_b2, (), "b", 0, true, false),
        ROW(TQHTML_base2, (), "base", 2, false, false),
        ROW(TQHTML_bdi2, (), "bdi", 0, true, false),
        ROW(TQHTML_bdo2, (), "bdo", 0, true, false),
        ROW(TQHTML_big2, (), "big", 0, true, false),
        ROW(TQHTML_blockquote2, (), "blockquote", 0, true, false),
        ROW(TQHTML_body2, (), "body", 0, true, false),
        ROW(TQHTML_br2, (), "br", 2, false, false),
        ROW(TQHTML_button2, (), "button", 0, true, false),
        ROW(TQHTML_canvas2, (), "canvas", 0, false, false),
        ROW(TQHTML_caption2, (), "caption", 0, true, false),
        ROW(TQHTML_cite2, (), "cite", 0, true, false),
        ROW(TQHTML_code2, (), "code", 0, true, false),
        ROW(TQHTML_col2, (), "col", 2, false, false),
        ROW(TQHTML_colgroup2, (), "colgroup", 1, true, false),
        ROW(TQHTML_datalist2, (), "datalist", 0, false, false),
        ROW(TQHTML_dd2, (), "dd", 1, true, false),
        ROW(TQHTML_del2, (), "del", 0, true, false),
        ROW(TQHTML_details2, (), "details", 0, true, false),
        ROW(TQHTML_dfn2, (), "dfn", 0, true, false),
        ROW(TQHTML_dialog2, (), "dialog", 0, true, false),
        ROW(TQHTML_div2, ("", false), "div", 0, true, false),
        ROW(TQHTML_dl2, (), "dl", 0, false, false),
        ROW(TQHTML_dt2, (), "dt", 1, true, false),
        ROW(TQHTML_em2, (), "em", 0, true, false),
        ROW(TQHTML_embed2, (), "embed", 2, false, false),
        ROW(TQHTML_fieldset2, (), "fieldset", 0, true, false),
        ROW(TQHTML_figcaption2, (), "figcaption", 0, true, false),
        ROW(TQHTML_footer2, (), "footer", 0, true, false),
        ROW(TQHTML_form2, ("", "POST"), "form", 0, true, false),
        ROW(TQHTML_frame2, (), "frame", 2, false, false),
        ROW(TQHTML_frameset2, (), "frameset", 0, false, false),
        ROW(TQHTML_h12, (), "h1", 0, true, false),
        ROW(TQHTML_h22, (), "h2", 0, true, false),
        ROW(TQHTML_h32, (), "h3", 0, true, false),
        ROW(TQHTML_h42, (), "h4", 0, true, false),
        ROW(TQHTML_h52, (), "h5", 0, true, false),
        ROW(TQHTML_h62, (), "h6", 0, true, false),
        ROW(TQHTML_head2, (), "head", 0, false, false),
        ROW(TQHTML_header2, (), "header", 0, true, false),
        ROW(TQHTML_hgroup2, (), "hgroup", 0, true, false),
        ROW(TQHTML_hr2, (), "hr", 2, false, false),
        ROW(TQHTML_html2, (), "html", 0, false, false),
        ROW(TQHTML_i2, (), "i", 0, true, false),
        ROW(TQHTML_iframe2, ("", "", "", ""), "iframe", 0, true, false),
        ROW(TQHTML_img2, ("", "", ""), "img", 2, false, false),
        ROW(TQHTML_input2, (), "input", 2, false, false),
        ROW(TQHTML_ins2, (), "ins", 0, true, false),
        ROW(TQHTML_kbd2, (), "kbd", 0, true, false),
        ROW(TQHTML_keygen2, (), "keygen", 2, false, false),
        ROW(TQHTML_label2, (), "label", 0, true, false),
        ROW(TQHTML_legend2, (), "legend", 0, true, false),
        ROW(TQHTML_li2, (), "li", 1, true, false),
        ROW(TQHTML_link2, (""), "link", 2, false, false),
        ROW(TQHTML_main2, (), "main", 0, true, false),
        ROW(TQHTML_map2, (), "map", 0, false, false),
        ROW(TQHTML_mark2, (), "mark", 0, true, false),
        ROW(TQHTML_menu2, (), "menu", 0, false, false),
        ROW(TQHTML_menuitem2, (), "menuitem", 0, false, false),
        ROW(TQHTML_meta2, (""), "meta", 2, false, false),
        ROW(TQHTML_meter2, (), "meter", 0, false, false),
        ROW(TQHTML_nav2, (), "nav", 0, true, false),
        ROW(TQHTML_noframes2, (), "noframes", 0, true, false),
        ROW(TQHTML_noscript2, (), "noscript", 0, true, false),
        ROW(TQHTML_object2, (), "object", 0, false, false),
        ROW(TQHTML_ol2, (), "ol", 0, false, false),
        ROW(TQHTML_optgroup2, (), "optgroup", 0, false, false),
        ROW(TQHTML_option2, (), "option", 1, true, false),
        ROW(TQHTML_output2, (), "output", 0, false, false),
        ROW(TQHTML_p2, (), "p", 1, true, false),
        ROW(TQHTML_param2, (), "param", 2, false, false),
        ROW(TQHTML_pre2, (), "pre", 0, true, true),
        ROW(TQHTML_progress2, (), "progress", 0, false, false),
        ROW(TQHTML_q2, (), "q", 0, true, false),
        ROW(TQHTML_rp2, (), "rp", 0, true, false),
        ROW(TQHTML_rt2, (), "rt", 0, true, false),
        ROW(TQHTML_ruby2, (), "ruby", 0, true, false),
        ROW(TQHTML_s2, (), "s", 0, true, false),
        ROW(TQHTML_samp2, (), "samp", 0, true, false),
        ROW(TQHTML_script2, (), "script", 0, false, false),
        ROW(TQHTML_section2, (), "section", 0, true, false),
        ROW(TQHTML_select2, ("", ""), "select", 0, false, false),
        ROW(TQHTML_small2, (), "small", 0, true, false),
        ROW(TQHTML_source2, (), "source", 2, false, false),
        ROW(TQHTML_span2, (), "span", 0, true, false),
        ROW(TQHTML_strong2, (), "strong", 0, true, false),
        ROW(TQHTML_style2, (), "style", 0, false, false),
        ROW(TQHTML_sub2, (), "sub", 0, true, false),
        ROW(TQHTML_summary2, (), "summary", 0, true, false),
        ROW(TQHTML_sup2, (), "sup", 0, true, false),
        ROW(TQHTML_table2, (), "table", 0, false, false),
        ROW(TQHTML_tbody2, (), "tbody", 0, false, false),
        ROW(TQHTML_td2, (), "td", 1, true, false),
        ROW(TQHTML_textarea2, (), "textarea", 0, true, false),
        ROW(TQHTML_tfoot2, (), "tfoot", 1, true, false),
        ROW(TQHTML_th2, (), "th", 1, true, false),
        ROW(TQHTML_thead2, (), "thead", 1, true, false),
        ROW(TQHTML_time2, (), "time", 0, true, false),
        ROW(TQHTML_title2, (), "title", 0, true, false),
        ROW(TQHTML_tr2, (), "tr", 1, true, false),
        ROW(TQHTML_track2, (), "track", 2, false, false),
        ROW(TQHTML_tt2, (), "tt", 0, true, false),
        ROW(TQHTML_u2, (), "u", 0, true, false),
        ROW(TQHTML_ul2, (), "ul", 0, false, false),
        ROW(TQHTML_var2, (), "var", 0, true, false),
        ROW(TQHTML_video2, (), "video", 0, true, false),
        ROW(TQHTML_wbr2, (), "wbr", 2, false, false),
        ROW(TQHTML_input2_hidden, ("", "", ""), "input", 2, false, false),
        ROW(TQHTML_input2_button, ("", "", ""), "input", 2, false, false),
    };
    return rows;
}

#undef ROW

} // namespace

TEST(HtmlElementFamily, EveryClassHasItsTagGroupAndTextFlags) {
    // 115 tags plus the hidden and submit inputs, which share the tag input with TQHTML_input2.
    // The test stops here when a row is missing, so a shorter list cannot pass unnoticed.
    ASSERT_EQ(Family().size(), 117u);
    for (FamilyRow const& row : Family()) {
        SCOPED_TRACE(row.className);
        std::unique_ptr<TQHTML_BaseElement2> element = row.make();
        EXPECT_EQ(element->GetTypeName(), row.tag);
        EXPECT_EQ(GroupOf(*element), row.group);
        // The group alone fixes the next three answers (short tag, end tag, optional closing):
        // group 0 gives no, yes, no; group 1 gives no, yes, yes; group 2 gives yes, no, no. So td
        // in group 1 may go without its end tag, and br in group 2 has none.
        EXPECT_EQ(element->ShortTagPermitted(), row.group == 2);
        EXPECT_EQ(element->EndTagPermitted(), row.group != 2);
        EXPECT_EQ(element->OptionalClosingPermitted(), row.group == 1);
        EXPECT_EQ(element->keepsText, row.keepsText);
        EXPECT_EQ(element->keepsWhitespace, row.keepsWhitespace);
    }
}

TEST(HtmlElementFamily, TagTableCreatesEveryTagsOwnClass) {
    ASSERT_EQ(TQHTMLTagCount, 115u);
    std::set<std::string> tags;
    for (FamilyRow const& row : Family()) {
        // Both have the tag input, so they would fail the duplicate check below, and a lookup by
        // that tag yields the plain TQHTML_input2.
        if (row.type == typeid(TQHTML_input2_hidden) || row.type == typeid(TQHTML_input2_button))
            continue; // not in the tag table
        SCOPED_TRACE(row.tag);
        EXPECT_TRUE(tags.insert(row.tag).second) << "each tag once";
        TQHTMLTagEntry const* entry = TQFindHTMLTag(row.tag);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->group, row.group);
        // keepsWhitespace has to be tested first: pre has both flags set and would otherwise be
        // expected as keep. For comparison, p maps to keep and ul to none.
        EXPECT_EQ(entry->text, row.keepsWhitespace ? TQHTMLTextRule::verbatim
                               : row.keepsText     ? TQHTMLTextRule::keep
                                                   : TQHTMLTextRule::none);
        std::unique_ptr<TQHTML_BaseElement2> made(TQCreateHTMLElement(row.tag));
        ASSERT_NE(made, nullptr);
        // typeid on the dereferenced pointer gives the class of the actual object, so an entry
        // that built a base class or a neighbour's class is caught even if the tag matches.
        EXPECT_EQ(std::type_index(typeid(*made)), row.type);
        // Equal output shows that the table constructs with the same effect as the row: form must
        // come out with method POST, select with an empty name.
        EXPECT_EQ(Printed(*made), Printed(*row.make())) << "the same construction";
    }
    EXPECT_EQ(tags.size(), TQHTMLTagCount);
    // The other direction: the rows were looked up in the table above, now the table's tags are
    // looked up in the rows. With equal counts this means one entry per tag on both sides.
    for (std::size_t i = 0; i < TQHTMLTagCount; ++i)
        EXPECT_EQ(tags.count(TQHTMLTagTable()[i].tag), 1u) << TQHTMLTagTable()[i].tag;
}

TEST(HtmlElementFamily, TagLookupIsExact) {
    // The names cover wrong case (H1, Div), a known tag with a trailing space, unknown tags, the
    // empty string, and a byte above 127, which is negative where char is signed.
    for (char const* unknown : {"", "H1", "Div", "blink", "a ", "xmp", "zzz", "\xff"}) {
        EXPECT_EQ(TQFindHTMLTag(unknown), nullptr) << unknown;
        EXPECT_EQ(TQCreateHTMLElement(unknown), nullptr) << unknown;
    }
    EXPECT_STREQ(TQFindHTMLTag("a")->tag, "a");
    EXPECT_STREQ(TQFindHTMLTag("wbr")->tag, "wbr");
}

TEST(HtmlElementFamily, PresetClassesPrintExactly) {
    struct Case {
        char const* what;
        std::function<std::unique_ptr<TQXMLComplexElement>()> make;
        char const* printed;
    };
    // Turns a pointer to whichever element class into the one return type that Case::make needs,
    // so differing classes fit in the same list.
    auto make = [](auto* element) { return std::unique_ptr<TQXMLComplexElement>(element); };
    // Attributes print sorted by name whatever the order of arguments: the hidden input takes id,
    // value, name and prints name, type, value. Some empty arguments leave their attribute out
    // (href of link, action of form, the ids), others print it empty (name of select, value of
    // option, href of a built from two texts). Void elements end with a line break, the others do
    // not. The entries capture make by reference, so the list must not outlive this test.
    std::vector<Case> const cases = {
        {"br", [&] { return make(new TQHTML_br2()); }, "<br />\n"},
        {"hr", [&] { return make(new TQHTML_hr2()); }, "<hr />\n"},
        {"p", [&] { return make(new TQHTML_p2()); }, "<p></p>"},
        {"script", [&] { return make(new TQHTML_script2()); },
         "<script type=\"text/javascript\"></script>"},
        {"script with source and content", [&] { return make(new TQHTML_script2("s.js", "x=1;")); },
         "<script src=\"s.js\" type=\"text/javascript\">\nx=1;</script>"},
        {"script with empty arguments", [&] { return make(new TQHTML_script2("", "")); },
         "<script type=\"text/javascript\"></script>"},
        {"style", [&] { return make(new TQHTML_style2()); }, "<style type=\"text/css\"></style>"},
        {"form POST", [&] { return make(new TQHTML_form2("", "POST")); },
         "<form method=\"POST\"></form>"},
        {"form action", [&] { return make(new TQHTML_form2("/x", "")); },
         "<form action=\"/x\"></form>"},
        {"select", [&] { return make(new TQHTML_select2("", "")); }, "<select name=\"\"></select>"},
        {"select with id", [&] { return make(new TQHTML_select2("s", "n")); },
         "<select id=\"s\" name=\"n\"></select>"},
        {"option", [&] { return make(new TQHTML_option2("", "")); },
         "<option value=\"\"></option>"},
        {"option with value", [&] { return make(new TQHTML_option2("r", "Red")); },
         "<option value=\"r\">Red</option>"},
        {"hidden input", [&] { return make(new TQHTML_input2_hidden("", "1", "n")); },
         "<input name=\"n\" type=\"hidden\" value=\"1\" />\n"},
        {"submit input", [&] { return make(new TQHTML_input2_button("b", "", "")); },
         "<input id=\"b\" name=\"\" type=\"submit\" value=\"\" />\n"},
        {"input", [&] { return make(new TQHTML_input2()); }, "<input />\n"},
        {"link", [&] { return make(new TQHTML_link2("a.css")); },
         "<link href=\"a.css\" rel=\"stylesheet\" type=\"text/css\" />\n"},
        {"link without target", [&] { return make(new TQHTML_link2("")); },
         "<link rel=\"stylesheet\" type=\"text/css\" />\n"},
        {"draggable div", [&] { return make(new TQHTML_div2("w1", true)); },
         "<div id=\"w1\" onmousedown=\"narvo_start_drag(this);\"></div>"},
        {"div", [&] { return make(new TQHTML_div2("", false)); }, "<div></div>"},
        {"meta", [&] { return make(new TQHTML_meta2("charset='utf-8'")); },
         "<meta charset=\"utf-8\" />\n"},
        {"empty meta", [&] { return make(new TQHTML_meta2("")); }, "<meta />\n"},
        {"a", [&] { return make(new TQHTML_a2("/x", "go")); }, "<a href=\"/x\">go</a>"},
        {"a without target", [&] { return make(new TQHTML_a2("", "")); }, "<a href=\"\"></a>"},
        {"a default", [&] { return make(new TQHTML_a2()); }, "<a></a>"},
        {"iframe", [&] { return make(new TQHTML_iframe2("f.html", "100", "", "t")); },
         "<iframe src=\"f.html\" width=\"100\">t</iframe>"},
        {"img", [&] { return make(new TQHTML_img2("a.png", "A", "")); },
         "<img alt=\"A\" src=\"a.png\" />\n"},
        {"title", [&] { return make(new TQHTML_title2("T")); }, "<title>T</title>"},
        {"pre", [&] { return make(new TQHTML_pre2()); }, "<pre></pre>"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Printed(*c.make()), c.printed) << c.what;
}

// The flag can depend on the constructor: a and title built without arguments have keepsText set,
// as the rows above expect, but built with a text they do not. option, div, form and iframe set it
// with arguments too.
TEST(HtmlElementFamily, TextConstructorsLeaveKeepsTextClear) {
    EXPECT_FALSE(TQHTML_a2("/x", "go").keepsText);
    EXPECT_FALSE(TQHTML_title2("T").keepsText);
    EXPECT_TRUE(TQHTML_option2("v", "t").keepsText);
    EXPECT_TRUE(TQHTML_div2("d", true).keepsText);
    EXPECT_TRUE(TQHTML_form2("/x", "GET").keepsText);
    EXPECT_TRUE(TQHTML_iframe2("", "", "", "").keepsText);
}

TEST(HtmlElementFamily, ReadOptionSubmitsItsText) {
    // What the reader does with <option>Red</option>: the table's element and
    // the text child. No value attribute, so a browser submits "Red".
    std::unique_ptr<TQHTML_BaseElement2> option(TQCreateHTMLElement("option"));
    *option << new TQHTML_text2("Red");
    EXPECT_EQ(Printed(*option), "<option>Red</option>");
    EXPECT_FALSE(option->IdentAttribute("value", "x"));
    // A value the page gives, or code assigns, is kept.
    option->ReplaceAttributeContent("value", "r");
    EXPECT_EQ(Printed(*option), "<option value=\"r\">Red</option>");
    // Built in code from two texts, the option gets a value attribute even when that is empty, and
    // a browser would then submit the empty value instead of Red.
    EXPECT_EQ(Printed(TQHTML_option2("", "Red")), "<option value=\"\">Red</option>");
}

TEST(HtmlElementFamily, MemberAttributesTakeTextFromTheReader) {
    TQHTML_form2 form("", "POST");
    // A string given to operator<< is parsed as attribute text. The name action reaches the member
    // of the same name, which is why form.action reads /save afterwards.
    form << std::string("action='/save'");
    form.ReplaceAttributeContent("method", "GET");
    EXPECT_EQ(form.action.str(), "/save");
    EXPECT_EQ(Printed(form), "<form action=\"/save\" method=\"GET\"></form>");
    // A null attribute under a member's name is refused with a thrown int, so the macro has to
    // name that type; a handler for std::exception would not see it.
    EXPECT_THROW(
        form.ReplaceAttributeContent("action", static_cast<TQXMLComplexAttribute2*>(nullptr)), int)
        << "a member name is registered";
}

TEST(HtmlElementFamily, VoidElementPrintsOnlyItsShortTag) {
    TQHTML_img2 image("a.png", "", "");
    // The child is accepted but does not show in the output, since a void element has no place for
    // content. Attributes set afterwards still print, and the empty second and third arguments
    // leave nothing behind.
    image << new TQHTML_text2("lost");
    image.style = std::string("width: 10px");
    EXPECT_EQ(Printed(image), "<img src=\"a.png\" style=\"width:10px; \" />\n");
}

TEST(HtmlElementFamily, ElementsDieWithTheirTree) {
    // Member attributes are destroyed before the element core frees the
    // proxies that refer to them; under ASan a wrong order is a use after free.
    auto* body = new TQHTML_body2();
    *body << new TQHTML_input2_hidden("i", "1", "n");
    *body << new TQHTML_form2("/f", "POST");
    // Insertion returns the inserted child, so options can still be added to select after body has
    // taken it over.
    auto* select = *body << new TQHTML_select2("s", "n");
    *select << new TQHTML_option2("a", "A");
    *select << TQCreateHTMLElement("option");
    // The single owner of the tree: the other elements hang below it, so they are destroyed when
    // this pointer goes out of scope at the end of the test.
    std::unique_ptr<TQHTML_html2> html(new TQHTML_html2());
    *html << body;
    EXPECT_EQ(html->TheBody(), body);
    std::string page = Printed(*html);
    // A line break follows the start tag of select, but none stands between the options. The
    // option made through the tag table has neither value nor text, so it prints as an empty pair
    // of tags.
    EXPECT_NE(
        page.find("<select id=\"s\" name=\"n\">\n<option value=\"a\">A</option><option></option>"
                  "</select>"),
        std::string::npos)
        << page;
}
