// The application the browser tests of contexts and widgets talk to: a
// server-only application on 127.0.0.1 (port 0, written as the first line of
// standard output) whose context factory opens a TestPage for "/". The page
// has a widget that answers clicks through the bridge, a modal dialog opened
// and closed through the bridge, a select list and a text field as form
// widgets, a form that opens an inset child, a form that starts work shown
// on the reload-status page, a form that loads a second page (a template,
// with a form that opens the inset again) and one that closes the page's
// context. It runs until its standard input ends.
#include "test_application.h"

#include "contexts/application_context.h"
#include "contexts/widgets/form_widgets.h"
#include "reader/data_reader.h"

#include <map>
#include <string>

namespace {

// The ids and names in this text are the keys by which TestPage attaches its widgets, and each
// hidden narvocommand value names an entry of its commands map, so a rename has to be made in both
// places. The select is empty because its options come from colour_.
char const kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pexo widgets</title>
<link rel="icon" href="data:,">
<script src="narvogeometry.js"></script>
</head><body>
<h1>Widgets</h1>
<p><button id="hello" type="button">Say hello</button> <span id="greeting">nobody said hello</span></p>
<p><button id="openmodal" type="button">Open the dialog</button></p>
<p><select name="colour"></select> <span id="chosen">no colour</span></p>
<p><input type="text" name="note" id="note"> <span id="notetext">no note</span></p>
<form id="insetform" method="POST" action="index.html" onsubmit="narvogeometrycapture(this);">
<input type="hidden" name="narvocommand" value="openinset">
<input type="submit" id="openinset" value="Open the inset">
</form>
<form id="workform" method="POST" action="index.html">
<input type="hidden" name="narvocommand" value="startwork">
<input type="submit" id="startwork" value="Start the work">
</form>
<form method="POST" action="index.html">
<input type="hidden" name="narvocommand" value="secondpage">
<input type="submit" id="secondpage" value="Load the second page">
</form>
<form method="POST" action="index.html">
<input type="hidden" name="narvocommand" value="closepage">
<input type="submit" id="closepage" value="Close this page">
</form>
</body></html>
)";

// Its form sends the same "openinset" command as the first page, so one handler serves both; only
// the button's id differs, which lets a test tell them apart.
char const kSecond[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>second page</title>
<link rel="icon" href="data:,">
<script src="narvogeometry.js"></script>
</head><body>
<p id="secondtext">the second page</p>
<form method="POST" action="index.html" onsubmit="narvogeometrycapture(this);">
<input type="hidden" name="narvocommand" value="openinset">
<input type="submit" id="openinset2" value="Open the inset here">
</form>
</body></html>
)";

char const kInset[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>inset</title><link rel="icon" href="data:,"></head>
<body><p id="childtext">the inset child</p>
<form method="POST" action="index.html">
<input type="hidden" name="narvocommand" value="closechild">
<input type="submit" id="closechild" value="Close">
</form></body></html>
)";

// The id of the outer div is the one OpenDialog registers and later removes, so the three must
// agree.
char const kDialog[] = R"(<div id="dialog" style="background-color: white; padding: 20px;">
<p>a modal dialog</p><button id="closemodal" type="button">Close</button></div>)";

// Drops the three characters instead of escaping them: "a<b>&c" becomes "abc". Quotes stay, since
// the result is used as element text and not inside an attribute.
std::string TextOnly(std::string const& text) {
    std::string out;
    for (char c : text)
        if (c != '<' && c != '>' && c != '&')
            out += c;
    return out;
}

// A child shown as an inset of the page; "closechild" closes it.
class InsetPage : public TQHTMLKontextN {
public:
    InsetPage(TQContextHost* host, std::map<std::string, std::string>& parameters,
              TQHTMLStartKontextN* opener)
        : TQHTMLKontextN(host, 0, "index.html", parameters, opener) {
        ReadPage(*this, kInset);
        SetSize(320, 200);
        // The key equals the hidden narvocommand value in kInset. The handler captures nothing and
        // works on the context it is called with.
        commands["closechild"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                    TQHTMLoutHeader& out,
                                    std::string command) { self->CloseContext(in, out, command); };
    }
};

