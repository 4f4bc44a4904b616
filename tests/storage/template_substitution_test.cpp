/*
 * Tests of how placeholders in double square brackets are replaced by string variables. The
 * fixture opens a project "p" whose variables stand beside the global ones, and each test sets
 * globals, runs a text through the replacement and compares the result. Covered are the order of
 * lookup, values that hold placeholders themselves, cycles, the built-in functions marked with an
 * exclamation mark, and the limit on how far a text may grow.
 */
#include "storage_support.h"

#include "storage/app_storage.h"

#include <gtest/gtest.h>

namespace {

class Substitution : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Write("demo.xml", "<narvo><demo><projects><project name=\"p\" projectpath=\"p\"></project>"
                          "</projects></demo></narvo>");
        storage_ = std::make_unique<TQPersistentAppStorage>("demo");
        // Stands in for the project file that does not exist yet. It gives x another value than
        // the global one, z a value with markup inside, and loop a value that names itself.
        auto make = [](std::string const& path) {
            Write(path, "<project><stringvariables>"
                        "<stringvariable name=\"x\">2</stringvariable>"
                        "<stringvariable name=\"z\">3<b>!</b></stringvariable>"
                        "<stringvariable name=\"loop\">[[loop]]</stringvariable>"
                        "</stringvariables></project>");
        };
        // CheckProject calls make for the missing project file, so this has to come before
        // OpenProject.
        Captured([&] { ASSERT_TRUE(storage_->CheckProject("p", true, make, storage_->nullcred)); });
        storage_->OpenProject("p", "test");
    }

    // The text is taken by value because the replacement changes it in place.
    std::string Replaced(std::string text, std::string const& project) {
        storage_->ReplaceStringVariables(text, project);
        return text;
    }

    std::unique_ptr<TQPersistentAppStorage> storage_;
};

TEST_F(Substitution, PlaceholdersTakeTheirValues) {
    std::map<std::string, std::string> const globals = {
        {"x", "1"},
        {"y", "[[x]]"},
        {"deep", "<[[y]]>"},
        {"twice", "[[x]][[x]]"},
        {"self", "a[[self]]b"},
        {"ping", "(ping[[pong]])"},
        {"pong", "(pong[[ping]])"},
        {"open", "[["},
        {" x ", "blanks"},
        {"", "empty name"},
        {"three", "[[twice]][[x]]"},
    };
    for (auto const& [name, value] : globals)
        storage_->SetStringVariable(name, value);
    // A removed variable must behave like one that was never set, and removing an unknown name
    // must do no harm.
    storage_->SetStringVariable("gone", "?");
    storage_->RemoveStringVariable("gone");
    storage_->RemoveStringVariable("never");
    struct Case {
        char const* text;
        char const* project;
        char const* expected;
    } const cases[] = {
        {"a[[x]]b", "", "a1b"},
        {"a[[x]]b", "p", "a2b"}, // the open project comes first
        {"a[[z]]b", "", "ab"},
        {"a[[z]]b", "p", "a3<b>!</b>b"},
        {"a[[z]]b", "closed", "ab"},
        {"a[[nope]]b", "p", "ab"},
        {"a[[gone]]b", "", "ab"},
        {"[[y]]", "", "1"},
        {"[[y]]", "p", "2"},
        {"[[deep]]!", "", "<1>!"},
        {"[[twice]]-[[three]]", "", "11-111"},
        {"[[ x ]]|[[]]", "", "blanks|empty name"},
        {"[[open]]x]]", "", "1"}, // the inserted text is searched again
        {"[[x", "", "[[x"},
        {"a[[x]]b[[x]", "", "a1b[[x]"},
        {"]][[x]][[", "", "]]1[["},
        {"[[self]]", "", "ab"}, // cycles are cut
        {"[[ping]]", "", "(ping(pong))"},
        {"[[loop]]", "p", ""},
        {"[[!linearanimation(.a, 1s, ease, 1, v, h, 10)]]", "", ""},
        {"<[[!slideshow(1)]]>", "", "</* error */\n>"},
        {"", "", ""},
        {"nothing to do", "", "nothing to do"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.project);
        EXPECT_EQ(Replaced(c.text, c.project), c.expected);
    }
    std::string const css =
        Replaced("[[!linearanimation(#slide, 9s, linear, 3, opacity:1, opacity:0, 5)]]", "");
    EXPECT_EQ(css, Golden("linearanimation.css"));
}

TEST_F(Substitution, AProjectWithoutElementsLeavesTheGlobalValues) {
    // The project file lost its content: the open project holds no element at all.
    Write("demo_projects/p/p.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- none -->\n");
    Captured([&] { storage_->RefreshProject("p", "test"); });
    storage_->SetStringVariable("x", "1");
    // x comes from the globals and y is set nowhere, so it vanishes: the missing project element
    // must neither throw nor hide the globals.
    std::string text = "a[[x]]b[[y]]c";
    EXPECT_NO_THROW(storage_->ReplaceStringVariables(text, "p"));
    EXPECT_EQ(text, "a1bc");
}

TEST_F(Substitution, GrowthStopsAtItsBound) {
    // Each level doubles the one below: fully expanded, [[g40]] would be
    // eight terabytes.
    storage_->SetStringVariable("g0", "abcdefgh");
    // g1 is g0 twice, 16 bytes, and each level doubles that; g21 alone would already fill 16 MB.
    for (int i = 1; i <= 40; ++i) {
        std::string const below = "[[g" + std::to_string(i - 1) + "]]";
        storage_->SetStringVariable("g" + std::to_string(i), below + below);
    }
    std::string const text = Replaced("<[[g40]]>", "");
    // The bound is 16 MB, with 1000 bytes of room for the pieces around it.
    EXPECT_LE(text.size(), (std::size_t(16) << 20) + 1000);
    EXPECT_EQ(text.compare(0, 9, "<abcdefgh"), 0);
    EXPECT_NE(text.find("[[g"), std::string::npos) << "the rest stays as it was";
    // Text behind the placeholder must survive when the expansion stops.
    EXPECT_EQ(text.back(), '>');
}

} // namespace
