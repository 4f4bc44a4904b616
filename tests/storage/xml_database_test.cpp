/*
 * Tests of the XML database: setting and getting attributes by dotted path, listing elements, and
 * reading and writing files. Most tests follow one circle: a document is built or read, written to
 * disk, compared as text, and read again by a second database that stands for a restarted program.
 * The others disturb that circle with failing writes, killed writers, damaged files, paths that
 * nest too deep and several threads at once. After a failure the old document and the old file
 * must both still be there.
 */
#include "storage_support.h"

#include "base/exception.h"
#include "base/file_io.h"
#include "base/job_thread.h"
#include "base/scheduler.h"
#include "model/element.h"
#include "storage/xml_database.h"
#include "support/full_disk.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Written and ReadQuietly keep what the storage prints out of the test output. Each call of
// Written replaces written.xml, and several tests then read that file back, so it holds the
// database that was written last.
class XMLDatabase : public TempDirTest {
protected:
    // The text the database writes.
    static std::string Written(TQXMLDatabase& db) {
        Captured([&] { db.DBWriteOnDisk("./written.xml"); });
        return Read("written.xml");
    }
    static void ReadQuietly(TQXMLDatabase& db, std::string const& path) {
        Captured([&] { db.DBReadFromDisk(path); });
    }
};

// The cases run in order on one database, so later ones see what earlier ones set. A path is
// element steps and then an attribute name, counted from the base element. A path with an empty or
// unusable part is ignored as a whole.
TEST_F(XMLDatabase, SetAndGetFollowTheirPaths) {
    TQXMLDatabase db("narvo");
    struct Case {
        bool set;
        char const* path;
        char const* value;
        char const* got; // GetElementAttribute(path, "default") afterwards
    } const cases[] = {
        {true, "a.b.c", "v", "v"},
        {true, "a.b.c", "w", "w"},
        {false, "a.x.c", "", "default"}, // creates nothing
        {true, "a", "v", "default"},     // no attribute name
        {true, "a..c", "v", "default"},
        {true, "a.b.", "v", "default"},
        {true, ".a.b", "v", "default"},
        {true, "a b.c", "v", "default"}, // names the file could not carry
        {true, "a.1c", "v", "default"},
        {true, "a.c d", "v", "default"},
        {true, "a.<c", "v", "default"},
        {true, "texti.c", "v", "default"}, // the model's node kinds
        {true, "comment.c", "v", "default"},
        {true, "narvo.k", "1", "1"}, // a step naming the element itself stays there
        {true, "a.b.q", "say \"<&>\"", "say \"<&>\""},
        {true, "a.b.e", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.set)
            db.SetElementAttribute(c.path, c.value);
        EXPECT_EQ(db.GetElementAttribute(c.path, "default"), c.got);
    }
    // The whole file shows that the refused paths left no half-made elements behind. Attributes
    // come out sorted by name, not in the order they were set: q was set before e.
    EXPECT_EQ(Written(db), std::string(kDeclaration) +
                               "<narvo k=\"1\">\n<a>\n<b c=\"w\" e=\"\" "
                               "q=\"say &quot;&lt;&amp;&gt;&quot;\"></b></a></narvo>");
}

