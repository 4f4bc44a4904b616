// Form widgets of second-generation contexts: a select list
// (TQWidget_SelectN) or a text field (TQWidget_InputTextN) of a context's
// page tied to an application object. Connect finds the page's element whose
// "name" is the widget's name, fills it from the widget's state, makes its
// "onchange" copy the new value into a small command form (TQHTML_CommandFormN,
// "formcommand<n>") and submit it; the context's command "narvowidgethandler"
// hands the widget and the value to CommandNarvoWidgetHandler and answers with
// the page rendered again. The widget writes each change of its state into the
// element, so the next rendering shows it.
//
// Ownership: the application owns its widgets, the page owns the element and
// the form. A widget remembers its element only while it is in the context's
// current page: when the context has loaded another page, the widget is no
// longer connected to an element (its setters change only its own state)
// until it is connected again. A context that is deleted (the library
// deletes contexts on its own: a close, the inactivity sweep, the bound on
// living contexts) detaches its widgets: each one's context becomes null, its
// element is never followed again, and its operations change only its own
// state until it is connected to a living context.
//
// Threads: a widget is used by one thread at a time. Its state and its
// element belong to the context it is connected to: use it in that context's
// handlers (under its mutex), or before that context receives requests;
// Connect likewise, for the context it connects to. The links between
// widgets and contexts (a widget's context and name, a context's connected
// widgets) are guarded by one lock of the library, a leaf, so the context a
// widget leaves (Connect) or names (the destructor, Context(), which any
// thread may call) may meanwhile answer its own requests or be deleted on
// another thread. One widget may thus be shown by several contexts in turn
// (a setting on every browser's page): the handler that shows it connects it
// to its own context first, and the application keeps the widget's uses one
// at a time with a mutex of its own, held from Connect to the handler's last
// use. CommandNarvoWidgetHandler receives a widget that was the context's
// when the request was looked up; it may have moved since (Context() says).
// An application learns that a context is gone from its own context class's
// destructor, which the retiring thread runs after the context's last
// request, or from a widget: Context() is null once its context is deleted.
#pragma once

#include "model/html_element.h"

#include <map>
#include <mutex>
#include <string>

class TQHTMLStartKontextN;

// The base of the form widgets: a name and the context it is connected to.
class TQWidgetN {
public:
    TQWidgetN();
    TQWidgetN(TQWidgetN const&) = delete;
    TQWidgetN& operator=(TQWidgetN const&) = delete;
    // Leaves its context's connected widgets, also while that context is
    // being deleted on another thread. Like every use, never at the same
    // time as another use of the widget (CommandNarvoWidgetHandler's
    // included).
    virtual ~TQWidgetN();

    std::string GetName();
    // The context it is connected to, read under the links' lock: null before
    // Connect and once that context is deleted. Any thread; the context may go
    // right after the call unless the caller is its handler.
    TQHTMLStartKontextN* Context();
    // Stores name and context, files the widget with the context under the
    // name (leaving a context or name it was filed under before) and
    // connects it to the page's element (_connect). An empty name throws
    // TQException "widget can't connect; missing reference" (name and
    // context stay stored). A context without a page throws TQException "no
    // HTML document defined" from _connect, the widget filed.
    void Connect(std::string widgetName, TQHTMLStartKontextN& owner);
    // Connects to the page's element; nothing here.
    virtual void _connect();

    // Both written under the links' lock; read them directly only where the
    // widget may be used (see above), elsewhere through Context().
    std::string name; // "name" of the element; the form's "narvowidget"
    // Not owned; null until Connect and again once the context is deleted.
    TQHTMLStartKontextN* context = nullptr;

protected:
    // Makes the element submit a new command form on change; `value` is the
    // script expression of the value to send.
    void Wire(TQXMLComplexElement* element, char const* value);
    // The element remembered in *slot, when it is still in the context's
    // page with this widget's name and the "onchange" this widget gave it
    // (another page's element at the same address has neither); otherwise
    // clears *slot and gives null.
    TQXMLComplexElement* CurrentElement(TQXMLComplexElement*& slot);

private:
    friend class TQHTMLStartKontextN;
    // The lock of every link between a widget and a context.
    static std::mutex& Links();

    std::string onchange_; // what the last _connect set
};

// A select list: option labels (shown) to values (sent), in label order, and
// the label of the selected option.
class TQWidget_SelectN : public TQWidgetN {
public:
    TQWidget_SelectN();
    ~TQWidget_SelectN() override;

    // Sets the label's value; when connected also appends an option element
    // (an earlier one for the same label stays until the next Connect).
    void AddOption(std::string label, std::string value);
    // AddOption for every entry, in label order.
    void AddOptions(std::map<std::string, std::string> entries);
    std::string Selected();
    // Selects the option with the label and marks its element "selected"
    // (the earlier mark goes); a label that is no option clears the
    // selection. Before Connect nothing changes. Returns the selection.
    std::string Selected(std::string label);
    // Selects the first option (in label order) whose value is value and
    // returns its label; "" (nothing changes) when no option has it.
    std::string InversSelected(std::string value);
    // Forgets the options (and removes their elements when connected); the
    // selection stays.
    void Clear();
    // Fills the element from the options, marks the selection and makes a
    // change submit a new command form; nothing when the page has no element
    // of the name.
    void _connect() override;

    std::map<std::string, std::string> options; // label -> value
    std::string selection;
    TQXMLComplexElement* selectElement = nullptr; // the page's; not owned

private:
    void AppendOption(TQXMLComplexElement* element, std::string const& label,
                      std::string const& value);
};

// A text field and its text.
class TQWidget_InputTextN : public TQWidgetN {
public:
    explicit TQWidget_InputTextN(std::string initial);
    ~TQWidget_InputTextN() override;

    // Stores the text; when connected also sets the element's "value".
    void SetText(std::string value);
    std::string GetText();
    void Clear();
    // Writes the text into the element and makes a change submit a new
    // command form; nothing when the page has no element of the name.
    void _connect() override;

    std::string text;
    TQXMLComplexElement* inputElement = nullptr; // the page's; not owned
};

// The command form of a form widget: element "form" with the id, method
// "POST", the action and "onsubmit" = "narvogeometrycapture(this);", holding
// the hidden fields "narvooption" (id <id>_text, "1"), "narvoid",
// "narvocommand" = "narvowidgethandler", "narvowidget" and "narvogeometry"
// ("empty").
class TQHTML_CommandFormN : public TQHTML_BaseElement2 {
public:
    TQHTML_CommandFormN(std::string formId, std::string action, std::string narvoid,
                        std::string widget);
    ~TQHTML_CommandFormN() override;
};
