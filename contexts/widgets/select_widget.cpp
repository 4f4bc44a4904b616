/*
 * Keeps entries in a map and mirrors them into a page's select element once Connect has found one.
 * Until then AddOption and Clear change only the map, and choosing a text has no effect. Connect
 * renders whatever the map holds by then; later calls change map and element together.
 */
#include "contexts/widgets/select_widget.h"

#include "base/exception.h"
#include "contexts/page_worker.h"
#include "contexts/widgets/option_list.h"
#include "model/html/element_family.h"

#include <utility>

TQWidget_Select::TQWidget_Select() = default;

void TQWidget_Select::Connect(std::string name, TQContextWorkerObject& target) {
    selectName = std::move(name);
    page = &target;
    if (selectName.empty())
        throw TQException("widget can't connect; missing reference", __LINE__, "src");
    element = target.FindObject("name", selectName);
    if (!element)
        return;
    // The page's counter keeps form names apart: at 2 this form is formcommand2 and the next
    // widget gets 3.
    std::string const formName = "formcommand" + std::to_string(target.formCounter++);
    target.AddToBody(new TQHTML_CommandForm(formName, "statement_account_onchange.cmd"));
    element->ReplaceAttributeContent(
        "onchange", "javascript:document.forms['" + formName +
                        "'].elements['cf_option'].value=this.options[this.options.selectedIndex]"
                        ".value;document.forms['" +
                        formName + "'].submit();");
    element->RemoveSubelements();
    for (auto const& option : options)
        TQAppendOption(*element, option.second, option.first);
    // The options were just built without a mark, so the stored selection is applied again; a text
    // that is no longer an entry clears it.
    Selected(selected);
}

void TQWidget_Select::AddOption(std::string text, std::string value) {
    options[text] = value;
    if (element)
        TQAppendOption(*element, value, text);
}

void TQWidget_Select::AddOptions(std::map<std::string, std::string> entries) {
    for (auto const& entry : entries)
        AddOption(entry.first, entry.second);
}

void TQWidget_Select::Clear() {
    if (element)
        element->RemoveSubelements();
    options.clear();
}

std::string TQWidget_Select::Selected() {
    return selected;
}

std::string TQWidget_Select::Selected(std::string text) {
    if (!element)
        return selected;
    return TQMarkSelected(*element, options, selected, text);
}

std::string TQWidget_Select::InversSelected(std::string value) {
    // The map is keyed by text, so a value needs a scan: with A and B both at 1, looking up 1
    // selects A.
    for (auto const& option : options) {
        if (option.second == value) {
            Selected(option.first);
            return option.first;
        }
    }
    return std::string();
}
