// The second-generation context: request handling (commands, stored pages,
// built-in scripts, files) and page building (templates, identifier script,
// command forms, scroll script).
#include "contexts/start_context_n.h"

#include "base/exception.h"
#include "base/files.h"
#include "base/log_line.h"
#include "base/logger.h"
#include "base/text_bytes.h"
#include "contexts/context_host.h"
#include "contexts/page_worker.h"
#include "model/html/element_family.h"
#include "reader/data_reader.h"
#include "storage/app_storage.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Answers a context's GET, POST and NARVO requests and builds the page it shows. GET and POST pick
// a command name, look it up in `commands` and call the handler. A GET without one tries stored
// pages, scripts and then files, while a POST goes straight to the files. When a handler leaves a
// status of 500 or more, the rendered page becomes the answer. The page-building methods all work
// on `document`, which the template loaders replace only once the new page has been read.
std::ostream& Log(log_dest level) {
    return __logger.Debugstream(level);
}

// A generated text as the answer: 200 with the type.
void Answer(TQHTMLoutHeader& out, std::string const& body, TQMIMEtype type) {
    // Only the logged copy is escaped; the body goes out as it is.
    Log(TQ_LOG_BODY) << TQEscapeControls(body, TQLineBreaks::Keep) << std::endl;
    out.SetContentbuffer(body);
    out.status = 264;
    out.CreateHeader(200, "OK", 0, type, 1);
}

// Why the reader could not open a file: it says no more than that.
std::string UnreadableReason(std::string const& path) {
    // Repeats by hand the steps of opening a file and names the first that fails: a missing path,
    // then a directory, then a refused open. Each errno is read straight after its call, before
    // anything else can overwrite it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::generic_category().message(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a directory";
    // Opening is the real test of permission, since stat succeeds on a file that may not be read.
    // O_CLOEXEC keeps the descriptor out of any program started meanwhile.
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::generic_category().message(errno);
    ::close(descriptor);
    // The file opens now, so the cause can no longer be told and only a general reason is left.
    return "it cannot be read";
}

// The page stays: a failure of the application's (a template it names is
// missing) that the result and this line tell it of.
bool TemplateNotRead(std::string const& what, std::string const& reason) {
    TQLogLine(TQ_LOG_FAILURE,
              "page template not read, the page stays: " + TQEscapeControls(what) + ": " + reason);
    // Always false, so that a loader can log and fail in one return statement.
    return false;
}

// Every element below `root` (not root itself) of the tag.
std::list<TQXMLComplexElement*> Below(TQXMLComplexElement* root, std::string const& tag) {
    std::list<TQXMLComplexElement*> found;
    std::list<TQXMLComplexElement*> children;
    // The search starts at the children, so root is left out even if it has the tag itself. All
    // the hits gather in the one list.
    root->GetChilds(children);
    for (TQXMLComplexElement* child : children)
        if (child)
            child->FindObjects(tag, found, -1);
    return found;
}

} // namespace

std::string TQHTMLStartKontextN::SelectCommand(TQHTMLinHeader& in) {
    // An inset context overrides whatever the request names. Otherwise a non-empty "narvocommand"
    // field wins, and an empty one counts as absent, so the URL is the command.
    if (!insetId.empty())
        return "narvoreloadcommand";
    std::string command;
    if (in.GetFormString("narvocommand", command) && !command.empty())
        return command;
    return in.GethttprequestURL_A();
}

