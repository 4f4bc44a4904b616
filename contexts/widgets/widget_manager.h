// TQWidgetManager: the DHTML widget manager of an application context. An
// application registers an element of the context's page under its id with
// an event name ("onclick", ...) and a handler; the manager puts a bridge
// script and a hidden form into the page and gives the element an event
// attribute that calls the bridge, which posts the event with XMLHttpRequest
// (multipart/form-data: "narvoid", "narvoaction", "narvoactionelement",
// "narvoactionparam1") to "narvowidget.handler". RequestWidget calls the
// handler and answers with the JavaScript it returns, which the bridge
// evaluates. Every other operation also returns JavaScript, which changes
// the displayed page the way the operation changed the context's element
// tree. Modal widgets sit in a centred envelope over a lock layer that
// covers the window; each gets lock and envelope ids ("modallock<level>",
// "modalenvelope<level + 1>") that no other modal widget of the page has.
//
// Texts are inserted into the JavaScript as given, not escaped (callers pass
// text valid inside a double-quoted string), except in the "not found"
// answer, which takes request fields only without line ends and "<".
//
// Ownership: the manager owns no element; the page owns what it points at.
// It links every element it points at, and the page itself, to itself
// (SetWidgetManager), so an element deleted by any means is forgotten at
// once, and a page that is deleted takes every registration with it: a
// registration never outlives its element. Forgetting an element that still
// exists clears its link; the destructor clears them all, so it must run
// while the page still exists (the context destroys it before its page).
// Threads: no lock; used from the owning context's request handlers under
// the context mutex, like the element tree.
#pragma once

#include "model/element.h"

#include <deque>
#include <functional>
#include <map>
#include <string>

class TQHTML_Document2;
class TQHTMLStartKontextN;
class TQHTMLinHeader;
class TQHTMLoutHeader;

// A widget handler: the id of the element that fired and the request in,
// JavaScript for the browser out.
using TQWidgetHandler = std::function<std::string(std::string, TQHTMLinHeader&)>;

// What the manager keeps per widget id.
class TQWidgetHandlerSet {
public:
    // "narvodummy" in the manager's dummy set, the id in a set of a modal
    // widget, empty in a set made by AddWidgetObject.
    std::string marker;
    TQXMLComplexElement* element = nullptr;          // the page's element; not owned
    TQXMLComplexElement* lockElement = nullptr;      // modal: the lock layer; not owned
    TQXMLComplexElement* envelopeElement = nullptr;  // modal: the envelope; not owned
    std::map<std::string, TQWidgetHandler> handlers; // event name to handler
};

class TQWidgetManager : public TQWidgetManager_base {
public:
    // No registrations, no page yet.
    TQWidgetManager();
    TQWidgetManager(TQWidgetManager const&) = delete;
    TQWidgetManager& operator=(TQWidgetManager const&) = delete;
    // Forgets everything and unlinks the elements it pointed at.
    ~TQWidgetManager() override;

