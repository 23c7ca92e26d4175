#include "records/PunchSync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchSyncGate_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class PunchSyncTest : public ::testing::Test {
  protected:
    void SetUp() override { events::EnsureApplication(); }
    void TearDown() override { events::Stop::end = false; }

    // One row committed without its sync.
    void Commit(int punch) {
        const PunchSync::UnsyncedCommit unsynced(*database);
        database->BeginTrans();
        database->Execute("INSERT INTO [Clock Data Table] (Punch, [Card ID]) VALUES (?, 7)", {punch});
        database->CommitTrans();
    }
    static bool WaitFor(const PunchSync::Ticket& ticket) { return PunchSync::Wait(ticket, 5s); }

    test::WorkingFolder folder;
    std::filesystem::path file = folder.MakeClockDatabase("ACME");
    std::shared_ptr<dao::Database> database = dao::Database::Open(file.string());
    test::GatedDisk disk;
};

// Commits made while a sync runs wait for the next one, which covers them all, and
// every sync is of the database's log; the connection's other commits keep their sync.
TEST_F(PunchSyncTest, CommitsDuringASyncShareTheNextOneOfTheDatabasesLog) {
    Commit(1);
    const auto first = PunchSync::Sync(database);
    Commit(2);
    const auto second = PunchSync::Sync(database);
    Commit(3);
    EXPECT_EQ(PunchSync::Sync(database), second);
    EXPECT_NE(first, second);

    events::WaitUntil([&] { return disk.Holding(); }, 5s);
    EXPECT_FALSE(first->Done());
    int order = 0;
    int firstAt = 0;
    int secondAt = 0;
    first->Then([&] { firstAt = ++order; });
    second->Then([&] { secondAt = ++order; });
    disk.Release(1);
    ASSERT_TRUE(WaitFor(*first));
    EXPECT_TRUE(first->Error().empty());
    EXPECT_FALSE(second->Done()) << "a sync that may have begun before the commit does not cover it";
    disk.Release(1);
    ASSERT_TRUE(WaitFor(*second));
    EXPECT_EQ(firstAt, 1);
    EXPECT_EQ(secondAt, 2);

    struct stat log {};
    ASSERT_EQ(stat((file.string() + "-wal").c_str(), &log), 0);
    EXPECT_EQ(disk.Synced(), (std::vector<ino_t>{log.st_ino, log.st_ino}));
    auto mode = database->OpenRecordset("SELECT synchronous FROM pragma_synchronous", dao::RecordsetType::Snapshot);
    EXPECT_EQ(classlib::CLng(mode->Field(0)), 2) << "FULL";
    auto rows = database->OpenRecordset("SELECT COUNT(*) FROM [Clock Data Table]", dao::RecordsetType::Snapshot);
    EXPECT_EQ(classlib::CLng(rows->Field(0)), 3);
}

// A sync the disk fails names the database and the cause, and so does every later
// one of that file; a wait ends on a stop without the sync (nothing is let go of then).
TEST_F(PunchSyncTest, AFailedSyncIsReportedAndAStopEndsTheWait) {
    Commit(1);
    const auto failed = PunchSync::Sync(database);
    events::WaitUntil([&] { return disk.Holding(); }, 5s);
    // Committed behind the failing one in the log: its own sync would not make it durable.
    Commit(2);
    const auto behind = PunchSync::Sync(database);
    disk.Release(1, EIO);
    ASSERT_TRUE(WaitFor(*failed));
    EXPECT_NE(failed->Error().find(file.string()), std::string::npos) << failed->Error();
    EXPECT_NE(failed->Error().find("Input/output error"), std::string::npos) << failed->Error();
    ASSERT_TRUE(WaitFor(*behind));
    EXPECT_NE(behind->Error().find("Input/output error"), std::string::npos) << behind->Error();

    // The disk may have dropped what it could not write: nothing later counts as durable.
    Commit(2);
    const auto after = PunchSync::Sync(database);
    ASSERT_TRUE(WaitFor(*after));
    EXPECT_NE(after->Error().find("Input/output error"), std::string::npos) << after->Error();
    EXPECT_EQ(disk.Synced().size(), 1u);

    test::GatedDisk another;
    const auto held = PunchSync::Sync(database);
    events::Stop::end = true;
    EXPECT_FALSE(WaitFor(*held));
    EXPECT_FALSE(held->Done());
    events::Stop::end = false;
    another.Release(1);
    ASSERT_TRUE(WaitFor(*held));
    EXPECT_TRUE(held->Error().empty());
}

}  // namespace
}  // namespace qv
