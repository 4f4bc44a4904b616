// The HTML element family: one class per tag the library knows (the 115 rows
// of model/html/tags.def, class TQHTML_<tag>2), in three groups below
// TQHTML_BaseElement2 that fix how the tag closes, plus the hidden and submit
// inputs. Constructors set the tag, the closing rule, the text flags the
// reader goes by and the member attributes; member attributes belong to the
// element object (its map holds proxies). Elements are created with new and
// owned by the parent they are handed to. One thread at a time per tree.
// Nothing is escaped: ids, names and URLs print as given.
#pragma once

#include "model/html_element.h"

#include <string>

// Ordinary elements: a start tag and an end tag.
class TQHTML_ElementType0 : public TQHTML_BaseElement2 {
public:
    explicit TQHTML_ElementType0(std::string tag);
    ~TQHTML_ElementType0() override;
};

// Elements whose end tag may be omitted in the source (optionalClosing).
class TQHTML_ElementType1 : public TQHTML_BaseElement2 {
public:
    explicit TQHTML_ElementType1(std::string tag);
    ~TQHTML_ElementType1() override;
};

// Void elements: printed as a short tag, never an end tag (endTagForbidden).
class TQHTML_ElementType2 : public TQHTML_BaseElement2 {
public:
    explicit TQHTML_ElementType2(std::string tag);
    ~TQHTML_ElementType2() override;
};

// The tag classes without members: a default constructor that sets the tag's
// text flags from the table.
#define PEXO_HTML_TAG_plain(tag, group)                                                            \
    class TQHTML_##tag##2 : public TQHTML_ElementType##group {                                     \
    public:                                                                                        \
        TQHTML_##tag##2();                                                                         \
        ~TQHTML_##tag##2() override;                                                               \
    };
#define PEXO_HTML_TAG_own(tag, group)
#define PEXO_HTML_TAG(tag, group, text, shape) PEXO_HTML_TAG_##shape(tag, group)
#include "model/html/tags.def"
#undef PEXO_HTML_TAG
#undef PEXO_HTML_TAG_own
#undef PEXO_HTML_TAG_plain

// ---- the tag classes with members, presets or operations ----------------------
// "Always" below: the member is assigned even from an empty text and then
// prints name="". "When not empty": an empty argument leaves it unset.

// <a>: href and name.
class TQHTML_a2 : public TQHTML_ElementType0 {
public:
    // keepsText set; nothing assigned.
    TQHTML_a2();
    // href always, then a text child; keepsText stays clear.
    TQHTML_a2(std::string href, std::string text);
    ~TQHTML_a2() override;

    TQXMLStringTQAttribute href;
    TQXMLStringTQAttribute name;
};

// <div>, optionally draggable through the browser script; keepsText.
class TQHTML_div2 : public TQHTML_ElementType0 {
public:
    // drag sets onmousedown to "narvo_start_drag(this);"; id when not empty.
    TQHTML_div2(std::string id, bool drag);
    ~TQHTML_div2() override;

    TQXMLStringTQAttribute onmousedown;
};

// <form>; keepsText. The web contexts derive their prepared forms from it.
class TQHTML_form2 : public TQHTML_ElementType0 {
public:
    // action, then method, each when not empty. The tag table passes "" and
    // "POST".
    TQHTML_form2(std::string action, std::string method);
    ~TQHTML_form2() override;

    TQXMLStringTQAttribute method;
    TQXMLStringTQAttribute action;
};

// <iframe>; keepsText.
class TQHTML_iframe2 : public TQHTML_ElementType0 {
public:
    // src, width and height each when not empty; always a text child (also an
    // empty one).
    TQHTML_iframe2(std::string src, std::string width, std::string height, std::string text);
    ~TQHTML_iframe2() override;

    TQXMLStringTQAttribute src;
    TQXMLStringTQAttribute width;
    TQXMLStringTQAttribute height;
};

// <script>, type "text/javascript".
class TQHTML_script2 : public TQHTML_ElementType0 {
public:
    TQHTML_script2();
    // src when not empty; a non-empty content becomes a TQJavaScriptHandler
    // child, printed verbatim between the tags.
    TQHTML_script2(std::string src, std::string content);
    ~TQHTML_script2() override;

