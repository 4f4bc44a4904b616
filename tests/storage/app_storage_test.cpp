/*
 * Drives the persistent configuration storage against real files in a temporary directory: memory
 * is edited, written out, and read back by a second instance that stands for a restart. The early
 * tests cover the configuration file itself, meaning its exact bytes, the refusal of unreadable
 * files, nesting limits and accepted names. The later ones cover project files, which CheckProject
 * must make available before OpenProject hands out a database shared by named referrers, and which
 * CloseProject writes back. Refused operations are checked from two sides, by the message they
 * give and by the unchanged state in memory and on disk.
 */
#include "storage_support.h"

#include "base/exception.h"
#include "model/element.h"
#include "storage/app_storage.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture for tests that name their files relative to the working directory, so "demo.xml" here
// and "./demo.xml" in a message are the same file.
class AppStorage : public TempDirTest {
protected:
    // Writes ./demo.xml listing the project entries and reads it.
    std::unique_ptr<TQPersistentAppStorage> Demo(std::string const& entries) {
        // The entries land inside narvo, demo, projects, the same place that the path
        // demo.projects.project reaches. They are pasted in as raw XML, so a caller escapes
        // special characters itself, as in "a&amp;c".
        Write("demo.xml", std::string(kDeclaration) + "<narvo>\n<demo>\n<projects>\n" + entries +
                              "</projects></demo></narvo>");
        // Constructing with a name reads ./demo.xml at once and throws if it is absent, so the
        // file has to be written first.
        return std::make_unique<TQPersistentAppStorage>("demo");
    }
    // A callback that makes a project file holding the setting v = 0.
    static TQMissingFileCallback Maker(std::vector<std::string>* calls = nullptr) {
        // The pointer is captured by value, so the vector it points to must outlive the callback.
        // The path is noted before the file is written, which means a recorded call shows what
        // path was asked for even if the write goes wrong.
        return [calls](std::string const& path) {
            if (calls != nullptr)
                calls->push_back(path);
            Write(path,
                  std::string(kDeclaration) + "<project>\n<settings v=\"0\"></settings></project>");
        };
    }
    static bool IsDirectory(std::string const& path) {
        struct stat status {};
        // A path that does not exist makes stat fail and gives false, so the checks for
        // directories that must not appear need no separate existence test.
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
};

TEST_F(AppStorage, AFreshConfigurationIsWrittenByteForByte) {
    TQPersistentAppStorage storage;
    storage.SelectApplication("demo");
    // An empty name writes to the file of the selected application, here ./demo.xml. Selecting
    // demo already created its element, which is why the file holds an empty demo tag although no
    // attribute was set.
    EXPECT_EQ(Captured([&] { storage.WriteOnDisk(""); }), "writing: ./demo.xml\n");
    EXPECT_EQ(Read("demo.xml"), std::string(kDeclaration) + "<narvo>\n<demo></demo></narvo>");

    // Setting the attribute creates the missing projects and project elements on the way, which
    // lists p1. CheckProject can then find it, create its directory and file, and record the path
    // that the listing lacked.
    storage.SetElementAttribute("demo.projects.project.name", "p1");
    Captured([&] { EXPECT_TRUE(storage.CheckProject("p1", true, Maker(), storage.nullcred)); });
    Captured([&] { storage.WriteOnDisk(""); });
    EXPECT_EQ(Read("demo.xml"), Golden("demo.xml"));

    // Read and written again, it stays the same; so does another name's file.
    TQPersistentAppStorage again("demo");
    Captured([&] { again.WriteOnDisk("copy"); });
    EXPECT_EQ(Read("copy.xml"), Golden("demo.xml"));
}

TEST_F(AppStorage, AnEmptyNarvoTagTakesTheApplicationAndItsProjects) {
    // The tag has neither a declaration nor a child, so demo's element must be added to a base
    // that was read empty. The second instance proves that the addition reached the file and not
    // just memory.
    Write("demo.xml", "<narvo/>");
    TQPersistentAppStorage storage("demo");
    storage.SetElementAttribute("demo.projects.project.name", "p1");
    Captured([&] { storage.WriteOnDisk(""); });
    TQPersistentAppStorage back("demo");
    std::list<std::string> names;
    back.GetProjectNameList(names, back.nullcred);
    EXPECT_EQ(names, std::list<std::string>{"p1"});
}

TEST_F(AppStorage, ARefusedConfigurationLeavesTheOneInMemory) {
    Write("two.xml", "<root><narvo/><narvo/></root>");
    // Captured sits inside Thrown, so the exception passes through the output capture before its
    // message is taken. Two narvo elements are refused because the base would be ambiguous.
    EXPECT_EQ(Thrown([] { Captured([] { TQPersistentAppStorage("two"); }); }),
              "could not read the application config base 'narvo'");
    EXPECT_EQ(Thrown([] { TQPersistentAppStorage("none"); }), "no config was found - ./none.xml");

    TQPersistentAppStorage storage;
    storage.SelectApplication("demo");
    storage.SetElementAttribute("demo.projects.project.name", "p1");
    storage.SetElementAttribute("demo.window.width", "640");
    Captured([&] { storage.WriteOnDisk(""); });
    // The bytes written before the first refused read serve as the reference for each round below.
    std::string const demo = Read("demo.xml");
    struct Case {
        char const* name;
        char const* text; // nullptr: no file
        char const* message;
    } const cases[] = {
        {"two", "<root><narvo/><narvo/></root>",
         "could not read the application config base 'narvo'"},
        {"nested", "<narvo><x><narvo></narvo></x></narvo>",
         "could not read the application config base 'narvo'"},
        {"other", "<config><other/></config>",
         "could not read the application config base 'narvo'"},
        {"missing", nullptr, "no config was found - ./missing.xml"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without text gets no file, which gives the "no config was found" refusal in
        // place of the one about the base.
        if (c.text != nullptr)
            Write(std::string(c.name) + ".xml", c.text);
        // The document must be judged before the one in memory is replaced. If the read cleared
        // its state first, the width and the project name checked next would be gone.
        EXPECT_EQ(Thrown([&] { Captured([&] { storage.ReadFromDisk(c.name); }); }), c.message);
        // Still the configuration of demo, selected: what it writes is what it
        // held, and it goes where it came from.
        EXPECT_EQ(storage.GetElementAttribute("demo.window.width", "?"), "640");
        std::list<std::string> names;
        storage.GetProjectNameList(names, storage.nullcred);
        EXPECT_EQ(names, std::list<std::string>{"p1"});
        // The empty name resolves to the selected application. Had the refused read already
        // switched the selection, say to "nested", this write would land in nested.xml, and the
        // comparison of that file with its original text would fail.
        Captured([&] { storage.WriteOnDisk(""); });
        EXPECT_EQ(Read("demo.xml"), demo);
        if (c.text != nullptr) {
            EXPECT_EQ(Read(std::string(c.name) + ".xml"), c.text);
        }
    }

    // Nor does a refused file change a storage that had no application.
    TQPersistentAppStorage fresh;
    // Only the presence of a message matters here, as its wording is checked above. The next call
    // shows that the failed read did not leave "two" selected.
    EXPECT_NE(Thrown([&] { Captured([&] { fresh.ReadFromDisk("two"); }); }), "");
    std::list<std::string> names;
    EXPECT_EQ(Thrown([&] { fresh.GetProjectNameList(names, fresh.nullcred); }),
              "no application selected");
    fresh.SelectApplication("demo2");
    EXPECT_EQ(fresh.GetElementAttribute("demo2.v", "?"), "?");
}

TEST_F(AppStorage, TheNestingOfAPathCountsWhereNarvoStands) {
    // narvo at level 2 of the document: 510 steps below it reach level 512.
    struct Case {
        unsigned int steps;
        bool kept;
    } const cases[] = {{510, true}, {511, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.steps);
        Write("demo.xml", std::string(kDeclaration) + "<config>\n<narvo>\n<demo v=\"1\"></demo>" +
                              "</narvo></config>");
        std::string const deep = PathOfSteps(c.steps, "v");
        {
            // The scope ends this storage before the next one reads the file, so the values below
            // can come only from disk. With 511 steps the deepest element would stand at level 2 +
            // 511 = 513. That path is refused while demo.v survives, since writing it would
            // produce a file that cannot be read back.
            TQPersistentAppStorage storage("demo");
            storage.SetElementAttribute(deep, "deep");
            Captured([&] { storage.WriteOnDisk(""); });
        }
        TQPersistentAppStorage restarted("demo");
        EXPECT_EQ(restarted.GetElementAttribute("demo.v", "lost"), "1");
        EXPECT_EQ(restarted.GetElementAttribute(deep, "default"), c.kept ? "deep" : "default");
    }
}

TEST_F(AppStorage, APathThatWouldMakeAnotherNarvoChangesNothing) {
    // The configuration is read back only with exactly one "narvo": a step
    // that would make another is refused, one naming the base stays on it.
    std::string const stored = std::string(kDeclaration) +
                               "<narvo>\n<demo>\n<window width=\"640\"></window></demo></narvo>";
    // Both the reference and the tested storage get this same last edit, so their files can be
    // compared byte for byte. It also shows that a storage still accepts and writes changes after
    // it has refused a path.
    auto settle = [](TQPersistentAppStorage& storage, std::string const& name) {
        storage.SetElementAttribute("demo.late", "2");
        Captured([&] { storage.WriteOnDisk(name); });
    };
    {
        // Builds the reference file, untouched.xml, from the same start and the same edits, but
        // without the path under test.
        Write("demo.xml", stored);
        TQPersistentAppStorage untouched("demo");
        untouched.SetElementAttribute("demo.projects.project.name", "p1");
        settle(untouched, "untouched");
    }
    // A leading narvo, even repeated, stays on the base, so narvo.narvo.demo.y sets y on demo.
    // Once a path has stepped into another element, a further narvo step would create a second
    // one: narvo.demo.narvo.x leaves the base at demo and is refused. The last step of a path
    // names an attribute and is exempt.
    struct Case {
        char const* path;
        bool kept;
    } const cases[] = {
        {"demo.narvo.x", false},
        {"demo.window.narvo.x", false},
        {"other.narvo.narvo.x", false},
        {"narvo.demo.narvo.x", false},
        {"narvo.x", true},
        {"narvo.narvo.demo.y", true},
        {"demo.narvo", true}, // an attribute of that name is no element
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        Write("demo.xml", stored);
        {
            TQPersistentAppStorage storage("demo");
            storage.SetElementAttribute("demo.projects.project.name", "p1");
            // The capture starts after the project edit, so only the two calls on the tested path
            // can fill it.
            LogCapture failures(TQ_LOG_FAILURE);
            storage.SetElementAttribute(c.path, "1");
            // For a refused path the default comes back but must not be stored either, which the
            // file comparison below would reveal.
            EXPECT_EQ(storage.GetSetElementAttribute(c.path, "default"), c.kept ? "1" : "default");
            // Compares two truth values, so the test fails both when a refusal is not logged and
            // when an accepted path logs one.
            EXPECT_EQ(failures.Text().find("path refused: ") != std::string::npos, !c.kept)
                << failures.Text();
            settle(storage, "");
        }
        if (!c.kept) {
            // Equal bytes also rule out a half-built path: other.narvo.narvo.x must not leave an
            // empty "other" element behind from the steps before the refused one.
            EXPECT_EQ(Read("demo.xml"), Read("untouched.xml"));
        }
        // The pointer lets the storage be built inside the lambda and used after it. The check is
        // an ASSERT because the lines below dereference the pointer, which stays null if the
        // constructor throws.
        std::unique_ptr<TQPersistentAppStorage> restarted;
        ASSERT_EQ(Thrown([&] { restarted = std::make_unique<TQPersistentAppStorage>("demo"); }),
                  "");
        EXPECT_EQ(restarted->GetElementAttribute("demo.window.width", "lost"), "640");
        EXPECT_EQ(restarted->GetElementAttribute("demo.late", "lost"), "2");
        std::list<std::string> names;
        restarted->GetProjectNameList(names, restarted->nullcred);
        EXPECT_EQ(names, std::list<std::string>{"p1"});
        EXPECT_EQ(restarted->GetElementAttribute(c.path, "default"), c.kept ? "1" : "default");
    }

    // A project's file is no configuration: an element of that name is its own.
    auto storage = Demo("<project name=\"p1\" projectpath=\"p1\"></project>");
    Captured([&] { ASSERT_TRUE(storage->CheckProject("p1", true, Maker(), storage->nullcred)); });
    // A is the only referrer, so closing writes the file, and the next OpenProject reads the value
    // back from there.
    storage->OpenProject("p1", "A")->SetElementAttribute("project.narvo.x", "kept");
    Captured([&] { storage->CloseProject("p1", "A"); });
    EXPECT_EQ(storage->OpenProject("p1", "A")->GetElementAttribute("project.narvo.x", "lost"),
              "kept");
    Captured([&] { storage->CloseProject("p1", "A"); });
}

TEST_F(AppStorage, AnApplicationIsSelectedOnlyWhereItsFileReadsBack) {
    // Inside that many elements, "narvo" stands at level wrappers + 1, and an
    // application's element it is given one below: a file is read back with
    // 512 levels at most.
    auto config = [](unsigned int wrappers) {
        // Each wrapper adds one level. With 510 of them narvo stands at 511 and demo's element at
        // 512, which is allowed; with 511 they would stand at 512 and 513. The file as given is
        // readable in both cases, so only the added element can cause the refusal.
        std::string text = kDeclaration;
        for (unsigned int i = 0; i < wrappers; ++i)
            text += "<e>";
        text += "<narvo x=\"1\"></narvo>";
        for (unsigned int i = 0; i < wrappers; ++i)
            text += "</e>";
        return text;
    };
    struct Case {
        unsigned int wrappers;
        bool selected;
    } const cases[] = {{510, true}, {511, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.wrappers);
        std::string const refused = c.selected ? "" : "path nests too deep: demo";
        std::string const text = config(c.wrappers);

        // Read as "demo", the file needs demo's element.
        Write("demo.xml", text);
        // Gives the storage an application and contents of its own before it is asked to read
        // demo, so the refused case can show that both survive.
        TQPersistentAppStorage other;
        other.SelectApplication("other");
        other.SetElementAttribute("other.y", "2");
        Captured([&] { other.WriteOnDisk(""); });
        std::string const otherText = Read("other.xml");
        {
            LogCapture failures(TQ_LOG_FAILURE);
            // The constructor and ReadFromDisk are held to the same rule and the same message.
            // Where the read is accepted, "other" switches to demo, so the checks of its old state
            // run only for the refused case.
            EXPECT_EQ(Thrown([] { TQPersistentAppStorage named("demo"); }), refused);
            EXPECT_EQ(Thrown([&] { other.ReadFromDisk("demo"); }), refused);
            EXPECT_EQ(failures.Text().find("path refused: its elements would nest 513 levels "
                                           "deep") != std::string::npos,
                      !c.selected)
                << failures.Text();
        }
        if (!c.selected) {
            EXPECT_EQ(Read("demo.xml"), text);
            // The project directory is derived from the selected application's name, which makes
            // it a simple probe for which application is current.
            EXPECT_EQ(other.GetProjectDir(), "./other_projects");
            EXPECT_EQ(other.GetElementAttribute("other.y", "lost"), "2");
            Captured([&] { other.WriteOnDisk(""); });
            EXPECT_EQ(Read("other.xml"), otherText);
        }

        // Read as "narvo", it needs none; selecting demo then adds demo's.
        Write("narvo.xml", text);
        {
            // Under the name narvo the application is the base itself, so no element is added and
            // both depths load.
            TQPersistentAppStorage storage("narvo");
            EXPECT_EQ(Thrown([&] { storage.SelectApplication("demo"); }), refused);
            EXPECT_EQ(storage.GetProjectDir(), c.selected ? "./demo_projects" : "./narvo_projects");
            storage.SetElementAttribute("narvo.z", "3");
            // The file is named outright because in the accepted case demo is now selected, and an
            // empty name would write demo.xml instead.
            Captured([&] { storage.WriteOnDisk("narvo"); });
        }
        std::unique_ptr<TQPersistentAppStorage> restarted;
        ASSERT_EQ(Thrown([&] { restarted = std::make_unique<TQPersistentAppStorage>("narvo"); }),
                  "");
        EXPECT_EQ(restarted->GetElementAttribute("narvo.x", "lost"), "1");
        EXPECT_EQ(restarted->GetElementAttribute("narvo.z", "lost"), "3");
        // The answer must be the same after a restart: in the accepted case demo's element is
        // already in the file, and in the refused case the earlier attempt has left none.
        EXPECT_EQ(Thrown([&] { restarted->SelectApplication("demo"); }), refused);
    }
}

TEST_F(AppStorage, BadApplicationAndFileNamesAreRefusedAlike) {
    // The name with a NUL byte is built with an explicit length, since construction from the bare
    // literal would stop at the NUL and test just "a".
    std::string const bad[] = {"",      ".",   "..",  "a/b",  "a\\b", std::string("a\0b", 3),
                               "a b",   "x.y", "-rf", "a\nb", "1st",  "../demo",
                               "my app"};
    for (std::string const& name : bad) {
        SCOPED_TRACE(name);
        // A message ends at a NUL byte, as its text is a C string.
        std::string const application = ("bad application name: " + name).c_str();
        std::string const file = ("bad configuration name: " + name).c_str();
        TQPersistentAppStorage storage;
        EXPECT_EQ(Thrown([&] { storage.SelectApplication(name); }), application);
        EXPECT_EQ(Thrown([&] { storage.ReadFromDisk(name); }), application);
        EXPECT_EQ(Thrown([&] { TQPersistentAppStorage named(name); }), application);
        // A write judges the name as a file name, hence the other message. The empty name is bad
        // here because no application is selected; with one selected it stands for that
        // application's file.
        EXPECT_EQ(Thrown([&] { storage.WriteOnDisk(name); }), file);
    }
    EXPECT_EQ(Listing("."), std::vector<std::string>{}) << "nothing was written";

    // Whatever name a write takes, a read takes too.
    for (std::string const name : {"demo", "my-app_2", "Ns:cfg"}) {
        SCOPED_TRACE(name);
        TQPersistentAppStorage storage;
        storage.SelectApplication("demo");
        Captured([&] { storage.WriteOnDisk(name); });
        EXPECT_EQ(Thrown([&] { TQPersistentAppStorage back(name); }), "");
    }
}

TEST_F(AppStorage, ProjectNamesAreListedInFileOrder) {
    TQPersistentAppStorage empty;
    // The stale entry shows that a successful call replaces the list's contents and does not
    // append to them.
    std::list<std::string> names{"stale"};
    EXPECT_EQ(Thrown([&] { empty.GetProjectNameList(names, empty.nullcred); }),
              "no application selected");
    empty.SelectApplication("demo");
    empty.GetProjectNameList(names, empty.nullcred);
    EXPECT_TRUE(names.empty());

    // A project without a name, or with an empty one, is left out of the list, and the entity in
    // "a&amp;c" comes back decoded. Four elements therefore give two names.
    auto storage = Demo("<project name=\"b\"></project><project></project>"
                        "<project name=\"a&amp;c\"></project><project name=\"\"></project>");
    storage->GetProjectNameList(names, storage->nullcred);
    EXPECT_EQ(names, (std::list<std::string>{"b", "a&c"}));
    EXPECT_EQ(Captured([&] { storage->SelectProjectDir("ignored"); }), "./demo_projects\n");
}

TEST_F(AppStorage, CheckProjectRecordsOnlySafeListedProjects) {
    // The process number keeps a directory left next to the temporary one by another run from
    // being taken for one made here.
    std::string const outside = "outside-" + std::to_string(::getpid());
    // Relative project paths start at ./demo_projects. From there "../up" would mean ./up, and
    // "a/../../../" drops a, then demo_projects, then the temporary directory itself, ending
    // beside it. The absolute path is used as it stands, and one that already begins with
    // ./demo_projects is not prefixed again.
    auto storage = Demo("<project name=\"p1\"></project>\n"
                        "<project name=\"p2\" projectpath=\"deep/p2\"></project>\n"
                        "<project name=\"abs\" projectpath=\"" +
                        dir_ +
                        "/absolute\"></project>\n"
                        "<project name=\"pre\" projectpath=\"./demo_projects/pre\"></project>\n"
                        "<project name=\"up\" projectpath=\"../up\"></project>\n"
                        "<project name=\"mid\" projectpath=\"a/../../../" +
                        outside +
                        "\"></project>\n"
                        "<project name=\"..\"></project><project name=\".\"></project>\n"
                        "<project name=\"a/b\"></project><project name=\"a\\b\"></project>\n");
    // The order of the cases matters: p1 and p2 are first asked for without create, while nothing
    // exists, and only later with it, which makes their directories. The file is named after the
    // project and not after the last part of its path, as abs.xml in the directory "absolute"
    // shows.
    struct Case {
        std::string name;
        bool create;
        bool result;
        std::string file; // the file the callback is given ("" for no call)
    } const cases[] = {
        {"unlisted", true, false, ""},
        {"", true, false, ""},
        {"p1", false, false, ""}, // no path, no create
        {"p2", false, false, ""}, // its directory is missing
        {"p1", true, true, "./demo_projects/p1/p1.xml"},
        {"p2", true, true, "./demo_projects/deep/p2/p2.xml"},
        {"abs", true, true, dir_ + "/absolute/abs.xml"},
        {"pre", true, true, "./demo_projects/pre/pre.xml"},
        {"up", true, false, ""}, // a path may not climb out
        {"mid", true, false, ""},
        {"..", true, false, ""}, // nor may a name
        {".", true, false, ""},
        {"a/b", true, false, ""},
        {"a\\b", true, false, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name + (c.create ? " create" : ""));
        std::vector<std::string> calls;
        bool result = false;
        Captured([&] {
            result = storage->CheckProject(c.name, c.create, Maker(&calls), storage->nullcred);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls,
                  c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file});
        // Opening must agree with the result of CheckProject, so a refused project cannot be
        // reached by calling OpenProject directly. An opened one is closed again so that no
        // referrer stays behind.
        bool const opens = Thrown([&] { storage->OpenProject(c.name, "t"); }).empty();
        EXPECT_EQ(opens, c.result);
        if (opens)
            Captured([&] { storage->CloseProject(c.name, "t"); });
    }
    EXPECT_TRUE(IsDirectory("demo_projects/p1"));
    EXPECT_FALSE(IsDirectory("demo_projects/up") || IsDirectory("up") ||
                 IsDirectory("../" + outside));
    // The path reaches the first project element, p1, which was listed without a projectpath.
    EXPECT_EQ(storage->GetElementAttribute("demo.projects.project.projectpath", ""), "p1")
        << "a missing path becomes the name";
    EXPECT_EQ(Thrown([&] { storage->OpenProject("up", "t"); }), "project upnot found");

    // A listed project whose file the callback does not make.
    ::unlink("demo_projects/deep/p2/p2.xml");
    // The directory of p2 still stands and only its file is gone. With create set and a callback
    // that makes nothing, CheckProject throws instead of returning false.
    EXPECT_EQ(Thrown([&] {
                  Captured([&] {
                      storage->CheckProject("p2", true, TQXMLDatabase::NoCallback(),
                                            storage->nullcred);
                  });
              }),
              "no config was found - ./demo_projects/deep/p2/p2.xml");
}

TEST_F(AppStorage, AProjectIsWrittenWhenItsLastReferrerClosesIt) {
    auto storage = Demo("<project name=\"p1\" projectpath=\"p1\"></project>"
                        "<project name=\"q\" projectpath=\"q\"></project>");
    Captured([&] { ASSERT_TRUE(storage->CheckProject("p1", true, Maker(), storage->nullcred)); });
    std::string const file = "./demo_projects/p1/p1.xml";
    // Reads the file through a separate database, so it reports what is on disk and not the edits
    // still held in memory.
    auto stored = [&] {
        TQXMLDatabase db("");
        db.DBReadFromDisk(file);
        return db.GetElementAttribute("project.settings.v", "?");
    };
    // Being listed with a path is not enough: q was never created through CheckProject, so there
    // is no file to open.
    EXPECT_EQ(Thrown([&] { storage->OpenProject("q", "A"); }), "project qnot found");

    TQXMLDatabase* a = storage->OpenProject("p1", "A");
    EXPECT_EQ(storage->OpenProject("p1", "B"), a);
    EXPECT_EQ(a->Referrer(), (std::set<std::string>{"A", "B"}));
    a->SetElementAttribute("project.settings.v", "1");
    // Starting from the referrers A and B, closing A leaves B and writes nothing, and C was never
    // among them. Closing B empties the set, so the file is written before the closing line is
    // printed. The second close of B finds nothing open and just prints.
    struct Step {
        char const* referrer;
        char const* printed;
        char const* stored;
    } const steps[] = {
        {"A", "closing p1\n", "0"},
        {"C", "closing p1\n", "0"}, // an unknown referrer changes nothing
        {"B", "writing: ./demo_projects/p1/p1.xml\nclosing p1\n", "1"},
        {"B", "closing p1\n", "1"},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.referrer);
        EXPECT_EQ(Captured([&] { storage->CloseProject("p1", step.referrer); }), step.printed);
        EXPECT_EQ(stored(), step.stored);
    }
    TQXMLDatabase* again = storage->OpenProject("p1", "A");
    EXPECT_EQ(again->GetElementAttribute("project.settings.v", "?"), "1");
    Captured([&] { storage->CloseProject("p1", "A"); });
}

TEST_F(AppStorage, AProjectFileOfBareTextIsRefusedAndKept) {
    auto storage = Demo("<project name=\"p1\" projectpath=\"p1\"></project>");
    Captured([&] { ASSERT_TRUE(storage->CheckProject("p1", true, Maker(), storage->nullcred)); });
    std::string const file = "./demo_projects/p1/p1.xml";
    Write(file, "hello world");
    // The second round shows that the failed open left no database behind, since OpenProject would
    // return that one instead of throwing. The close in between must not replace the text with an
    // empty document.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Thrown([&] { Captured([&] { storage->OpenProject("p1", "A"); }); }),
                  "no element was found in " + file);
        Captured([&] { storage->CloseProject("p1", "A"); });
        EXPECT_EQ(Read(file), "hello world");
    }
}

