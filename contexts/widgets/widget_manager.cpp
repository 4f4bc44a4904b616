// The DHTML widget manager: registrations, modal widgets, the bridge script
// and the answer to the bridge's requests.
#include "contexts/widgets/widget_manager.h"

#include "base/text_bytes.h"
#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "contexts/start_context_n.h"
#include "model/html/element_family.h"
#include "model/html_document.h"

#include <iostream>
#include <memory>

namespace {

// The lookups hand out the dummy set instead of failing, and callers recognise it by this marker.
// A modal widget's marker is its id, so this text must not be used as one: the widget would count
// as not registered.
constexpr char kDummy[] = "narvodummy";
constexpr int kFirstModalLevel = 1000;
// Must stay above 1, because a modal widget takes two levels: its own for the lock layer and the
// next one for the envelope.
constexpr int kModalLevelStep = 5;

// The JavaScript that removes the element with the id from the page.
std::string RemovalText(std::string const& id) {
    return "{\nvar elem = document.getElementById(\"" + id +
           "\");\nelem.parentElement.removeChild(elem);\n}\n";
}

// A request field made safe inside a line comment of the answer: without control bytes (a line end
// would end the comment and let the rest run as script), the JavaScript line terminators U+2028 and
// U+2029, and "<" (an answer beginning with "<!" is not evaluated, and
// "</script>" must never appear).
std::string CommentText(std::string const& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test,
        // which would drop all non-ASCII text.
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || byte == '<')
            continue;
        // In UTF-8 the two terminators are E2 80 A8 and E2 80 A9. The length test comes first, so
        // a sequence cut off at the end of the text is not read past its end but copied as it is.
        if (byte == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // Two here and one from the loop header skip all three bytes.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Reads a bridge field ("nix" when it is missing) and writes it, escaped, to
// standard output after its label.
std::string BridgeField(TQHTMLinHeader& in, char const* name, char const* label) {
    std::string value = "nix";
    in.GetFormString(name, value);
    std::cout << label + TQEscapeControls(value) + "\n" << std::flush;
    // The value goes back unescaped, since RequestWidget looks up ids and event names with it;
    // only the printed line is escaped.
    return value;
}

} // namespace

// An event attribute calls narvowidgethandler, which passes "none" as the parameter to
// narvowidgethandlerP1; that one fills the hidden inputs and lets narvosubmit post the form. The
// element ids used here must match those written by _InsertScriptHandler. An answer is evaluated
// unless its first "<!" lies at index 0 to 10, so an HTML page sent instead, which starts with a
// doctype, is not run as script. The line ends matter: the text opens with line comments that
// would otherwise swallow the code.
std::string TQWidgetBridgeScript() {
    return "\n"
           "// the widget bridge: hands an element's event to the server and runs\n"
           "// the JavaScript it answers\n"
           "function narvowidgethandlerP1(theobject, theaction, param1)\n"
           "{\n"
           "  var theform = document.getElementById(\"narvowidgetform\");\n"
           "  document.getElementById(\"narvoactionfrm\").setAttribute(\"value\", theaction);\n"
           "  document.getElementById(\"narvoactionparam1frm\").setAttribute(\"value\", param1);\n"
           "  document.getElementById(\"narvoactionelementfrm\").setAttribute(\"value\",\n"
           "    theobject.getAttribute(\"id\"));\n"
           "  narvosubmit(theform);\n"
           "}\n"
           "\n"
           "function narvowidgethandler(theobject, theaction)\n"
           "{\n"
           "  narvowidgethandlerP1(theobject, theaction, \"none\");\n"
           "}\n"
           "\n"
           "function narvowidgetsuccess()\n"
           "{\n"
           "  var answer = this.responseText;\n"
           "  var markup = answer.indexOf(\"<!\");\n"
           "  if (markup < 0 || markup > 10)\n"
           "    eval(answer);\n"
           "}\n"
           "\n"
           "function narvosubmit(theform)\n"
           "{\n"
           "  if (!theform.getAttribute(\"action\"))\n"
           "    return;\n"
           "  var request = new XMLHttpRequest();\n"
           "  request.onload = narvowidgetsuccess;\n"
           "  if (String(theform.getAttribute(\"method\")).toLowerCase() == \"post\")\n"
           "  {\n"
           "    request.open(\"post\", theform.action, true);\n"
           "    request.send(new FormData(theform));\n"
           "  }\n"
           "}\n";
}

TQWidgetManager::TQWidgetManager() {
    // Sets made by AddWidgetObject have an empty marker, so without this text the dummy would look
    // like one of them.
    dummySet.marker = kDummy;
}

TQWidgetManager::~TQWidgetManager() {
    _RemoveOldObjects();
    ForgetDocument();
}

// ---------------------------------------------------------------------------
// Links and registrations

void TQWidgetManager::Link(TQXMLComplexElement* element) {
    if (element)
        element->SetWidgetManager(this);
}

// Decides whether a link must stay: one element can be held by several sets and by the modal stack
// at once. It compares addresses only, so it also works for an element that is just being deleted.
bool TQWidgetManager::Refers(TQXMLComplexElement* element) const {
    if (element == currentDocument)
        return true;
    for (auto const& entry : widgets) {
        TQWidgetHandlerSet const& set = entry.second;
        if (set.element == element || set.lockElement == element || set.envelopeElement == element)
            return true;
    }
    for (ModalLevel const& modal : modalStack)
        if (modal.element == element)
            return true;
    return false;
}

// Callers drop their own pointer first; otherwise Refers still finds the element and the link
// stays. An element linked to another manager is left alone.
void TQWidgetManager::Unlink(TQXMLComplexElement* element) {
    if (element && element->widgetManager == this && !Refers(element))
        element->SetWidgetManager(nullptr);
}

void TQWidgetManager::Erase(std::map<std::string, TQWidgetHandlerSet>::iterator set) {
    // The set is moved out because its pointers are needed after the map entry is gone: Unlink
    // clears a link only when the entry no longer refers to the element.
    TQWidgetHandlerSet const gone = std::move(set->second);
    widgets.erase(set);
    Unlink(gone.element);
    Unlink(gone.lockElement);
    Unlink(gone.envelopeElement);
}

void TQWidgetManager::_RemoveOldObjects() {
    // Starts from begin() each time, since Erase invalidates the iterator it was given.
    while (!widgets.empty())
        Erase(widgets.begin());
}

// The stacking order is kept because the layers are still on the page, and the next modal widget
// has to lie above them.
void TQWidgetManager::clear() {
    _RemoveOldObjects();
}

void TQWidgetManager::ForgetDocument() {
    std::deque<ModalLevel> modals;
    // Emptied before the loop, so that Refers no longer finds these elements in the stack. An
    // element that a registration still holds keeps its link.
    modals.swap(modalStack);
    for (ModalLevel const& modal : modals)
        Unlink(modal.element);
    TQXMLComplexElement* page = currentDocument;
    // Cleared before Unlink for the same reason: Refers checks the current page first.
    currentDocument = nullptr;
    Unlink(page);
}

void TQWidgetManager::RemoveWidgetObject(TQXMLComplexElement* element) {
    if (!element)
        return;
    if (element == currentDocument) {
        // The page goes, and everything registered in it with it.
        _RemoveOldObjects();
        ForgetDocument();
        return;
    }
    // The scan does not stop at the first hit, because one element may be registered under several
    // ids or be the lock layer or envelope of another set. The successor is taken before Erase;
    // erasing from a std::map leaves other iterators valid.
    for (auto entry = widgets.begin(); entry != widgets.end();) {
        TQWidgetHandlerSet& set = entry->second;
        if (set.element == element) {
            auto const next = std::next(entry);
            Erase(entry);
            entry = next;
            continue;
        }
        // The set itself survives the loss of a layer; with a null pointer, a later removal by id
        // writes no script for that layer.
        if (set.lockElement == element)
            set.lockElement = nullptr;
        if (set.envelopeElement == element)
            set.envelopeElement = nullptr;
        ++entry;
    }
    for (auto modal = modalStack.begin(); modal != modalStack.end();) {
        if (modal->element == element)
            modal = modalStack.erase(modal);
        else
            ++modal;
    }
    // Erase may have left the link in place while the modal stack still held the element, and a
    // lock layer or envelope has not been unlinked at all so far. Now no pointer to it remains, so
    // the link goes.
    Unlink(element);
}

// Returns a reference into the map, which dies with its entry. The dummy set is shared by all
// failed lookups, so callers check the marker before they use the element.
TQWidgetHandlerSet& TQWidgetManager::_FindWidgetObject(std::string id) {
    auto const found = widgets.find(id);
    return found == widgets.end() ? dummySet : found->second;
}

TQWidgetHandlerSet& TQWidgetManager::_FindWidgetObject(TQXMLComplexElement* e) {
    for (auto& entry : widgets)
        if (entry.second.element == e)
            return entry.second;
    return dummySet;
}

// ---------------------------------------------------------------------------
// The page

void TQWidgetManager::TakeDocument(TQHTMLStartKontextN& context) {
    // Fetched before anything is changed: when the context has no page, the exception leaves the
    // old registrations as they were.
    TQHTML_Document2* page = context.GetTheDocument();
    if (page == currentDocument)
        return;
    // Must be set before _InsertScriptHandler runs, which writes it into the hidden form as
    // "narvoid".
    formContextId = context.GetMainContextID();
    _RemoveOldObjects();
    // A page that was deleted has told the manager already; one that was
    // only put aside is still alive and is let go here.
    ForgetDocument();
    currentDocument = page;
    Link(page);
    _InsertScriptHandler();
}

void TQWidgetManager::_InsertScriptHandler() {
    // The script's id is the sign that the bridge is installed, so a page that is put aside and
    // later taken again does not get a second script and form.
    if (!currentDocument || currentDocument->FindObject("id", "narvowidget"))
        return;
    auto* script = static_cast<TQHTML_script2*>(
        currentDocument->AddToHead(new TQHTML_script2("", TQWidgetBridgeScript())));
    *script << std::string("id='narvowidget'");
    // The input ids are the ones narvowidgethandlerP1 fills; the input names are the ones
    // RequestWidget reads. Change them together.
    currentDocument->AddToBody(new TQHTML_text2(
        "\n<form id=\"narvowidgetform\" action=\"narvowidget.handler\" id=\"narvowidgetform\" "
        "method=\"post\" enctype=\"multipart/form-data\" onsubmit=\"return false\">\n"
        "  <input name=\"narvoid\" type=\"hidden\" value=\"" +
        formContextId +
        "\" />\n"
        "  <input id=\"narvoactionfrm\" name=\"narvoaction\" type=\"hidden\" value=\"none\" />\n"
        "  <input id=\"narvoactionelementfrm\" name=\"narvoactionelement\" type=\"hidden\" "
        "value=\"none\" />\n"
        "  <input id=\"narvoactionparam1frm\" name=\"narvoactionparam1\" type=\"hidden\" "
        "value=\"none\" />\n"
        "</form>\n\n"));
}

// ---------------------------------------------------------------------------
// Operations

std::string TQWidgetManager::AddWidgetObject(std::string id, TQHTMLStartKontextN& context,
                                             std::string event, TQWidgetHandler handler,
                                             std::map<std::string, std::string>& parameters) {
    TakeDocument(context);
    // An empty id would find the page itself (its id prints "").
    TQXMLComplexElement* element = id.empty() ? nullptr : currentDocument->FindObject("id", id);
    if (!element)
        return std::string();
    // Creates the set on first use. Later events for the same id join it, so "onclick" and
    // "onchange" can each have a handler.
    TQWidgetHandlerSet& set = widgets[id];
    TQXMLComplexElement* const before = set.element; // null for a new registration
    set.element = element;
    set.handlers[event] = std::move(handler);
    Link(element);
    // Runs after set.element has been replaced, as Unlink would otherwise still find the old
    // element in this set.
    if (before != element)
        Unlink(before);
    // Only the attribute is skipped; the handler is stored by now and answers when the page calls
    // the bridge itself.
    if (parameters.count("silent") != 0)
        return std::string();
    // For "onclick" this is narvowidgethandler(this, 'onclick'); with single quotes inside,
    // because both the attribute and the returned script put it in double quotes.
    std::string const call = "narvowidgethandler(this, '" + event + "');";
    *element << event + "=\"" + call + "\"";
    return "document.getElementById(\"" + id + "\").setAttribute(\"" + event + "\",\"" + call +
           "\");\n";
}

std::string TQWidgetManager::AddWidgetObjectSilent(std::string id, TQHTMLStartKontextN& context,
                                                   std::string event, TQWidgetHandler handler,
                                                   std::map<std::string, std::string>& parameters) {
    // The entry stays in the caller's map, so a later AddWidgetObject with the same map is silent
    // too.
    parameters["silent"] = "true";
    return AddWidgetObject(std::move(id), context, std::move(event), std::move(handler),
                           parameters);
}

std::string TQWidgetManager::AddModalWidget(std::string id, TQXMLComplexElement* element,
                                            TQHTMLStartKontextN& context) {
    TakeDocument(context);
    if (id.empty() || !element)
        return std::string();
    // The envelope takes the element out of any tree it is in (also out of
    // the envelope of an earlier showing).
    if (element->parent)
        element->parent->DetachChild(element);
    // Detached by now, an element shown again under the same id is not lost when the removal below
    // drops its old envelope.
    std::string result;
    // One modal widget per id: the earlier one would stay over the page with
    // nothing left to remove it.
    TQWidgetHandlerSet const& earlier = _FindWidgetObject(id);
    // A plain registration has neither layer and is not removed here; its set is replaced further
    // down. The removal erases the set, so earlier must not be read afterwards.
    if (earlier.lockElement || earlier.envelopeElement)
        result = RemoveWidgetObject(id, context);

    // Above every modal widget still shown, so its ids are the page's own.
    int const level =
        modalStack.empty() ? kFirstModalLevel : modalStack.back().level + kModalLevelStep;
    // The first modal widget gets lock 1000 and envelope 1001, the next 1005 and 1006. If the one
    // at 1000 is then removed, a new one gets 1010; if the one at 1005 is removed instead, 1005 is
    // used again.
    std::string const lockLevel = std::to_string(level);
    std::string const envelopeLevel = std::to_string(level + 1);

    // Holds the envelope until the page takes it, so an exception in between does not leak it.
    std::unique_ptr<TQHTML_div2> envelope(new TQHTML_div2("modalenvelope" + envelopeLevel, false));
    envelope->PushBackChildElement(element);
    *envelope << "style='position:fixed; transform: translate(-50%, -50%); top:50%; left:50%; "
                 "z-index:" +
                     envelopeLevel + ";'";

    auto* lock = static_cast<TQHTML_div2*>(
        currentDocument->AddToBody(new TQHTML_div2("modallock" + lockLevel, false)));
    *lock << "style='position:fixed; top:0; left:0; width:100%; height:100%; "
             "background-color:green; opacity:0.8; z-index:" +
                 lockLevel + ";'";
    result += lock->AsJavaScriptAdd();
    result += envelope->AsJavaScriptAdd();
    TQXMLComplexElement* shown = currentDocument->AddToBody(envelope.release());

    // The level is above the last one in the stack, which keeps the levels ascending and lets
    // back() give the highest.
    modalStack.push_back({element, level});
    TQWidgetHandlerSet set;
    set.marker = id;
    set.element = element;
    set.lockElement = lock;
    set.envelopeElement = shown;
    auto const stored = widgets.find(id);
    // Handlers registered earlier under this id go with the old set, so a modal widget's handlers
    // have to be added after it is shown.
    if (stored != widgets.end())
        Erase(stored);
    widgets[id] = std::move(set);
    Link(element);
    Link(lock);
    Link(shown);
    return result;
}

void TQWidgetManager::RequestWidget(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    std::string const action = BridgeField(in, "narvoaction", "content: ");
    std::string const elementId = BridgeField(in, "narvoactionelement", "content1: ");
    // Read only for the output; a handler that needs the parameter takes it from the request it is
    // given.
    BridgeField(in, "narvoactionparam1", "content2: ");
    // These 23 characters, line end included, also keep a "<!" in a handler's script beyond index
    // 10, so the bridge still evaluates the answer.
    std::string answer = "// NarvoWidget handler\n";
    TQWidgetHandlerSet& set = _FindWidgetObject(elementId);
    auto const handler = set.handlers.find(action);
    if (set.marker != kDummy && handler != set.handlers.end()) {
        // A copy: the handler may remove its own registration.
        TQWidgetHandler const call = handler->second;
        // After the call neither set nor handler may be used, as the entry they refer to may be
        // gone.
        answer += call(elementId, in);
    } else {
        // Reached for an unknown id as well as for an unknown event; the browser then evaluates
        // nothing but comments.
        answer += "// a handler for " + CommentText(elementId) + "/" + CommentText(action) +
                  " was not found.\n";
    }
    out.SetHTMLResponse200(answer);
}

std::string TQWidgetManager::RemoveWidgetObject(std::string id, TQHTMLStartKontextN& context) {
    std::string result;
    auto const found = widgets.find(id);
    if (found != widgets.end()) {
        // A copy, because the registration is erased below while the layers' pointers and ids are
        // still needed.
        TQWidgetHandlerSet const set = found->second;
        // The element goes before its envelope: with the envelope gone, getElementById would
        // return null for it and the script would stop with an error.
        result += RemovalText(id);
        std::string const lockId =
            set.lockElement ? set.lockElement->GetAttributeText("id", "") : "";
        std::string const envelopeId =
            set.envelopeElement ? set.envelopeElement->GetAttributeText("id", "") : "";
        if (set.lockElement)
            result += RemovalText(lockId);
        if (set.envelopeElement)
            result += RemovalText(envelopeId);
        // Erases the registration and, for a modal widget, its own level.
        RemoveWidgetObject(set.element);
        // The registration is already erased and unlinked, so dropping the elements from the tree
        // does not call back into the manager for them. A modal widget's element is no direct
        // child of the body; it goes with its envelope.
        if (context.document) {
            TQXMLComplexElement* body = context.document->Html()->TheBody();
            if (!id.empty())
                body->RemoveSubelement("id", id);
            if (!lockId.empty())
                body->RemoveSubelement("id", lockId);
            if (!envelopeId.empty())
                body->RemoveSubelement("id", envelopeId);
        }
    }
    std::cout << "ret: " + result + "\n" << std::flush;
    return result;
}

std::string TQWidgetManager::RemoveActionWidgetObject(std::string id, std::string event) {
    TQWidgetHandlerSet& set = _FindWidgetObject(id);
    if (set.marker == kDummy || set.handlers.count(event) == 0 || !set.element)
        return std::string();
    // The attribute is blanked, not removed, and the handler stays registered, so a request for
    // this event is still answered.
    set.element->ReplaceAttributeContent(event, "");
    return "document.getElementById(\"" + id + "\").setAttribute(\"" + event + "\",\"\");\n";
}

std::string TQWidgetManager::ChangeWidgetAttribute(std::string id, std::string attribute,
                                                   std::string value) {
    TQWidgetHandlerSet& set = _FindWidgetObject(id);
    if (set.marker == kDummy || !set.element)
        return std::string();
    // Changes the context's tree before the script is built, so a value the attribute rejects by
    // throwing gives the browser no script.
    set.element->ReplaceAttributeContent(attribute, value);
    return "document.getElementById(\"" + id + "\").setAttribute(\"" + attribute + "\",\"" + value +
           "\");\n";
}

std::string TQWidgetManager::ChangeWidgetHTML(std::string id, std::string html) {
    TQWidgetHandlerSet& set = _FindWidgetObject(id);
    if (set.marker == kDummy || !set.element)
        return std::string();
    // Removing the content can erase other entries from widgets while it runs; this pointer does
    // not depend on the map.
    TQXMLComplexElement* const element = set.element;
    // Registered elements inside go with their registrations.
    element->RemoveSubelements();
    // The same characters go into the tree and into a double-quoted JavaScript string, so
    // attribute values inside html take single quotes.
    element->PushBackChildElement(new TQHTML_text2(html));
    return "document.getElementById(\"" + id + "\").innerHTML=\"" + html + "\";\n";
}
