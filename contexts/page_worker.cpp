/*
 * Implements the base of a page worker, an element tree that answers requests, and feeds the
 * inline frames in it. Inserting a frame files its content under two identifiers: one for the
 * frame's page and the same with "s" added for its script. PreWork answers the first with a
 * loading page, which then keeps asking for the second, and each answer of the content replaces
 * the frame's body. ReplaceHREFCommands turns links to the page's commands into posted forms; it
 * reaches just the links and forms that are in the tree when it runs.
 */
#include "contexts/page_worker.h"

#include "base/exception.h"
#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "contexts/start_context.h"
#include "reader/data_reader.h"

#include <utility>

namespace {

// Appends a new element; should the append fail, the element is freed.
template <class Element>
Element* Append(TQXMLComplexElement& parent, std::unique_ptr<Element> child) {
    parent.PushBackChildElement(child.get());
    // Released only after the append has returned: from here the parent owns the element and the
    // caller merely borrows the pointer.
    return child.release();
}

// The page an inline frame shows until its content answers: it asks for the
// frame's script once a second.
std::string LoadingPage(std::string const& pageName, std::string const& id) {
    // For page "p.html?a=1" and frame "g0" the script address is "p.html?a=1&narvoid=g0s", so
    // pageName must already carry a query. Each round adds a new script element, because a browser
    // loads an element's source once. The answer replaces the body alone, so the timer runs on and
    // the frame keeps refreshing.
    return "<!DOCTYPE html>\n"
           "<html><head><title>Dravoni NarvoFrame</title><script>\n"
           "function DoReload()\n"
           "{\n"
           "heads=document.getElementsByTagName(\"head\");\n"
           "script_element=document.createElement(\"script\");\n"
           "script_element.type=\"text/javascript\";\n"
           "script_element.src=\"" +
           pageName + "&narvoid=" + id +
           "s\";\n"
           "heads[0].appendChild(script_element);\n"
           "window.setTimeout(\"DoReload()\",1000);\n"
           "}\n"
           "</script></head><body onload=\"window.setTimeout('DoReload()',1000);\">\n"
           "loading the graphic...\n"
           "</body></html>\n";
}

std::string const kSessionId = "47K802QRT";

} // namespace

TQContextWorkerObject::TQContextWorkerObject(TQHTMLStartKontext* owner, std::string pageName)
    : context(owner), name(std::move(pageName)) {}

TQContextWorkerObject::~TQContextWorkerObject() = default;

void TQContextWorkerObject::_set_id_script() {}