void TQHTMLStartKontextN::_HTMLGetIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    RestartTimer();
    // Every page request passes here: lines nobody can read are not built.
    bool const logRequest = !__logger.Discards(TQ_LOG_REQUEST);
    if (logRequest) {
        std::string id;
        if (in.GetFormString("narvoid", id))
            Log(TQ_LOG_REQUEST) << "narvoid on request: " << TQEscapeControls(id) << std::endl;
        else
            Log(TQ_LOG_REQUEST) << "no narvoid (2)" << std::endl;
    }
    if (!__logger.Discards(TQ_LOG_TEXT))
        Log(TQ_LOG_TEXT) << "GET (incoming request) " << TQEscapeControls(in.target) << std::endl;
    // The chosen name is both the key into `commands` and the last argument of the handler, so one
    // handler can serve several names and tell them apart.
    std::string const command = SelectCommand(in);
    auto const handler = commands.find(command);
    if (handler != commands.end()) {
        if (logRequest)
            Log(TQ_LOG_REQUEST) << "calling work function of " << TQEscapeControls(command)
                                << std::endl;
        // A copy: the handler may replace or remove its own command.
        TQContextCommand const call = handler->second;
        call(this, in, out, command);
        // A status still at 500 or above means the handler gave no answer of its own, so the
        // current page is sent. The test sits inside the handler branch: a 502 from a failed
        // program in the file branch must reach the client unchanged.
        if (out.status >= 500) {
            out.SetContentbuffer(GetBuffer());
            out.status = 264;
            out.CreateHeader(200, "OK", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
        }
    } else {
        AnswerWithoutCommand(in, out);
    }
    out.SetState(TQ_RESPONSE_READY);
}

// Tries the sources in a fixed order, and the first that has the path wins: stored page,
// AnswerScript, built-in geometry script, files. A stored page named "/narvogeometry.js" would
// therefore hide the built-in one.
void TQHTMLStartKontextN::AnswerWithoutCommand(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    std::string const path = in.GethttprequestURL_A();
    Log(TQ_LOG_REQUEST) << "no work function defined for " << TQEscapeControls(path) << std::endl;
    Log(TQ_LOG_REQUEST) << "dynamicrequest: " << varScriptPath << std::endl;
    if (host_) {
        TQPersistentAppStorage& storage = *host_->GetAppstorage();
        TQMIMEtype const type = storage.PageStored(path);
        auto const page = storage.GetStoredPages().find(path);
        // Both tests are needed: the type decides how the page is sent, and the iterator must be
        // valid before it is followed.
        if (type != TQ_MIME_TYPE_NONE && page != storage.GetStoredPages().end()) {
            Log(TQ_LOG_REQUEST) << "setting from internal DB " << TQEscapeControls(path)
                                << std::endl;
            // Relies on the order of the enum: types from TQ_MIME_TYPE_IMAGE_PNG upwards go out as
            // raw bytes, lower ones as text with variables replaced. A text type added above that
            // point would be sent without replacement.
            if (type >= TQ_MIME_TYPE_IMAGE_PNG) {
                // The length is passed along because binary data may hold zero bytes.
                TQInputStreamBinary& bytes = page->second.bin();
                out.SetContentbuffer(reinterpret_cast<char const*>(bytes.GetBuffer()),
                                     static_cast<int>(bytes.length()));
            } else {
                // Variables are replaced in a local copy, so the stored page keeps its
                // placeholders for the next request.
                std::string text = page->second.str();
                storage.ReplaceStringVariables(text, "");
                out.SetContentbuffer(text);
            }
            out.status = 264;
            out.CreateHeader(200, "OK", 0, type, 1);
            return;
        }
    }
    if (AnswerScript(path, out))
        return;
    if (path == "/narvogeometry.js")
        Answer(out, _getNarvoGeometry(), TQ_MIME_TYPE_TEXT_JAVASCRIPT);
    else
        AnswerFromFiles(in, out);
}

void TQHTMLStartKontextN::AnswerFromFiles(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    // The check returns 200 when it has prepared a static file and 404 when it refuses, and both
    // are final. 1 (a file under /cgi-bin/) and 2 (a .php file) are below 200 and mean a program
    // has to run, so only they go on to __Check_cgi_bin2.
    int const found = _URL_request_check(in, out);
    if (found < 200)
        __Check_cgi_bin2(in, out, found);
}