TEST_F(XMLDatabase, APathNestingDeeperThanAFileIsReadBackChangesNothing) {
    // The base element sits at level 1 and a file is read back with 512
    // levels: 511 steps below it fit.
    struct Case {
        // The number counts element steps; the nesting is one more because of the base element. So
        // 511 steps reach level 512 and are kept, and 512 steps would reach 513.
        unsigned int steps;
        bool kept;
    } const cases[] = {{510, true}, {511, true}, {512, false}, {20000, false}};
    std::string const earlier = std::string(kDeclaration) + "<narvo>\n<first x=\"1\"></first>";
    auto settle = [&](Case const& c) {
        SCOPED_TRACE(c.steps); // on the thread whose failures it marks
        std::string const deep = PathOfSteps(c.steps, "v");
        {
            TQXMLDatabase db("narvo");
            db.SetElementAttribute("first.x", "1");
            // Opened after the first path is set, so it holds what the two calls with the deep
            // path log.
            LogCapture failures(TQ_LOG_FAILURE);
            db.SetElementAttribute(deep, "deep");
            // For a refused path this returns the default, though the call would otherwise store
            // it.
            EXPECT_EQ(db.GetSetElementAttribute(deep, "default"), c.kept ? "deep" : "default");
            EXPECT_EQ(failures.Text().find("path refused: its elements would nest " +
                                           std::to_string(c.steps + 1) + " levels deep") !=
                          std::string::npos,
                      !c.kept)
                << failures.Text();
            // Set after the refusal, to show that the database still takes other paths.
            db.SetElementAttribute("last.x", "2");
            std::string const written = Written(db);
            if (!c.kept) {
                EXPECT_TRUE(written == earlier + "<last x=\"2\"></last></narvo>")
                    << written.substr(0, 200);
            }
        }
        // A kept path must also survive the reader's own limit, so the file is read back whether
        // or not the deep path went in.
        TQXMLDatabase restarted("");
        EXPECT_EQ(Thrown([&] { ReadQuietly(restarted, "written.xml"); }), "");
        EXPECT_EQ(restarted.GetElementAttribute("first.x", "lost"), "1");
        EXPECT_EQ(restarted.GetElementAttribute("last.x", "lost"), "2");
        EXPECT_EQ(restarted.GetElementAttribute(deep, "default"), c.kept ? "deep" : "default");
    };
    // On a thread with the stack the scheduler gives its jobs, where an
    // application's handlers set their paths.
    std::size_t const stack = TQVizuveScheduler2().ThreadStackSize();
    for (Case const& c : cases) {
        // The get() waits for the job, so the cases run one at a time and the references the job
        // holds stay valid until it ends.
        TQJobThread::Launch(
            [&]() -> TQJobThread::Result {
                settle(c);
                return nullptr;
            },
            stack)
            .get();
    }
}

// The limit applies to the depth a path reaches, not to the number of its steps or of the elements
// it would create. Both differ from the depth when elements exist already or when a step names the
// element it is on.
TEST_F(XMLDatabase, NestingCountsTheElementsAPathWouldLeadThrough) {
    auto repeated = [](char const* piece, unsigned int times) {
        std::string path;
        for (unsigned int i = 0; i < times; ++i)
            path += piece;
        return path;
    };
    struct Case {
        std::string path;
        bool kept;
    } const cases[] = {
        {PathOfSteps(300, "v"), true},
        // The 300 elements made above are on the way: 212 more are too many.
        {PathOfSteps(512, "w"), false},
        {PathOfSteps(511, "w"), true},
        // A step naming the element it is on stays there: one level for all.
        {repeated("c.", 1000) + "x", true},
        {repeated("narvo.", 1000) + "y", true},
        {repeated("d.", 1000) + PathOfSteps(511, "z"), false},
    };
    TQXMLDatabase db("narvo");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20) + " " + std::to_string(c.path.size()));
        // Taken before each case, so that a refused path can be compared with the exact state it
        // met.
        std::string const before = Written(db);
        db.SetElementAttribute(c.path, "set");
        if (!c.kept) {
            EXPECT_TRUE(Written(db) == before) << "the refused path made elements";
        }
    }
    // Brings the file up to date with the last case, whichever kind that is, before it is read
    // back.
    Written(db);
    TQXMLDatabase restarted("");
    ReadQuietly(restarted, "written.xml");
    for (Case const& c : cases)
        EXPECT_EQ(restarted.GetElementAttribute(c.path, "default"), c.kept ? "set" : "default")
            << c.path.substr(0, 20) << " " << c.path.size();
}

// The default is stored the first time, so a different default later gets the stored "d" back. A
// malformed path returns the default it was given and stores nothing.
TEST_F(XMLDatabase, GetSetStoresTheDefaultOfAMissingAttribute) {
    TQXMLDatabase db("narvo");
    EXPECT_EQ(db.GetSetElementAttribute("a.b.c", "d"), "d");
    EXPECT_EQ(db.GetElementAttribute("a.b.c", "x"), "d");
    EXPECT_EQ(db.GetSetElementAttribute("a.b.c", "e"), "d");
    EXPECT_EQ(db.GetSetElementAttribute("a..c", "e"), "e");
    EXPECT_EQ(Written(db), std::string(kDeclaration) + "<narvo>\n<a>\n<b c=\"d\"></b></a></narvo>");
}

