// TQHTMLStartKontextN: the second-generation request context, the server side
// of one browser page or dialog. It keeps what the first generation does for
// it (the request queue, the "HTTP request" jobs, the identifier map, the
// paths and the page stack) and adds its page (an owned HTML document), a map
// of named commands that the request entries run, an identifier of its own
// ("narvoid0x" + 32 hexadecimal digits drawn from the system's random source
// + "kjyde", never one of a living context) that every page it renders
// carries, a parent and at most one open child, the application's extended
// parameters ("startpath", default "nix"; "cgibinpath", default "";
// "no_standard_handler") and an inactivity timer (600 s, restarted by every
// request).
//
// Ownership: the context owns its document; the application's context map
// owns the context (the accept job files the default context "einzig"), and
// parent, open child and the extended parameters (a reference to the
// application's map, which must outlive the context) are not owned.
// Threads: the entries and handlers run in the context's request job under
// `mutex`; `timerMutex` is taken inside it (and alone by TimedOut, from any
// thread). The command map, the document and the flags are guarded by
// `mutex`: an application changes them from its handlers or before the
// context receives requests. A closing child takes its parent's `mutex`
// inside its own (child first, then parent); a parent never locks its child,
// which it only touches before the child is filed. `parent` and `openChild`
// are also read by other threads under the leaf `linkMutex_`, which their
// writers take inside `mutex`. The connected form widgets are guarded by the
// widgets' link lock (a leaf, see form_widgets.h): a widget moves to
// another context from that context's handler, and the destructor detaches
// the widgets on the retiring thread.
#pragma once

#include "base/us_timer.h"
#include "contexts/child_context.h"
#include "contexts/start_context.h"
#include "model/html_document.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class TQContextHost;
class TQHTML_Document2;
class TQHTMLStartKontextN;
class TQNarvoApplication;
class TQStringStorage;
class TQWidgetN;

// Creates the application's first context for the default context's index
// command: the opening context and the application in, a new context (owned
// by the caller) or null out. Factories written for the application context
// class convert, as it derives from TQHTMLStartKontextN.
using TQContextFactory =
    std::function<TQHTMLStartKontextN*(TQHTMLStartKontextN*, TQNarvoApplication*)>;

// A command handler: the context, the request, the response and the command.
using TQContextCommand =
    std::function<void(TQHTMLStartKontextN*, TQHTMLinHeader&, TQHTMLoutHeader&, std::string)>;

// A member function of a context class as a command. A command map copied
// into a context of another kind leaves the command unanswered.
template <class Context>
TQContextCommand TQMemberCommand(void (Context::*member)(TQHTMLinHeader&, TQHTMLoutHeader&,
                                                         std::string)) {
    return [member](TQHTMLStartKontextN* context, TQHTMLinHeader& in, TQHTMLoutHeader& out,
                    std::string name) {
        if (auto* own = dynamic_cast<Context*>(context))
            (own->*member)(in, out, std::move(name));
    };
}

// The browser event that makes an element submit a command form.
enum TQEventAttribute : std::int32_t {
    TQ_EVENT_CLICK = 0, // "onclick"
};

// The command form of _connect_element_method_POST: a "form" element with
// nothing of its own.
class TQHTML_CommandFormN1 : public TQHTML_BaseElement2 {
public:
    TQHTML_CommandFormN1();
    ~TQHTML_CommandFormN1() override;
};

class TQHTMLStartKontextN : public TQHTMLStartKontext {
public:
    // Application (never null: its scheduler runs the context's jobs; throws
    // TQException "a context needs its application" otherwise), a number kept
    // with the context, entry point, the application's extended parameters
    // (kept by reference), parent (may be null), forwarding title, and the
    // factory of the index command. Registers the standard commands "/",
    // "/index.html", "narvoreloadcommand" and "narvowidgethandler" unless the
    // parameters hold "no_standard_handler", and installs the SIGPIPE handler.
    TQHTMLStartKontextN(TQContextHost* host, unsigned int number, std::string entry,
                        std::map<std::string, std::string>& parameters,
                        TQHTMLStartKontextN* parentContext, std::string title,
                        TQContextFactory factory);
    // Detaches the form widgets connected to it (each one's context becomes
    // null: it acts on its own state alone from then on), drops the open
    // child (not owned) and deletes the document.
    ~TQHTMLStartKontextN() override;

