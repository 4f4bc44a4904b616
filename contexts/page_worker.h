// Page workers: the pages of a first-generation context. A page is an HTML
// document that also answers requests: the context keeps its pages on a stack,
// the top page's command map names the page that handles a request path, and
// what that page's PreWork, Work, Enter and Back return decides whether the
// stack grows, stays or shrinks (null: go back; the page itself: stay; another
// page: show it). A page may embed inline frames whose body a content object
// (TQIFrameContent) renews once a second, and may turn links to its commands
// into form submissions.
//
// Ownership: a page owns its document and the contents of `frames`; the pages
// named in `commands` and the context are not owned. A page belongs to one
// context and is used only from that context's request job, one request at a
// time (under the context's mutex).
#pragma once

#include "contexts/iframe_content.h"
#include "model/html/element_family.h"
#include "model/html_document.h"

#include <map>
#include <memory>
#include <string>

class TQHTMLStartKontext;
class TQHTMLinHeader;
class TQHTMLoutHeader;

class TQContextWorkerObject : public TQHTML_Document2 {
public:
    // An empty document of type "HTMLDocument", no commands, no frames,
    // formCounter 0. The context may be null.
    TQContextWorkerObject(TQHTMLStartKontext* owner, std::string pageName);
    // Deletes the frame contents; the pages in `commands` stay their owners'.
    ~TQContextWorkerObject() override;

    // Hook for a page that sets its own identifier script; empty here.
    virtual void _set_id_script();
    // Answers the requests of the page's frames: the form field "narvoid"
    // naming a frame gets the loading page, the frame's identifier + "s" the
    // script with the content's current text. Returns the page itself when it
    // answered, null otherwise (the context then calls Work).
    virtual TQContextWorkerObject* PreWork(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                           std::string url);
    // The page's handling of a request; returns the page itself here.
    virtual TQContextWorkerObject* Work(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string url);
    // Called when a POST brought the page onto the stack: calls Work, ignores
    // its result and returns the page itself.
    virtual TQContextWorkerObject* Enter(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string url);
    // Called when the page above it was closed; as Enter.
    virtual TQContextWorkerObject* Back(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string url);

    // The page that `commands` holds for the path, or null.
    TQContextWorkerObject* CommandHandler(std::string const& url);

    // Puts an inline frame (width, height, the text "loading the graphic") in
    // place of the element whose attribute attrName prints attrValue (appended
    // to the document when there is none). The frame's identifier is prefix +
    // the number of frames so far; its source is source + "&narvoid=" +
    // identifier; the page owns content from the call on, and the context (when
    // there is one) files the identifier and identifier + "s" as its own.
    // Throws TQException for a null content or one the page already holds,
    // before anything changes.
    void InsertIFrame(std::string attrName, std::string attrValue, std::string prefix,
                      std::string width, std::string height, std::string source,
                      TQIFrameContent* content);
    // The same frame inside a movable window with a title bar; the identifier
    // gets "abcde" appended. Width and height are decimal numbers
    // (std::invalid_argument otherwise, before anything changes).
    void InsertIWindow(std::string attrName, std::string attrValue, std::string prefix,
                       std::string width, std::string height, std::string source,
                       TQIFrameContent* content, std::string title);
    // Gives every form the hidden field "sessionid" and turns every link whose
    // href names a command (its path without the leading "/") into a click
    // that posts a command form ("formcommand" + formCounter) to it. An empty
    // command path throws std::out_of_range.
    void ReplaceHREFCommands();

    // Request path -> the page that handles it (not owned; may be this page).
    std::map<std::string, TQContextWorkerObject*> commands;
    TQHTMLStartKontext* context;
    // Number of the next command form, shared with the select widget.
    unsigned int formCounter = 0;
    // Frame identifier -> its content (owned).
    std::map<std::string, std::unique_ptr<TQIFrameContent>> frames;
    // Frame identifier + "s" -> the same content (not owned).
    std::map<std::string, TQIFrameContent*> frameScripts;
    // The URL (with a query part) the frames' reload script requests.
    std::string name;

private:
    std::string AddFrame(std::string const& prefix, std::string const& suffix, std::string& source,
                         TQIFrameContent* content);
};

// The page that shows the error page file "htmlroot/runtimeerror.html" of the
// working directory (an empty document when the file is missing); no context,
// an empty name. The text is not used. Read failures of the file pass on.
class TQContextWorkerObject_error_and_go : public TQContextWorkerObject {
public:
    explicit TQContextWorkerObject_error_and_go(std::string text);
    ~TQContextWorkerObject_error_and_go() override;
};

// A hidden form that posts a command: id name, method "POST", the action, and
// the hidden fields "cf_option" (id name + "_text", value "1") and "sessionid"
// (value "47K802QRT"). Scripts set "cf_option" and submit it.
class TQHTML_CommandForm : public TQHTML_form2 {
public:
    TQHTML_CommandForm(std::string formName, std::string formAction);
    ~TQHTML_CommandForm() override;
};