void TQHTMLStartKontextN::_HTMLPostIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    RestartTimer();
    out.SetHTTPScheme(TQ_SCHEME_CREATED, "");
    std::string id;
    if (in.GetFormString("narvoid", id))
        Log(TQ_LOG_REQUEST) << "narvoid on request: " << TQEscapeControls(id) << std::endl;
    else
        Log(TQ_LOG_REQUEST) << "no narvoid" << std::endl;
    Log(TQ_LOG_TEXT) << "POST (incoming request) " << TQEscapeControls(in.target) << std::endl;
    std::string const command = SelectCommand(in);
    auto const handler = commands.find(command);
    // Kept as a flag because the handler may change `commands`, after which the iterator must not
    // be used again.
    bool const handled = handler != commands.end();
    if (handled) {
        Log(TQ_LOG_REQUEST) << "calling work function of "
                            << TQEscapeControls(in.GethttprequestURL_A()) << std::endl;
        // Copied for the same reason as in GET: the entry may vanish while the handler runs.
        TQContextCommand const call = handler->second;
        call(this, in, out, command);
        Log(TQ_LOG_REQUEST) << "POST: calling work function of " << TQEscapeControls(in.target)
                            << "\n"
                            << std::endl;
        Log(TQ_LOG_REQUEST) << "stack size " << pages.size() << "\n" << std::endl;
    } else {
        AnswerFromFiles(in, out);
    }
    // A handler that answered nothing gets the page, as for GET. The files
    // always answer: a 5xx there is a failed or killed program (502, 503,
    // 504), which the page must not pass off as created.
    if (handled && out.status >= 500) {
        // Rendered once, so that the log shows the very text that is sent.
        std::string const body = GetBuffer();
        out.SetContentbuffer(body);
        Log(TQ_LOG_REQUEST) << "\nAntwort: " << TQEscapeControls(body, TQLineBreaks::Keep)
                            << ":Ende Antwort\n"
                            << std::endl;
        // POST reports a created page, 265 with 201, where GET uses 264 with 200.
        out.status = 265;
        out.CreateHeader(201, "Created", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
    }
    Log(TQ_LOG_REQUEST) << "Response-Status: " << out.status << std::endl;
    out.SetState(TQ_RESPONSE_READY);
}

// The method "NARVO" reaches the page workers of the first generation only.
void TQHTMLStartKontextN::_HTMLNarvoIN(TQHTMLinHeader& in, TQHTMLoutHeader& out) {
    out.SetState(TQ_RESPONSE_BUSY);
    RestartTimer();
    std::string const target = TQEscapeControls(in.target);
    Log(TQ_LOG_TEXT) << "NARVO (incoming request) " << target << std::endl;
    std::cout << "NARVO (incoming request) " + target + "\n" << std::flush;
    std::string const url = in.GethttprequestURL_A();
    // Only the topmost page is asked. An empty stack or a null top gives no worker, and the
    // request then ends in 404 without a look at `commands` or the files.
    TQContextWorkerObject* const next =
        pages.empty() || !pages.back() ? nullptr : pages.back()->CommandHandler(url);
    if (next) {
        std::string const line = "NARVO: calling work function of " + target + "\nstack size " +
                                 std::to_string(pages.size()) + "\n";
        Log(TQ_LOG_REQUEST) << line << std::endl;
        std::cout << line << std::flush;
        next->Work(in, out, url);
        // A worker that answered nothing gets a 201 as in POST, but no page is rendered and no
        // body is set here.
        if (out.status >= 500) {
            Log(TQ_LOG_REQUEST) << "\nAntwort: " << 0 << " bytes :Ende Antwort\n" << std::endl;
            out.status = 265;
            out.CreateHeader(201, "Created", 0, TQ_MIME_TYPE_TEXT_HTML, 1);
        }
    } else {
        out.status = 404;
    }
    Log(TQ_LOG_REQUEST) << "Response-Status: " << out.status << std::endl;
    std::cout << "Response-Staus: " + std::to_string(out.status) + "\n" << std::flush;
    out.SetState(TQ_RESPONSE_READY);
}

// ---------------------------------------------------------------------------
// Page building

void TQHTMLStartKontextN::ReplaceDocument(TQHTML_Document2* next) {
    // Takes ownership of next; null stands for an empty document. The replacement exists before
    // the old document is deleted, so a failed allocation leaves the context its page. Pointers
    // into the old tree are invalid afterwards.
    std::unique_ptr<TQHTML_Document2> fresh(next ? next : new TQHTML_Document2);
    delete document;
    document = fresh.release();
}

