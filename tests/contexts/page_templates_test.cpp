// The page template loaders of the second-generation context, on real files
// in a temporary directory: what they read becomes the page; what they cannot
// read leaves the page as it was, says so in the result and logs why.
#include "contexts/start_context_n.h"

#include "base/exception.h"
#include "base/logger.h"
#include "context_support.h"
#include "storage/string_storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

class PageTemplates : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories("site/folder");
        Write("site/page.html", "<html><body><p id=\"read\">from the file</p></body></html>");
        params["startpath"] = "site";
        context = std::make_unique<TQHTMLStartKontextN>(&host, 0, "", params, nullptr, "", nullptr);
        ReadPage(*context, "<html><body><p id=\"before\">the page before</p></body></html>");
    }
    void TearDown() override {
        context.reset();
        TempDirTest::TearDown();
    }
    std::string Page() { return context->document ? context->document->GetBuffer() : ""; }

    Host host;
    std::map<std::string, std::string> params;
    std::unique_ptr<TQHTMLStartKontextN> context;
    std::map<std::string, TQStringStorage> stored;
};

TEST_F(PageTemplates, WhatIsReadBecomesThePage) {
    EXPECT_TRUE(context->_loadDocumentTemplate("page.html", stored));
    EXPECT_NE(Page().find("from the file"), std::string::npos) << Page();

    stored["page.html"] =
        TQStringStorage("page.html", TQ_MIME_TYPE_TEXT_HTML, "<p id=\"stored\">stored</p>", false);
    EXPECT_TRUE(context->_loadDocumentTemplate("page.html", stored));
    EXPECT_NE(Page().find("stored"), std::string::npos) << "a stored page comes first";

    EXPECT_TRUE(context->_readDocumentTemplate(At("site/page.html")));
    EXPECT_NE(Page().find("from the file"), std::string::npos) << Page();
}

// A template that is not there (or is a directory) is a failure the caller
// hears of; the browser keeps getting the page it had, not an empty one.
TEST_F(PageTemplates, ATemplateThatCannotBeReadKeepsThePageAndSaysWhy) {
    struct Case {
        char const* what;
        std::function<bool()> load;
        char const* logged;
    } const cases[] = {
        {"a missing file", [&] { return context->_loadDocumentTemplate("missing.html", stored); },
         "site/missing.html: No such file or directory"},
        {"a directory", [&] { return context->_loadDocumentTemplate("folder", stored); },
         "site/folder: it is a directory"},
        {"a missing path", [&] { return context->_readDocumentTemplate(At("gone.html")); },
         "gone.html: No such file or directory"},
        {"a directory path", [&] { return context->_readDocumentTemplate(At("site")); },
         "site: it is a directory"},
    };
    for (auto const& c : cases) {
        std::string const before = Page();
        TQHTML_Document2 const* const document = context->document;
        LogCapture log(TQ_LOG_FAILURE);
        EXPECT_FALSE(c.load()) << c.what;
        EXPECT_EQ(context->document, document) << c.what;
        EXPECT_EQ(Page(), before) << c.what;
        EXPECT_NE(log.Text().find("page template not read"), std::string::npos) << c.what;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.what << ": " << log.Text();
    }
    EXPECT_NE(Page().find("the page before"), std::string::npos);
}

// A text the reader rejects throws as before, and the page stays too.
TEST_F(PageTemplates, ARejectedTemplateThrowsAndKeepsThePage) {
    Write("site/empty.html", "");
    EXPECT_THROW(context->_loadDocumentTemplate("empty.html", stored), TQException);
    EXPECT_NE(Page().find("the page before"), std::string::npos) << Page();
}

} // namespace