// An empty name leaves the database without a base element. Setting is then silently ignored and
// reading gives the default, but the two list calls throw, and a write produces the XML
// declaration alone.
TEST_F(XMLDatabase, WithoutABaseElementNothingIsSetAndListsFail) {
    TQXMLDatabase db("");
    db.SetElementAttribute("a.b", "v");
    EXPECT_EQ(db.GetElementAttribute("a.b", "d"), "d");
    TQXMLDatabase::ElementList list;
    EXPECT_EQ(Thrown([&] { db.GetElements("a", list); }), "the base element must have a length");
    EXPECT_EQ(Thrown([&] { db.GetElementsOfType("a", list); }),
              "the base element must have a length");
    EXPECT_EQ(Written(db), kDeclaration);
}

TEST_F(XMLDatabase, GetElementsAppendsTheMatchesOfTheLastStep) {
    // The elements p stand at two depths, and their numbers tell in the results which ones were
    // found.
    Write("list.xml", "<narvo><p n=\"1\"/><q><p n=\"3\"/></q><p n=\"2\"/></narvo>");
    TQXMLDatabase db("");
    ReadQuietly(db, "list.xml");
    auto names = [](TQXMLDatabase::ElementList const& list) {
        std::string out;
        // A missing attribute would show as "-" in the joined string.
        for (TQXMLComplexElement* e : list)
            out += e->GetAttributeText("n", "-");
        return out;
    };
    TQXMLDatabase::ElementList list;
    // Only the children of the base element match, so number 3, which lies inside q, is left out.
    db.GetElements("p", list);
    EXPECT_EQ(names(list), "12");
    db.GetElements("p", list);
    EXPECT_EQ(names(list), "1212") << "the list is appended to, never cleared";
    list.clear();
    db.GetElements("q.p", list);
    // x does not exist; this adds nothing to the list and does not throw.
    db.GetElements("x.p", list);
    EXPECT_EQ(names(list), "3");
    list.clear();
    // Unlike GetElements this searches all depths, and so finds number 3 between 1 and 2.
    db.GetElementsOfType("p", list);
    EXPECT_EQ(names(list), "132") << "document order";
    // An empty step is refused wherever it stands: as the whole name, at the end, at the start or
    // in the middle.
    for (char const* bad : {"", "p.", ".p", "q..p"})
        EXPECT_EQ(Thrown([&] { db.GetElements(bad, list); }), "the element name can't be empty")
            << bad;
    // With several elements of one name on the way, the path takes the first. The written text has
    // no XML declaration because the file that was read had none.
    db.SetElementAttribute("p.x", "y");
    EXPECT_EQ(Written(db), std::string("<narvo>\n<p n=\"1\" x=\"y\" /><q>\n<p n=\"3\" /></q>") +
                               "<p n=\"2\" /></narvo>");
}

// An element read as an empty tag must open up when it gets a child, or the child would be lost in
// the written file. An attribute alone does not open it, as the last case shows.
TEST_F(XMLDatabase, ElementsAddedBelowAnEmptyElementTagAreWritten) {
    struct Case {
        char const* file;
        char const* path;
        char const* written;
    } const cases[] = {
        {"<narvo><w a=\"1\"/></narvo>", "w.size.h",
         "<narvo>\n<w a=\"1\">\n<size h=\"2\"></size></w></narvo>"},
        {"<narvo/>", "w.h", "<narvo>\n<w h=\"2\"></w></narvo>"},
        {"<narvo/>", "narvo.h", "<narvo h=\"2\" />"}, // no child: the tag stays as it was
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + c.path);
        Write("empty.xml", c.file);
        TQXMLDatabase db("");
        ReadQuietly(db, "empty.xml");
        db.SetElementAttribute(c.path, "2");
        EXPECT_EQ(Written(db), c.written);
        TQXMLDatabase back("");
        ReadQuietly(back, "written.xml");
        EXPECT_EQ(back.GetElementAttribute(c.path, "lost"), "2");
    }
}

