/*
 * Drives WriteTcd through success, refusal, recovery, a stop, an outside lock and a failed date
 * stamp, against database files made for each test. The fixture points the program's globals at
 * those files, puts a counting window in place of the main one and installs a virtual clock, so a
 * test can judge the result by stored rows, stamps, log entries, errors shown and elapsed time.
 * Triggers, a dropped table and held locks cause the failures. The globals must be set before the
 * first write, since WriteTcd finds the company file and the clock name through them.
 */
#include "records/DatabaseWriter.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/Timer.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchRows_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;

class ErrorWindow : public test::NullMainWindow {
  public:
    int errorsShown = 0;
    void ShowError() override { ++errorsShown; }
};

// A clock database "ACME" of company "Acme" in company3.mdb, an event log,
// and a main window, on 20 October 2009.
class DatabaseWriterTest : public ::testing::Test {
  protected:
    // The stamps are UPDATE statements, so the CompanyInfoT row and the company rows must exist
    // before a punch is written. "OTHER" is there to show that a stamp touches the matching
    // company alone.
    void SetUp() override {
        folder.MakeCompanyDatabase();
        folder.AddCompany("Acme", "ACME");
        folder.AddCompany("Other", "OTHER");
        test::WorkingFolder::Insert(clockFile, "CompanyInfoT", {{"Pay Period Type", "Weekly"}});
        CompanyFactory::Instance().Initialize(folder.File("company3.mdb").string());
        Globals::CompanyClockName = "ACME";
        logDb = dao::Database::Open(folder.MakeLogDatabase().string());
        Globals::LogDatabase = logDb;
        Globals::LogRecordset = logDb->OpenRecordset("LogTable", dao::RecordsetType::Table);
    }
    // These globals outlive the fixture, so they are cleared here to keep one test's files out of
    // the next; the log's record set goes before its database.
    void TearDown() override {
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::CompanyClockName.clear();
        CompanyFactory::Instance().Dispose();
    }

    // Opens the file anew, so it sees what was committed there and not the state of a connection
    // under test.
    Variant CompanyStamp(const std::string& clockName) {
        auto rows = dao::Database::Open(folder.File("company3.mdb").string())
                        ->OpenRecordset("SELECT * FROM Company WHERE [Clock Name] = ?",
                                        dao::RecordsetType::Snapshot, {Variant(clockName)});
        return rows->Field("Clock Table Updated");
    }
    Variant ClockStamp() {
        return db->OpenRecordset("CompanyInfoT", dao::RecordsetType::Table)->Field("Clock Table Updated");
    }
    std::unique_ptr<dao::Recordset> LogRows() {
        return logDb->OpenRecordset("SELECT * FROM LogTable ORDER BY Counter", dao::RecordsetType::Snapshot);
    }
    // Time on the fixture's clock, which lets a test count the one-second retry waits.
    double SecondsWaited() const { return std::chrono::duration<double>(clock.SteadyNow() - start).count(); }
    // A vacation entry of 8 with type "V"; the first test expects the 8 in the "Vacation" column
    // and "Quantity" null.
    static TcdRecord Vacation() {
        return NewTcdRecord("1", 5, 12, Variant::Null(), "", "", "", "V", Variant(DateSerial(2009, 10, 19)),
                            Variant(TimeSerial(9, 0, 0)), Variant::Null(), Variant::Null(), 8);
    }

    // Members are built in this order and destroyed in reverse: the clock file needs the folder,
    // the connection needs the file, and the start time needs the clock.
    test::WorkingFolder folder;
    std::filesystem::path clockFile = folder.MakeClockDatabase("ACME");
    std::shared_ptr<dao::Database> db = dao::Database::Open(clockFile.string());
    std::shared_ptr<dao::Database> logDb;
    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2009, 10, 20, 14, 30, 0))};
    classlib::ScopedClock scoped{clock};
    std::chrono::steady_clock::time_point start = clock.SteadyNow();
    ErrorWindow window;
    ScopedMainWindow scopedWindow{window};
};