// Looks for the name among the stored pages first and only then as a file below startPath. On
// false the current document is untouched.
bool TQHTMLStartKontextN::_loadDocumentTemplate(std::string name,
                                                std::map<std::string, TQStringStorage>& stored) {
    // Read beside the page: a template that cannot be read leaves the page
    // the context had, not an empty one.
    auto fresh = std::make_unique<TQHTML_Document2>();
    TQDataReader reader;
    auto const page = stored.find(name);
    if (page != stored.end()) {
        // Again a copy, so the stored template can be filled in anew on each load.
        std::string text = page->second.str();
        if (host_)
            host_->GetAppstorage()->ReplaceStringVariables(text, "");
        if (!reader.ReadHTMLDocumentFromString(text, *fresh, 0))
            return TemplateNotRead("stored page " + name, "it holds no page");
    } else {
        std::string const path = DataPath(TQPathnameCorrection(startPath) + name, -1);
        if (!reader.ReadHTMLDocument(path, *fresh, 0))
            return TemplateNotRead(path, UnreadableReason(path));
    }
    // From here on the load cannot be refused any more. The cleaning must follow the swap, because
    // it works on `document`.
    ReplaceDocument(fresh.release());
    _clean_post_load();
    return true;
}

// Unlike _loadDocumentTemplate, this takes the path as given, without startPath in front, and
// never consults the stored pages.
bool TQHTMLStartKontextN::_readDocumentTemplate(std::string path) {
    auto fresh = std::make_unique<TQHTML_Document2>();
    TQDataReader reader;
    std::string const file = DataPath(path, -1);
    if (!reader.ReadHTMLDocument(file, *fresh, 0))
        return TemplateNotRead(file, UnreadableReason(file));
    ReplaceDocument(fresh.release());
    _clean_post_load();
    return true;
}

void TQHTMLStartKontextN::_clean_post_load() {
    if (!document)
        return;
    TQHTML_html2* html = document->Html();
    // Browsers ignore the slash in <script src="a.js"/> and take the rest of the page as script
    // text; an unclosed canvas likewise swallows what follows. These elements must therefore be
    // written with an end tag even when empty.
    for (char const* tag : {"canvas", "script"})
        for (TQXMLComplexElement* element : Below(html->TheBody(), tag))
            element->SetShortTagPermitted(false);
    for (TQXMLComplexElement* element : Below(html->TheHead(), "script"))
        element->SetShortTagPermitted(false);
}

void TQHTMLStartKontextN::_set_id_script() {
    std::string const id = GetMainContextID();
    // Without a page or an id there is nothing to announce, so this returns quietly, whereas
    // InsertFormNarvoid throws when there is no document.
    if (!document || id.empty())
        return;
    document->AddToHead(new TQHTML_script2("", "\nnarvoid='" + id + "' \n"));
}

// Gives each form of the page the context's id and a geometry field, so a submitted form names its
// context. Must run after the page is loaded, since forms added later are not reached.
void TQHTMLStartKontextN::InsertFormNarvoid(std::string id) {
    if (!document)
        throw TQException("the document can't be a nullptr", __LINE__, "src");
    document->AddToHead(new TQHTML_script2("", "narvoid=\"" + id + "\";"));
    std::list<TQXMLComplexElement*> forms;
    document->FindObjects("form", forms, -1);
    for (TQXMLComplexElement* form : forms) {
        std::list<TQXMLComplexElement*> fields;
        // An existing field gets the new value and a missing one is added, so a repeated call does
        // not pile up fields.
        form->FindObjects("name", "narvoid", fields);
        if (fields.empty())
            form->PushBackChildElement(new TQHTML_input2_hidden("", id, "narvoid"));
        for (TQXMLComplexElement* field : fields)
            field->ReplaceAttributeContent("value", id);
        // The list still holds the narvoid fields; left in it, they would be set to "empty" below.
        fields.clear();
        form->FindObjects("name", "narvogeometry", fields);
        if (fields.empty())
            form->PushBackChildElement(new TQHTML_input2_hidden("", "empty", "narvogeometry"));
        // "empty" is a placeholder until narvogeometrycapture, in the script from
        // _getNarvoGeometry, finds the field by this name and fills it.
        for (TQXMLComplexElement* field : fields)
            field->ReplaceAttributeContent("value", "empty");
    }
}