// Values that look like entities are the hard ones: "&amp;" must come back as those five
// characters, so its ampersand has to be escaped again when written. Line breaks and tabs must
// come back too, although XML readers commonly turn them into blanks inside attributes.
TEST_F(XMLDatabase, ValuesReadBackAsTheyWereWritten) {
    std::string const values[] = {
        "plain", "\"",           "<",           ">",         "&",
        "'",     "&amp;",        "&lt;b&gt;",   "&#65;",     "&#x41;",
        "& ;",   "a\"b'c<d>e&f", "line\nbreak", "tab\there", "\xc3\xa4\xe2\x82\xac",
        "",      " spaced ",     "]]>",
    };
    TQXMLDatabase db("narvo");
    for (unsigned int i = 0; i < std::size(values); ++i)
        db.SetElementAttribute("v.a" + std::to_string(i), values[i]);
    std::string const first = Written(db);
    TQXMLDatabase back("");
    ReadQuietly(back, "written.xml");
    for (unsigned int i = 0; i < std::size(values); ++i)
        EXPECT_EQ(back.GetElementAttribute("v.a" + std::to_string(i), "missing"), values[i]) << i;
    // Writing the document that was read back must give the same bytes, so repeated saves do not
    // escape the values further.
    EXPECT_EQ(Written(back), first);
}

TEST_F(XMLDatabase, LenientlyWrittenValuesAreWrittenBackWellFormed) {
    // The reader accepts what strict XML forbids, a bare < and a bare & in a value. The writer
    // must not pass these on: c is read as AB&, with the character reference resolved, and goes
    // out as AB&amp;.
    Write("hand.xml", "<narvo><w a='say \"hi\"' b=\"x<y\" c=\"A&#66;&amp;\" d=\"a & b\"/></narvo>");
    TQXMLDatabase db("");
    ReadQuietly(db, "hand.xml");
    std::map<std::string, std::string> const expected = {
        {"a", "say \"hi\""}, {"b", "x<y"}, {"c", "AB&"}, {"d", "a & b"}};
    for (auto const& [name, value] : expected)
        EXPECT_EQ(db.GetElementAttribute("w." + name, "missing"), value) << name;
    std::string const written = Written(db);
    EXPECT_EQ(written, "<narvo>\n<w a=\"say &quot;hi&quot;\" b=\"x&lt;y\" c=\"AB&amp;\" "
                       "d=\"a &amp; b\" /></narvo>");
    TQXMLDatabase back("");
    ReadQuietly(back, "written.xml");
    for (auto const& [name, value] : expected)
        EXPECT_EQ(back.GetElementAttribute("w." + name, "missing"), value) << name;
}

// A document must settle after one pass. The first write may change the layout, but from the
// second on the bytes must stay the same, both for a file written by hand and for one the database
// made itself.
TEST_F(XMLDatabase, WritingWhatWasReadGivesTheSameBytes) {
    std::string const handWritten = std::string(kDeclaration) +
                                    "<!-- settings of the demo -->\n"
                                    "<narvo>\n"
                                    "  <!-- the window -->\n"
                                    "  <demo>\n"
                                    "    <?app keep this?>\n"
                                    "    <window width=\"300\" title='Main'/>\n"
                                    "    <projects>\n"
                                    "      <project name=\"p1\" projectpath=\"p1\"></project>\n"
                                    "    </projects><!-- end -->\n"
                                    "  </demo>\n"
                                    "</narvo>\n";
    TQXMLDatabase made("narvo");
    made.SetElementAttribute("demo.window.width", "300");
    made.SetElementAttribute("demo.projects.project.name", "p1");
    for (std::string const& start : {handWritten, Written(made)}) {
        Write("cycle.xml", start);
        std::string previous;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            TQXMLDatabase db("");
            ReadQuietly(db, "cycle.xml");
            EXPECT_EQ(db.GetElementAttribute("demo.window.width", "?"), "300");
            Captured([&] { db.DBWriteOnDisk("./cycle.xml"); });
            std::string const now = Read("cycle.xml");
            // Round 0 has no earlier output to compare with, and its text may differ from the
            // start text.
            if (round > 0) {
                EXPECT_EQ(now, previous);
            }
            previous = now;
        }
    }
    // Only the document's own layout goes: the last line end, and the short
    // tag and quotes take their printed form.
    Write("cycle.xml", handWritten);
    TQXMLDatabase db("");
    ReadQuietly(db, "cycle.xml");
    std::string expected = handWritten;
    std::string const shortTag = "<window width=\"300\" title='Main'/>";
    // The attributes are sorted and get double quotes, and the empty tag gets a blank before its
    // end.
    expected.replace(expected.find(shortTag), shortTag.size(),
                     "<window title=\"Main\" width=\"300\" />");
    // Drops the line feed after the closing tag, which is not written back.
    expected.pop_back();
    EXPECT_EQ(Written(db), expected);
}