TEST_F(DatabaseWriterTest, WritesTheRowAndStampsTodayIntoBothDatabases) {
    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));

    auto rows = db->OpenRecordset("Clock Data Table", dao::RecordsetType::Table);
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Vacation"), Variant(8.0));
    EXPECT_TRUE(rows->Field("Quantity").IsNull());
    EXPECT_EQ(ClockStamp(), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(CompanyStamp("ACME"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_TRUE(CompanyStamp("OTHER").IsNull());
    EXPECT_EQ(db->TransactionDepth(), 0);
    EXPECT_TRUE(db->IsOpen());
    EXPECT_EQ(window.errorsShown, 0);
    // A single retry would already have cost a full second.
    EXPECT_LT(SecondsWaited(), 0.5);
}

// Today's stamps are not written again, but a stamp another program cleared
// is, also through a company database the caller holds open.
TEST_F(DatabaseWriterTest, StampClearedByAnotherProgramIsWrittenAgain) {
    auto company = dao::Database::Open(folder.File("company3.mdb").string());
    for (const auto& writer : {DatabaseWriter(), DatabaseWriter(company)}) {
        // The list's elements are const and WriteTcd is not, so each call runs on a copy, which
        // opens its own table writer.
        EXPECT_TRUE(DatabaseWriter(writer).WriteTcd(Vacation(), db));
        db->Execute("UPDATE CompanyInfoT SET [Clock Table Updated] = NULL");
        dao::Database::Open(folder.File("company3.mdb").string())
            ->Execute("UPDATE COMPANY SET [Clock Table Updated] = NULL");

        // The cleared stamp is null, and "IS NOT" counts null as different from today; with "<>"
        // the row would not match and would stay empty.
        EXPECT_TRUE(DatabaseWriter(writer).WriteTcd(Vacation(), db));
        EXPECT_EQ(ClockStamp(), Variant(DateSerial(2009, 10, 20)));
        EXPECT_EQ(CompanyStamp("ACME"), Variant(DateSerial(2009, 10, 20)));
        EXPECT_TRUE(CompanyStamp("OTHER").IsNull());
    }
    // Two writers with two punches each.
    EXPECT_EQ(test::PunchCount(clockFile), 4);
    EXPECT_TRUE(company->IsOpen());
}

TEST_F(DatabaseWriterTest, ClockNameIsAValueNotPartOfTheStatement) {
    // Pasted into the SQL text, the OR 1=1 in this name could match every company; ACME staying
    // empty shows that the name is bound as a value.
    folder.AddCompany("Quote", "O\"Brien\" OR 1=1 OR \"");
    Globals::CompanyClockName = "O\"Brien\" OR 1=1 OR \"";
    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));
    EXPECT_EQ(CompanyStamp("O\"Brien\" OR 1=1 OR \""), Variant(DateSerial(2009, 10, 20)));
    EXPECT_TRUE(CompanyStamp("ACME").IsNull());

    // No company of that clock name: nothing to stamp, still written.
    Globals::CompanyClockName = "NOWHERE";
    // An UPDATE that matches no row is not an error, so the step succeeds without a retry.
    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));
    EXPECT_EQ(test::PunchCount(clockFile), 2);
}

TEST_F(DatabaseWriterTest, TableThatRefusesTheRowIsRetriedTwiceThenRolledBackAndReported) {
    // RAISE(ABORT) undoes the insert but leaves the transaction open, so the depth of 0 checked
    // below comes from WriteTcd's own rollback.
    db->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] BEGIN SELECT RAISE(ABORT, 'locked'); END");
    // Other work of the window runs during the waits.
    int ticks = 0;
    // Two waits of 1000 ms leave room for about 20 ticks of 100 ms; more than 10 proves that the
    // message loop kept running.
    events::Timer timer(100);
    timer.Elapsed.Connect([&] { ++ticks; });
    timer.Start();

    EXPECT_FALSE(DatabaseWriter().WriteTcd(Vacation(), db));

    // Tries at about 0, 1 and 2 seconds: two waits, and none after the last try.
    EXPECT_GE(SecondsWaited(), 2.0);
    EXPECT_LT(SecondsWaited(), 3.0);
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(test::PunchCount(clockFile), 0);
    EXPECT_EQ(db->TransactionDepth(), 0);
    EXPECT_TRUE(ClockStamp().IsNull());
    EXPECT_TRUE(CompanyStamp("ACME").IsNull());
    // The indicator is shown once, when WriteTcd gives up, not at each failed try.
    EXPECT_EQ(window.errorsShown, 1);
    auto log = LogRows();
    ASSERT_EQ(log->RecordCount(), 1);
    EXPECT_EQ(log->Field("EventDes"), Variant("Punch not appended"));
    EXPECT_EQ(log->Field("EventType"),
              Variant("System error 3000 Reserved error (locked); there is no message for this error."));
}

