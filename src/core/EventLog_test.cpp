/*
 * Drives the event log against a real log database in a test installation, with the clock held at
 * one moment so that stored and displayed times can be compared exactly. The fixture opens the
 * database and its record set and hands both to Globals, where the writer and the groups find
 * them. Results are read back through a second connection, which sees committed rows only, so a
 * row count also tells whether a group's transaction is still open. The failure tests register a
 * window that collects what would be shown to the operator.
 */
#include "core/EventLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"

namespace qv {
namespace {

using classlib::Variant;

// The communications display of a main window.
class DisplayWindow : public test::NullMainWindow {
  public:
    std::string display;
    void AppendDisplay(const std::string& text) override { display += text; }
};

// The members' order matters: the virtual clock is built from now, and scoped takes that clock, so
// it must come after it and is destroyed before it.
class EventLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        database = EventLog::OpenDatabase(install.folder.MakeLogDatabase());
        // A group begins its transaction on this database and rows are added through the record
        // set opened from it, so both must belong to the same connection for the rows to fall
        // inside the transaction.
        Globals::LogDatabase = database;
        Globals::LogRecordset = database->OpenRecordset("LogTable", dao::RecordsetType::Table);
        Globals::ClockName = "";
        Globals::ClockNumber = 0;
    }
    // Globals outlive the test, so the record set and the database are let go here, and the next
    // test does not start with this one's log.
    void TearDown() override {
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::ClockName.clear();
        Globals::ClockNumber = 0;
    }
    // Opens the file anew for every call. Rows still held in the fixture's open transaction are
    // therefore not counted. Sorting by Counter gives the rows in the order they were added.
    std::unique_ptr<dao::Recordset> Rows() {
        return dao::Database::Open(install.folder.File("TCLOG.MDB").string())
            ->OpenRecordset("SELECT * FROM LogTable ORDER BY Counter", dao::RecordsetType::Snapshot);
    }

    classlib::OleDate now = classlib::DateTimeSerial(2026, 12, 13, 14, 3, 7);
    classlib::VirtualClock clock{classlib::ToTimePoint(now)};
    classlib::ScopedClock scoped{clock};
    test::TestInstallation install;
    std::shared_ptr<dao::Database> database;
};

TEST_F(EventLogTest, RowCarriesTimeClockAndTextsCutToTheirColumns) {
    Globals::WriteEventLog("Start Call", "Port = 2");
    Globals::ClockName = "ABCDEFGHIJ";
    Globals::ClockNumber = 7;
    // Both texts are over the limit of 255, the second by a single character, so a limit that is
    // off by one would show.
    Globals::WriteEventLog(std::string(300, 't'), std::string(256, 'd'));

    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 2);
    EXPECT_EQ(rows->Field("ClockName"), Variant(""));
    EXPECT_EQ(rows->Field("EventType"), Variant("Start Call"));
    EXPECT_EQ(rows->Field("EventDes"), Variant("Port = 2"));
    // The unit is a day, so 1e-9 allows a difference of about 0.09 milliseconds.
    EXPECT_NEAR(classlib::CDate(rows->Field("DateTime")).value, now.value, 1e-9);
    rows->MoveNext();
    EXPECT_EQ(rows->Field("ClockName"), Variant("ABCDEFGH"));
    EXPECT_EQ(classlib::CLng(rows->Field("ClockNumber")), 7);
    EXPECT_EQ(rows->Field("EventType"), Variant(std::string(255, 't')));
    EXPECT_EQ(rows->Field("EventDes"), Variant(std::string(255, 'd')));
}

// Punch databases flush every commit; the log does not wait for the disk.
TEST_F(EventLogTest, TheLogIsOpenedInWalWithoutAFlushPerRow) {
    const auto value = [&](const std::string& pragma) {
        return classlib::CStr(database->OpenRecordset("SELECT * FROM pragma_" + pragma, dao::RecordsetType::Snapshot)
                                  ->Field(0));
    };
    EXPECT_EQ(value("journal_mode"), "wal");
    EXPECT_EQ(value("synchronous"), "1");  // NORMAL
    const auto clock = dao::Database::Open(install.folder.MakeClockDatabase("ACME").string());
    EXPECT_EQ(classlib::CStr(
                  clock->OpenRecordset("SELECT * FROM pragma_synchronous", dao::RecordsetType::Snapshot)->Field(0)),
              "2");  // FULL
}

TEST_F(EventLogTest, GroupsOfOneTurnShareACommitMadeAtTheNextTurn) {
    const auto count = [&] { return Rows()->RecordCount(); };
    // The first pass opens the transaction and leaves a commit timer behind. The second finds both
    // in place and joins them, so two passes of two rows end in one commit of four. The inner
    // group only raises and lowers the depth.
    for (const std::string clock : {"ACME", "BETA"}) {
        EventLog::Group group;
        Globals::WriteEventLog("Setting FName", "Sender.name=[" + clock + "]");
        EventLog::Group inner;
        Globals::WriteEventLog("AppendAllText", "FName:" + clock + ".ARC");
    }
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(EventLog::CommitScheduled());
    // Waiting turns the message loop, which lets the timer fire and call Flush; without it the
    // transaction would stay open.
    ASSERT_TRUE(events::WaitUntil([&] { return database->TransactionDepth() == 0; }, std::chrono::seconds(1)));
    EXPECT_EQ(count(), 4);
    EXPECT_FALSE(EventLog::CommitScheduled());

    // Before the log is closed or read elsewhere (the unload, a stop that
    // comes before the next turn), Flush commits at once and frees the timer.
    {
        // The earlier commit cleared the open group, so this one begins a new transaction and sets
        // a new timer, which Flush must then free.
        EventLog::Group group;
        Globals::WriteEventLog("Completed", "WriteAllText");
    }
    EventLog::Flush();
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(database->TransactionDepth(), 0);
    EXPECT_FALSE(EventLog::CommitScheduled());
}

TEST_F(EventLogTest, WithoutTheLogTableNothingIsWrittenOrShown) {
    DisplayWindow window;
    ScopedMainWindow registered(window);
    // Only the record set is dropped. The writer returns as soon as it finds none, before it
    // reaches the code that reports to the window.
    Globals::LogRecordset.reset();
    Globals::WriteEventLog("Error", "lost");
    EXPECT_EQ(Rows()->RecordCount(), 0);
    EXPECT_EQ(window.display, "");
}

TEST_F(EventLogTest, FailureIsShownAndLoggedButNeverReachesTheCaller) {
    install.SetDebugLogging(true);
    DisplayWindow window;
    ScopedMainWindow registered(window);
    // The closed record set is still in Globals, so the writer gets past its check for a missing
    // log and fails inside the write, which leads to the report.
    Globals::LogRecordset->Close();

    EXPECT_NO_THROW(Globals::WriteEventLog("Error", "lost"));
    // The number and the text are expected alike on the display and in the debug log; the two
    // differ in the form of the time and in the case of "to Log".
    const std::string error = "3420 Object invalid or no longer set.";
    EXPECT_EQ(window.display, "12/13/2026 2:03:07 PM Error " + error + " Could Not Write To Log.\r\n");

    std::ifstream in(install.folder.File("Debug Logs/Debug Log - 2026-12-13.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "14:03:07 - Error " + error + " Could Not Write to Log.\r\n");
    EXPECT_EQ(Rows()->RecordCount(), 0);
}

}  // namespace
}  // namespace qv