TEST_F(XMLDatabase, CdataAndTheDocumentTypeSurviveAWriteAndARead) {
    // The ] inside the comment must not end the document type, and the < and && inside CDATA must
    // not be taken for markup. The text is already in the form the writer gives it, so it can be
    // compared byte for byte.
    std::string const file = std::string(kDeclaration) +
                             "<!DOCTYPE narvo [\n"
                             "  <!ENTITY who \"me\">\n"
                             "  <!-- ] inside a comment -->\n"
                             "]>\n"
                             "<narvo>\n"
                             "<demo code=\"1\">\n<script><![CDATA[if (a < b && c) { d(\"]\"); }]]>"
                             "</script></demo>\n"
                             "<project>\n<stringvariables>\n<stringvariable name=\"v\">"
                             "<![CDATA[<b>&</b>]]></stringvariable></stringvariables></project>\n"
                             "</narvo>";
    Write("cdata.xml", file);
    TQXMLDatabase db("");
    ReadQuietly(db, "cdata.xml");
    EXPECT_EQ(db.GetElementAttribute("demo.code", "?"), "1") << "the base element is narvo";
    // The variable is returned as it stands in the file, with the CDATA marks around it.
    EXPECT_EQ(db.GetStringVariable("v", "?"), "<![CDATA[<b>&</b>]]>");
    EXPECT_EQ(Written(db), file);
    // A second pass shows that the text read back from the database's own output is stable as
    // well.
    Write("cdata.xml", Written(db));
    TQXMLDatabase again("");
    ReadQuietly(again, "cdata.xml");
    EXPECT_EQ(Written(again), file);
}

