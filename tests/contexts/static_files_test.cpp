/*
 * Exercises three path helpers used when files are served: the content type read off a name, the
 * verdict on paths with parent steps, backslashes or NUL bytes, and the normalising of a directory
 * path. The first two are tables whose rows are checked with EXPECT, so one failing row is named
 * by its path and the rest still run. The last passes a single string through repeated calls,
 * because the helper rewrites its argument.
 */
#include "contexts/static_files.h"

#include "base/scheduler.h"
#include "contexts/start_context.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StaticFiles, TheTypeFollowsTheLastExtension) {
    struct Case {
        char const* path;
        TQMIMEtype type;
    } const cases[] = {
        {"/a.js", TQ_MIME_TYPE_TEXT_JAVASCRIPT},
        {"/a.css", TQ_MIME_TYPE_TEXT_CSS},
        {"/a.htm", TQ_MIME_TYPE_TEXT_HTML},
        {"/a.html", TQ_MIME_TYPE_TEXT_HTML},
        {"/a.htmlx", TQ_MIME_TYPE_TEXT_HTML},
        {"/a.HTML", TQ_MIME_TYPE_NONE},
        {"/a.JS", TQ_MIME_TYPE_NONE},
        {"/a.png", TQ_MIME_TYPE_NONE},
        {"/a.min.js", TQ_MIME_TYPE_TEXT_JAVASCRIPT},
        {"/x.js/readme", TQ_MIME_TYPE_NONE},
        {"/noext", TQ_MIME_TYPE_NONE},
        {"", TQ_MIME_TYPE_NONE},
    };
    for (auto const& c : cases)
        EXPECT_EQ(_typesniff(c.path), c.type) << c.path;
}

// Escapes are decoded once: "/%252e%252e/" becomes "/%2e%2e/" and passes, while "/%2e%2e/a"
// becomes "/../a" and gets -1. Only a whole ".." segment counts, so "..b" and "..." pass.
TEST(StaticFiles, IntrusionIsJudgedOnTheDecodedPath) {
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 0);
    struct Case {
        char const* path;
        int verdict;
    } const cases[] = {
        {"/a/b.html", 0},   {"/a/..b/c", 0},     {"/a/b../c", 0},     {"/...", 0},
        {"/%41.html", 0},   {"/%2", 0},          {"/%252e%252e/", 0}, {"/..", -1},
        {"/../a", -1},      {"/a/../b", -1},     {"/%2e%2e/a", -1},   {"/%2E./a", -1},
        {"/a/%2e%2e", -1},  {"/a%2f..%2fb", -1}, {"/a\\b", -1},       {"/a%5cb", -1},
        {"/a%00.html", -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(context._DirectoryIntrusion(c.path), c.verdict) << c.path;
}

class CheckPathTest : public TempDirTest {};

TEST_F(CheckPathTest, NormalisesADirectoryPathAndTellsWhetherItExists) {
    std::filesystem::create_directory("there");
    TQVizuveScheduler2 scheduler;
    TQHTMLStartKontext context(scheduler, 0);
    std::string path;
    EXPECT_EQ(context._check_path(path), 1);
    EXPECT_EQ(path, "./");
    path = "there";
    EXPECT_EQ(context._check_path(path), 1);
    EXPECT_EQ(path, "there/");
    // A path that already ends in a slash gets no second one.
    EXPECT_EQ(context._check_path(path), 1);
    EXPECT_EQ(path, "there/");
    path = "missing";
    EXPECT_EQ(context._check_path(path), 0);
    EXPECT_EQ(path, "missing/");
}

} // namespace
