// The application the colour dialog's browser tests talk to: a server-only
// application on 127.0.0.1 (port 0, written as the first line of standard
// output) whose context factory opens a ColourPage for "/". The page opens
// the colour dialog as a child context shown as a page ("openpage") or as an
// inset ("openinset"), and as a modal widget ("openwidget"). Whatever colour
// comes back is recorded by C++: shown in the page ("#colour", "#event") and
// written to standard output as "colour recorded: <colour> (<how>)". It runs
// until its standard input ends.
#include "contexts/application_context.h"
#include "contexts/widgets/color_selector.h"
#include "reader/data_reader.h"
#include "server/application.h"
#include "storage/app_storage.h"
#include "storage/string_storage.h"

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

char const kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>pexo colours</title>
<link rel="icon" href="data:,">
<script src="narvogeometry.js"></script>
</head><body>
<h1>Colours</h1>
<p>chosen: <span id="colour">none</span>; last: <span id="event">none</span></p>
<form method="POST" action="index.html">
<input type="hidden" name="narvocommand" value="openpage">
<input type="submit" id="openpage" value="Choose on a page">
</form>
<form method="POST" action="index.html" onsubmit="narvogeometrycapture(this);">
<input type="hidden" name="narvocommand" value="openinset">
<input type="submit" id="openinset" value="Choose in an inset">
</form>
<form method="POST" action="index.html">
<input type="hidden" name="narvocommand" value="openwidget">
<input type="submit" id="openwidget" value="Choose in a dialog">
</form>
<span id="report"></span>
</body></html>
)";

// A colour as the dialog posts it: "#" and six lower-case hex digits.
bool IsColour(std::string const& text) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

class ColourPage : public TQHTMLKontextN {
public:
    ColourPage(TQContextHost* host, std::map<std::string, std::string>& parameters,
               TQHTMLStartKontextN* opener)
        : TQHTMLKontextN(host, 0, "index.html", parameters, opener) {
        document = new TQHTML_Document2;
        TQDataReader reader;
        reader.ReadHTMLDocumentFromString(kPage, *document, 0);
        _clean_post_load();
        InsertFormNarvoid(GetMainContextID());

        // What the page shows changes through the widget manager, in the
        // page and in the browser.
        std::map<std::string, std::string> silent;
        for (char const* id : {"colour", "event"})
            widgetManager.AddWidgetObjectSilent(
                id, *this, "none", [](std::string, TQHTMLinHeader&) { return std::string(); },
                silent);
        // The modal dialog's OK answers a script that sends the colour from
        // the browser's field here, as the bridge's parameter.
        widgetManager.AddWidgetObjectSilent(
            "report", *this, "oncolour",
            [this](std::string, TQHTMLinHeader& in) {
                std::string colour;
                in.GetFormString("narvoactionparam1", colour);
                return Record("widget OK", colour);
            },
            silent);

        commands["openpage"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&, TQHTMLoutHeader& out,
                                  std::string) {
            auto* page = static_cast<ColourPage*>(self);
            page->SetNewContextModal(page->Selector(), out);
        };
        commands["openinset"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader& in,
                                   TQHTMLoutHeader& out, std::string) {
            auto* page = static_cast<ColourPage*>(self);
            page->SetNewContextModalInset(page->Selector(), out, in, TQ_INSET_CENTERED);
        };
        commands["openwidget"] = [](TQHTMLStartKontextN* self, TQHTMLinHeader&, TQHTMLoutHeader&,
                                    std::string) { static_cast<ColourPage*>(self)->OpenWidget(); };
    }

    // The selector child closed: OK brings a colour, Cancel only the
    // initial one back, which is not taken.
    void ChildClosed(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command,
                     TQHTMLStartKontextN* child) override {
        std::string colour;
        in.GetFormString("narvocolor", colour);
        if (command == "OK.cmd")
            Record("child OK", colour);
        else
            widgetManager.ChangeWidgetHTML("event", "child " + command + " posted " +
                                                        (IsColour(colour) ? colour : "?"));
        TQHTMLKontextN::ChildClosed(in, out, command, child);
    }

private:
    TQHTMLColorSelectorN* Selector() {
        return new TQHTMLColorSelectorN(Host(), 0, "index.html", extendedParams, this);
    }

    void OpenWidget() {
        TQColorSelectorDiv_ModalWidget(
            *this, TQRGB_t<unsigned char>(10, 200, 30),
            [this](std::string, TQHTMLinHeader&) {
                return std::string("narvowidgethandlerP1(document.getElementById('report'), "
                                   "'oncolour', document.getElementById('tq_ciHTML').value);\n") +
                       widgetManager.RemoveWidgetObject("tqColorDialog", *this);
            },
            [this](std::string, TQHTMLinHeader&) {
                return widgetManager.ChangeWidgetHTML("event", "widget Cancel") +
                       widgetManager.RemoveWidgetObject("tqColorDialog", *this);
            });
    }

    // Takes the colour, shows it and says so; answers the JavaScript that
    // shows it in the displayed page.
    std::string Record(std::string const& how, std::string const& colour) {
        if (!IsColour(colour)) {
            std::cout << "colour refused (" + how + ")\n" << std::flush;
            return widgetManager.ChangeWidgetHTML("event", how + " refused");
        }
        std::cout << "colour recorded: " + colour + " (" + how + ")\n" << std::flush;
        return widgetManager.ChangeWidgetHTML("colour", colour) +
               widgetManager.ChangeWidgetHTML("event", how + " " + colour);
    }
};

class ColourApp : public TQNarvoApplicationServerOnly {
public:
    explicit ColourApp(TQPersistentAppStorage& appStorage)
        : TQNarvoApplicationServerOnly(
              appStorage, {TQNarvoInterfaceProps("127.0.0.1", 0, TQ_PROTOCOL_HTTP)},
              [](TQHTMLStartKontextN* opener, TQNarvoApplication* application) {
                  return new ColourPage(application, application->extendedParams, opener);
              }) {}
    ~ColourApp() override { scheduler.Stop(); }
};

} // namespace

int main() {
    TQPersistentAppStorage storage;
    // Browsers ask for an icon where a page names none (the dialog's page):
    // an application that stores one answers them.
    TQPersistentAppStorage::StoredPages pages;
    pages.emplace(
        "/favicon.ico",
        TQStringStorage("/favicon.ico", TQ_MIME_TYPE_IMAGE_PNG,
                        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhg"
                        "GAWjR9awAAAABJRU5ErkJggg==",
                        true));
    storage.SetStoredPages(pages);
    auto app = std::make_unique<ColourApp>(storage);
    app->Run();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app->ServerPort(0) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "colour_app: the interface does not listen\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << app->ServerPort(0) << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    app.reset();
    return 0;
}