TQContextWorkerObject* TQContextWorkerObject::PreWork(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                      std::string url) {
    std::string frameId = "not set";
    in.GetFormString("narvoid", frameId);
    // The identifier alone tells the two requests of a frame apart: "g0" gets the loading page,
    // "g0s" the content's script, and any other gives null with out untouched.
    if (frames.count(frameId) != 0) {
        out.SetContentbuffer(LoadingPage(name, frameId));
        out.status = 264;
        out.CreateHeader(200, "OK", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
        return this;
    }
    auto const script = frameScripts.find(frameId);
    if (script == frameScripts.end())
        return nullptr;
    std::string first;
    std::string second;
    if (script->second->Work_IFrame(in, std::move(url), first, second) == 0)
        return nullptr;
    // An answer without text becomes an empty script, which leaves the frame's body as it is.
    out.SetContentbuffer(second.empty() ? std::string()
                                        : "document.body.innerHTML = \"" + second + "\";\n");
    out.status = 264;
    out.CreateHeader(200, "OK", 0, TQ_MIME_TYPE_TEXT_JAVASCRIPT, 1);
    return this;
}

TQContextWorkerObject* TQContextWorkerObject::Work(TQHTMLinHeader&, TQHTMLoutHeader&, std::string) {
    return this;
}

TQContextWorkerObject* TQContextWorkerObject::Enter(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                    std::string url) {
    // The worker that Work returns is dropped: entering a page stays on this worker whatever Work
    // answers. Back does the same.
    Work(in, out, std::move(url));
    return this;
}

TQContextWorkerObject* TQContextWorkerObject::Back(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                   std::string url) {
    Work(in, out, std::move(url));
    return this;
}

TQContextWorkerObject* TQContextWorkerObject::CommandHandler(std::string const& url) {
    // The url must equal the key in full, including the first character that ReplaceHREFCommands
    // cuts off when it looks for links.
    auto const found = commands.find(url);
    return found == commands.end() ? nullptr : found->second;
}

// Files the content under a new identifier and returns it. The page deletes
// its contents once each, so one that it holds already is refused.
std::string TQContextWorkerObject::AddFrame(std::string const& prefix, std::string const& suffix,
                                            std::string& source, TQIFrameContent* content) {
    if (!content)
        throw TQException("frame without content", __LINE__, "src");
    for (auto const& frame : frames)
        if (frame.second.get() == content)
            throw TQException("frame content inserted twice", __LINE__, "src");
    // The count keeps identifiers apart under one prefix: "g" gives "g0", then "g1". Different
    // prefixes can still meet, as "x1" with no frames and "x" with ten both give "x10"; the check
    // below refuses the second.
    std::string const frameId = prefix + std::to_string(frames.size()) + suffix;
    if (frames.count(frameId) != 0 || frameScripts.count(frameId + "s") != 0)
        throw TQException("frame identifier in use: " + frameId, __LINE__, "src");
    // The page owns the content from here; until then a throw leaves it with the caller. The entry
    // in frameScripts only borrows it and must not outlive this one.
    frames[frameId].reset(content);
    frameScripts[frameId + "s"] = content;
    if (context) {
        context->ids[frameId] = 1;
        context->ids[frameId + "s"] = 1;
    }
    // Changes the caller's source, so the frame element has to be built after this call or it
    // would ask for a page without an identifier.
    source += "&narvoid=" + frameId;
    return frameId;
}

void TQContextWorkerObject::InsertIFrame(std::string attrName, std::string attrValue,
                                         std::string prefix, std::string width, std::string height,
                                         std::string source, TQIFrameContent* content) {
    AddFrame(prefix, "", source, content);
    auto frame = std::make_unique<TQHTML_iframe2>(source, width, height, "loading the graphic");
    ReplaceElement(frame.get(), attrName, attrValue);
    // The tree holds the frame once ReplaceElement has returned; had it thrown, the pointer would
    // still free the element.
    frame.release();
}

void TQContextWorkerObject::InsertIWindow(std::string attrName, std::string attrValue,
                                          std::string prefix, std::string width, std::string height,
                                          std::string source, TQIFrameContent* content,
                                          std::string title) {
    // Read before the content is filed: a width or height that does not start with a number throws
    // here, while the content is still the caller's.
    int const w = std::stoi(width);
    int const h = std::stoi(height);
    AddFrame(prefix, "abcde", source, content);

    auto window = std::make_unique<TQHTML_div2>(attrName, true);
    // The window is larger than the frame by a title strip and a thin edge. For 400 x 300 it is
    // 402 x 316; the frame sits 15 down and 1 in, which leaves 1 pixel at the left, right and
    // bottom.
    window->ReplaceAttributeContent("style", "position:relative; width:" + std::to_string(w + 2) +
                                                 "px; height:" + std::to_string(h + 16) +
                                                 "px; background-color:#A1A1A1; border:none;");
    auto bar = std::make_unique<TQHTML_div2>(attrName + "_narvo_windowname", false);
    bar->onmousedown = std::string();
    // A quarter of the width, centred: for 400 the bar is 100 wide and starts at 200 - 50 = 150.
    bar->ReplaceAttributeContent("style", "position: absolute; width: " + std::to_string(w / 4) +
                                              "px; left: " + std::to_string(w / 2 - w / 8) +
                                              "px; font-size: 12px; text-align: center; ");
    Append(*bar, std::make_unique<TQHTML_text2>(title));
    Append(*window, std::move(bar));
    auto frame = std::make_unique<TQHTML_iframe2>(source, width, height, "loading the graphic");
    frame->ReplaceAttributeContent("style", "position:absolute; margin-top:15px;margin-left:1px;");
    Append(*window, std::move(frame));
    ReplaceElement(window.get(), attrName, attrValue);
    window.release();
}

void TQContextWorkerObject::ReplaceHREFCommands() {
    // Runs before the command forms are added, as those bring their own sessionid field and would
    // otherwise get a second one.
    ElementList forms;
    FindObjects("form", forms, -1);
    for (TQXMLComplexElement* form : forms)
        Append(*form, std::make_unique<TQHTML_input2_hidden>("sessionid", kSessionId, "sessionid"));

    for (auto const& command : commands) {
        // The key "/stop" is matched against links whose href is "stop". An empty key would make
        // substr throw, so each key needs at least one character.
        std::string const target = command.first.substr(1);
        ElementList links;
        FindObjects("href", target, links);
        if (links.empty())
            continue;
        // One form serves all links to the same target. The counter outlives the call, so a later
        // call does not reuse a name; commands without links take no number.
        std::string const formName = "formcommand" + std::to_string(formCounter++);
        AddToBody(new TQHTML_CommandForm(formName, target));
        for (TQXMLComplexElement* link : links) {
            // With href left in place a click would also follow the link instead of just posting
            // the form. The style below restores the look of a link.
            link->RemoveAttribute("href");
            link->ReplaceAttributeContent("style",
                                          "cursor:pointer;text-decoration:underline;color:blue");
            link->ReplaceAttributeContent(
                "onclick", "javascript:document.forms['" + formName +
                               "'].elements['cf_option'].value='99';document.forms['" + formName +
                               "'].submit();");
        }
    }
}

TQContextWorkerObject_error_and_go::TQContextWorkerObject_error_and_go(std::string)
    : TQContextWorkerObject(nullptr, "") {
    // Without an owner, AddFrame skips the context's identifiers for this page. The tree is filled
    // from the file, and the constructor's argument is ignored.
    TQDataReader reader;
    reader.ReadHTMLDocument("htmlroot/runtimeerror.html", *this, 0);
}

TQContextWorkerObject_error_and_go::~TQContextWorkerObject_error_and_go() = default;

TQHTML_CommandForm::TQHTML_CommandForm(std::string formName, std::string formAction)
    : TQHTML_form2(std::move(formAction), "POST") {
    // The onclick scripts find the form through document.forms by this identifier, so it must
    // equal the name they were given.
    id = formName;
    // The field starts as "1" and a clicked link sets it to "99" before submitting, so the two
    // values tell a link's click from a form posted untouched.
    Append(*this, std::make_unique<TQHTML_input2_hidden>(formName + "_text", "1", "cf_option"));
    Append(*this, std::make_unique<TQHTML_input2_hidden>("sessionid", kSessionId, "sessionid"));
}

TQHTML_CommandForm::~TQHTML_CommandForm() = default;