    // Told by an element that it is being deleted (or called with a
    // registered element): erases the registrations of that element, drops a
    // modal widget of it from the stacking order, and forgets a lock layer or
    // envelope of it. When the element is the page, every registration goes.
    void RemoveWidgetObject(TQXMLComplexElement* element) override;
    // Forgets every registration (unlinking the elements). The page, its form
    // identifier and the modal widgets' stacking order stay.
    virtual void clear();
    // Removes the widget registered under id: its element (a direct child of
    // the body; one deeper stays in the context's tree, while the browser
    // removes it) and, for a modal widget, its lock layer and envelope with
    // the element inside. Returns the JavaScript that removes them from the
    // displayed page; "" for an id that is not registered.
    virtual std::string RemoveWidgetObject(std::string id, TQHTMLStartKontextN& context);
    // Registers the handler for the event on the element of the context's
    // page whose "id" is id (a second handler for the same event replaces
    // the first) and gives the element the event attribute that calls the
    // bridge. Returns the JavaScript that gives the displayed element the
    // attribute; "" when the page has no such element (nothing registered)
    // or when the parameters hold "silent" (the page calls the bridge
    // itself). The first registration in a page installs the bridge and its
    // form; the first after the context changed its page forgets the old
    // page's registrations. Throws TQException "no HTML document defined"
    // when the context has no page (nothing changes).
    virtual std::string AddWidgetObject(std::string id, TQHTMLStartKontextN& context,
                                        std::string event, TQWidgetHandler handler,
                                        std::map<std::string, std::string>& parameters);
    // Stores "silent" = "true" in the caller's parameters, then registers
    // through AddWidgetObject, which returns "".
    virtual std::string AddWidgetObjectSilent(std::string id, TQHTMLStartKontextN& context,
                                              std::string event, TQWidgetHandler handler,
                                              std::map<std::string, std::string>& parameters);
    // Shows element as a modal widget: a lock layer over the window and an
    // envelope holding the element, both appended to the body, above every
    // modal widget shown before. The page owns the element from then on. A
    // modal widget shown before under the same id is removed first. Returns
    // the JavaScript that shows them in the displayed page (after the removal
    // of the earlier one); "" for an empty id or a null element (which stays
    // the caller's). Throws like AddWidgetObject.
    virtual std::string AddModalWidget(std::string id, TQXMLComplexElement* element,
                                       TQHTMLStartKontextN& context);
    // Answers one bridge request: the registered handler's JavaScript after
    // the line "// NarvoWidget handler", or a comment that none was found.
    // Answered with SetHTMLResponse200 (201 for the bridge's POST). A
    // handler's exception (std::bad_function_call for an empty one) passes,
    // with nothing answered.
    virtual void RequestWidget(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // Blanks the event attribute of a registered handler's element (the
    // handler stays); "" when there is no such handler.
    virtual std::string RemoveActionWidgetObject(std::string id, std::string event);
    // Sets an attribute of the registered element; "" when id is unknown.
    // A typed attribute's parse failure passes.
    virtual std::string ChangeWidgetAttribute(std::string id, std::string attribute,
                                              std::string value);
    // Replaces the registered element's content by the HTML text; "" when id
    // is unknown.
    virtual std::string ChangeWidgetHTML(std::string id, std::string html);

    // The set registered under id, or the dummy set.
    TQWidgetHandlerSet& _FindWidgetObject(std::string id);
    // The first set (in id order) whose element is e, or the dummy set.
    TQWidgetHandlerSet& _FindWidgetObject(TQXMLComplexElement* e);
    // Forgets every registration; as clear().
    void _RemoveOldObjects();
    // Puts the bridge script (id "narvowidget") into the page's head and the
    // hidden form "narvowidgetform" into its body, unless the page has the
    // script already.
    void _InsertScriptHandler();

    // The modal widget of a stacking level: lock layer at `level`, envelope
    // at `level` + 1.
    struct ModalLevel {
        TQXMLComplexElement* element; // not owned
        int level;
    };

    TQWidgetHandlerSet dummySet;                       // marker "narvodummy", never stored
    std::map<std::string, TQWidgetHandlerSet> widgets; // widget id to its set
    TQHTML_Document2* currentDocument = nullptr;       // the page registered against; not owned
    std::string formContextId;                         // "narvoid" of the hidden form
    std::deque<ModalLevel> modalStack;                 // newest last, levels ascending

private:
    // The document check: registrations belong to the context's page.
    void TakeDocument(TQHTMLStartKontextN& context);
    void Link(TQXMLComplexElement* element);
    // Clears the element's link unless the manager still points at it.
    void Unlink(TQXMLComplexElement* element);
    bool Refers(TQXMLComplexElement* element) const;
    // Erases the set and unlinks what only it pointed at.
    void Erase(std::map<std::string, TQWidgetHandlerSet>::iterator set);
    // Forgets the page with every element in it.
    void ForgetDocument();
};

// The browser side of the bridge: narvowidgethandlerP1, narvowidgethandler,
// narvowidgetsuccess and narvosubmit.
std::string TQWidgetBridgeScript();
