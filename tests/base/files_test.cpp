/*
 * Exercises path text and file operations against a real shell and file system. The path tests
 * work on text alone: tables pair inputs with exact results, and escaped names go through a shell
 * to see what arrives. The file tests run in a temporary directory, where they build links, pipes
 * and filled directories, then check both the returned value and what is left on disk. Some checks
 * rely on what an earlier step of the same test created or removed, so those steps keep their
 * order.
 */
#include "base/files.h"

#include "base/exception.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The list starts with a stale entry, so an exact match in the tests also proves that the call
// empties the list first. The set makes the order of the directory entries irrelevant.
std::set<std::string> Listed(std::string const& directory, int mode) {
    std::list<std::string> names = {"left over"};
    GetDirectoriesOrFiles(directory, names, mode);
    return std::set<std::string>(names.begin(), names.end());
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term keeps the bytes from repeating every 256: bytes 0, 256 and 1024 are 0, 1
    // and 4. A block that is lost, doubled or swapped in a copy therefore shows.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// What a real shell makes of the text as one word of a command line.
std::string ThroughShell(std::string const& word) {
    // The shell's printf repeats its format for each argument, so the bars count the words: an
    // unescaped "my file" would print "my|file|", the escaped one "my file|".
    std::string command = "printf '%s|' " + word;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    std::string output;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

} // namespace

TEST(Paths, DirectoryAndLastPartTable) {
    struct Case {
        std::string path, corrected, lastPart;
    };
    // The corrected form has forward slashes and ends in one, except that empty stays empty. For
    // the last part, a trailing separator is skipped only if another stands before it: "/b/" gives
    // "b", but "b/" gives nothing.
    const Case cases[] = {
        {"", "", ""},
        {"\\", "/", ""},
        {"/", "/", ""},
        {"a\\b", "a/b/", "b"},
        {"a/b/", "a/b/", "b"},
        {"a/b\\", "a/b/", "b"},
        {"dir\\name.xml", "dir/name.xml/", "name.xml"},
        {"name", "name/", "name"},
        {"b/", "b/", ""},
        {"/b/", "/b/", "b"},
        {"x/y/z.txt", "x/y/z.txt/", "z.txt"},
        {"\xc3\xa4/\xc3\xb6", "\xc3\xa4/\xc3\xb6/", "\xc3\xb6"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(TQPathnameCorrection(c.path), c.corrected) << "[" << c.path << "]";
        EXPECT_EQ(FilenameLastPart(c.path), c.lastPart) << "[" << c.path << "]";
    }
}

TEST(Paths, ConcatLevelsAndDataPath) {
    struct Concat {
        std::string first, second, joined;
    };
    // Only the first part is corrected; the second is appended as it stands, which is why "dir//x"
    // keeps both slashes and "c\d" its backslash.
    for (Concat const& c : {Concat{"dir", "/x", "dir//x"}, Concat{"", "f.txt", "f.txt"},
                            Concat{"a\\b", "c\\d", "a/b/c\\d"}, Concat{"a/", "", "a/"}})
        EXPECT_EQ(ConcatPaths(c.first, c.second), c.joined) << c.first << " + " << c.second;

    EXPECT_EQ(Pathlevelcorrection(0), "");
    EXPECT_EQ(Pathlevelcorrection(2), "../../");
    EXPECT_EQ(Pathlevelcorrection(5).size(), 15u);

    // Levels of zero and below convert the backslashes, while level 1 returns the text unchanged.
    EXPECT_EQ(DataPath("a\\b\\c", 0), "a/b/c");
    EXPECT_EQ(DataPath("a\\b\\c", -3), "a/b/c");
    EXPECT_EQ(DataPath("a\\b\\c", 1), "a\\b\\c");
}

TEST(Paths, TQPathKeepsFileNamesOnlyInItsRawText) {
    TQPath x("x");
    EXPECT_EQ(x.str_nc(), "x/");
    // Appending text adds it raw, with no closing slash, so a file name survives in str_nc() while
    // str() still closes it like a directory.
    x += "y.txt";
    EXPECT_EQ(x.str_nc(), "x/y.txt");
    EXPECT_EQ(x.str(), "x/y.txt/");

    struct Case {
        TQPath path;
        std::string raw, normalised;
    };
    TQPath empty;
    TQPath fromText("a\\b");
    TQPath sum = TQPath("a") + "b";
    TQPath sumOfPaths = TQPath("a") + TQPath("c\\");
    TQPath copied(x);
    TQPath assigned;
    assigned = x;
    TQPath assignedText;
    assignedText = std::string("p\\q");
    TQPath appendedPath("r");
    appendedPath += TQPath("s");
    // Each path is copied into the table, and a copy takes the normalised text. That is why the
    // raw column ends in a slash even for x, whose own raw text is "x/y.txt".
    const Case cases[] = {
        {empty, "", ""},
        {fromText, "a/b/", "a/b/"},
        {sum, "a/b/", "a/b/"},
        {sumOfPaths, "a/c/", "a/c/"},
        {copied, "x/y.txt/", "x/y.txt/"},
        {assigned, "x/y.txt/", "x/y.txt/"},
        {assignedText, "p/q/", "p/q/"},
        {appendedPath, "r/s/", "r/s/"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.path.str_nc(), c.raw) << c.raw;
        EXPECT_EQ(c.path.str(), c.normalised) << c.raw;
    }
}

TEST(Paths, SysCallStringEscapesEverythingAShellReads) {
    // The characters of the third row pass bare, while blanks, semicolons, dollar signs,
    // parentheses and quotes each get their own backslash: two blanks become four characters.
    const std::pair<std::string, std::string> cases[] = {
        {"my file", "my\\ file"},
        {"  ", "\\ \\ "},
        {"/srv/cgi-bin/a_b.c+1,x=y:z@h%20", "/srv/cgi-bin/a_b.c+1,x=y:z@h%20"},
        {"a;b", "a\\;b"},
        {"$(id)", "\\$\\(id\\)"},
        {"'\"`", "\\'\\\"\\`"},
    };
    for (auto const& [path, escaped] : cases)
        EXPECT_EQ(PrepareSysCallString(path), escaped) << path;

    // Whatever the name holds, the shell sees exactly one word with exactly
    // these bytes: no command runs, no glob expands, no variable is read.
    const std::string hostile[] = {"plain",
                                   "my file",
                                   "a;touch pwned",
                                   "$(touch pwned)",
                                   "`touch pwned`",
                                   "a|b&c>d<e",
                                   "*",
                                   "~root",
                                   "#comment",
                                   "x\ty\rz",
                                   "'single'",
                                   "\"dq\"",
                                   "back\\slash",
                                   "$HOME",
                                   "a{b,c}",
                                   "\xc3\xa9t\xc3\xa9",
                                   "!x",
                                   "[ab]"};
    for (std::string const& name : hostile)
        EXPECT_EQ(ThroughShell(PrepareSysCallString(name)), name + "|") << name;
}

TEST(Paths, SysCallStringRejectsLineBreaksAndNul) {
    // A shell drops a backslash together with the line break after it, and a NUL ends the command
    // text, so escaping can keep neither. The length 3 is needed to get the NUL into the string at
    // all.
    for (std::string bad : {std::string("a\nb"), std::string("a\0b", 3), std::string("\n")})
        EXPECT_THROW(PrepareSysCallString(bad), TQException);
}

// Relative names in these tests resolve in dir_, which is the current directory while they run.
class Files : public TempDirTest {};

TEST_F(Files, StoragePlacesAndEnvironment) {
    EXPECT_EQ(TQGetAppStoragePath("anything"), ".");
    EXPECT_EQ(TQGetStoragePath("/abs/path"), ".");
    EXPECT_EQ(TQGetCurrentDirName(), dir_);

    ::setenv("TANGO_HOST", "tango:10000", 1);
    // The value of TANGO_HOST comes back although another name is passed.
    EXPECT_EQ(TQGetEnv("ignored"), "tango:10000");
    ::unsetenv("TANGO_HOST");
    EXPECT_EQ(TQGetEnv("TANGO_HOST"), "");
}

TEST_F(Files, OpensAndCreatesOnlyTheLastDirectoryLevel) {
    EXPECT_FALSE(TryOpenDirectory("new", false));
    EXPECT_FALSE(fs::exists("new"));

    // With the mask cleared, the mode given at creation reaches the disk unchanged; a mask of 022
    // would turn 0775 into 0755. The mask belongs to the whole process, so it is put back at once.
    mode_t old = ::umask(0);
    EXPECT_TRUE(TryOpenDirectory("new", true));
    ::umask(old);
    struct stat status {};
    ASSERT_EQ(::stat("new", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0775u);
    EXPECT_TRUE(TryOpenDirectory("new", false));
    EXPECT_TRUE(TryOpenDirectory(At("new"), false));

    // The parent "a" is missing, so creation fails and must not leave "a" behind.
    EXPECT_FALSE(TryOpenDirectory("a/b", true));
    EXPECT_FALSE(fs::exists("a"));

    // An existing plain file is no directory, and asking for creation does not change that.
    Write("plain", "x");
    EXPECT_FALSE(TryOpenDirectory("plain", true));
}

TEST_F(Files, TestsAndRemovesEntries) {
    Write("f", "x");
    fs::create_directory("empty");
    fs::create_directory("full");
    Write("full/g", "y");

    struct Case {
        std::string path;
        bool exists, removed;
    };
    // Directories count as existing and are removed like files, but only when empty: "full" still
    // holds g, so it stays and is found again by the last check.
    for (Case const& c : {Case{"f", true, true}, Case{"empty", true, true},
                          Case{"full", true, false}, Case{"missing", false, false}}) {
        EXPECT_EQ(TryOpenFile(c.path), c.exists) << c.path;
        EXPECT_EQ(RemoveFile(c.path), c.removed) << c.path;
        EXPECT_EQ(TryOpenFile(c.path), c.exists && !c.removed) << c.path;
    }
}

TEST_F(Files, ListsEntriesByModeAndNeverLinksOrSpecialFiles) {
    fs::create_directory("d");
    Write("d/file.txt", "x");
    fs::create_directory("d/sub");
    // Link targets are relative to the link's own directory, so both links lead to real entries
    // and are left out for being links, not for being broken.
    fs::create_symlink("file.txt", "d/link-to-file");
    fs::create_directory_symlink("sub", "d/link-to-dir");
    ASSERT_EQ(::mkfifo("d/pipe", 0600), 0);

    using Names = std::set<std::string>;
    // Mode 0 lists files and mode 2 subdirectories without the dot entries; 1 and -7 both list
    // subdirectories with them.
    EXPECT_EQ(Listed("d", 0), (Names{"file.txt"}));
    EXPECT_EQ(Listed("d", 1), (Names{".", "..", "sub"}));
    EXPECT_EQ(Listed("d", -7), (Names{".", "..", "sub"}));
    EXPECT_EQ(Listed("d", 2), (Names{"sub"}));
    EXPECT_EQ(Listed(At("d/"), 2), (Names{"sub"}));

    // Failure gives no error here, just an empty list, from which the stale entry must be gone
    // too.
    for (std::string missing : {"", "nothing-here", "d/file.txt"})
        EXPECT_TRUE(Listed(missing, 0).empty()) << "[" << missing << "]";
}

TEST_F(Files, CopiesEverySizeWholeAndTruncatesTheDestination) {
    fs::create_directory("out");
    // For a copy in blocks of 1024, these sizes end just before, exactly on and just after a block
    // boundary; 0 must still truncate the destination.
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 65543u, 300001u}) {
        std::string bytes = Pattern(size);
        Write("f", bytes);
        Write("out/f", std::string(size + 5000, 'z')); // longer: must be cut
        // An empty new name keeps the source's name, so this writes out/f.
        ASSERT_EQ(CopyFile("f", TQPath(""), TQPath("out"), ""), 0) << size;
        EXPECT_EQ(Read("out/f"), bytes) << size;
    }

    fs::create_directory("in");
    Write("in/source.bin", Pattern(4096));
    EXPECT_EQ(CopyFile("source.bin", TQPath(At("in")), TQPath("out\\"), "renamed.bin"), 0);
    EXPECT_EQ(Read("out/renamed.bin"), Pattern(4096));
}

TEST_F(Files, CopyRefusesToDestroyItsSourceAndReportsFailures) {
    std::string const content = Pattern(5000);
    Write("src", content);
    fs::create_directory("sub");
    fs::create_hard_link("src", "sub/hard");
    fs::create_symlink("../src", "sub/soft");
    fs::create_directory("sub/adir");

    struct Case {
        std::string what, name, from, to, newName;
        int result;
    };
    // Result 1 means the source cannot be read, 2 that source and destination are the same file,
    // and 3 that the destination cannot be opened or written.
    const Case cases[] = {
        {"source onto itself", "src", "", "", "", 2},
        {"source onto itself by another spelling", "src", "", "./", "src", 2},
        {"onto a hard link of the source", "src", "", "sub", "hard", 2},
        {"onto a symbolic link to the source", "src", "", "sub", "soft", 2},
        {"missing source", "absent", "", "sub", "", 1},
        {"source is a directory", "adir", "sub", "sub", "copy", 1},
        {"destination directory missing", "src", "", "no/such/dir", "", 3},
        {"destination is a directory", "src", "", "sub", "adir", 3},
        {"destination device is full", "src", "", "/dev", "full", 3},
    };
    for (Case const& c : cases) {
        // Opening /dev/full succeeds and writing to it fails for lack of space, so its 3 has to
        // come from a write, flush or close. Systems without the device skip the case.
        if (c.to == "/dev" && !fs::exists("/dev/full"))
            continue;
        EXPECT_EQ(CopyFile(c.name, TQPath(c.from), TQPath(c.to), c.newName), c.result) << c.what;
        // Truncating the destination before comparing the two files would empty src in the first
        // four cases.
        EXPECT_EQ(Read("src"), content) << c.what;
    }
    // An unreadable source must be noticed before the destination is created, or an empty file
    // would remain.
    EXPECT_FALSE(fs::exists("sub/absent"));
    EXPECT_FALSE(fs::exists("sub/copy"));
}