// Each case breaks the write in another way, and the same things must hold after each: the error
// names the target, the old text is unchanged and no extra file lies in either directory.
TEST_F(XMLDatabase, AFailedWriteKeepsTheOldFile) {
    struct Case {
        char const* name;
        char const* target;
        std::function<void()> arrange;
        std::function<void()> restore;
    };
    std::optional<FullDisk> full;
    // Each arrange sets up the failure and restore takes it back. The read-only file is a case of
    // its own because replacing a file by a rename needs rights on the directory, not on the file,
    // so the file's mode must be respected separately.
    Case const cases[] = {
        // Writes beyond 64 bytes fail.
        {"disk full", "./cfg.xml", [&] { full.emplace(64); }, [&] { full.reset(); }},
        {"read-only directory", "./ro/cfg.xml", [] { ::chmod("ro", 0555); },
         [] { ::chmod("ro", 0755); }},
        {"read-only file", "./cfg.xml", [] { ::chmod("cfg.xml", 0444); },
         [] { ::chmod("cfg.xml", 0644); }},
        {"missing directory", "./none/cfg.xml", [] {}, [] {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).rfind("read-only", 0) == 0 && ::geteuid() == 0)
            continue; // the superuser writes regardless
        ::mkdir("ro", 0755);
        TQXMLDatabase old("narvo");
        old.SetElementAttribute("a.v", "old");
        std::string oldText;
        // In the missing directory there can be no old file; oldText stays empty and the
        // comparison below is skipped.
        if (std::string(c.target) != "./none/cfg.xml") {
            Captured([&] { old.DBWriteOnDisk(c.target); });
            oldText = Read(c.target);
        }
        std::vector<std::string> const before = Listing(".");
        std::vector<std::string> const beforeRo = Listing("ro");

        TQXMLDatabase fresh("narvo");
        // Long enough to pass the limit of 64 bytes, which the declaration alone, at 39 bytes,
        // would not.
        fresh.SetElementAttribute("a.v", std::string(4096, 'n'));
        c.arrange();
        std::string const message =
            Thrown([&] { Captured([&] { fresh.DBWriteOnDisk(c.target); }); });
        // Comes before the checks, so that they and the next case work with normal rights and no
        // size limit.
        c.restore();
        EXPECT_EQ(message.rfind(std::string("could not write ") + c.target + ": ", 0), 0u)
            << message;
        if (!oldText.empty()) {
            EXPECT_EQ(Read(c.target), oldText);
        }
        EXPECT_EQ(Listing("."), before) << "no temporary file stays behind";
        EXPECT_EQ(Listing("ro"), beforeRo);
    }
    // A directory in the file's place stays a directory.
    ::mkdir("taken.xml", 0755);
    // The write must fail here rather than remove the directory to make room.
    TQXMLDatabase db("narvo");
    EXPECT_NE(Thrown([&] { Captured([&] { db.DBWriteOnDisk("./taken.xml"); }); }), "");
    struct stat status {};
    ASSERT_EQ(::stat("taken.xml", &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

TEST_F(XMLDatabase, AnAbandonedTemporaryFileGoesWithTheNextWrite) {
    TQXMLDatabase db("narvo");
    db.SetElementAttribute("a.v", "first");
    Captured([&] { db.DBWriteOnDisk("./cfg.xml"); });
    // A document cut off in the middle of a value, as a writer killed during its work would leave
    // it.
    std::string const partial = std::string(kDeclaration) + "<narvo>\n<a v=\"sec";
    // What killed writers left beside the target: removed. Files of other
    // names, other targets' temporary files, and one whose writer is still at
    // work (it holds its lock): kept.
    char const* const abandoned[] = {".cfg.xml.tmp-1-0-0", ".cfg.xml.tmp-4242-17-998877"};
    char const* const kept[] = {"cfg.xml.tmp",       ".cfg.xml.tmp",         "cfg.xml~",
                                ".cfg.xml.tmp-1-x",  ".other.xml.tmp-1-0-0", ".cfg.xml.tmp-",
                                ".cfg.xml.tmp-7-7-7"};
    for (char const* name : abandoned)
        Write(name, partial);
    for (char const* name : kept)
        Write(name, partial);
    // The lock belongs to this open file, not to the process, so the write below meets it as if
    // another program held it. It lasts as long as busy stays open.
    pexo_detail::UniqueFd busy = pexo_detail::OpenFd(".cfg.xml.tmp-7-7-7", O_RDONLY);
    ASSERT_TRUE(busy);
    ASSERT_EQ(::flock(busy.get(), LOCK_EX), 0);

    TQXMLDatabase back("");
    // The leftovers must not disturb reading: the value is that of the last complete write.
    ReadQuietly(back, "./cfg.xml");
    EXPECT_EQ(back.GetElementAttribute("a.v", "?"), "first");
    back.SetElementAttribute("a.v", "second");
    Captured([&] { back.DBWriteOnDisk("./cfg.xml"); });
    TQXMLDatabase again("");
    ReadQuietly(again, "./cfg.xml");
    EXPECT_EQ(again.GetElementAttribute("a.v", "?"), "second");
    // What must remain is the kept files and the target itself, sorted to compare with the
    // listing.
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back("cfg.xml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing("."), expected);
    // A kept file must not only exist but be untouched, above all the one whose writer is still at
    // work.
    for (char const* name : kept)
        EXPECT_EQ(Read(name), partial) << name;
}

TEST_F(XMLDatabase, WritersKilledHalfWayLeaveTheFileWholeAndNothingThatPilesUp) {
    // The two versions have the same length and differ in the fill byte, so a mix of both would
    // match neither.
    std::string const first = LargeVersion('x');
    std::string const second = LargeVersion('y');
    // The target exists before the first kill, so there is a whole file to be found from the
    // start.
    pexo_detail::ReplaceFileSafely("./cfg.xml", first);

    KillWritersHalfWay("./cfg.xml", first, second, 30);
    // A fatal failure inside the helper ends only the helper, so it has to be asked for here.
    ASSERT_FALSE(HasFatalFailure());
    // One write that runs to its end must clear away whatever the 30 killed writers left.
    pexo_detail::ReplaceFileSafely("./cfg.xml", first);
    EXPECT_EQ(Listing("."), std::vector<std::string>{"cfg.xml"});
    EXPECT_EQ(Read("cfg.xml"), first);
}

// Replacing a file could turn a link into a plain file, or give the file the mode of the temporary
// one. The write must instead go through the link and keep the mode 0640 of the file behind it.
TEST_F(XMLDatabase, WritingKeepsLinksAndPermissions) {
    ::mkdir("real", 0755);
    Write("real/cfg.xml", "<narvo></narvo>");
    ::chmod("real/cfg.xml", 0640);
    ASSERT_EQ(::symlink("real/cfg.xml", "link.xml"), 0);
    TQXMLDatabase db("narvo");
    db.SetElementAttribute("a.v", "1");
    Captured([&] { db.DBWriteOnDisk("./link.xml"); });
    struct stat status {};
    // lstat looks at the link itself, while the stat below follows the path to the real file.
    ASSERT_EQ(::lstat("link.xml", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat("real/cfg.xml", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Read("real/cfg.xml"), std::string(kDeclaration) + "<narvo>\n<a v=\"1\"></a></narvo>");

    // The mask can only be read by setting it, so it is put back at once. A new file gets the
    // usual rights: with a mask of 022 that is 0644.
    mode_t const mask = ::umask(022);
    ::umask(mask);
    Captured([&] { db.DBWriteOnDisk("./new.xml"); });
    ASSERT_EQ(::stat("new.xml", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);
}

TEST_F(XMLDatabase, AFailedReadKeepsTheDocumentAndTheBaseDirectory) {
    ::mkdir("d1", 0755);
    ::mkdir("d2", 0755);
    Write("d1/good.xml", "<narvo><a v=\"1\"/></narvo>");
    Write("d2/bad.xml", "<a>\n< x");
    TQXMLDatabase db("narvo");
    ReadQuietly(db, "d1/good.xml");
    // The base directory is the path of the file last read, up to and including the slash.
    EXPECT_EQ(db.GetBaseDir(), "d1/");

    std::vector<std::string> calls;
    auto note = [&](std::string const& path) { calls.push_back(path); };
    // The callback is told the missing path once. Here it does not create the file, so the read
    // fails.
    EXPECT_EQ(Thrown([&] { db.DBReadFromDisk("d2/none.xml", note); }),
              "no config was found - d2/none.xml");
    EXPECT_EQ(calls, std::vector<std::string>{"d2/none.xml"});
    EXPECT_NE(Thrown([&] { Captured([&] { db.DBReadFromDisk("d2/bad.xml"); }); }), "");
    // An empty callback is called all the same, and its own exception comes through as it is.
    EXPECT_THROW(db.DBReadFromDisk("d2/none.xml", TQMissingFileCallback()), std::bad_function_call);
    // Checked after three failed reads from d2: none of them may have moved the base directory or
    // replaced the document.
    EXPECT_EQ(db.GetBaseDir(), "d1/");
    EXPECT_EQ(db.GetElementAttribute("a.v", "?"), "1");

    // The callback may make the missing file.
    auto make = [](std::string const& path) {
        Write(path, "<!-- new -->\n<narvo><a v=\"2\"/></narvo>");
    };
    // After the callback the file is looked for again, so one it has just made is read in the same
    // call.
    db.DBReadFromDisk("d2/made.xml", make);
    EXPECT_EQ(db.GetBaseDir(), "d2/");
    EXPECT_EQ(db.GetElementAttribute("a.v", "?"), "2") << "the comment is passed over";
}

// Text outside any element would be lost on the next write, so such a file is refused and left
// alone. So is a file that is blank or holds just a byte order mark. A declaration or a comment
// can be written back, so a file with nothing else is read without error.
TEST_F(XMLDatabase, AFileWithoutAnElementIsReadOnlyWhenItCanBeWrittenBack) {
    std::string const bom = "\xEF\xBB\xBF";
    struct Case {
        std::string file;
        bool read;
    } const cases[] = {
        {"hello world", false},
        {kDeclaration + std::string("hello"), false},
        {kDeclaration + std::string("<!-- note -->\nhello <!-- more -->"), false},
        {" \n\t\n", false},
        {bom, false},
        {kDeclaration, true},
        {"<!-- only a note -->", true},
        {bom + kDeclaration + "<narvo a=\"1\"/>", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        Write("damaged.xml", c.file);
        TQXMLDatabase db("narvo");
        db.SetElementAttribute("kept.v", "1");
        std::string const message = Thrown([&] { ReadQuietly(db, "./damaged.xml"); });
        if (!c.read) {
            EXPECT_EQ(message, "no element was found in ./damaged.xml");
            // The refused read must leave both sides as they were, the document in memory and the
            // file on disk.
            EXPECT_EQ(db.GetElementAttribute("kept.v", "lost"), "1");
            EXPECT_EQ(Read("damaged.xml"), c.file);
            continue;
        }
        EXPECT_EQ(message, "");
        // Opened and closed, the file still reads, as the same text.
        Captured([&] { db.DBWriteOnDisk("./damaged.xml"); });
        std::string const written = Read("damaged.xml");
        TQXMLDatabase restarted("");
        EXPECT_EQ(Thrown([&] { ReadQuietly(restarted, "./damaged.xml"); }), "");
        EXPECT_EQ(Written(restarted), written);
    }
}

// The project element may be the root of the file or a child of it. Names are compared after their
// entities are resolved, so the file's "a&amp;b" is asked for as "a&b". Markup inside a value is
// returned as text.
TEST_F(XMLDatabase, StringVariablesAreReadWhereverTheProjectElementStands) {
    std::string const variables =
        "<stringvariables>\n"
        "<stringvariable name=\"title\">Hello <b>World</b></stringvariable>\n"
        "<stringvariable name=\"a&amp;b\">x</stringvariable>\n"
        "<stringvariable name=\"empty\"></stringvariable>\n"
        "</stringvariables>";
    Write("root.xml", "<project>" + variables + "</project>");
    Write("child.xml", "<narvo><project>" + variables + "</project></narvo>");
    for (char const* file : {"root.xml", "child.xml"}) {
        SCOPED_TRACE(file);
        TQXMLDatabase db("");
        ReadQuietly(db, file);
        struct Case {
            char const* name;
            bool known;
            char const* value;
        } const cases[] = {
            {"title", true, "Hello <b>World</b>"},
            {"a&b", true, "x"},
            {"empty", true, ""},
            {"missing", false, "default"},
        };
        for (auto const& c : cases) {
            EXPECT_EQ(db.IsStringVariable(c.name), c.known) << c.name;
            EXPECT_EQ(db.GetStringVariable(c.name, "default"), c.value) << c.name;
        }
    }
}

TEST_F(XMLDatabase, ReadersNeverSeeAHalfWrittenFile) {
    // One database is changed and written by several threads while another
    // reads the file again and again: every read finds a whole document.
    TQXMLDatabase db("narvo");
    // Makes the file long enough for a write to take several steps. e199 is the last of these
    // elements, so a file cut short would be without it.
    for (int i = 0; i < 200; ++i)
        db.SetElementAttribute("big.e" + std::to_string(i) + ".v", std::string(40, 'x'));
    Captured([&] { db.DBWriteOnDisk("./shared.xml"); });
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    // Not captured: the threads print at once, and only the standard stream
    // takes that.
    {
        std::thread reader([&] {
            TQXMLDatabase copy("");
            while (!done) {
                // Any exception counts as a broken read. It must also be caught here, since one
                // leaving the thread would end the program.
                try {
                    copy.DBReadFromDisk("./shared.xml");
                    if (copy.GetElementAttribute("big.e199.v", "") != std::string(40, 'x'))
                        ++broken;
                } catch (...) {
                    ++broken;
                }
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < 3; ++t) {
            writers.emplace_back([&db, t] {
                // The results of the reading calls are not looked at; the calls are there to run
                // while other threads change and write the same database.
                for (int i = 0; i < 30; ++i) {
                    db.SetElementAttribute("t" + std::to_string(t) + ".n" + std::to_string(i), "v");
                    db.GetElementAttribute("big.e5.v", "");
                    TQXMLDatabase::ElementList list;
                    db.GetElements("big", list);
                    db.IsStringVariable("x");
                    db.DBWriteOnDisk("./shared.xml");
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        // The reader is stopped after all writers have ended, so it is reading during the whole
        // time they write.
        done = true;
        reader.join();
    }
    EXPECT_EQ(broken, 0);
    TQXMLDatabase back("");
    ReadQuietly(back, "./shared.xml");
    // Each thread sets its n29 just before its last write. The file must hold all three, so
    // printing the document and replacing the file have to happen as one step: otherwise an older
    // text could be put in place last and lose a value.
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(back.GetElementAttribute("t" + std::to_string(t) + ".n29", "?"), "v");
    // With 90 writes to one target, no temporary file may be left over.
    EXPECT_EQ(Listing("."), std::vector<std::string>{"shared.xml"});
}

} // namespace
