/*
 * Builds HTML elements with their tag name, closing rule, text flags and starting attributes in
 * place. A constructor hands the tag to one of three group classes, which fix how it closes, then
 * registers its attribute members under their names; the map holds proxies, so a value assigned to
 * a member later still shows in print. Text passed to a constructor becomes a child that the
 * element owns. Classes without members are generated from a table by macros, the rest are written
 * out. The html element finds its head and body or creates them on demand, so callers can ask for
 * either first.
 */
#include "model/html/element_family.h"

#include "model/tree_search.h"

#include <memory>

namespace {

// Appends a child the element then owns; the unique_ptr frees the child
// should the append fail.
template <class Child, class... Args>
void AppendNew(TQXMLComplexElement& parent, Args&&... args) {
    auto child = std::make_unique<Child>(std::forward<Args>(args)...);
    parent.PushBackChildElement(child.get());
    child.release();
}

// Keeps an unset attribute apart from an empty one: assigning "" would make the element print
// name="", while skipping the assignment leaves the attribute unset.
void AssignWhenNotEmpty(TQXMLStringTQAttribute& member, std::string const& text) {
    if (!text.empty())
        member = text;
}

} // namespace

// ---- groups ---------------------------------------------------------------------

TQHTML_ElementType0::TQHTML_ElementType0(std::string tag)
    : TQHTML_BaseElement2(std::move(tag), false) {}

TQHTML_ElementType0::~TQHTML_ElementType0() = default;

TQHTML_ElementType1::TQHTML_ElementType1(std::string tag)
    : TQHTML_BaseElement2(std::move(tag), false) {
    optionalClosing = true;
}

TQHTML_ElementType1::~TQHTML_ElementType1() = default;

TQHTML_ElementType2::TQHTML_ElementType2(std::string tag)
    : TQHTML_BaseElement2(std::move(tag), true) {
    endTagForbidden = true;
}

TQHTML_ElementType2::~TQHTML_ElementType2() = default;

// ---- the generated tag classes ---------------------------------------------------

#define PEXO_HTML_TEXT_none
// With this flag set, print puts no line feed before a first child that is no text, nor after a
// short tag directly inside, since a later read would take it for text.
#define PEXO_HTML_TEXT_keep keepsText = true;
#define PEXO_HTML_TEXT_verbatim                                                                    \
    keepsText = true;                                                                              \
    keepsWhitespace = true;
// Pastes the row's columns into names: tag x, group 1 and text keep give TQHTML_x2 on top of
// TQHTML_ElementType1, with type name "x" and keepsText = true as the constructor body.
#define PEXO_HTML_TAG_plain(tag, group, text)                                                      \
    TQHTML_##tag##2 ::TQHTML_##tag##2()                                                            \
        : TQHTML_ElementType##group(#tag){                                                         \
              PEXO_HTML_TEXT_##text} TQHTML_##tag##2 ::~TQHTML_##tag##2() = default;
// Expands to nothing, because rows of this shape have their constructors written out below;
// generating them as well would define them twice.
#define PEXO_HTML_TAG_own(tag, group, text)
#define PEXO_HTML_TAG(tag, group, text, shape) PEXO_HTML_TAG_##shape(tag, group, text)
#include "model/html/tags.def"
#undef PEXO_HTML_TAG
#undef PEXO_HTML_TAG_own
#undef PEXO_HTML_TAG_plain
#undef PEXO_HTML_TEXT_verbatim
#undef PEXO_HTML_TEXT_keep
#undef PEXO_HTML_TEXT_none

// ---- the tag classes with members -----------------------------------------------

TQHTML_a2::TQHTML_a2() : TQHTML_ElementType0("a") {
    // Each name may be registered once per element: a second registration throws int 2. A class
    // derived from this one must therefore assign to href and name, not register them again.
    ReplaceAttributeContent("href", href);
    ReplaceAttributeContent("name", name);
    keepsText = true;
}

// Does not delegate to the default constructor, so both names are registered here and keepsText
// stays clear. A short tag appended later is thus followed by a line feed in print, which the
// default-constructed form leaves out.
TQHTML_a2::TQHTML_a2(std::string target, std::string text) : TQHTML_ElementType0("a") {
    ReplaceAttributeContent("href", href);
    ReplaceAttributeContent("name", name);
    href = target;
    AppendNew<TQHTML_text2>(*this, std::move(text));
}