// Makes a named element submit a POST: a form of its own is added to the body and the element's
// onclick submits it. The form's action is the element's name, and its hidden narvoid names this
// context. Returns false, with the page unchanged, when no element has the name.
bool TQHTMLStartKontextN::_connect_element_method_POST(std::string name, TQEventAttribute) {
    TQHTML_Document2* page = GetTheDocument();
    TQXMLComplexElement* element = page->FindObject("name", name);
    if (!element)
        return false;
    // The counter keeps form ids apart: at 7 it gives "formcommand7" and moves on to 8. The
    // onclick below finds the form by this id.
    std::string const formId = "formcommand" + std::to_string(formCounter++);
    auto* form = new TQHTML_CommandFormN1;
    page->AddToBody(form);
    form->id = formId;
    form->ReplaceAttributeContent("method", "POST");
    form->ReplaceAttributeContent("action", name);
    form->PushBackChildElement(new TQHTML_input2_hidden("", GetMainContextID(), "narvoid"));
    element->ReplaceAttributeContent("onclick",
                                     "javascript:document.forms['" + formId + "'].submit();");
    return true;
}

void TQHTMLStartKontextN::SetScrollTo(int x, int y) {
    // Removes the earlier script first, so the page holds one scroll position and not a chain of
    // them.
    UnsetScrollTo();
    auto* script =
        new TQHTML_script2("", "scrollTo(" + std::to_string(x) + "," + std::to_string(y) + ");");
    GetTheDocument()->AddToBody(script);
    // This mark is how UnsetScrollTo finds the script again: for the context id "12" both use
    // "anch12".
    script->ReplaceAttributeContent("genericid", "anch" + GetMainContextID());
}

void TQHTMLStartKontextN::UnsetScrollTo() {
    if (!document)
        return;
    document->Html()->TheBody()->RemoveSubelement("genericid", "anch" + GetMainContextID());
}

// The script notes where the mouse was last pressed, and narvogeometrycapture writes sizes, that
// point and the scroll offsets into the "narvogeometry" inputs below the given element. A press at
// 15,40 on an unscrolled page ends the value with "mpx:15;mpy:40;pxo:0;pyo:0"; before any press,
// mpx and mpy are 0.
std::string TQHTMLStartKontextN::_getNarvoGeometry() {
    return "\n    \n"
           "// remember the position of the last moouse click\n"
           "\n"
           "var narvomousedwnX = 0;\n"
           "var narvomousedwnY = 0;\n"
           "\n"
           "function AMouseClick (Ereignis) {\n"
           "  if (!Ereignis)\n"
           "    Ereignis = window.event;\n"
           "  narvomousedwnX  = Ereignis.clientX;\n"
           "  narvomousedwnY = Ereignis.clientY;\n"
           "}\n"
           "\n"
           "document.onmousedown = AMouseClick;\n"
           "\n"
           "\n"
           "// fills the geometry of an event\n"
           "function narvogeometrycapture(theelement) {\n"
           "  var elems = theelement.getElementsByTagName(\"input\")\n"
           "  var iii;\n"
           "  for(iii=0; iii < elems.length;  iii+=1)\n"
           "  {\n"
           "    if(elems[iii].name == \"narvogeometry\")\n"
           "    {\n"
           "      elems[iii].value = \"boh:\"+document.body.offsetHeight+\";bow:\"+document.body."
           "offsetWidth+\";wih:\"+window.innerHeight+\";wiw:\"+window.innerWidth+\";mpx:\"+"
           "narvomousedwnX+\";mpy:\"+narvomousedwnY+\";pxo:\"+pageXOffset+\";pyo:\"+pageYOffset;\n"
           "    }\n"
           "  }\n"
           "}\n"
           "\n    \n    ";
}
