// What a context shows the browser when it opens or closes a child context:
// the browser geometry an inset is placed from (TQEventGeometry), where an
// inset goes (TQInsetPosition), and the three small pages and forms of the
// hand-over: the page that forwards the browser to a not-modal child
// (TQHTMLForwardPost), the hidden form that reloads a parent page while an
// inset is open (TQHTMLReloadPost) and the page that, answered to a closing
// inset's frame, presses that form (TQHTMLReloadPostFromChild). The opening
// and closing operations themselves are members of TQHTMLStartKontextN
// (contexts/child_context.cpp).
//
// The pages are element trees like any other: whoever creates one owns it,
// and a context owns the one it made its document. No locks; one thread at a
// time (the request job of the context that builds them).
#pragma once

#include "model/html/element_family.h"
#include "model/html_document.h"

#include <cstdint>
#include <string>

class TQHTMLinHeader;

// Where SetNewContextModalInset puts the child's frame.
enum TQInsetPosition : std::int32_t {
    TQ_INSET_CENTERED = 0, // centred in the visible part of the window
    TQ_INSET_TOP_LEFT = 1, // any other value: at (0, 0) of the page
};

// The browser geometry that the page's geometry script writes into the form
// field "narvogeometry" ("boh:<n>;bow:<n>;wih:<n>;wiw:<n>;mpx:<n>;mpy:<n>;
// pxo:<n>;pyo:<n>"). A missing field, the placeholder "empty", and a missing
// or unreadable value read as 0, so a form submitted before the script ran
// cannot fail its request. A value reads like strtol: blanks, a sign, the
// digits up to the first other character ("12.5" is 12); one beyond int is 0.
class TQEventGeometry {
public:
    TQEventGeometry() = default;
    explicit TQEventGeometry(TQHTMLinHeader& in);

    int offsetHeight() const { return offsetHeight_; } // "boh": body height
    int offsetWidth() const { return offsetWidth_; }   // "bow": body width
    int innerWidth() const { return innerWidth_; }     // "wiw": window width
    int innerHeight() const { return innerHeight_; }   // "wih": window height
    int pageXOffset() const { return pageXOffset_; }   // "pxo": horizontal scroll
    int pageYOffset() const { return pageYOffset_; }   // "pyo": vertical scroll
    int clientX() const { return clientX_; }           // "mpx": last mouse press
    int clientY() const { return clientY_; }           // "mpy"

private:
    int offsetHeight_ = 0;
    int offsetWidth_ = 0;
    int innerWidth_ = 0;
    int innerHeight_ = 0;
    int pageXOffset_ = 0;
    int pageYOffset_ = 0;
    int clientX_ = 0;
    int clientY_ = 0;
};

// The page that forwards the browser to `target`: a form posting there (with
// the hidden "narvoid" field when the identifier is not empty) that a script
// submits at once; the button "narvoforwardbutton" serves when scripts are
// off. The title goes into the head as it is.
class TQHTMLForwardPost : public TQHTML_Document2 {
public:
    TQHTMLForwardPost(std::string target, std::string contextId, std::string title);
    ~TQHTMLForwardPost() override;
};

// The parent page's hidden reload form: posts "narvocommand" =
// "narvoreloadcommand" (and "narvoid" when the identifier is not empty) to
// `target` (no action attribute when it is empty) through its submit button
// "narvoreloadbutton".
class TQHTMLReloadPost : public TQHTML_form2 {
public:
    TQHTMLReloadPost(std::string target, std::string contextId);
    ~TQHTMLReloadPost() override;
};

// The answer to the request of a closing inset's frame: a page whose script
// presses the parent page's reload button. The argument is not used.
class TQHTMLReloadPostFromChild : public TQHTML_Document2 {
public:
    explicit TQHTMLReloadPostFromChild(std::string unused);
    ~TQHTMLReloadPostFromChild() override;
};
