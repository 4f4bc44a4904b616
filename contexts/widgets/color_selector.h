// The colour selection dialog, in two forms. TQHTMLColorSelectorN is an
// application context whose page is the dialog: an application opens it as
// a child context (modal, not modal or as an inset), and its "OK" and
// "Cancel" forms post "narvocommand" ("OK.cmd", "Cancel.cmd") and
// "narvocolor" ("#" and six lower-case hex digits; Cancel posts the initial
// colour) to its entry point, which closes the child: the parent reads the
// colour from the request in its ChildClosed. TQColorSelectorDiv_ModalWidget
// puts the same dialog into a context's page as the modal widget
// "tqColorDialog", its two buttons wired to application handlers through the
// widget bridge. Either way the dialog itself runs in the browser (the
// script of TQColorSelectorScriptString: RGB and HSV conversions, canvases,
// fields kept in step); the server builds the page, serves the script
// ("/color.js") and receives the result.
//
// Ownership: the application's context map owns a selector like any
// context; the modal form's element belongs to the context's page.
// Threads: everything runs in the owning context's request jobs under its
// mutex, like every context and widget operation.
#pragma once

#include "contexts/application_context.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class TQHTMLinHeader;

// A colour of three components of T, red, green, blue. The dialog uses
// unsigned char (0 to 255 each).
template <class T>
class TQRGB_t {
public:
    TQRGB_t() : red(), green(), blue() {}
    TQRGB_t(T r, T g, T b) : red(r), green(g), blue(b) {}

    T red;
    T green;
    T blue;
};

class TQHTMLColorSelectorN : public TQHTMLKontextN {
public:
    // The arguments go to TQHTMLKontextN unchanged; `entry` is also where the
    // dialog's forms post. The page starts with red 87, green 6, blue 234;
    // its script is fetched from "color.js?narvoid=<id>". Inset size 385 x
    // 285. Registers "OK.cmd", "Cancel.cmd" and "/color.js". Throws
    // TQException when the page cannot be built (or as the base).
    TQHTMLColorSelectorN(TQContextHost* host, unsigned int contextNumber, std::string entry,
                         std::map<std::string, std::string>& parameters,
                         TQHTMLStartKontextN* parentContext);
    ~TQHTMLColorSelectorN() override;

    // The dialog page; v holds at least the forms' action and the initial
    // red, green and blue (decimal). Texts are inserted unescaped. Throws
    // TQException with fewer than four texts.
    virtual std::string _thehtmltemplate(std::vector<std::string> v);

    // "OK.cmd" and "Cancel.cmd": close the context (CloseContext), which
    // hands the request, with its "narvocolor", to the parent's ChildClosed.
    void CommandColorSelectorOK(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command);
    void CommandColorSelectorCancel(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command);
    // "/color.js": the dialog script, 200 OK, text/javascript.
    void CommandColorSelectorScript(TQHTMLinHeader& in, TQHTMLoutHeader& out, std::string command);
};

// The dialog script; the argument is not used.
std::string TQColorSelectorScriptString(std::vector<std::string> unused);

// The dialog as one visible div without forms (the modal form): v holds a
// first text that is not used, then red, green and blue (decimal); a fifth
// text, when present and not empty, is embedded as the script. The buttons
// call the bridge ("onclick", parameter "cooleFarbe"). Throws TQException
// with fewer than four texts.
std::string TQColorSelectorDivString(std::vector<std::string> v);

// Shows the dialog as the modal widget "tqColorDialog" in the context's page
// (the browser shows it with the next rendering of the page) and registers
// onOK and onCancel for the "onclick" of its buttons "tq_ciOK" and
// "tq_ciCancel"; returns "tqColorDialog". The chosen colour stays in the
// browser (field "tq_ciHTML"): a handler that needs it answers JavaScript
// that reads it there, and closes the dialog with the JavaScript of
// RemoveWidgetObject("tqColorDialog", context). A dialog shown before under
// that id is replaced. Throws TQException when the dialog cannot be created
// (the context has no page); nothing is registered then.
std::string
TQColorSelectorDiv_ModalWidget(TQHTMLKontextN& context, TQRGB_t<unsigned char> colour,
                               std::function<std::string(std::string, TQHTMLinHeader&)> onOK,
                               std::function<std::string(std::string, TQHTMLinHeader&)> onCancel);
