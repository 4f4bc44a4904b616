/*
 * Adds option elements to a select list and moves the "selected" mark among them, going from the
 * shown text through the entry map to the option's value.
 */
#include "contexts/widgets/option_list.h"

#include "model/html/element_family.h"

#include <memory>

void TQAppendOption(TQXMLComplexElement& list, std::string const& value, std::string const& text) {
    auto option = std::make_unique<TQHTML_option2>(value, text);
    list.PushBackChildElement(option.get());
    // The list owns the object by now; without the release it would be freed a second time here.
    option.release();
}

std::string TQMarkSelected(TQXMLComplexElement& list,
                           std::map<std::string, std::string> const& options,
                           std::string& selection, std::string const& text) {
    if (!selection.empty()) {
        if (TQXMLComplexElement* marked = list.FindObject("selected", "selected"))
            marked->RemoveAttribute("selected");
    }
    auto const entry = options.find(text);
    if (entry == options.end()) {
        selection.clear();
        return selection;
    }
    if (TQXMLComplexElement* option = list.FindObject("value", entry->second)) {
        option->ReplaceAttributeContent("selected", "selected");
        selection = text;
    }
    return selection;
}
