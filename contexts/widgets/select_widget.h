// TQWidget_Select: a selection list of a first-generation page kept on the
// server. It fills the page's select element with its entries, posts the
// chosen option's value through a command form ("cf_option" to
// "statement_account_onchange.cmd") and marks the selected option. The page
// owns the select element and the form; the widget only points at them, so it
// must not outlive its page. One thread at a time (the page's context).
#pragma once

#include <map>
#include <string>

class TQContextWorkerObject;
class TQXMLComplexElement;

class TQWidget_Select {
public:
    // No entries, no selection, not connected.
    TQWidget_Select();

    // Connects to the page's first element whose "name" is name: adds a
    // command form to the page's body, makes the element submit it on change,
    // renders the entries as options and marks the selected one. Without
    // such an element the widget stays unconnected. An empty name throws
    // TQException "widget can't connect; missing reference".
    void Connect(std::string selectName, TQContextWorkerObject& page);
    // Sets the value shown as text (a new value replaces the old one); when
    // connected, also appends an option to the page's list.
    void AddOption(std::string text, std::string value);
    // AddOption for every entry, in text order.
    void AddOptions(std::map<std::string, std::string> entries);
    // Forgets every entry (and, when connected, removes the options); the
    // selection's text stays.
    void Clear();
    // The text of the selected entry, empty when none.
    std::string Selected();
    // Selects the entry shown as text and marks its option; a text that is no
    // entry clears the selection. Nothing changes while unconnected. Returns
    // the selected text.
    std::string Selected(std::string text);
    // Selects the first entry (in text order) whose value is value and returns
    // its text; empty, changing nothing, when there is none.
    std::string InversSelected(std::string value);

    std::map<std::string, std::string> options; // text -> value
    std::string selected;
    std::string selectName;
    TQContextWorkerObject* page = nullptr;
    TQXMLComplexElement* element = nullptr; // the page's select element
};
