// The colour selection dialog: its page and div markup, the selector context
// with its commands, and the modal widget.
#include "contexts/widgets/color_selector.h"

#include "base/exception.h"
#include "base/log_line.h"
#include "contexts/request_record.h"
#include "contexts/response_record.h"
#include "model/html_document.h"
#include "reader/data_reader.h"

#include <iostream>
#include <memory>
#include <utility>

namespace {

// Builds the colour dialog in two forms: a page of its own, served by a selector context, and a
// div put into another context's page as a modal widget. Both start from a list of texts (action,
// red, green, blue) and share the same fields. The page sends OK and Cancel as posted forms that
// come back as commands, while the div's buttons call the widget bridge. The script text comes
// from TQColorSelectorScriptString: the page requests it as color.js, and the div carries it
// inline. In both, it stands ahead of the call that sets the first colour.
constexpr char kDialogId[] = "tqColorDialog";
constexpr char kDialogLook[] =
    "background-color:#eeeeee;width:380px;height:280px;border-style:solid;border-width:1px;";

// The four texts both forms need: an action (or a text not used), red,
// green and blue.
void CheckTexts(std::vector<std::string> const& v) {
    // InitCall and the page template index v[0] to v[3] without a check, so each form's builder
    // calls this first. A fifth text is optional and tested where it is used.
    if (v.size() < 4)
        throw TQException("the colour dialog needs four texts: action, red, green, blue", __LINE__,
                          "src");
}

// Takes top before left: At(10, 300) gives "position:absolute; top:10px; left:300px;". The closing
// semicolon lets callers append further styles.
std::string At(int top, int left) {
    return "position:absolute; top:" + std::to_string(top) + "px; left:" + std::to_string(left) +
           "px;";
}

// extra is pasted directly behind the style's closing quote, so a non-empty one must begin with a
// space.
std::string Canvas(char const* id, int width, int height, int top, int left, char const* extra) {
    return std::string("  <canvas id=\"") + id + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" style=\"" + At(top, left) + "\"" + extra +
           "></canvas>\n";
}

// The left edge is fixed at 300, 20 pixels right of the captions at 280. A field lines up with its
// caption by using the same top, for example 10 for H.
std::string NumberField(char const* id, int top, char const* oninput) {
    return std::string("  <input id=\"") + id +
           "\" type=\"text\" size=\"3\" min=\"0\" max=\"255\" value=\"0\" style=\"" + At(top, 300) +
           "\" oninput=\"" + oninput + "\" />\n";
}

// The canvases, captions and fields up to the HTML colour field, which both
// forms share. The canvases' click handlers pick the colour.
std::string DialogFields() {
    // Each text is what a field runs on input. H, S and V call FillColorDialogRGB and R, G and B
    // call FillColorDialogHSV, so an edit on one side updates the other. Only the S and V text
    // omits tqsmallHLine and tqPaintColorSquareA.
    constexpr char kHue[] =
        "FillColorDialogRGB();tqsmallHLine();tqPaintColorSquareA();tqSVCross();";
    constexpr char kSatVal[] = "FillColorDialogRGB();tqSVCross();";
    constexpr char kRGB[] = "FillColorDialogHSV();FillRGBHTML();tqsmallHLine();"
                            "tqPaintColorSquareA();tqSVCross();PaintSelectedColor();";
    std::string text;
    // The square and the strip are each two canvases of equal size and place. The one with "t"
    // comes later in the markup, so it lies on top and receives the clicks; swapping the order
    // would cover it.
    text += Canvas("myCanvas0", 202, 202, 10, 0, "");
    text += Canvas("myCanvas0t", 202, 202, 10, 0, " onclick=\"tqSquareClick(event, this);\"");
    text += Canvas("myCanvas1", 20, 202, 10, 240, "");
    text += Canvas("myCanvas1t", 20, 202, 10, 240, " onclick=\"tqHueClick(event, this);\"");
    // Two swatches, each 20 pixels high, sit at 230 and 250, beside the captions "old" and "new".
    // A click on the old one calls backInitColor.
    text += Canvas("myCanvas2to", 80, 20, 230, 280, " onclick=\"backInitColor();\"");
    text += Canvas("myCanvas2tn", 80, 20, 250, 280, "");
    struct Caption {
        char const* text;
        int top;
        int left;
    };
    for (Caption const& caption :
         {Caption{"old", 230, 230}, Caption{"new", 250, 230}, Caption{"H", 10, 280},
          Caption{"S", 40, 280}, Caption{"V", 70, 280}, Caption{"R", 100, 280},
          Caption{"G", 130, 280}, Caption{"B", 160, 280}})
        text +=
            "  <span style=\"" + At(caption.top, caption.left) + "\">" + caption.text + "</span>\n";
    text += NumberField("tq_ciH", 10, kHue);
    text += NumberField("tq_ciS", 40, kSatVal);
    text += NumberField("tq_ciV", 70, kSatVal);
    text += NumberField("tq_ciR", 100, kRGB);
    text += NumberField("tq_ciG", 130, kRGB);
    text += NumberField("tq_ciB", 160, kRGB);
    text += "  <input id=\"tq_ciHTML\" type=\"text\" size=\"7\" value=\"#000000\" style=\"" +
            At(190, 280) + "\" />\n";
    return text;
}

// The initial colour and the callback text.
std::string HiddenFields() {
    // These inputs have an id but no name, so a browser never submits them; they only hold values
    // for the script within the page.
    std::string text;
    for (char const* id : {"tq_ciRinit", "tq_ciGinit", "tq_ciBinit", "tq_ciCallback"})
        text += std::string("  <input id=\"") + id + "\" type=\"hidden\" value=\"\" />\n";
    return text;
}

std::string InitCall(std::vector<std::string> const& v) {
    // The texts become bare JavaScript arguments, so they must be numbers: 87, 6 and 234 give
    // tqColorDialogInitRGB(87,6,234, 0, 0,"").
    return "  tqColorDialogInitRGB(" + v[1] + "," + v[2] + "," + v[3] + ", 0, 0,\"\");\n";
}

} // namespace