TEST_F(AppStorage, AProjectThatCannotBeWrittenStaysOpen) {
    auto storage = Demo("<project name=\"p1\" projectpath=\"p1\"></project>");
    Captured([&] { ASSERT_TRUE(storage->CheckProject("p1", true, Maker(), storage->nullcred)); });
    std::string const file = "demo_projects/p1/p1.xml";
    TQXMLDatabase* db = storage->OpenProject("p1", "A");
    db->SetElementAttribute("project.settings.v", "kept");
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // A directory in the file's place makes the replacement fail, as a regular file cannot be
    // renamed over a directory.
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0); // the file's place is taken
    std::string message;
    std::string const printed =
        Captured([&] { message = Thrown([&] { storage->CloseProject("p1", "A"); }); });
    // Searching backwards from position 0 tests for a prefix. The rest of the message is left
    // open.
    EXPECT_EQ(message.rfind("could not write ./demo_projects/p1/p1.xml: ", 0), 0u) << message;
    EXPECT_NE(printed.find("closing p1\n"), std::string::npos);
    // The same pointer and the referrer A show that the failed close gave up neither the database
    // nor its holder, so the unsaved edit can still be written once the obstacle is gone.
    EXPECT_EQ(storage->OpenProject("p1", "B"), db) << "still open";
    EXPECT_EQ(db->Referrer(), (std::set<std::string>{"A", "B"}));

    ASSERT_EQ(::rmdir(file.c_str()), 0);
    Captured([&] {
        storage->CloseProject("p1", "A");
        storage->CloseProject("p1", "B");
    });
    TQXMLDatabase back("");
    back.DBReadFromDisk(file);
    EXPECT_EQ(back.GetElementAttribute("project.settings.v", "?"), "kept");
}

