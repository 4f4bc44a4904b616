/*
 * Drives a select widget against a small page: entries are added, the widget is tied to a list in
 * the page, and the selection is changed. The widget keeps its entries itself, and Connect renders
 * them into the list element, so the tests compare what the widget returns with the options found
 * in the page tree. Selecting works only after Connect has found its list.
 */
#include "contexts/widgets/select_widget.h"

#include "base/exception.h"
#include "contexts/page_worker.h"
#include "model/html/element_family.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A page holding the list "colour" (with an option the widget replaces).
class SelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* list = new TQHTML_select2("", "colour");
        list->PushBackChildElement(new TQHTML_option2("old", "Old"));
        page.AddToBody(list);
    }
    // The options as "value:text" with a "*" on the selected one.
    std::string Options() {
        std::string text;
        TQXMLComplexElement::ElementList options;
        page.FindObjects("option", options, -1);
        for (TQXMLComplexElement* option : options) {
            std::string words;
            // The cast is unchecked, so an option may hold text children only.
            for (TQXMLComplexElement* child : option->children)
                words += static_cast<TQHTML_text2*>(child)->text;
            // A space follows each option, the last one too, so expected strings end in a space
            // and an emptied list gives "".
            text += option->GetAttributeText("value", "?") + ":" + words +
                    (option->GetAttributeText("selected", "") == "selected" ? "*" : "") + " ";
        }
        return text;
    }
    // Declared before the widget and so destroyed after it, since a connected widget points at its
    // page.
    TQContextWorkerObject page{nullptr, "page"};
    TQWidget_Select widget;
};

TEST_F(SelectTest, ConnectRendersTheEntriesAndTheirCommandForm) {
    widget.Selected("Red");
    EXPECT_EQ(widget.Selected(), "") << "nothing changes before Connect";
    widget.AddOptions({{"Red", "r"}, {"Green", "g"}});
    // A start other than 0 shows the numbering: the form takes 4 as its suffix and leaves the
    // counter at 5.
    page.formCounter = 4;
    widget.Connect("colour", page);
    // Green comes first although Red was added first: the entries are rendered in the order of
    // their texts.
    EXPECT_EQ(Options(), "g:Green r:Red ");
    EXPECT_EQ(page.formCounter, 5u);
    std::string const text = page.GetBuffer();
    EXPECT_NE(text.find("<form action=\"statement_account_onchange.cmd\" id=\"formcommand4\" "
                        "method=\"POST\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("onchange=\"javascript:document.forms['formcommand4'].elements['cf_option']"
                        ".value=this.options[this.options.selectedIndex].value;document.forms['"
                        "formcommand4'].submit();\""),
              std::string::npos)
        << text;

    EXPECT_EQ(widget.Selected("Red"), "Red");
    EXPECT_EQ(Options(), "g:Green r:Red* ");
    EXPECT_EQ(widget.Selected("Green"), "Green");
    EXPECT_EQ(Options(), "g:Green* r:Red ");
    EXPECT_EQ(widget.Selected("Blue"), "") << "an unknown text clears the selection";
    EXPECT_EQ(Options(), "g:Green r:Red ");

    widget.AddOption("Blue", "b");
    // An entry added after Connect goes to the end of the list, not to its sorted place.
    EXPECT_EQ(Options(), "g:Green r:Red b:Blue ");
    widget.Clear();
    EXPECT_EQ(Options(), "");
    EXPECT_TRUE(widget.options.empty());

    // A second widget on the page gets the next form.
    TQWidget_Select second;
    second.Connect("colour", page);
    EXPECT_EQ(page.formCounter, 6u);
}

TEST_F(SelectTest, ASelectionMadeBeforeConnectIsMarkedByConnect) {
    widget.AddOption("Red", "r");
    // Set through the field, because Selected(text) has no effect before Connect.
    widget.selected = "Red";
    widget.Connect("colour", page);
    EXPECT_EQ(Options(), "r:Red* ");
}

TEST_F(SelectTest, WithoutItsListTheWidgetOnlyKeepsEntries) {
    widget.Connect("size", page);
    EXPECT_EQ(widget.element, nullptr);
    // The page is remembered even without the list, but no form number is used up.
    EXPECT_EQ(widget.page, &page);
    EXPECT_EQ(page.formCounter, 0u);
    widget.AddOption("Small", "s");
    EXPECT_EQ(widget.options.at("Small"), "s");
    EXPECT_EQ(widget.Selected("Small"), "");
    EXPECT_EQ(Options(), "old:Old ");
    EXPECT_THROW(widget.Connect("", page), TQException);
}

TEST_F(SelectTest, InversSelectedPicksTheFirstTextOfAValue) {
    widget.AddOptions({{"beta", "same"}, {"alpha", "same"}, {"gamma", "other"}});
    widget.Connect("colour", page);
    // Two texts share the value; "alpha" sorts before "beta" and wins, though it was added later.
    EXPECT_EQ(widget.InversSelected("same"), "alpha");
    EXPECT_EQ(widget.Selected(), "alpha");
    // An unknown value keeps the selection, while an unknown text given to Selected clears it.
    EXPECT_EQ(widget.InversSelected("none"), "");
    EXPECT_EQ(widget.Selected(), "alpha");
}

} // namespace
