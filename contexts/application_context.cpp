// The application context: the widget bridge's command and the
// reload-status page.
#include "contexts/application_context.h"

#include "model/html/element_family.h"

#include <thread>

// The function sends a single poll: it posts the form idreloadstatuspage and evaluates the answer.
// Polling goes on only because the server's answer calls doloadXMLDocument again; status codes
// other than 200 and 201 are not evaluated.
std::string TQReloadStatusScript() {
    return "\n"
           "//reloading the page periodically\n"
           "\n"
           "function doloadXMLDocument()\n"
           "{\n"
           "  try\n"
           "  {\n"
           "    if(window.XMLHttpRequest)\n"
           "    {\n"
           "      xmlhttpreq = new XMLHttpRequest();\n"
           "    }\n"
           "    xmlhttpreq.onreadystatechange=function()\n"
           "    {\n"
           "      if(xmlhttpreq.readyState==4 && (xmlhttpreq.status==200 || "
           "xmlhttpreq.status==201))\n"
           "      {\n"
           "\teval(xmlhttpreq.responseText);\n"
           "      }\n"
           "    }\n"
           "    theform = document.getElementById(\"idreloadstatuspage\");\n"
           "    formdata = new FormData(theform);\n"
           "    xmlhttpreq.open(\"POST\",\"reloadstatuspageA\");\n"
           "    xmlhttpreq.send(formdata);\n"
           "  }\n"
           "  catch(e)\n"
           "  {\n"
           "  }\n"
           "}\n";
}

TQHTMLKontextN::TQHTMLKontextN(TQContextHost* host, unsigned int contextNumber, std::string entry,
                               std::map<std::string, std::string>& parameters,
                               TQHTMLStartKontextN* parentContext)
    : TQHTMLStartKontextN(host, contextNumber, std::move(entry), parameters, parentContext, "",
                          [](TQHTMLStartKontextN*, TQNarvoApplication*) {
                              return static_cast<TQHTMLStartKontextN*>(nullptr);
                          }) {
    // Assigned after the base constructor has run, so these entries replace any it made under the
    // same keys.
    commands["/narvowidget.handler"] = TQMemberCommand(&TQHTMLKontextN::RequestWidget);
    commands["/reloadstatuspage"] = TQMemberCommand(&TQHTMLKontextN::_CommandReloadStatusPage);
    commands["/reloadstatuspageA"] = TQMemberCommand(&TQHTMLKontextN::_CommandReloadStatusPage);
    commands["reloadstatuspage"] = TQMemberCommand(&TQHTMLKontextN::_CommandReloadStatusPage);
}

TQHTMLKontextN::~TQHTMLKontextN() = default;

std::string TQHTMLKontextN::_ApplicationEntryPoint() {
    return entryPoint;
}

void TQHTMLKontextN::RequestWidget(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string) {
    widgetManager.RequestWidget(in, out);
}

void TQHTMLKontextN::_CommandReloadStatusPage(TQHTMLinHeader&, TQHTMLoutHeader& out,
                                              std::string command) {
    if (command != "reloadstatuspage")
        return;
    // The status is asked once, before the pause. Work that ends 10 ms into the 500 ms wait is
    // still answered with another poll, and the next poll finds it done.
    if (!_reloadStatusPageHTML_status()) {
        std::this_thread::sleep_for(kReloadStatusPause);
        // The first line is a script comment, so the line break after it is needed: without it the
        // call would be commented out too.
        out.SetHTMLResponse200("//narvojs\ndoloadXMLDocument();\n");
        return;
    }
    // Nothing here calls doloadXMLDocument, so this answer ends the polling.
    out.SetHTMLResponse200("//narvojs\ndocument.getElementById('idloadfinalpage').submit();\n");
}

void TQHTMLKontextN::_reloadStatusPageHTML(std::string target) {
    // Must come first, as everything below is added to the new document.
    ReplaceDocument();
    std::string const id = GetMainContextID();
    InsertFormNarvoid(id);
    document->AddToHead(new TQHTML_meta2("charset='utf-8'"));
    document->AddToHead(new TQHTML_title2("Loading... " + target));
    document->AddToHead(new TQHTML_script2("", TQReloadStatusScript()));

    auto* poll = static_cast<TQHTML_form2*>(
        document->AddToBody(new TQHTML_form2("reloadstatuspageA", "POST")));
    // The polling script looks the form up by this id, so the two must change together.
    poll->id = "idreloadstatuspage";
    poll->PushBackChildElement(new TQHTML_input2_hidden("", id, "narvoid"));
    // The handler answers only to this command text; the path in the form's action would not pass
    // its check.
    poll->PushBackChildElement(new TQHTML_input2_hidden("", "reloadstatuspage", "narvocommand"));

    auto* finish =
        static_cast<TQHTML_form2*>(document->AddToBody(new TQHTML_form2(target, "POST")));
    // The handler's last answer submits the form by this id.
    finish->id = "idloadfinalpage";
    finish->PushBackChildElement(new TQHTML_input2_hidden("", id, "narvoid"));

    document->AddToBody(_reloadStatusPageHTML_content(""));
    // Added last, so that both forms are already in the page when the first poll looks for its
    // own.
    document->AddToBody(new TQHTML_script2("", "\n  doloadXMLDocument();\n"));
}

TQXMLComplexElement* TQHTMLKontextN::_reloadStatusPageHTML_content(std::string) {
    return nullptr;
}

// A derived class that shows the page must override this, or the browser polls without end.
bool TQHTMLKontextN::_reloadStatusPageHTML_status() {
    return false;
}