    // Request entries (request handling and page building are in
    // start_context_n_requests.cpp). Each marks the response busy first and
    // ready last.
    void _HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) override;
    void _HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) override;
    void _HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) override;
    // True once the inactivity time-out has passed since the last request
    // (never with a time-out of 0). Any thread.
    bool TimedOut() override;

    // Appends the script that tells the page its context identifier to the
    // document's head (when there is a document and a main identifier).
    virtual void _set_id_script();
    // Puts the identifier into the head's script and into every form's
    // "narvoid" field, and an "empty" "narvogeometry" field into every form.
    // Throws TQException "the document can't be a nullptr".
    virtual void InsertFormNarvoid(std::string id);
    // Makes the element named `name` submit a new command form (action
    // `name`) when clicked; false when no element has that name. Throws
    // TQException "no HTML document defined".
    virtual bool _connect_element_method_POST(std::string name, TQEventAttribute event);
    // "index.html".
    virtual std::string _ApplicationEntryPoint();
    // Closes this context: lists its main identifier for removal (the worker
    // deletes the context once the answer is ready) and tells the parent
    // (ChildClosed, under the parent's mutex). Called from a handler of this
    // context, the parent answers the request: the browser goes back to the
    // parent's page, or, to a parent without a page of its own (the default
    // context), to the start its index gives (a new context of the
    // browser's own); without a parent the answer is this context's page
    // (nothing without a document). Called from a handler of the parent, the
    // parent's ChildClosed answers that request. Called from anywhere else
    // (another context's handler), the answer stays the caller's, and the
    // parent is told when this context is removed, with a request and an
    // answer of its own that go nowhere: no thread ever waits for a context's
    // mutex while it holds one other than a child's. The parent is told
    // once, however many sides close the context, and at the same instant:
    // a later close from the child's or the parent's handler answers the
    // parent's page without telling it again.
    virtual void CloseContext(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command);
    // The page as HTML text ("" without a document); the first call (and one
    // after idScriptRefresh was set) inserts the identifier script first.
    virtual std::string GetBuffer();
    // Called by a closing child with this context's mutex held: in the
    // child's request job (CloseContext takes it: child first, then parent;
    // a parent never locks its child), in this context's own request job, or
    // while the child is being removed. An open inset is taken out of the page
    // and the closing frame gets the page that reloads this one (without a
    // page the inset ends all the same, and nothing is answered) when the
    // child is the inset's; for any other child the answer is this context's
    // page, an open inset staying in it. Pops the child when it is the open
    // one.
    virtual void ChildClosed(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command,
                             TQHTMLStartKontextN* child);
    // Called with the form widget whose form was submitted and the value the
    // browser sent; does nothing here.
    virtual void CommandNarvoWidgetHandler(std::map<TQWidgetN*, std::string>& events);

    // A new identifier: "narvoid0x" + 32 lower-case hexadecimal digits (128
    // bits from the system's random source, never those of a living context)
    // + "kjyde". The context is not read: an identifier tells nothing of its
    // context's address, nor of earlier identifiers. Throws TQException "no
    // random bytes: ..." when the system gives none.
    static std::string _newContextID(TQHTMLStartKontextN* context);
    // Writes a line about the signal to standard error.
    static void SignalHandler(int signal);

    std::string _GetExtendedParam(std::string key, std::string fallback);
    std::map<std::string, std::string>& GetExtendedParams() { return extendedParams; }
    std::map<std::string, TQContextCommand>& _GetCommandMap() { return commands; }
    void RemoveHandler(std::string name);
    // The document; throws TQException "no HTML document defined" without one.
    TQHTML_Document2* GetTheDocument();
    // Sets each value that is 0 or more; a negative one keeps the stored value.
    void SetSize(int newWidth, int newHeight);
    std::pair<int, int> GetSize() const { return {width, height}; }
    // The inactivity time-out in seconds (0: never); 600 by default.
    void SetTimeout(int seconds);
    // The open child becomes `child` (nothing is deleted); returns it.
    TQHTMLStartKontextN* _pushStack(TQHTMLStartKontextN* child);
    void _popStack();

    // The standard index command: the factory's new context, to which the
    // browser is forwarded (the forwarding page is the answer, not this
    // context's page: the default context serves every browser); without
    // one, this context's page; without a page either, nothing (the entry
    // answers an empty page) and a line in the failure log.
    void CommandIndex(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command);
    // The standard "narvowidgethandler" command: hands the submitted form
    // widget and its value to CommandNarvoWidgetHandler, then answers the page.
    // A request whose "narvoid" is none of this context's (its context is
    // gone, so it reached the default context) gets what the index gives.
    void CommandNarvoWidgetHandler_intern(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                          std::string command);

    // Files a form widget under its name (replacing one filed under it) and
    // remembers it, so that the context's destruction detaches it (a widget
    // without a name is only remembered); null does nothing. TQWidgetN::Connect
    // does this itself. Takes the widgets' link lock (a leaf).
    void ConnectWidget(TQWidgetN* widget);
    // Forgets the widget and erases its entry when that still holds this
    // widget (one connected later under the same name stays); null does
    // nothing. A widget does this itself when it is destroyed or connected
    // elsewhere. Takes the widgets' link lock.
    void DisconnectWidget(TQWidgetN* widget);
    // The widget filed under the name, or null, read under the link lock.
    TQWidgetN* ConnectedWidget(std::string const& name);

    // Opening a child context (contexts/child_context.cpp). The response
    // takes the child (it owns it until the worker files it under the
    // child's main identifier, identifiers declared before in the same
    // response becoming secondary). A null child throws TQException "context
    // must set" before anything changes. Called from this context's handlers,
    // before the child receives requests.
    //
    // Modal: the answer is the child's page; the child becomes the open one.
    void SetNewContextModal(TQHTMLStartKontextN* child, TQHTMLoutHeader& out);
    // Not modal: a 303 to target + "narvoid=" + id when the target ends in
    // "?"; otherwise this context's page becomes a forwarding page that posts
    // to the target, answered as 201 Created. The open child stays.
    void SetNewContextNotModal(TQHTMLStartKontextN* child, std::string target,
                               TQHTMLoutHeader& out);
    // Modal inset: this context's page again, with the child's page in an
    // inline frame ("modalbox" + id, the child's size) over a translucent
    // layer, placed from the request's geometry (centred, or at the page's
    // top left); the hidden reload form is added to the page unless it holds
    // it already (a page loaded since the last inset does not). Until the child
    // closes, every request is answered as "narvoreloadcommand". Throws
    // TQException "no HTML document defined" without a document, before the
    // child is taken (the caller still owns it).
    void SetNewContextModalInset(TQHTMLStartKontextN* child, TQHTMLoutHeader& out,
                                 TQHTMLinHeader& in, TQInsetPosition position);

    // Page building. The loaders replace the document and return true. A
    // template that cannot be read (no such file, unreadable, a directory, a
    // stored page that holds none) leaves the page as it was: the reason is
    // logged at level 0 and the result is false. A text the reader rejects
    // throws its TQException, and the page stays as well. A stored page of
    // that name is used (with its placeholders replaced), else the file
    // below the start path.
    bool _loadDocumentTemplate(std::string name, std::map<std::string, TQStringStorage>& pages);
    // The file at `path` itself, without start path and stored pages.
    bool _readDocumentTemplate(std::string path);
    // Scripts and canvases print with an end tag even when empty.
    void _clean_post_load();
    // A script that scrolls the browser to (x, y); at most one in the page.
    void SetScrollTo(int x, int y);
    void UnsetScrollTo();
    // The geometry script ("/narvogeometry.js").
    std::string _getNarvoGeometry();

    // When a derived application context lives in the map, forgets `gone`
    // as parent and as open child (under this context's mutex); `gone` may
    // be deleted already and is not touched. Called for every context when
    // one is removed, so no pointer outlives its context.
    void ForgetRelative(TQHTMLStartKontextN* gone);
    // Called on the parent of a child that is being removed, once the child
    // is retired (it handles no more requests) and before it is deleted:
    // tells this context (ChildClosed, with a request and an answer that go
    // nowhere) when the child was closed from elsewhere and not told yet
    // (see CloseContext), then forgets it (ForgetRelative).
    void ChildRemoved(TQHTMLStartKontextN* child);
    // The parent (under the link mutex).
    TQHTMLStartKontextN* Parent();
    // A number of this context's own, never given to another context of the
    // process (an address is, once the context is freed). Any thread.
    std::uint64_t Serial() const { return identity_.serial; }
    // The Serial of the parent given at construction (0 without one): tells
    // the parent from a context made later at its address. Any thread.
    std::uint64_t ParentSerial() const { return parentSerial_; }
    // Whether the application's bound on living contexts may retire it now:
    // idle (Idle) and without an open child. Never waits.
    bool Retirable();
    // When the last request came (construction until one came), on the
    // steady clock. Any thread.
    std::chrono::steady_clock::time_point LastRequest();

    // Members in this order; see the header comment for their locks.
    TQNarvoApplication* application;          // not owned
    TQHTMLStartKontextN* openChild = nullptr; // not owned
    TQHTMLStartKontextN* parent;              // not owned
    bool reloadFormInserted = false;
    std::string insetId; // while not empty every request runs "narvoreloadcommand"
    bool idScriptRefresh = false;
    bool idScriptInserted = false;
    TQHTML_Document2* document = nullptr; // owned
    std::map<std::string, TQContextCommand> commands;
    TQContextFactory contextFactory;
    std::mutex timerMutex;
    int timeoutSeconds = 600;     // guarded by timerMutex
    TQusTimer inactivityTimer;    // guarded by timerMutex
    unsigned int formCounter = 0; // the next "formcommand<n>"
    // Not owned; guarded by the widgets' link lock (TQWidgetN), which
    // widgets moving to other contexts take: read it through
    // ConnectedWidget once the context may receive requests.
    std::map<std::string, TQWidgetN*> connectedWidgets;
    std::string entryPoint;
    std::string forwardTitle;
    int width = 0; // inset size in CSS pixels
    int height = 0;
    std::map<std::string, std::string>& extendedParams;

