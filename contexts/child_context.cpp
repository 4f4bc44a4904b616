// Child contexts: how a context opens a child (modal, not modal, as an inset
// of its page), how a child closes and what its parent then shows, and the
// pages and forms of those hand-overs.
#include "contexts/child_context.h"

#include "base/exception.h"
#include "base/string_maps.h"
#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "contexts/start_context_n.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The decimal number at the start of a text (after blanks, with a sign);
// 0 when there is none or it does not fit an int.
int LeadingInt(std::string const& text) {
    char const* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long const value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value > std::numeric_limits<int>::max() ||
        value < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(value);
}

// Positions add values a peer sent: computed wide and kept within int, so a
// hostile geometry cannot overflow.
int ClampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

// ---------------------------------------------------------------------------
// Opening

std::string TQHTMLStartKontextN::DeclareChild(TQHTMLStartKontextN* child, TQHTMLoutHeader& out) {
    out.SetNewContext(child);
    std::string const id = child->GetMainContextID();
    if (!id.empty()) {
        for (auto& declared : out.declareIds)
            declared.second = 1;
        out.declareIds[id] = 0;
    }
    return id;
}

void TQHTMLStartKontextN::SetNewContextModal(TQHTMLStartKontextN* child, TQHTMLoutHeader& out) {
    if (!child)
        throw TQException("context must set", __LINE__, "src");
    DeclareChild(child, out);
    out.SetHTMLResponse200(child->GetBuffer());
    _pushStack(child);
}

void TQHTMLStartKontextN::SetNewContextNotModal(TQHTMLStartKontextN* child, std::string target,
                                                TQHTMLoutHeader& out) {
    ForwardToChild(child, target, out, true);
}

void TQHTMLStartKontextN::ForwardToChild(TQHTMLStartKontextN* child, std::string const& target,
                                         TQHTMLoutHeader& out, bool keepPage) {
    if (!child)
        throw TQException("context must set", __LINE__, "src");
    std::string const id = DeclareChild(child, out);
    if (!target.empty() && target.back() == '?') {
        out.Redirect(target + "narvoid=" + id, 303);
        return;
    }
    out.SetHTTPScheme(TQ_SCHEME_CREATED, target);
    auto page = std::make_unique<TQHTMLForwardPost>(
        target, id, forwardTitle.empty() ? "Forward" : forwardTitle);
    if (!keepPage) {
        out.SetHTMLResponse200(page->GetBuffer());
        return;
    }
    delete document;
    document = page.release();
    out.SetHTMLResponse200(GetBuffer());
}

void TQHTMLStartKontextN::SetNewContextModalInset(TQHTMLStartKontextN* child, TQHTMLoutHeader& out,
                                                  TQHTMLinHeader& in, TQInsetPosition position) {
    if (!child)
        throw TQException("context must set", __LINE__, "src");
    TQHTML_Document2* page = GetTheDocument();
    auto const [w, h] = child->GetSize();
    TQEventGeometry const geometry(in);
    int top = 0;
    int left = 0;
    if (position == TQ_INSET_CENTERED) {
        top = ClampToInt(std::int64_t{geometry.pageYOffset()} + geometry.innerHeight() / 2 - h / 2);
        left = ClampToInt(std::int64_t{geometry.pageXOffset()} + geometry.innerWidth() / 2 - w / 2);
    }
    std::string const id = DeclareChild(child, out);

    insetId = "modalbox" + id;
    insetSerial_ = child->Serial();
    auto* layer =
        static_cast<TQHTML_div2*>(page->AddToBody(new TQHTML_div2("div" + insetId, false)));
    auto* frame = static_cast<TQHTML_iframe2*>(page->AddToBody(
        new TQHTML_iframe2("index.html?narvoid=" + id, std::to_string(w) + "px",
                           std::to_string(h) + "px", "the iframe will be loaded.")));
    frame->id = insetId;
    frame->ReplaceAttributeContent("style", "position: absolute; top: " + std::to_string(top) +
                                                "px; left: " + std::to_string(left) +
                                                "px;z-index:2;");
    frame->ReplaceAttributeContent("genericid", insetId);
    layer->ReplaceAttributeContent("genericid", "div" + insetId);
    layer->ReplaceAttributeContent("style",
                                   "position: absolute; top: 0px; left: 0px; width: " +
                                       std::to_string(geometry.offsetWidth()) +
                                       "px; height:" + std::to_string(geometry.offsetHeight()) +
                                       "px; background-color: #ffffff; opacity: "
                                       "0.6;z-index:1;");
    // The parent keeps its scroll position when it is shown again.
    SetScrollTo(geometry.pageXOffset(), geometry.pageYOffset());
    // The closing inset presses this form's button: every page that shows an
    // inset needs it, and a page loaded since the last inset (a template,
    // the reload-status page, a forwarding page) has none.
    if (!page->FindObject("id", "narvoreloadbutton"))
        page->AddToBody(new TQHTMLReloadPost(entryPoint, GetMainContextID()));
    reloadFormInserted = true;
    out.SetHTMLResponse200(GetBuffer());
    _pushStack(child);
}

// ---------------------------------------------------------------------------
// Closing

