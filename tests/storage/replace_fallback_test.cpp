// File replacement where the file system has no unnamed files: the new content
// then goes to a named temporary file from the start. The program refuses
// such opens itself (open_refusal.cpp), so it runs as a program of its own.
#include "storage_support.h"

#include "storage/xml_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

std::atomic<int> gRefusedOpenFlags{0};
std::atomic<int> gOpenFlagsWithMode{O_CREAT | O_TMPFILE};

namespace {

class WithoutUnnamedFiles : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        gRefusedOpenFlags = O_TMPFILE;
    }
    void TearDown() override {
        gRefusedOpenFlags = 0;
        TempDirTest::TearDown();
    }
};

TEST_F(WithoutUnnamedFiles, AWriteLeavesTheTargetAndNothingElse) {
    TQXMLDatabase db("narvo");
    for (char const* value : {"1", "2"}) {
        db.SetElementAttribute("a.v", value);
        Captured([&] { db.DBWriteOnDisk("./cfg.xml"); });
        EXPECT_EQ(Read("cfg.xml"),
                  std::string(kDeclaration) + "<narvo>\n<a v=\"" + value + "\"></a></narvo>");
        EXPECT_EQ(Listing("."), std::vector<std::string>{"cfg.xml"});
    }
    ::chmod("cfg.xml", 0600);
    Captured([&] { db.DBWriteOnDisk("./cfg.xml"); });
    struct stat status {};
    ASSERT_EQ(::stat("cfg.xml", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(WithoutUnnamedFiles, WritersKilledHalfWayLeaveNothingThatPilesUp) {
    std::string const first = LargeVersion('x');
    std::string const second = LargeVersion('y');
    pexo_detail::ReplaceFileSafely("./cfg.xml", first);
    KillWritersHalfWay("./cfg.xml", first, second, 30);
    ASSERT_FALSE(HasFatalFailure());
    // Named files of killed writers may stand now; the next write removes them.
    pexo_detail::ReplaceFileSafely("./cfg.xml", first);
    EXPECT_EQ(Listing("."), std::vector<std::string>{"cfg.xml"});
    EXPECT_EQ(Read("cfg.xml"), first);
}

} // namespace