// ---------------------------------------------------------------------------
// The selector context

TQHTMLColorSelectorN::TQHTMLColorSelectorN(TQContextHost* host, unsigned int contextNumber,
                                           std::string entry,
                                           std::map<std::string, std::string>& parameters,
                                           TQHTMLStartKontextN* parentContext)
    : TQHTMLKontextN(host, contextNumber, std::move(entry), parameters, parentContext) {
    // The page is the template's text itself, not a file it names.
    ReplaceDocument();
    TQDataReader reader;
    // The entry point becomes the action of both forms, and 87, 6, 234 is the colour the dialog
    // starts with.
    if (!reader.ReadHTMLDocumentFromString(_thehtmltemplate({entryPoint, "87", "6", "234"}),
                                           *document, 0))
        throw TQException("the colour dialog's page could not be read", __LINE__, "src");
    // Needed after each read, so that the canvases and scripts are written with end tags.
    _clean_post_load();
    std::string const id = GetMainContextID();
    // The script's request must reach this context.
    if (TQXMLComplexElement* script =
            document->Html()->TheBody()->FindObject("id", "tqcolordialogscript"))
        script->ReplaceAttributeContent("src", "color.js?narvoid=" + id);
    // Leaves room for the dialog's box: 380 by 280 plus a border of 1 pixel on each side makes 382
    // by 282.
    SetSize(385, 285);
    // Must come after the page is read, because it adds the id to the forms it finds there.
    InsertFormNarvoid(id);
    // The first two keys must equal the narvocommand values in the template's forms. The script is
    // requested by URL without such a field, so its key is the path with its leading slash.
    commands["OK.cmd"] = TQMemberCommand(&TQHTMLColorSelectorN::CommandColorSelectorOK);
    commands["Cancel.cmd"] = TQMemberCommand(&TQHTMLColorSelectorN::CommandColorSelectorCancel);
    commands["/color.js"] = TQMemberCommand(&TQHTMLColorSelectorN::CommandColorSelectorScript);
}