TEST_F(DatabaseWriterTest, StepThatRecoversDuringTheWaitGoesOn) {
    db->Execute("CREATE TABLE Refuse (x)");
    db->Execute("INSERT INTO Refuse VALUES (1)");
    db->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] WHEN EXISTS (SELECT * FROM Refuse)"
        " BEGIN SELECT RAISE(ABORT, 'locked'); END");
    // The try at 0 ms fails, the row goes at 500 ms and the try at 1000 ms succeeds. The delete
    // runs on the same connection, inside the transaction that WriteTcd holds open, and is
    // committed together with the punch.
    events::Timer::SingleShot(500, [&] { db->Execute("DELETE FROM Refuse"); });

    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));

    EXPECT_GE(SecondsWaited(), 1.0);
    EXPECT_LT(SecondsWaited(), 2.0);
    EXPECT_EQ(test::PunchCount(clockFile), 1);
    EXPECT_EQ(window.errorsShown, 0);
    EXPECT_EQ(LogRows()->RecordCount(), 0);
}

// A stop during the wait for a locked database ends the wait and the tries:
// the punch is not stored, and its terminal keeps it.
TEST_F(DatabaseWriterTest, AStopEndsTheWaitForALockedDatabase) {
    // Either flag alone must end the tries. Both are global, so each is reset before the next
    // round; left set, it would cut short the retries of later tests.
    for (bool* stop : {&SessionState::mUnloading, &SessionState::mStopSession}) {
        // Held for a day, so the lock cannot run out and let the punch through.
        const test::HeldWriteLock lock(clockFile, 24 * 3600 * 1000);
        const auto began = clock.SteadyNow();
        events::Timer::SingleShot(300, [stop] { *stop = true; });

        EXPECT_FALSE(DatabaseWriter().WriteTcd(Vacation(), db));

        *stop = false;
        // The stop comes at 300 ms; a wait that ran its full second would exceed this limit.
        EXPECT_LT(std::chrono::duration<double>(clock.SteadyNow() - began).count(), 0.8);
    }
    EXPECT_EQ(test::PunchCount(clockFile), 0);
    EXPECT_EQ(db->TransactionDepth(), 0);
}

TEST_F(DatabaseWriterTest, ADatabaseLockedByAnotherProgramIsWaitedForWhileTheWindowRuns) {
    // The lock lasts 1.5 seconds, less than the two one-second waits together, so a permitted
    // retry finds the database free.
    test::HeldWriteLock lock(clockFile, 1500);
    // No wait inside the engine may hold the one thread long.
    test::WindowPauses pauses;

    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));

    // The whole write takes at least 1.5 seconds, yet no single pause of the window may reach one.
    EXPECT_LT(pauses.Longest(), std::chrono::seconds(1));
    EXPECT_GE(SecondsWaited(), 1.5);
    EXPECT_EQ(test::PunchCount(clockFile), 1);
    EXPECT_EQ(window.errorsShown, 0);
}

TEST_F(DatabaseWriterTest, FailingStampAfterTheCommitKeepsTheRowAndCountsAsStored) {
    // Makes the first stamp fail, the step right after the commit.
    db->Execute("DROP TABLE CompanyInfoT");

    // The row is stored, so a terminal must not be told to send it again.
    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));

    EXPECT_GE(SecondsWaited(), 2.0);
    EXPECT_EQ(test::PunchCount(clockFile), 1);
    // The steps run in order, so the company stamp is not reached once the clock database's stamp
    // has used up the retries.
    EXPECT_TRUE(CompanyStamp("ACME").IsNull());
    EXPECT_EQ(window.errorsShown, 1);
    auto log = LogRows();
    ASSERT_EQ(log->RecordCount(), 1);
    EXPECT_EQ(log->Field("EventDes"), Variant("Clock table date not stamped"));
}

TEST_F(DatabaseWriterTest, CallersTransactionIsNotRolledBackByAFailedStamp) {
    db->Execute("DROP TABLE CompanyInfoT");
    // WriteTcd's transaction now nests inside this one: its commit brings the depth from 2 back to
    // 1, and a rollback after the failed stamp would take the caller's row with it.
    db->BeginTrans();
    db->Execute("INSERT INTO [Clock Data Table] (Punch) VALUES (99)");

    EXPECT_TRUE(DatabaseWriter().WriteTcd(Vacation(), db));

    EXPECT_EQ(db->TransactionDepth(), 1);
    db->CommitTrans();
    // The caller's own row and the punch are both kept.
    EXPECT_EQ(test::PunchCount(clockFile), 2);
}

}  // namespace
}  // namespace qv