TEST_F(AppStorage, ARefreshLeavesTheOldDatabaseToItsOtherHolders) {
    auto storage = Demo("<project name=\"p1\" projectpath=\"p1\"></project>");
    Captured([&] { ASSERT_TRUE(storage->CheckProject("p1", true, Maker(), storage->nullcred)); });
    auto stored = [&] {
        TQXMLDatabase db("");
        db.DBReadFromDisk("./demo_projects/p1/p1.xml");
        return db.GetElementAttribute("project.settings.v", "?");
    };
    TQXMLDatabase* a = storage->OpenProject("p1", "A");
    a->SetElementAttribute("project.settings.v", "from A");
    // B gets a fresh read of the file, where v is still 0 because A has not closed yet. From here
    // two databases for p1 exist side by side, and new openers such as C join the newer one.
    TQXMLDatabase* b = storage->RefreshProject("p1", "B");
    EXPECT_NE(b, a);
    EXPECT_EQ(b->Referrer(), std::set<std::string>{"B"});
    EXPECT_EQ(a->Referrer(), std::set<std::string>{"A"});
    EXPECT_EQ(b->GetElementAttribute("project.settings.v", "?"), "0");
    EXPECT_EQ(storage->OpenProject("p1", "C"), b) << "the refreshed database is the open one";

    // A's edits reach the file when A closes; B's and C's when they do.
    Captured([&] { storage->CloseProject("p1", "A"); });
    // The close has to find A's older database by its referrer, although B's is now the one handed
    // out for p1.
    EXPECT_EQ(stored(), "from A");
    b->SetElementAttribute("project.settings.v", "from B");
    Captured([&] {
        storage->CloseProject("p1", "B");
        storage->CloseProject("p1", "C");
    });
    EXPECT_EQ(stored(), "from B");

    // Refreshed by its only holder, a database is given up: the file wins.
    TQXMLDatabase* d = storage->OpenProject("p1", "D");
    d->SetElementAttribute("project.settings.v", "dropped");
    // D is the sole referrer of the old database, so its edit is discarded without being written,
    // and d is not used after this call. The later close writes the reread value.
    TQXMLDatabase* e = storage->RefreshProject("p1", "D");
    EXPECT_EQ(e->GetElementAttribute("project.settings.v", "?"), "from B");
    Captured([&] { storage->CloseProject("p1", "D"); });
    EXPECT_EQ(stored(), "from B");
}

TEST_F(AppStorage, StoredPagesAnswerByName) {
    TQPersistentAppStorage storage;
    TQPersistentAppStorage::StoredPages pages;
    pages.emplace("/index.html",
                  TQStringStorage("/index.html", TQ_MIME_TYPE_TEXT_HTML, "<p>", false));
    pages.emplace("/logo.png", TQStringStorage("/logo.png", TQ_MIME_TYPE_IMAGE_PNG, "iVBO", true));
    pages.emplace("/none", TQStringStorage());
    storage.SetStoredPages(pages);
    // Clearing the caller's map shows that the storage answers from a copy of its own.
    pages.clear();
    EXPECT_EQ(storage.PageStored("/index.html"), TQ_MIME_TYPE_TEXT_HTML);
    EXPECT_EQ(storage.PageStored("/logo.png"), TQ_MIME_TYPE_IMAGE_PNG);
    EXPECT_EQ(storage.PageStored("/none"), TQ_MIME_TYPE_NONE)
        << "a page of type 0 counts as absent";
    EXPECT_EQ(storage.PageStored("/missing"), TQ_MIME_TYPE_NONE);
    EXPECT_EQ(storage.GetStoredPages().at("/index.html").str(), "<p>");
}

} // namespace