TQHTML_a2::~TQHTML_a2() = default;

TQHTML_div2::TQHTML_div2(std::string elementId, bool drag) : TQHTML_ElementType0("div") {
    ReplaceAttributeContent("onmousedown", onmousedown);
    keepsText = true;
    // Without drag the attribute is still registered but stays unset, so a caller can assign a
    // handler to the member later.
    if (drag)
        onmousedown = std::string("narvo_start_drag(this);");
    AssignWhenNotEmpty(id, elementId);
}

TQHTML_div2::~TQHTML_div2() = default;

TQHTML_form2::TQHTML_form2(std::string formAction, std::string formMethod)
    : TQHTML_ElementType0("form") {
    ReplaceAttributeContent("method", method);
    ReplaceAttributeContent("action", action);
    keepsText = true;
    // The parameters are named differently from the members on purpose of lookup: a parameter
    // called action would hide the member of that name in this body.
    AssignWhenNotEmpty(action, formAction);
    AssignWhenNotEmpty(method, formMethod);
}

TQHTML_form2::~TQHTML_form2() = default;

TQHTML_iframe2::TQHTML_iframe2(std::string source, std::string frameWidth, std::string frameHeight,
                               std::string text)
    : TQHTML_ElementType0("iframe") {
    ReplaceAttributeContent("src", src);
    ReplaceAttributeContent("width", width);
    ReplaceAttributeContent("height", height);
    keepsText = true;
    AssignWhenNotEmpty(src, source);
    AssignWhenNotEmpty(width, frameWidth);
    AssignWhenNotEmpty(height, frameHeight);
    AppendNew<TQHTML_text2>(*this, std::move(text));
}

TQHTML_iframe2::~TQHTML_iframe2() = default;

TQHTML_script2::TQHTML_script2() : TQHTML_ElementType0("script") {
    ReplaceAttributeContent("src", src);
    ReplaceAttributeContent("type", type);
    type = std::string("text/javascript");
}

// Delegating registers src and type exactly once and presets type; repeating the registrations
// here would throw int 2.
TQHTML_script2::TQHTML_script2(std::string source, std::string content) : TQHTML_script2() {
    AssignWhenNotEmpty(src, source);
    // Empty content adds no child at all, unlike the iframe, title and option constructors, which
    // append a text child even for an empty text.
    if (!content.empty())
        AppendNew<TQJavaScriptHandler>(*this, std::move(content));
}

TQHTML_script2::~TQHTML_script2() = default;

TQHTML_style2::TQHTML_style2() : TQHTML_ElementType0("style") {
    ReplaceAttributeContent("src", src);
    ReplaceAttributeContent("type", type);
    type = std::string("text/css");
}

TQHTML_style2::~TQHTML_style2() = default;

TQHTML_select2::TQHTML_select2(std::string elementId, std::string name)
    : TQHTML_ElementType0("select") {
    // A string argument selects the overload that stores text, so the map owns this attribute
    // object and no member stands behind it. An empty name is stored too.
    ReplaceAttributeContent("name", std::move(name));
    AssignWhenNotEmpty(id, elementId);
}

TQHTML_select2::~TQHTML_select2() = default;

TQHTML_title2::TQHTML_title2() : TQHTML_ElementType0("title") {
    keepsText = true;
}

TQHTML_title2::TQHTML_title2(std::string text) : TQHTML_ElementType0("title") {
    AppendNew<TQHTML_text2>(*this, std::move(text));
}

TQHTML_title2::~TQHTML_title2() = default;

TQHTML_option2::TQHTML_option2() : TQHTML_ElementType1("option") {
    ReplaceAttributeContent("value", value);
    keepsText = true;
}

// Delegates, unlike the title constructor that takes a text, so keepsText is set here as well and
// value is already registered when it is assigned.
TQHTML_option2::TQHTML_option2(std::string optionValue, std::string text) : TQHTML_option2() {
    value = optionValue;
    AppendNew<TQHTML_text2>(*this, std::move(text));
}

TQHTML_option2::~TQHTML_option2() = default;

// Registers no attributes. The hidden and submit inputs register name, value and type themselves,
// and would throw int 2 if this constructor had already done so.
TQHTML_input2::TQHTML_input2() : TQHTML_ElementType2("input") {}

TQHTML_input2::~TQHTML_input2() = default;