TQHTMLColorSelectorN::~TQHTMLColorSelectorN() = default;

std::string TQHTMLColorSelectorN::_thehtmltemplate(std::vector<std::string> v) {
    CheckTexts(v);
    std::string page = "<!DOCTYPE html>\n<html>\n<head>\n"
                       "<meta http-equiv=\"Content-type\" content=\"text/html; charset=utf-8\" />\n"
                       "<title>Farbauswahldialog</title>\n</head>\n<body>\n";
    // The page form starts hidden at the top left corner; the div form gets neither the position
    // nor the hiding.
    page += std::string("<div id=\"") + kDialogId + "\" style=\"" + At(0, 0) +
            " visibility:hidden;" + kDialogLook + "\">\n";
    page += DialogFields();
    // Both forms post to the same action, and the hidden narvocommand tells OK from Cancel. Each
    // also submits a narvocolor field, "#ffffff" unless a script changes it before sending.
    page += "\n<form action=\"" + v[0] +
            "\" method=\"POST\" onsubmit=\"BtnOk(this);\">\n"
            "  <input id=\"tq_ciOK\" type=\"submit\" style=\"position:absolute; top:240px; "
            "left:30px;\" value=\"OK\" />\n"
            "  <input type=\"hidden\" name=\"narvocommand\" value=\"OK.cmd\" />\n"
            "  <input id=\"tq_ciCOk\" type=\"hidden\" name=\"narvocolor\" value=\"#ffffff\" />\n"
            "</form>\n";
    page += "<form action=\"" + v[0] +
            "\" method=\"POST\" onsubmit=\"BtnCancel(this);\">\n"
            "  <input id=\"tq_ciCancel\" type=\"submit\" style=\"position:absolute; top:240px; "
            "left:120px;\" value=\"Cancel\" />\n"
            "  <input type=\"hidden\" name=\"narvocommand\" value=\"Cancel.cmd\" />\n"
            "  <input id=\"tq_ciCCncl\" type=\"hidden\" name=\"narvocolor\" value=\"#ffffff\" />\n"
            "</form>\n";
    page += HiddenFields();
    // The constructor finds this element by its id to add the context's id to src, so the id must
    // stay the same in both places.
    page += "  <script id=\"tqcolordialogscript\" src=\"color.js\" type=\"text/javascript\" > "
            "</script>\n</div>\n";
    // Stands after the script element: a plain external script is loaded and run before the parser
    // goes on, so its functions exist when this call is made.
    page += "<script type=\"text/javascript\">\n" + InitCall(v) + "</script>\n</body>\n</html>\n";
    return page;
}

void TQHTMLColorSelectorN::CommandColorSelectorOK(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                  std::string command) {
    std::cout << "show color selector OK!!!!!!!!!!!!!! " + command + "\n" << std::flush;
    // The colour is not read here; it travels on in the request that CloseContext receives.
    CloseContext(in, out, command);
}

void TQHTMLColorSelectorN::CommandColorSelectorCancel(TQHTMLinHeader& in, TQHTMLoutHeader& out,
                                                      std::string command) {
    std::cout << "show color selector cancel!!!!!!!!!!!!!! " + command + "\n" << std::flush;
    // Takes the same way as OK, so only the command text passed on tells the two apart.
    CloseContext(in, out, command);
}

void TQHTMLColorSelectorN::CommandColorSelectorScript(TQHTMLinHeader&, TQHTMLoutHeader& out,
                                                      std::string) {
    std::string const script = TQColorSelectorScriptString({});
    TQLogLine(TQ_LOG_BODY, script);
    out.SetContentbuffer(script);
    // With the status set below 500, the GET handling keeps this script as the answer and does not
    // put the page in its place.
    out.status = 264;
    out.CreateHeader(200, "OK", 0, TQ_MIME_TYPE_TEXT_JAVASCRIPT, 1);
}