protected:
    TQContextHost* Host() const { return host_; }
    // Deletes the document and puts `next` (owned from the call on), or an
    // empty one, in its place.
    void ReplaceDocument(TQHTML_Document2* next = nullptr);

private:
    // What a request's command is: "narvocommand", else the lookup path;
    // while an inset is open always "narvoreloadcommand".
    std::string SelectCommand(TQHTMLinHeader& in);
    void RestartTimer();
    // Stored pages, the built-in scripts and, last, files and programs.
    void AnswerWithoutCommand(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // Files below the start path and programs below the CGI path.
    void AnswerFromFiles(TQHTMLinHeader& in, TQHTMLoutHeader& out);
    // The first steps of every opening: the response takes the child, whose
    // main identifier it declares.
    std::string DeclareChild(TQHTMLStartKontextN* child, TQHTMLoutHeader& out);
    // Every widget that names this context forgets it.
    void DetachWidgets();
    // ConnectWidget and DisconnectWidget with the widgets' link lock held
    // (by the widget, which moves its link in one step).
    friend class TQWidgetN;
    void FileWidget(TQWidgetN* widget);
    void UnfileWidget(TQWidgetN* widget);
    // Not modal: declares the child and forwards the browser to the target;
    // with keepPage the forwarding page becomes this context's page.
    void ForwardToChild(TQHTMLStartKontextN* child, std::string const& target, TQHTMLoutHeader& out,
                        bool keepPage);
    // What the index answers: a new context from the factory, to which the
    // browser is forwarded, else this context's page (nothing without one).
    void AnswerStart(TQHTMLoutHeader& out);
    // The parent's ChildClosed for this closing context (when `tell`; a
    // close told already from another side answers the parent's page
    // alone), with the parent's mutex held.
    void TellParent(TQHTMLStartKontextN& opener, TQHTMLinHeader& in, TQHTMLoutHeader& out,
                    std::string command, bool tell);
    // ForgetRelative with `mutex` held.
    void ForgetLocked(TQHTMLStartKontextN* gone);
    // Whether a retired child still has something for this context to do:
    // a close to tell, or a link to forget. Takes only the link mutexes.
    bool KnowsChild(TQHTMLStartKontextN* child);

    // The identifier drawn for the context at construction, kept out of new
    // identifiers while the context lives, and its serial number.
    struct Identity {
        Identity();
        Identity(Identity const&) = delete;
        Identity& operator=(Identity const&) = delete;
        ~Identity();
        std::string const text;
        std::uint64_t const serial;
    };

    // Every widget whose context is this one (connectedWidgets holds one per
    // name); not owned. Guarded like connectedWidgets, by the link lock.
    std::set<TQWidgetN*> widgets_;
    TQContextHost* host_;
    std::uint64_t const parentSerial_;
    // The Serial of the child shown as the inset while insetId is not empty
    // (0 otherwise): only that child's close ends the inset. Guarded by
    // `mutex`, like insetId.
    std::uint64_t insetSerial_ = 0;
    // Guards the writes of `parent` (made under `mutex` as well) and its
    // reads by threads that do not hold `mutex`, and the close state; a
    // leaf.
    std::mutex linkMutex_;
    // Whether this context was closed and its parent told (ChildClosed), or
    // closed from elsewhere and the parent still to be told, with the
    // command, when the context is removed. Under linkMutex_.
    enum class CloseState { open, told, pending };
    CloseState closeState_ = CloseState::open;
    std::string closeCommand_;
    // When the last request came, on the steady clock: a step of the wall
    // clock (a device setting its clock at boot) must not time out every
    // context at once. Guarded by timerMutex.
    std::chrono::steady_clock::time_point lastRequest_;
    Identity const identity_;
};