namespace {

// The shared body of the hidden and the submit input.
template <class Input>
void SetUpInput(Input& input, std::string const& elementId, std::string const& value,
                std::string const& name, char const* type) {
    // A template because the two input classes each declare their own name, value and type, with
    // no common base that has them. The order of registration does not show: the map sorts by
    // name, so value "5" and name "n" print as name="n" type="hidden" value="5".
    input.ReplaceAttributeContent("name", input.name);
    input.ReplaceAttributeContent("value", input.value);
    input.ReplaceAttributeContent("type", input.type);
    AssignWhenNotEmpty(input.id, elementId);
    input.value = value;
    input.type = std::string(type);
    input.name = name;
}

} // namespace

TQHTML_input2_hidden::TQHTML_input2_hidden(std::string elementId, std::string inputValue,
                                           std::string inputName) {
    SetUpInput(*this, elementId, inputValue, inputName, "hidden");
}

TQHTML_input2_hidden::~TQHTML_input2_hidden() = default;

TQHTML_input2_button::TQHTML_input2_button(std::string elementId, std::string inputValue,
                                           std::string inputName) {
    SetUpInput(*this, elementId, inputValue, inputName, "submit");
}

TQHTML_input2_button::~TQHTML_input2_button() = default;

TQHTML_img2::TQHTML_img2(std::string source, std::string alternative, std::string imageTitle)
    : TQHTML_ElementType2("img") {
    ReplaceAttributeContent("src", src);
    ReplaceAttributeContent("alt", alt);
    ReplaceAttributeContent("title", title);
    AssignWhenNotEmpty(src, source);
    AssignWhenNotEmpty(alt, alternative);
    AssignWhenNotEmpty(title, imageTitle);
}

TQHTML_img2::~TQHTML_img2() = default;

TQHTML_link2::TQHTML_link2(std::string target) : TQHTML_ElementType2("link") {
    ReplaceAttributeContent("type", type);
    ReplaceAttributeContent("rel", rel);
    ReplaceAttributeContent("href", href);
    // Both presets are set whatever the target, so an empty target still gives a link with rel and
    // type, only without href.
    type = std::string("text/css");
    rel = std::string("stylesheet");
    AssignWhenNotEmpty(href, target);
}

TQHTML_link2::~TQHTML_link2() = default;

TQHTML_meta2::TQHTML_meta2(std::string attributeText) : TQHTML_ElementType2("meta") {
    // The empty text is skipped because operator<< would treat it as too short and mark the
    // element with an error.
    if (!attributeText.empty())
        TQXMLComplexElement::operator<<(attributeText);
}

TQHTML_meta2::~TQHTML_meta2() = default;

// ---- html and the page skeleton -------------------------------------------------

TQHTML_html2::TQHTML_html2() : TQHTML_ElementType0("html") {}

TQHTML_html2::~TQHTML_html2() = default;

// Searches the whole subtree, so a head nested deeper is returned too and repeated calls give the
// same element. The returned pointer stays owned by the tree; callers must not delete it.
TQXMLComplexElement* TQHTML_html2::TheHead() {
    if (TQXMLComplexElement* head = TQFindFirstOfType(this, "head"))
        return head;
    auto head = std::make_unique<TQHTML_head2>();
    // Inserting at the front keeps the order right even when the body came first: TheBody() and
    // then TheHead() on an empty element gives head, body.
    PushFrontChildElement(head.get());
    return head.release();
}

TQXMLComplexElement* TQHTML_html2::TheBody() {
    if (TQXMLComplexElement* body = TQFindFirstOfType(this, "body"))
        return body;
    auto body = std::make_unique<TQHTML_body2>();
    PushBackChildElement(body.get());
    return body.release();
}

void TQHTML_html2::AddLanguageInfo(std::string language) {
    ReplaceAttributeContent("lang", language);
    ElementList metas;
    FindObjects("meta", metas, -1);
    // The list only borrows its pointers, and the loop changes attributes but never the tree, so
    // they stay valid. With language "de", a meta with http-equiv="language" gets content="de" and
    // one with name="description" gets lang="de"; one that has both gets both. The values must
    // match exactly, including case.
    for (TQXMLComplexElement* meta : metas) {
        if (meta->IdentAttribute("http-equiv", "language"))
            meta->ReplaceAttributeContent("content", language);
        if (meta->IdentAttribute("name", "description"))
            meta->ReplaceAttributeContent("lang", language);
    }
}