    TQXMLStringTQAttribute src;
    TQXMLStringTQAttribute type;
};

// <style>, type "text/css".
class TQHTML_style2 : public TQHTML_ElementType0 {
public:
    TQHTML_style2();
    ~TQHTML_style2() override;

    TQXMLStringTQAttribute src;
    TQXMLStringTQAttribute type;
};

// <select>: always prints a name attribute.
class TQHTML_select2 : public TQHTML_ElementType0 {
public:
    // name always (a plain attribute, not a member); id when not empty.
    TQHTML_select2(std::string id, std::string name);
    ~TQHTML_select2() override;
};

// <title>.
class TQHTML_title2 : public TQHTML_ElementType0 {
public:
    // keepsText set.
    TQHTML_title2();
    // A text child; keepsText stays clear.
    explicit TQHTML_title2(std::string text);
    ~TQHTML_title2() override;
};

// <option>; keepsText.
class TQHTML_option2 : public TQHTML_ElementType1 {
public:
    // What the tag table makes: value stays unset, so that a read
    // <option>Red</option> submits its text "Red"; no children.
    TQHTML_option2();
    // value always, then a text child (also an empty one).
    TQHTML_option2(std::string value, std::string text);
    ~TQHTML_option2() override;

    TQXMLStringTQAttribute value;
};

// <input>.
class TQHTML_input2 : public TQHTML_ElementType2 {
public:
    TQHTML_input2();
    ~TQHTML_input2() override;
};

// <input type="hidden">.
class TQHTML_input2_hidden : public TQHTML_input2 {
public:
    // id when not empty; value, type "hidden" and name always.
    TQHTML_input2_hidden(std::string id, std::string value, std::string name);
    ~TQHTML_input2_hidden() override;

    TQXMLStringTQAttribute name;
    TQXMLStringTQAttribute value;
    TQXMLStringTQAttribute type;
};

// <input type="submit">.
class TQHTML_input2_button : public TQHTML_input2 {
public:
    // id when not empty; value, type "submit" and name always.
    TQHTML_input2_button(std::string id, std::string value, std::string name);
    ~TQHTML_input2_button() override;

    TQXMLStringTQAttribute name;
    TQXMLStringTQAttribute value;
    TQXMLStringTQAttribute type;
};

// <img>.
class TQHTML_img2 : public TQHTML_ElementType2 {
public:
    // Arguments in this order: source, alternative text, title; each member
    // when not empty.
    TQHTML_img2(std::string src, std::string alt, std::string title);
    ~TQHTML_img2() override;

    TQXMLStringTQAttribute src;
    TQXMLStringTQAttribute alt;
    TQXMLStringTQAttribute title;
};

// <link>, a style sheet: type "text/css", rel "stylesheet".
class TQHTML_link2 : public TQHTML_ElementType2 {
public:
    // href when not empty.
    explicit TQHTML_link2(std::string href);
    ~TQHTML_link2() override;

    TQXMLStringTQAttribute type;
    TQXMLStringTQAttribute rel;
    TQXMLStringTQAttribute href;
};

// <meta>.
class TQHTML_meta2 : public TQHTML_ElementType2 {
public:
    // A non-empty text shaped name='value' (such as "charset='utf-8'") sets
    // that attribute; a malformed one marks the element (operator<<).
    explicit TQHTML_meta2(std::string attributeText);
    ~TQHTML_meta2() override;
};

// <html>: the root of a page below the document, with the look-ups that
// create missing skeleton parts on demand.
class TQHTML_html2 : public TQHTML_ElementType0 {
public:
    TQHTML_html2();
    ~TQHTML_html2() override;

    // The first "head" element below (pre-order); a missing one is created as
    // a TQHTML_head2 in front of the other children.
    TQXMLComplexElement* TheHead();
    // The first "body" element below; a missing one is appended at the end.
    TQXMLComplexElement* TheBody();
    // Sets lang on this element; every meta below with http-equiv "language"
    // gets content, and every one named "description" gets lang. Creates no
    // meta element.
    void AddLanguageInfo(std::string language);
};