// ---------------------------------------------------------------------------
// The modal form

std::string TQColorSelectorDivString(std::vector<std::string> v) {
    // The action is checked for but not used in this form, whose buttons submit no form of their
    // own.
    CheckTexts(v);
    std::string div = std::string("<div id=\"") + kDialogId + "\" style=\"" + kDialogLook + "\">\n";
    div += DialogFields();
    // The ids of the two buttons are the names under which TQColorSelectorDiv_ModalWidget
    // registers its callbacks, so they must be changed together.
    div += "  <input id=\"tq_ciOK\" type=\"button\" style=\"position:absolute; top:240px; "
           "left:30px;\" value=\"OK\" onclick=\"narvowidgethandlerP1(this, 'onclick', "
           "'cooleFarbe');\" />\n"
           "  <input id=\"tq_ciCancel\" type=\"submit\" style=\"position:absolute; top:240px; "
           "left:120px;\" value=\"Cancel\" onclick=\"narvowidgethandlerP1(this, 'onclick', "
           "'cooleFarbe');\" />\n";
    div += HiddenFields();
    div += "<script type=\"text/javascript\">\n";
    // The optional fifth text is the script itself, placed ahead of the init call. With only four
    // texts, the surrounding page must already provide the functions.
    if (v.size() > 4 && !v[4].empty())
        div += v[4];
    div += InitCall(v) + "</script>\n</div>\n";
    return div;
}

std::string
TQColorSelectorDiv_ModalWidget(TQHTMLKontextN& context, TQRGB_t<unsigned char> colour,
                               std::function<std::string(std::string, TQHTMLinHeader&)> onOK,
                               std::function<std::string(std::string, TQHTMLinHeader&)> onCancel) {
    // std::to_string widens each unsigned char to int, so a component of 7 becomes "7" and not a
    // control character, and the values stay within 0 to 255. The "#" only fills the place of the
    // action.
    std::vector<std::string> const v{"#", std::to_string(colour.red), std::to_string(colour.green),
                                     std::to_string(colour.blue), TQColorSelectorScriptString({})};
    // A TQException from any step is logged and thrown again with a text that names the dialog;
    // other exceptions pass through unchanged.
    try {
        std::unique_ptr<TQXMLComplexElement> dialog;
        {
            // The reader hands the element back through a raw pointer, which goes into the
            // unique_ptr at once so that a later throw cannot leak it.
            TQXMLComplexElement* read = nullptr;
            TQDataReader reader;
            if (!reader.ReadHTMLElement(TQColorSelectorDivString(v), read, 0))
                throw TQException("the dialog's markup holds no element", __LINE__, "src");
            dialog.reset(read);
        }
        TQWidgetManager& manager = context.widgetManager;
        // Throws before it takes the element when the context has no page.
        manager.AddModalWidget(kDialogId, dialog.get(), context);
        // Given up only after AddModalWidget has returned. Released earlier, the element would
        // leak on a throw; not released, it would be deleted twice.
        dialog.release();
        // The buttons call the bridge themselves; the page shows the dialog
        // when it is rendered next, so the JavaScript is not needed.
        std::map<std::string, std::string> parameters;
        // Each callback is moved into the manager under its button's id. Both registrations get
        // the same empty parameter map.
        manager.AddWidgetObjectSilent("tq_ciOK", context, "onclick", std::move(onOK), parameters);
        manager.AddWidgetObjectSilent("tq_ciCancel", context, "onclick", std::move(onCancel),
                                      parameters);
    } catch (TQException const& failure) {
        std::string const text =
            std::string("the colour dialog could not be created: ") + failure.what();
        TQLogLine(TQ_LOG_FAILURE, text);
        throw TQException(text, __LINE__, "src");
    }
    // The id is a constant, so each call returns the same "tqColorDialog".
    return kDialogId;
}
