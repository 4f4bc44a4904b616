// TQHTMLKontextN: the base class of an application's own contexts, the ones
// its context factory returns and its handlers open as dialogs and
// sub-pages. A second-generation context whose index commands ("/",
// "/index.html", "narvoreloadcommand") show its own page (its factory never
// makes a context), which owns a DHTML widget manager and answers the widget
// bridge ("/narvowidget.handler"), and which can show a reload-status page:
// a "Loading..." page that polls the context every half second
// ("reloadstatuspage") until _reloadStatusPageHTML_status() reports the work
// done, and then posts the browser on to a target page.
//
// Ownership: the widget manager lives exactly as long as the context and is
// destroyed before its page. Threads: as TQHTMLStartKontextN: everything
// runs in the context's request job under its mutex. A poll that finds the
// work unfinished waits 500 ms in that job before it answers, so the
// context answers nothing else meanwhile; the status hook is called there,
// and must read state that other threads change safely.
#pragma once

#include "contexts/start_context_n.h"
#include "contexts/widgets/widget_manager.h"

#include <chrono>
#include <map>
#include <string>

class TQHTMLKontextN : public TQHTMLStartKontextN {
public:
    // How long a poll waits before it answers that the work goes on.
    static constexpr std::chrono::milliseconds kReloadStatusPause{500};

    // Application (the TQNarvoApplication, which converts to its host
    // interface where its class is known), number, entry point (also what
    // _ApplicationEntryPoint returns), the application's extended parameters (kept by reference)
    // and the parent (may be null); forwarding title "" (forwarding pages
    // say "Forward"). Registers "/narvowidget.handler", "/reloadstatuspage",
    // "/reloadstatuspageA" and "reloadstatuspage" also when the parameters
    // hold "no_standard_handler". Throws as the base without an application.
    TQHTMLKontextN(TQContextHost* host, unsigned int number, std::string entry,
                   std::map<std::string, std::string>& parameters,
                   TQHTMLStartKontextN* parentContext);
    ~TQHTMLKontextN() override;

    std::string _ApplicationEntryPoint() override;

    // Answers a bridge request through the widget manager.
    void RequestWidget(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command);

    // Answers a poll of the reload-status page (the command
    // "reloadstatuspage"; the two paths without that command are left to
    // the request entry, which sends the page): while the status hook says
    // no, after a pause, the script that polls again; then the script that
    // submits the final form.
    virtual void _CommandReloadStatusPage(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                          std::string command);
    // Replaces the page by the reload-status page, whose final form posts
    // to target. The request entry sends it when the handler answers nothing.
    virtual void _reloadStatusPageHTML(std::string target);
    // The element the reload-status page shows (the page owns it), or null;
    // null here.
    virtual TQXMLComplexElement* _reloadStatusPageHTML_content(std::string unused);
    // True once the work is done; false here.
    virtual bool _reloadStatusPageHTML_status();

    TQWidgetManager widgetManager;
};

// The reload-status page's polling script (doloadXMLDocument).
std::string TQReloadStatusScript();