// Requests reach this page in three ways: posted forms through the commands map, clicks through
// the handlers given to the widget manager, and changed form widgets through
// CommandNarvoWidgetHandler. The counters and form widgets are members of the context, so they
// outlast a single request and the swap to the second page.
class TestPage : public TQHTMLKontextN {
public:
    TestPage(TQContextHost* host, std::map<std::string, std::string>& parameters,
             TQHTMLStartKontextN* opener)
        : TQHTMLKontextN(host, 0, "index.html", parameters, opener), note_("") {
        // The document is read first because the widgets below are attached to its elements by id
        // or name.
        ReadPage(*this, kPage);
        std::map<std::string, std::string> plain;
        widgetManager.AddWidgetObject(
            "hello", *this, "onclick", [this](std::string, TQHTMLinHeader&) { return Hello(); },
            plain);
        widgetManager.AddWidgetObject(
            "openmodal", *this, "onclick",
            [this](std::string, TQHTMLinHeader&) { return OpenDialog(); }, plain);
        std::map<std::string, std::string> silent;
        // This element has no handler of its own; it is registered because Hello changes it
        // through the widget manager under this id.
        widgetManager.AddWidgetObjectSilent("greeting", *this, "onmouseover", nullptr, silent);
        colour_.AddOptions({{"Blue", "b"}, {"Green", "g"}, {"Red", "r"}});
        colour_.Connect("colour", *this);
        note_.Connect("note", *this);
        commands["openinset"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                   TQHTMLoutHeader& out, std::string) {
            // The cast is unchecked and holds only because these handlers are stored in a
            // TestPage's own map. Copying the map into another kind of context would break it.
            auto* page = static_cast<TestPage*>(self);
            page->SetNewContextModalInset(new InsetPage(page->Host(), page->extendedParams, page),
                                          out, in, TQ_INSET_CENTERED);
        };
        commands["startwork"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&, TQHTMLoutHeader&,
                                   std::string) {
            // Names the page the browser goes to when the work is done. Until then the status page
            // is fed by the two _reloadStatusPageHTML hooks below, and the "/done.html" command
            // answers the final request.
            static_cast<TestPage*>(self)->_reloadStatusPageHTML("done.html");
        };
        // The second page comes as an application loads a page: a template,
        // whose forms it then gives the context's identifier.
        commands["secondpage"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&, TQHTMLoutHeader&,
                                    std::string) {
            std::map<std::string, TQStringStorage> templates;
            templates.emplace("second.html", TQStringStorage("second.html", TQ_MIME_TYPE_TEXT_HTML,
                                                             kSecond, false));
            self->_loadDocumentTemplate("second.html", templates);
            // Has to follow the load, because the identifier goes into the forms of the document
            // present at this moment; the forms of the new page would otherwise not carry it.
            self->InsertFormNarvoid(self->GetMainContextID());
        };
        commands["closepage"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                   TQHTMLoutHeader& out,
                                   std::string command) { self->CloseContext(in, out, command); };
        commands["/done.html"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&,
                                    TQHTMLoutHeader& out, std::string) {
            out.SetHTMLResponse200(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>done</title>"
                "<link rel=\"icon\" href=\"data:,\"></head><body><p id=\"done\">work done after " +
                std::to_string(static_cast<TestPage*>(self)->polls_) + " polls</p></body></html>");
        };
    }

    // Widgets are told apart by address, so the keys are compared with this page's own members,
    // and a widget that is neither of them is passed over. The results are written into the
    // document, not returned as a script.
    void CommandNarvoWidgetHandler(std::map<TQWidgetN*, std::string>& events) override {
        for (auto const& event : events) {
            if (event.first == &colour_)
                Show("chosen", "chosen: " + colour_.InversSelected(event.second));
            else if (event.first == &note_) {
                // The field keeps the text exactly as posted, while the copy shown beside it is
                // filtered: "a<b" stays in the field and appears as "note: ab".
                note_.SetText(event.second);
                Show("notetext", "note: " + TextOnly(event.second));
            }
        }
    }

    // The reader creates the element through the reference, and the caller receives the pointer to
    // place it in the status page.
    TQXMLComplexElement* _reloadStatusPageHTML_content(std::string) override {
        TQXMLComplexElement* progress = nullptr;
        TQDataReader reader;
        reader.ReadHTMLElement("<p id=\"progress\">working...</p>", progress, 0);
        return progress;
    }
    // Done at the third poll.
    bool _reloadStatusPageHTML_status() override { return ++polls_ >= 3; }

private:
    std::string Hello() {
        ++hellos_;
        std::string const count = std::to_string(hellos_);
        // The answer to the click is one script made of two parts. The first click shows "hello
        // number 1" and sets data-count to "1" on the button, so the count can be read from either
        // element.
        return widgetManager.ChangeWidgetHTML("greeting", "hello number " + count) +
               widgetManager.ChangeWidgetAttribute("hello", "data-count", count);
    }

    std::string OpenDialog() {
        TQXMLComplexElement* dialog = nullptr;
        TQDataReader reader;
        reader.ReadHTMLElement(kDialog, dialog, 0);
        // The dialog is added before its button gets a handler, as the button exists only inside
        // the dialog. The scripts are joined in the same order, so the browser also builds the
        // dialog first.
        std::string script = widgetManager.AddModalWidget("dialog", dialog, *this);
        std::map<std::string, std::string> plain;
        script += widgetManager.AddWidgetObject(
            "closemodal", *this, "onclick",
            [this](std::string, TQHTMLinHeader&) {
                return widgetManager.RemoveWidgetObject("dialog", *this);
            },
            plain);
        return script;
    }

    // Replaces the element's text, removing the old children first so that texts do not pile up.
    // An id the current document lacks is skipped, as happens with "chosen" once the second page
    // is loaded.
    void Show(char const* id, std::string const& text) {
        if (TQXMLComplexElement* element = document->FindObject("id", id)) {
            element->RemoveSubelements();
            element->PushBackChildElement(new TQHTML_text2(text));
        }
    }

    TQWidget_SelectN colour_;
    TQWidget_InputTextN note_;
    unsigned int hellos_ = 0;
    // Never reset: the first run ends at the third poll and reports 3, and a run started again on
    // the same page is done at its first poll and reports 4.
    int polls_ = 0;
};

} // namespace

// The name serves only to mark the error message if the interface does not listen in time; the
// exit code is passed on from the helper.
int main() {
    return RunTestApplication<TestPage>("context_app");
}
