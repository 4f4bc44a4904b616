// Form widgets: connecting to a page's element, the command form, and the
// state of a select list and a text field.
#include "contexts/widgets/form_widgets.h"

#include "base/exception.h"
#include "contexts/start_context_n.h"
#include "contexts/widgets/option_list.h"
#include "model/html/element_family.h"
#include "model/html_document.h"

#include <vector>

namespace {

// The same action serves the form of every widget; the hidden fields of the form tell the widgets
// apart.
constexpr char kFormAction[] = "statement_account_onchange.cmd";

// Whether the element is in the tree below root (root included), by
// identity: a pointer kept from an earlier page is only compared, never
// followed.
bool Contains(TQXMLComplexElement* root, TQXMLComplexElement const* element) {
    // An explicit stack replaces recursion, so a deeply nested page can't exhaust the call stack.
    // The root is pushed unchecked and must not be null; null children are skipped below.
    std::vector<TQXMLComplexElement*> open{root};
    while (!open.empty()) {
        TQXMLComplexElement* next = open.back();
        open.pop_back();
        if (next == element)
            return true;
        for (TQXMLComplexElement* child : next->children)
            if (child)
                open.push_back(child);
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// TQWidgetN

TQWidgetN::TQWidgetN() = default;

std::mutex& TQWidgetN::Links() {
    // Never destroyed: a context may be deleted while the program ends.
    static auto* links = new std::mutex;
    return *links;
}

TQWidgetN::~TQWidgetN() {
    // The lock is taken before context is read, because a context being deleted on another thread
    // clears that pointer under the same lock.
    std::lock_guard<std::mutex> lock(Links());
    if (context)
        context->UnfileWidget(this);
}

std::string TQWidgetN::GetName() {
    return name;
}

TQHTMLStartKontextN* TQWidgetN::Context() {
    std::lock_guard<std::mutex> lock(Links());
    return context;
}

void TQWidgetN::Connect(std::string widgetName, TQHTMLStartKontextN& owner) {
    {
        // The context the widget leaves may be being deleted on another
        // thread (it detaches its widgets under this lock) or answering its
        // own requests (it reads its widgets under it).
        std::lock_guard<std::mutex> lock(Links());
        // The entry under the old context or name would outlive the widget.
        if (context)
            context->UnfileWidget(this);
        name = std::move(widgetName);
        context = &owner;
        // Filed (or, without a name, only remembered) before it may throw:
        // the context detaches every widget that names it when it is deleted.
        owner.FileWidget(this);
    }
    // Checked after the block, so the lock is already released when this throws or when _connect
    // runs. The mutex is not recursive: an override of _connect that called Context() with the
    // lock held would block on itself.
    if (name.empty())
        throw TQException("widget can't connect; missing reference", __LINE__, "src");
    _connect();
}

void TQWidgetN::_connect() {}

void TQWidgetN::Wire(TQXMLComplexElement* element, char const* value) {
    TQHTML_Document2* page = context->GetTheDocument();
    // The counter belongs to the context, so two widgets on one page get different forms: at 3
    // this one is "formcommand3" and the next "formcommand4".
    std::string const form = "formcommand" + std::to_string(context->formCounter++);
    page->AddToBody(new TQHTML_CommandFormN(form, kFormAction, context->GetMainContextID(), name));
    // For a text field and form 3 the script sets elements['narvooption'].value of 'formcommand3'
    // to this.value and then submits that form. The string is kept in onchange_ because
    // CurrentElement later recognises the element by it; the member and the attribute must stay
    // equal.
    onchange_ = "javascript:document.forms['" + form + "'].elements['narvooption'].value=" + value +
                ";document.forms['" + form + "'].submit();";
    element->ReplaceAttributeContent("onchange", onchange_);
}

TQXMLComplexElement* TQWidgetN::CurrentElement(TQXMLComplexElement*& slot) {
    if (!slot)
        return nullptr;
    // Reads the document member directly, since a context without a page is an ordinary case here,
    // whereas GetTheDocument throws.
    TQHTML_Document2* page = context ? context->document : nullptr;
    // The order of the tests matters: slot may point to an element of a page that is gone, so its
    // attributes are read only after Contains has found the same address in the current tree.
    if (!page || !Contains(page, slot) || !slot->IdentAttribute("name", name) ||
        !slot->IdentAttribute("onchange", onchange_))
        slot = nullptr;
    return slot;
}

// ---------------------------------------------------------------------------
// TQWidget_SelectN

TQWidget_SelectN::TQWidget_SelectN() = default;

TQWidget_SelectN::~TQWidget_SelectN() = default;

void TQWidget_SelectN::AppendOption(TQXMLComplexElement* element, std::string const& label,
                                    std::string const& value) {
    // The helper takes the value before the label, the reverse of this method's own order.
    TQAppendOption(*element, value, label);
}

void TQWidget_SelectN::AddOption(std::string label, std::string value) {
    options[label] = value;
    if (TQXMLComplexElement* element = CurrentElement(selectElement))
        AppendOption(element, label, value);
}

void TQWidget_SelectN::AddOptions(std::map<std::string, std::string> entries) {
    // Looked up once for the whole batch, because each lookup may walk the full page tree.
    TQXMLComplexElement* element = CurrentElement(selectElement);
    for (auto const& entry : entries) {
        options[entry.first] = entry.second;
        if (element)
            AppendOption(element, entry.first, entry.second);
    }
}

std::string TQWidget_SelectN::Selected() {
    return selection;
}

std::string TQWidget_SelectN::Selected(std::string label) {
    TQXMLComplexElement* element = CurrentElement(selectElement);
    // Without a current element the label is dropped, not kept for a later Connect, and the old
    // selection is returned.
    if (!element)
        return selection;
    // label is this method's own copy, so it stays intact even when the caller passed selection
    // itself, as _connect does.
    return TQMarkSelected(*element, options, selection, label);
}

std::string TQWidget_SelectN::InversSelected(std::string value) {
    // The map is sorted by label, so with "A" and "B" both mapped to "1", the value "1" selects
    // "A".
    for (auto const& option : options) {
        if (option.second == value) {
            std::string const label = option.first;
            Selected(label);
            // The matching label is returned even when the widget has no element and Selected left
            // the selection as it was.
            return label;
        }
    }
    return std::string();
}

void TQWidget_SelectN::Clear() {
    if (TQXMLComplexElement* element = CurrentElement(selectElement))
        element->RemoveSubelements();
    // Because selection is kept, a list that is cleared, refilled and connected again shows the
    // earlier choice if its label is among the new options.
    options.clear();
}

void TQWidget_SelectN::_connect() {
    // Overwrites whatever was remembered from an earlier page; when the new page lacks the element
    // this leaves null, and the setters then change only the widget's own state.
    selectElement = context->GetTheDocument()->FindObject("name", name);
    if (!selectElement)
        return;
    // Has to come before Selected below: CurrentElement accepts the element only once it carries
    // the "onchange" stored by Wire, and otherwise the selection would not be marked.
    Wire(selectElement, "this.options[this.options.selectedIndex].value");
    // Removes options that the page brought along or an earlier Connect added, so the refill makes
    // no duplicates.
    selectElement->RemoveSubelements();
    for (auto const& option : options)
        AppendOption(selectElement, option.first, option.second);
    Selected(selection);
}

// ---------------------------------------------------------------------------
// TQWidget_InputTextN

TQWidget_InputTextN::TQWidget_InputTextN(std::string initial) : text(std::move(initial)) {}

TQWidget_InputTextN::~TQWidget_InputTextN() = default;

void TQWidget_InputTextN::SetText(std::string value) {
    text = std::move(value);
    // Uses text from here on, because value has been moved from.
    if (TQXMLComplexElement* element = CurrentElement(inputElement))
        element->ReplaceAttributeContent("value", text);
}

std::string TQWidget_InputTextN::GetText() {
    return text;
}

void TQWidget_InputTextN::Clear() {
    // Goes through SetText so that a connected element is emptied together with the stored text.
    SetText("");
}

void TQWidget_InputTextN::_connect() {
    inputElement = context->GetTheDocument()->FindObject("name", name);
    if (!inputElement)
        return;
    // Written straight to the element found above; SetText would skip it, as the "onchange" that
    // CurrentElement looks for is set only by the next line.
    inputElement->ReplaceAttributeContent("value", text);
    Wire(inputElement, "this.value");
}

// ---------------------------------------------------------------------------
// TQHTML_CommandFormN

TQHTML_CommandFormN::TQHTML_CommandFormN(std::string formId, std::string action,
                                         std::string narvoid, std::string widget)
    : TQHTML_BaseElement2("form", false) {
    // The id is what the script made by Wire uses to find the form in document.forms, so both must
    // come from the same string.
    id = formId;
    ReplaceAttributeContent("method", "POST");
    ReplaceAttributeContent("action", action);
    ReplaceAttributeContent("onsubmit", "narvogeometrycapture(this);");
    // The "1" is only a starting value; the "onchange" script overwrites this field by its name
    // before it submits.
    PushBackChildElement(new TQHTML_input2_hidden(formId + "_text", "1", "narvooption"));
    PushBackChildElement(new TQHTML_input2_hidden("", narvoid, "narvoid"));
    PushBackChildElement(new TQHTML_input2_hidden("", "narvowidgethandler", "narvocommand"));
    // Carries the name the widget was filed under in Connect, so the request names the widget
    // whose value changed.
    PushBackChildElement(new TQHTML_input2_hidden("", widget, "narvowidget"));
    PushBackChildElement(new TQHTML_input2_hidden("", "empty", "narvogeometry"));
}

TQHTML_CommandFormN::~TQHTML_CommandFormN() = default;
