/*
 * Looks up attributes in small XML files by a path of three element names and checks that a path
 * which cannot be followed gives the caller's fallback. The files are written into the fixture's
 * temporary directory first and then looked up by bare name. Output is captured along the way,
 * because a file that cannot be parsed is reported on standard output.
 */
#include "read_support.h"

#include "support/temp_dir.h"

#include "reader/config_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConfigLookup : public TempDirTest {};

TEST_F(ConfigLookup, FollowsThreeNamesToAnAttributeOrGivesTheFallback) {
    // Two windows share the path on purpose: the expected width of 300 shows that the first one in
    // the file is used, so the third name need not be unique.
    Write(At("narvo.xml"), "<?xml version=\"1.0\"?>\n<narvo>\n  <app>\n"
                           "    <window width=\"300\" title='Main'/>\n    <window width=\"400\"/>\n"
                           "  </app>\n</narvo>\n");
    Write(At("two.xml"), "<narvo><app><window width=\"1\"/></app><app/></narvo>");
    Write(At("firsts.xml"), "<narvo><x/></narvo><narvo><app><window width=\"2\"/></app></narvo>");
    Write(At("nested.xml"), "<app><app><window width=\"3\"/></app></app>");
    Write(At("empty.xml"), "");
    // The wanted attribute stands complete before the stray text, yet the lookup gives the
    // fallback: a file that fails to parse yields nothing, not even its readable part.
    Write(At("broken.xml"), "<narvo><app><window width=\"4\"/></app></narvo> < x");
    struct Case {
        char const* file;
        char const* first;
        char const* second;
        char const* third;
        char const* attribute;
        char const* expected;
    } const cases[] = {
        {"narvo.xml", "narvo", "app", "window", "width", "300"},
        {"narvo.xml", "narvo", "app", "window", "title", "Main"},
        {"narvo.xml", "narvo", "app", "window", "height", "fallback"},
        // The document element counts as the first step's match.
        {"narvo.xml", "xmldocument", "app", "window", "width", "300"},
        {"narvo.xml", "narvo", "narvo", "window", "width", "300"},
        // Names are compared exactly.
        {"narvo.xml", "Narvo", "app", "window", "width", "fallback"},
        {"narvo.xml", "narvo", "app", "door", "width", "fallback"},
        // The second name must be unique below the first element.
        {"two.xml", "narvo", "app", "window", "width", "fallback"},
        // Only the first element of the first name is searched.
        {"firsts.xml", "narvo", "app", "window", "width", "fallback"},
        {"nested.xml", "app", "app", "window", "width", "fallback"},
        {"missing.xml", "narvo", "app", "window", "width", "fallback"},
        {"empty.xml", "narvo", "app", "window", "width", "fallback"},
        {"broken.xml", "narvo", "app", "window", "width", "fallback"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.first + "/" + c.second + "/" + c.third);
        std::string value;
        Captured([&] {
            value = GetFromConfig(c.file, c.first, c.second, c.third, c.attribute, "fallback");
        });
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(ConfigLookup, ABrokenFileShowsWhyOnStandardOutput) {
    Write(At("broken.xml"), "<a>\n< x");
    std::string out = Captured([] { GetFromConfig("broken.xml", "a", "b", "c", "d", "e"); });
    // The 2 is the line of the stray "<", which follows the line break after the first tag.
    EXPECT_EQ(out, "ERROR: found an unknown XML object around line 2/7\n");
    Write(At("empty.xml"), "");
    // An empty file also ends in the fallback, but without a message, unlike a broken one.
    EXPECT_EQ(Captured([] { GetFromConfig("empty.xml", "a", "b", "c", "d", "e"); }), "");
}

} // namespace