void TQHTMLStartKontextN::CloseContext(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                       std::string command) {
    out.RemoveContext(GetMainContextID());
    // Who calls decides which locks may be taken: only a thread that holds
    // this context's mutex (its own handler) may wait for the parent's,
    // child first, then parent; one that holds the parent's already (the
    // parent's handler) calls it directly; any other (another context's
    // handler, holding that context's mutex) waits for none, or two contexts
    // closing each other's children would wait for each other.
    bool const own = HeldByCaller(this);
    TQHTMLStartKontextN* opener = nullptr;
    bool reachesParent = false; // this thread holds the parent or may wait for it
    bool tell = false;
    {
        std::lock_guard<std::mutex> links(linkMutex_);
        if (parent != this)
            opener = parent;
        reachesParent = opener && (own || HeldByCaller(opener));
        // The three sides may close the child at the same instant: the
        // first to get here claims the telling (also one left pending by a
        // close from elsewhere), so the parent hears of the close once.
        if (reachesParent) {
            tell = closeState_ != CloseState::told;
            closeState_ = CloseState::told;
        } else if (opener && closeState_ == CloseState::open) {
            closeState_ = CloseState::pending;
            closeCommand_ = command;
        }
    }
    if (!opener) {
        // The page of a context that another thread may be rendering is
        // read only by its own handler.
        if (own && document)
            out.SetHTMLResponse200(GetBuffer());
        return;
    }
    if (!reachesParent)
        return; // the parent is told when this context is removed
    if (HeldByCaller(opener)) {
        TellParent(*opener, in, out, std::move(command), tell);
        return;
    }
    // A parent that is being removed forgets this child under this
    // context's mutex (ForgetRelative) before it is deleted, so the parent
    // seen above lives until this handler returns.
    Holding const parentHeld(*opener);
    TellParent(*opener, in, out, std::move(command), tell);
}

void TQHTMLStartKontextN::TellParent(TQHTMLStartKontextN& opener, TQHTMLinHeader& in,
                                     TQHTMLoutHeader& out, std::string command, bool tell) {
    if (tell)
        opener.ChildClosed(in, out, std::move(command), this);
    else if (opener.document)
        out.SetHTMLResponse200(opener.GetBuffer()); // told already: only the page
    // The browser goes back to the parent; one without a page of its own
    // (the default context, which serves every browser) gives it a start
    // of its own instead of whatever it answered the last browser.
    if (out.status >= 500 && !opener.document && HeldByCaller(this))
        opener.AnswerStart(out);
}

void TQHTMLStartKontextN::ChildClosed(TQHTMLinHeader&, TQHTMLoutHeader& out, std::string,
                                      TQHTMLStartKontextN* child) {
    bool const open = child && child == openChild;
    // Only the inset's own child ends the inset: another child closing
    // meanwhile (a modal dialog the browser left to come back here) gets the
    // answer of any child that is not the inset. Told by the serial, as a
    // context made where a gone child was may share its address.
    if (!insetId.empty() && child && child->Serial() == insetSerial_) {
        if (document) {
            TQXMLComplexElement* body = document->Html()->TheBody();
            body->RemoveSubelement("genericid", insetId);
            body->RemoveSubelement("genericid", "div" + insetId);
            // The frame made this request: its answer presses this page's
            // reload button, and the page comes back without the inset.
            TQHTMLReloadPostFromChild reload("");
            out.SetHTMLResponse200(reload.GetBuffer());
        }
        // Without a document there is no inset to take out, but the inset is
        // over all the same: requests must not keep being reloads.
        insetId.clear();
        insetSerial_ = 0;
        if (open)
            _popStack();
        return;
    }
    if (open)
        _popStack();
    if (document)
        out.SetHTMLResponse200(GetBuffer());
}

// ---------------------------------------------------------------------------
// Geometry and pages

TQEventGeometry::TQEventGeometry(TQHTMLinHeader& in) {
    std::string text;
    in.GetFormString("narvogeometry", text);
    if (text.empty() || text == "empty")
        return;
    TQStringMap2 const pairs(text, ";", ":");
    auto const value = [&pairs](char const* key) {
        auto const found = pairs.GetMap().find(key);
        return found == pairs.GetMap().end() ? 0 : LeadingInt(found->second);
    };
    offsetHeight_ = value("boh");
    offsetWidth_ = value("bow");
    innerHeight_ = value("wih");
    innerWidth_ = value("wiw");
    pageXOffset_ = value("pxo");
    pageYOffset_ = value("pyo");
    clientX_ = value("mpx");
    clientY_ = value("mpy");
}

TQHTMLForwardPost::TQHTMLForwardPost(std::string target, std::string contextId, std::string title) {
    AddToHead(new TQHTML_title2(title));
    AddToBody(new TQHTML_text2("Forwarding to address " + target +
                               ". If the process doesn't proceed automatically, please press the "
                               "button below."));
    AddToBody(new TQHTML_br2());
    auto* form = static_cast<TQHTML_form2*>(AddToBody(new TQHTML_form2(target, "POST")));
    form->PushBackChildElement(
        new TQHTML_input2_button("narvoforwardbutton", "forward", "forward"));
    if (!contextId.empty())
        form->PushBackChildElement(new TQHTML_input2_hidden("", contextId, "narvoid"));
    AddToBody(new TQHTML_script2("", "document.getElementById('narvoforwardbutton').click();"));
}

TQHTMLForwardPost::~TQHTMLForwardPost() = default;

TQHTMLReloadPost::TQHTMLReloadPost(std::string target, std::string contextId)
    : TQHTML_form2(std::move(target), "POST") {
    style = "visibility: collapse;";
    PushBackChildElement(new TQHTML_input2_button("narvoreloadbutton", "reload", "reload"));
    if (!contextId.empty())
        PushBackChildElement(new TQHTML_input2_hidden("", contextId, "narvoid"));
    PushBackChildElement(new TQHTML_input2_hidden("", "narvoreloadcommand", "narvocommand"));
}

TQHTMLReloadPost::~TQHTMLReloadPost() = default;

TQHTMLReloadPostFromChild::TQHTMLReloadPostFromChild(std::string) {
    AddToBody(
        new TQHTML_script2("", "parent.document.getElementById('narvoreloadbutton').click();"));
}

TQHTMLReloadPostFromChild::~TQHTMLReloadPostFromChild() = default;
