// The XML database when memory runs out: every allocation of a file read and
// of a file write is refused in turn. A read then fails with TQException and
// keeps the old document, a write fails with TQException and keeps the old
// file; neither leaves a block behind, and neither ever yields less than a
// read or write with memory to spare. And what decoding a large stored page
// allocates. The program replaces operator new (tests/support/failing_new.h),
// so it runs as a program of its own.
#include "support/failing_new.h"

#include "storage_support.h"

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "storage/string_storage.h"
#include "storage/xml_database.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

char const kFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE narvo [
  <!ENTITY who "me">
]>
<!-- configuration -->
<narvo>
<demo a="1" b="two &amp; three">
<projects><project name="p1" projectpath="p1"></project><empty/></projects>
<project><stringvariables><stringvariable name="v">some <b>words</b></stringvariable></stringvariables></project>
<code><![CDATA[if (a < b) { c = "&"; }]]></code>
</demo>
</narvo>)";

// The text a write would put in the file, without the file.
class Database : public TQXMLDatabase {
public:
    using TQXMLDatabase::TQXMLDatabase;
    std::string Printed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return PrintedNL();
    }
};

class StorageWithoutMemory : public TempDirTest {
protected:
    // Runs attempt once per allocation it makes, that one refused; check
    // gets whether the attempt failed.
    static void FailEachAllocation(std::function<void()> const& prepare,
                                   std::function<void()> const& attempt,
                                   std::function<void(bool)> const& check) {
        prepare();
        failing_new::Arm(0);
        {
            failing_new::Quiet quiet;
            attempt();
        }
        failing_new::Disarm();
        long const allocations = failing_new::counted;
        ASSERT_GT(allocations, 0);
        long const stride = allocations / 2000 + 1;
        for (long k = 1; k <= allocations; k += stride) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
            prepare();
            long const live = failing_new::live;
            bool failed = false;
            {
                failing_new::Quiet quiet;
                failing_new::Arm(k);
                try {
                    attempt();
                } catch (TQException const&) {
                    failed = true;
                } catch (...) {
                    failing_new::Disarm();
                    ADD_FAILURE() << "a failure other than TQException";
                    failed = true;
                }
                failing_new::Disarm();
            }
            EXPECT_TRUE(failing_new::refused);
            ASSERT_EQ(failing_new::live, live) << "blocks left behind";
            check(failed);
        }
    }
};

TEST_F(StorageWithoutMemory, AFailedReadKeepsTheOldDocument) {
    Write("file.xml", kFile);
    std::string expected;
    {
        Database db("");
        failing_new::Quiet quiet;
        db.DBReadFromDisk("file.xml");
        expected = db.Printed();
    }
    std::unique_ptr<Database> db;
    std::string before;
    FailEachAllocation(
        [&] {
            db = std::make_unique<Database>("old");
            db->SetElementAttribute("a.b", "1");
            before = db->Printed();
        },
        [&] { db->DBReadFromDisk("file.xml"); },
        [&](bool failed) { EXPECT_EQ(db->Printed(), failed ? before : expected); });
}

TEST_F(StorageWithoutMemory, AFailedWriteKeepsTheOldFile) {
    Write("file.xml", kFile);
    Database db("");
    {
        failing_new::Quiet quiet;
        db.DBReadFromDisk("file.xml");
    }
    std::string const expected = db.Printed();
    FailEachAllocation(
        [&] { Write("out.xml", "old"); }, [&] { db.DBWriteOnDisk("out.xml"); },
        [&](bool failed) {
            EXPECT_EQ(Read("out.xml"), failed ? "old" : expected);
            EXPECT_EQ(Listing("."), (std::vector<std::string>{"file.xml", "out.xml"}));
        });
}

// A stored page's Base64 is decoded into room that grows with what it holds.
// Grown by 2048 bytes at a time, a page of 2 MB was allocated and copied whole
// again every 4 KB: 250 times the page in all.
TEST(StoredPage, ABase64PageOfMegabytesIsNotCopiedOverAndOver) {
    std::string bytes(2 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    std::ostringstream text;
    TQStringStorage::_base64(reinterpret_cast<unsigned char const*>(bytes.data()),
                             static_cast<unsigned int>(bytes.size()), text);
    std::string const base64 = text.str();
    failing_new::Arm(0);
    TQStringStorage page("big.png", TQ_MIME_TYPE_IMAGE_PNG, base64, true);
    failing_new::Disarm();
    TQInputStreamBinary& decoded = page.bin();
    EXPECT_TRUE(std::string(decoded.GetStrBuffer(), decoded.length()) == bytes);
    EXPECT_LT(failing_new::countedBytes, 8 * bytes.size());
}

} // namespace
