/*
 * Runs punches through InsertTcdLine and ImportZon2xLine against files and databases in the
 * fixture's folder, then checks where the punch ended: backup file, archive, table row,
 * BADPUNCH.TXT or the caller's hold. Failures are staged with triggers, write locks, and folders
 * or files standing where the other is needed; the time waited tells whether a step was retried.
 * The Transfer module keeps its database, its ImportFailed flag and its open files process-wide,
 * so a test that runs several imports resets or reopens what the next one depends on. Further
 * tests cover the cutting of a ZON line and the search for a clock's database.
 */
#include "records/TransferDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/ItemNotFoundException.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/events/Timer.h"
#include "platform/dao/Recordset.h"
#include "records/LockedDatabase_test.h"
#include "records/PunchRows_test.h"
#include "records/TransferFiles.h"
#include "records/TransferFixture_test.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;
using testing::HasSubstr;
namespace fs = std::filesystem;

class InsertTcdLineTest : public test::TransferFixture {
  protected:
    // The import takes its database from the shared Transfer::ClockDatabase, not from a parameter.
    // Left unset, the transaction step would raise error 91 and be retried until the punch was
    // given up.
    InsertTcdLineTest() { Transfer::ClockDatabase = Transfer::OpenClockDatabase("ACME"); }

    // Reads through a connection of its own, which sees committed rows and not those of a
    // transaction still open on Transfer::ClockDatabase. The order by Counter lets a test with two
    // punches step through them in a fixed order.
    std::unique_ptr<dao::Recordset> Rows() {
        return dao::Database::Open(clockFile.string())
            ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter",
                            dao::RecordsetType::Snapshot);
    }
    // The file number is closed before the file is read so that whatever it still buffers is
    // written out. Opening it again for append keeps the earlier lines and leaves the number ready
    // for the next given-up punch.
    std::string BadPunches() {
        classlib::TextFile::Close(badPunchNumber);
        classlib::TextFile::Open(folder().File("BADPUNCH.TXT"), classlib::OpenMode::Append, badPunchNumber);
        return FileText(folder().File("BADPUNCH.TXT"));
    }

    // The backup's folder is left for the import to make. The archive's folder has to exist
    // already, because AppendPunchLine is told to make one for the backup alone.
    std::string backup = folder().File("Backup/1020000A.TCD").string();
    std::string archive = folder().File("Data/ACME.ARC").string();
};

TEST_F(InsertTcdLineTest, ZonLineGoesToBackupArchiveAndTableAndStampsToday) {
    // Twelve commas give the full 13 fields, so no short-line event is written. "091020" is year,
    // month, day and becomes "10/20/09"; "1224" becomes "12:24".
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);

    // Fourteen quoted fields from 13 values: TcdLine puts an empty one after the first value, so
    // the badge "12" comes third.
    const std::string line =
        "\"2\",\"\",\"12\",\"\",\"\",\"\",\"\",\"I\",\"10/20/09\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n";
    EXPECT_EQ(FileText(backup), line);  // its folder was made first
    EXPECT_EQ(FileText(archive), line);
    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Punch"), Variant(2));
    EXPECT_EQ(rows->Field("Card ID"), Variant(12));
    // The department is bound through Val, which makes 0 of an empty text; the job number is bound
    // as text and stays empty.
    EXPECT_EQ(rows->Field("Department"), Variant(0));
    EXPECT_EQ(rows->Field("JobNumber"), Variant(""));
    EXPECT_EQ(rows->Field("Punch Type"), Variant("I"));
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(12, 24, 0)));
    // BuildInsert leaves out the column of an empty date, time or amount, so these are NULL and
    // not zero.
    EXPECT_TRUE(rows->Field("Date Out").IsNull());
    EXPECT_TRUE(rows->Field("Quantity").IsNull());

    auto info = dao::Database::Open(clockFile.string())->OpenRecordset("CompanyInfoT");
    // The stamp is the current day, not the punch's. The fixture's today has to be 20 October 2009
    // for this to hold, which is also the date in the line.
    EXPECT_EQ(info->Field("Clock Table Updated"), Variant(DateSerial(2009, 10, 20)));
    auto company = dao::Database::Open(folder().File("company3.mdb").string())->OpenRecordset("Company");
    EXPECT_EQ(company->Field("Clock Table Updated"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_FALSE(Transfer::ImportFailed);
    // A depth above zero would mean that the punch's transaction was left open and later punches
    // would nest in it.
    EXPECT_EQ(Transfer::ClockDatabase->TransactionDepth(), 0);
    EXPECT_EQ(window.errorsShown, 0);

    // A second punch appends, and stamps again what another program cleared.
    Transfer::ClockDatabase->Execute("UPDATE CompanyInfoT SET [Clock Table Updated] = NULL");
    // Both stamps are cleared because a row that already holds today is skipped. Without this the
    // checks below would pass on the first punch's stamps. The import compares with IS NOT, which
    // counts NULL as different from today.
    dao::Database::Open(folder().File("company3.mdb").string())
        ->Execute("UPDATE COMPANY SET [Clock Table Updated] = NULL");
    Transfer::ImportZon2xLine("3,12,,,,,O,091020,1700,,,,1", backup, archive);
    EXPECT_EQ(Rows()->RecordCount(), 2);
    // The second punch may go through the file held open since the first; the first line must
    // still stand at the start.
    EXPECT_THAT(FileText(archive), testing::StartsWith(line));
    info = dao::Database::Open(clockFile.string())->OpenRecordset("CompanyInfoT");
    EXPECT_EQ(info->Field("Clock Table Updated"), Variant(DateSerial(2009, 10, 20)));
    company = dao::Database::Open(folder().File("company3.mdb").string())->OpenRecordset("Company");
    EXPECT_EQ(company->Field("Clock Table Updated"), Variant(DateSerial(2009, 10, 20)));
}

TEST(Zon2xLineValuesTest, CutsRearrangesAndStripsThePunchTypePrefix) {
    struct Case {
        std::string line;
        Transfer::PunchValues values;
    };
    // The leading "P" is cut from exactly "PC", "PI", "PE" and "PO", so "P" and "PX" stay whole.
    // In the nine-field line the eight commas fill fields 0 to 7; the searches for fields 8 to 11
    // find no comma and leave the position at "1224", which then becomes field 12 without a colon.
    const Case cases[] = {
        {"7,12,3,J1,L4,L5,PO,091020,0800,091021,1730,2.5,X",
         {"7", "12", "3", "J1", "L4", "L5", "O", "10/20/09", "08:00", "10/21/09", "17:30", "2.5", "X"}},
        // Nine fields: the time in is the rest of the line, the fields between stay empty.
        {"2,12,,,,,I,091020,1224", {"2", "12", "", "", "", "", "I", "10/20/09", "", "", "", "", "1224"}},
        {"1,5,,,,,P,,,,,,", {"1", "5", "", "", "", "", "P", "", "", "", "", "", ""}},
        {"1,5,,,,,PX,,,,,,", {"1", "5", "", "", "", "", "PX", "", "", "", "", "", ""}},
        {"1,5,,,,,PC,,,,,,", {"1", "5", "", "", "", "", "C", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Transfer::Zon2xLineValues(c.line), c.values) << c.line;
}

TEST_F(InsertTcdLineTest, AmountColumnFollowsThePunchTypeAndClockTextIsAValue) {
    // The quote and bracket would end a text literal if the value were pasted into the statement.
    // As a bound parameter it comes back character for character.
    const std::string job = "J'); DROP TABLE x;--";
    Transfer::InsertTcdLine(backup, archive,
                            {"1", "5", "", job, "\"", "", "V", "10/20/09", "", "", "", "5", ""});
    Transfer::InsertTcdLine(backup, archive,
                            {"1", "5", "", "", "", "", "I", "10/20/09", "", "", "", "5", ""});
    auto rows = Rows();
    EXPECT_EQ(rows->Field("Vacation"), Variant(5.0));
    EXPECT_TRUE(rows->Field("Quantity").IsNull());
    EXPECT_EQ(rows->Field("JobNumber"), Variant(job));
    EXPECT_EQ(rows->Field("Level4"), Variant("\""));
    rows->MoveNext();
    EXPECT_EQ(rows->Field("Quantity"), Variant(5.0));
    EXPECT_TRUE(rows->Field("Vacation").IsNull());
}

TEST_F(InsertTcdLineTest, DateThatIsNoDateGoesToBadPunchAtOnce) {
    // "091320" puts 13 in the month's place and becomes "13/20/09". The conversion fails in
    // BuildInsert, whose retry counter starts at the limit, so the first failure is final. The
    // backup and the archive were written before that and hold the line.
    Transfer::ImportZon2xLine("2,12,,,,,I,091320,1224,,,,1", backup, archive);

    EXPECT_LT(SecondsWaited(), 1.0);  // waiting mends no date
    EXPECT_TRUE(Transfer::ImportFailed);
    EXPECT_EQ(window.errorsShown, 1);
    EXPECT_EQ(Rows()->RecordCount(), 0);
    EXPECT_THAT(FileText(backup), HasSubstr("\"13/20/09\""));
    EXPECT_THAT(FileText(archive), HasSubstr("\"13/20/09\""));
    // Unlike the TCD line, this one opens with the clock's name in capitals and has no empty field
    // after the first value.
    EXPECT_EQ(
        BadPunches(),
        "\"ACME\",\"2\",\"12\",\"\",\"\",\"\",\"\",\"I\",\"13/20/09\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n");
    // Writing the archive and building the row share one failure branch, so a date that cannot be
    // converted is also reported under ARC. The 13 is the error number of the conversion.
    EXPECT_THAT(window.display, HasSubstr(" System error Writing Backup (ARC) File: 13 "));
    EXPECT_THAT(window.display, HasSubstr(" Punch not appended - (transferred to file BADPUNCH.TXT)\r\n"));
    EXPECT_THAT(window.display, HasSubstr(" Terminating Communications\r\n"));
    const auto events = Events();
    // The failure branch writes two rows in this order: first the error with the place the punch
    // was left, then the archive's path with the raw values joined by commas.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_THAT(events[0].first, testing::StartsWith("System error Writing Backup (ARC) File: 13 "));
    EXPECT_EQ(events[0].second, "Punch not appended (Transferred to BADPUNCH.TXT)");
    EXPECT_EQ(events[1].first, "Error Writing to File: " + archive);
    EXPECT_EQ(events[1].second, "ACME,2,12,,,,,I,13/20/09,12:24,,,,1");
}

TEST_F(InsertTcdLineTest, ArchiveThatCannotBeWrittenLeavesTheTableAlone) {
    std::filesystem::create_directories(archive);  // a folder where the file should be
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);

    // The counter goes from 0 to 10 with a wait of one second before each increase: eleven tries
    // and ten waits. The table stays empty because the row is built and inserted after the archive
    // step.
    EXPECT_GE(SecondsWaited(), 10.0);
    EXPECT_TRUE(Transfer::ImportFailed);
    EXPECT_EQ(Rows()->RecordCount(), 0);
    EXPECT_THAT(FileText(backup), HasSubstr("\"12:24\""));
    EXPECT_THAT(BadPunches(), testing::StartsWith("\"ACME\",\"2\",\"12\""));
    EXPECT_TRUE(HasEvent("Error Writing to File: " + archive, "ACME,2,12,,,,,I,10/20/09,12:24,,,,1"));
}

TEST_F(InsertTcdLineTest, AShortZonLineIsStoredAsBeforeAndLogged) {
    const std::string line = "2,12,,,,,I,091020,1224";
    Transfer::ImportZon2xLine(line, backup, archive);
    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    // The line has no comma after "1224", so the time-in field stays empty and its column is left
    // out of the insert.
    EXPECT_TRUE(rows->Field("Time In").IsNull());
    EXPECT_THAT(FileText(archive), HasSubstr("\"1224\"\r\n"));  // the time as the punch class
    const std::string text = "Short ZON line (9 of 13 fields): " + line;
    EXPECT_TRUE(HasEvent("Short ZON Line", text));
    EXPECT_THAT(window.display, HasSubstr(" " + text + "\r\n"));
    EXPECT_FALSE(Transfer::ImportFailed);

    // A whole line says nothing.
    Transfer::ImportZon2xLine("3,12,,,,,O,091020,1700,,,,1", backup, archive);
    // The one event is still that of the short line above.
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(InsertTcdLineTest, BackupThatCannotBeWrittenStoresNothingElse) {
    // AppendPunchLine finds that the name "Backup" exists and makes no folder; appending to a path
    // below a plain file then fails. The backup step is not retried, hence the short time, and the
    // import returns before it touches the archive.
    folder().WriteTextFile("Backup", "a file, not a folder");
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);

    EXPECT_LT(SecondsWaited(), 0.5);
    EXPECT_TRUE(Transfer::ImportFailed);
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_EQ(Rows()->RecordCount(), 0);
    EXPECT_THAT(BadPunches(), testing::StartsWith("\"ACME\",\"2\""));
    EXPECT_THAT(window.display, HasSubstr(" System error Writing Backup (TCD) File: "));
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].first, testing::StartsWith("System error Writing Backup (TCD) File: "));
    EXPECT_EQ(events[0].second, "Punch not appended (Transferred to BADPUNCH.TXT)");
}

// A stamp that fails leaves the punch stored once and says why: the first of
// its kind in the event log, every one in the debug log.
TEST_F(InsertTcdLineTest, AStampThatFailsIsTracedAndThePunchStoredOnce) {
    StepErrors::NewSession();
    // RAISE(ABORT) undoes the failing statement and leaves the transaction open, so the punch's
    // row inserted before the stamp can still be committed.
    Transfer::ClockDatabase->Execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON CompanyInfoT BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
    dao::Database::Open(folder().File("company3.mdb").string())
        ->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON COMPANY BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
    // The counter is compared as a difference, so traces made before this point do not matter.
    const long traced = StepErrors::Count();
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);
    Transfer::ImportZon2xLine("3,12,,,,,O,091020,1700,,,,1", backup, archive);

    EXPECT_EQ(Rows()->RecordCount(), 2);
    EXPECT_FALSE(Transfer::ImportFailed);
    EXPECT_EQ(Transfer::ClockDatabase->TransactionDepth(), 0);
    EXPECT_EQ(BadPunches(), "");
    // Two punches with two failing stamps each make four traces. The second punch tries again
    // because neither table ever came to hold today. The event log shows two rows, one for each
    // kind of step.
    EXPECT_EQ(StepErrors::Count() - traced, 4);
    std::vector<std::string> steps;
    for (const auto& [title, description] : Events())
        if (title == "Step Error") steps.push_back(description.substr(0, description.find(':')));
    EXPECT_THAT(steps, testing::UnorderedElementsAre("Clock table stamp", "Company table stamp"));
}

TEST_F(InsertTcdLineTest, TableThatRefusesTheRowIsRetriedRolledBackAndTheLineKept) {
    // The transaction begins normally and the insert is what fails, so giving up has to roll back;
    // the depth of 0 below checks that.
    Transfer::ClockDatabase->Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON [Clock Data Table] BEGIN SELECT RAISE(ABORT, 'locked'); END");
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);

    EXPECT_GE(SecondsWaited(), 10.0);
    EXPECT_TRUE(Transfer::ImportFailed);
    EXPECT_EQ(Transfer::ClockDatabase->TransactionDepth(), 0);
    EXPECT_EQ(Rows()->RecordCount(), 0);
    EXPECT_THAT(FileText(archive), HasSubstr("\"12:24\""));
    EXPECT_THAT(BadPunches(), testing::StartsWith("\"ACME\",\"2\""));
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].first, testing::StartsWith("EP=. System error "));
    EXPECT_EQ(events[0].second, "Punch not appended (transferred to file BADPUNCH.TXT)");
    EXPECT_EQ(window.errorsShown, 1);

    // Without a database at all the punch is kept the same way.
    Transfer::CloseClockData();
    // InsertTcdLine sets ImportFailed but does not clear it, so a value left from the first punch
    // would prove nothing about the second.
    Transfer::ImportFailed = false;
    Transfer::ImportZon2xLine("3,12,,,,,I,091020,1225,,,,1", backup, archive);
    EXPECT_TRUE(Transfer::ImportFailed);
    EXPECT_THAT(BadPunches(), HasSubstr("\"ACME\",\"3\""));
}

TEST_F(InsertTcdLineTest, ADatabaseLockedByAnotherProgramIsWaitedForWhileTheWindowRuns) {
    // The lock lasts about three of the ten retries, so the punch is stored in the end. The
    // longest pause of the window stays under a second because the waits let its events run.
    test::HeldWriteLock lock(clockFile, 3000);
    test::WindowPauses pauses;
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);

    EXPECT_LT(pauses.Longest(), std::chrono::seconds(1));
    EXPECT_GE(SecondsWaited(), 3.0);
    EXPECT_FALSE(Transfer::ImportFailed);
    EXPECT_EQ(Rows()->RecordCount(), 1);
    EXPECT_EQ(BadPunches(), "");
}

// End, or the window closing, ends the wait for a database another program
// has locked. Without a hold the punch goes to BADPUNCH.TXT with its row, as
// when the retries run out; a hold that has the punch keeps it for the
// recovery, on the disk before the wait, its line not moved and no later row
// counted past it.
TEST_F(InsertTcdLineTest, AStopEndsTheWaitForALockedDatabase) {
    struct Case {
        std::string name;
        bool* flag;
        bool withHold;
    };
    const std::vector<Case> cases = {{"End", &SessionState::mStopSession, false},
                                     {"window closing", &SessionState::mUnloading, true},
                                     {"End with a hold", &SessionState::mStopSession, true}};
    // The lock is set for a whole day in milliseconds, so no case can end by storing the punch:
    // either the stop ends the wait or the retries run out.
    test::HeldWriteLock lock(clockFile, 24 * 3600 * 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> held;
        int moved = 0, secured = 0, left = 0;
        Transfer::PunchHold hold;
        hold.keep = [&](const std::string& line) { held.push_back(line); };
        // This step comes after a successful insert, which the lock rules out.
        hold.alongWithRow = [] { FAIL() << "no row can be stored"; };
        hold.secure = [&] { ++secured; };
        hold.moveToBadPunch = [&](const std::string&) { ++moved; };
        hold.leave = [&] { ++left; };
        // The cases share one folder, so lines and events are counted from where the case before
        // left them.
        const size_t badPunches = BadPunches().size();
        const size_t events = Events().size();
        // Fires once, during the second of the one-second waits. The import should then return
        // after about 1.5 seconds, under the 2.5 checked below and far from the ten that full
        // retries would take.
        events::Timer stop(1500);
        stop.SetAutoReset(false);
        stop.Elapsed.Connect([&] { *c.flag = true; });
        stop.Start();
        const double before = SecondsWaited();
        const Transfer::PunchKept kept = Transfer::InsertTcdLine(
            backup, archive, Transfer::Zon2xLineValues("2,12,,,,,I,091020,1224,,,,1"), c.withHold ? &hold : nullptr);
        *c.flag = false;

        EXPECT_LT(SecondsWaited() - before, 2.5);
        EXPECT_TRUE(Transfer::ImportFailed);
        Transfer::ImportFailed = false;
        EXPECT_EQ(Transfer::ClockDatabase->TransactionDepth(), 0);
        const auto rows = Events();
        ASSERT_EQ(rows.size(), events + 1);
        EXPECT_THAT(rows.back().first, testing::StartsWith("EP=. System error "));
        if (c.withHold) {
            EXPECT_EQ(kept, Transfer::PunchKept::Held);
            EXPECT_EQ(held.size(), 1u);
            EXPECT_EQ(left, 1);
            // The wait is entered more than once, but InsertTcdLine remembers that it has secured
            // the punch and does not ask again.
            EXPECT_EQ(secured, 1);
            EXPECT_EQ(BadPunches().size(), badPunches);
            EXPECT_EQ(rows.back().second, "Punch not appended (kept in its punch file for the import at the next start)");
        } else {
            EXPECT_EQ(kept, Transfer::PunchKept::BadPunch);
            EXPECT_GT(BadPunches().size(), badPunches);
            EXPECT_EQ(rows.back().second, "Punch not appended (transferred to file BADPUNCH.TXT)");
        }
        // A punch that is held when a stop ends the wait is not moved, and the case without a hold
        // writes BADPUNCH.TXT directly.
        EXPECT_EQ(moved, 0);
    }
    EXPECT_EQ(Rows()->RecordCount(), 0);
}

// A hold has each punch before the database, on the disk only before a wait:
// a row stored at once counts in its own transaction; a punch given up is
// moved to BADPUNCH.TXT by the hold; one BADPUNCH.TXT cannot take stays in
// the hold.
TEST_F(InsertTcdLineTest, AHoldKeepsThePunchUntilItIsStoredOrInBadPunch) {
    std::vector<std::string> events;
    // `committed` stays empty, which selects the ordinary commit. It and `alongWithRow` are tested
    // before use; the other functions are called without a test, so a hold has to supply them.
    Transfer::PunchHold hold;
    hold.keep = [&](const std::string& line) { events.push_back("keep " + line.substr(0, 3)); };
    // Notes whether the call comes inside the transaction. Counting the record there makes the
    // count and the punch's row commit or roll back together.
    hold.alongWithRow = [&] { events.push_back(Transfer::ClockDatabase->TransactionDepth() > 0 ? "row" : "row outside"); };
    hold.secure = [&] { events.push_back("secure"); };
    hold.moveToBadPunch = [&](const std::string& line) {
        // The append comes before the note, so a move that raises leaves no "move" in the list.
        Transfer::AppendBadPunchLine(line);
        events.push_back("move");
    };
    hold.leave = [&] { events.push_back("leave"); };
    const auto values = Transfer::Zon2xLineValues("2,12,,,,,I,091020,1224,,,,1");

    EXPECT_EQ(Transfer::InsertTcdLine(backup, archive, values, &hold), Transfer::PunchKept::Stored);
    // No "secure" here: nothing failed, so nothing waited, and the commit itself keeps the punch.
    EXPECT_EQ(events, (std::vector<std::string>{"keep \"2\"", "row"}));

    // The archive cannot be written: on the disk before the retries, then moved to BADPUNCH.TXT.
    events.clear();
    // The folder is missing and is not made for an archive, so every try fails.
    const std::string noArchive = folder().File("Data/NoFolder/ACME.ARC").string();
    EXPECT_EQ(Transfer::InsertTcdLine(backup, noArchive, values, &hold), Transfer::PunchKept::BadPunch);
    EXPECT_EQ(events, (std::vector<std::string>{"keep \"2\"", "secure", "move"}));
    EXPECT_THAT(BadPunches(), testing::StartsWith("\"ACME\",\"2\""));

    // Nor can BADPUNCH.TXT: the hold keeps it; without one it is nowhere. The row says which.
    events.clear();
    classlib::TextFile::Close(badPunchNumber);
    const fs::path badPunch = folder().File("BADPUNCH.TXT");
    fs::remove(badPunch);
    // A folder under the file's name makes the append fail even when the file is opened anew. The
    // file number has to be closed first, or the punch could still go to the old file.
    fs::create_directories(badPunch);
    Globals::ProgramDirectory = folder().Path().string();
    const Transfer::PunchKept held = Transfer::InsertTcdLine(backup, noArchive, values, &hold);
    // The last row names the archive's path; the one before it tells where the punch was left.
    const std::string heldRow = Events()[Events().size() - 2].second;
    const Transfer::PunchKept nowhere = Transfer::InsertTcdLine(backup, noArchive, values);
    const std::string nowhereRow = Events()[Events().size() - 2].second;
    Globals::ProgramDirectory.clear();
    fs::remove_all(badPunch);
    // Gives the fixture's file number an open file again, as it had before this test closed it.
    classlib::TextFile::Open(badPunch, classlib::OpenMode::Append, badPunchNumber);
    EXPECT_EQ(held, Transfer::PunchKept::Held);
    EXPECT_EQ(events, (std::vector<std::string>{"keep \"2\"", "secure", "leave"}));
    EXPECT_EQ(heldRow, "Punch not appended (kept in its punch file for the import at the next start)");
    EXPECT_EQ(nowhere, Transfer::PunchKept::Nowhere);
    EXPECT_THAT(nowhereRow, testing::StartsWith("Punch not kept: BADPUNCH.TXT could not take it: "));
    EXPECT_EQ(Rows()->RecordCount(), 1);
}

TEST_F(InsertTcdLineTest, BadPunchFileNotYetOpenedStillGetsTheLine) {
    classlib::TextFile::Close(badPunchNumber);
    Globals::BadPunchFileNumber = 0;
    Globals::ProgramDirectory = folder().Path().string();
    // Without a database the punch is given up after its retries, which is how it comes to
    // BADPUNCH.TXT here while the backup and the archive are written normally.
    Transfer::CloseClockData();
    Transfer::ImportZon2xLine("2,12,,,,,I,091020,1224,,,,1", backup, archive);
    Globals::ProgramDirectory.clear();
    EXPECT_THAT(FileText(folder().File("BADPUNCH.TXT")), testing::StartsWith("\"ACME\",\"2\""));
    classlib::TextFile::Open(folder().File("BADPUNCH.TXT"), classlib::OpenMode::Append, badPunchNumber);
}

// Opens no clock database beforehand, so each test here sets the shared state it needs.
class ClockDatabaseTest : public test::TransferFixture {};

TEST_F(ClockDatabaseTest, OpensTheListedClocksDatabaseAndCloses) {
    folder().MakeClockDatabase("Main", "Main Data");
    folder().AddCompany("Main", "Main.2", "Main Data");
    folder().AddCompany("Quote", "O'Brien", "Main Data");

    // The lower-case name must find the clock's row, and the database must carry the file's own
    // spelling.
    auto db = Transfer::OpenClockDatabase("acme");
    EXPECT_EQ(db->Name(), clockFile);
    EXPECT_EQ(Transfer::ClockDirectory, folder().File("Data").string());
    // The text after the last "." gives way to the extension.
    EXPECT_EQ(Transfer::OpenClockDatabase("Main.2")->Name(), folder().File("Main Data/Main.mdb"));
    // The name is a bound value, so its apostrophe needs no doubling.
    EXPECT_EQ(Transfer::GetClockDirectory("O'Brien"), folder().File("Main Data").string());

    Transfer::ClockDatabase = db;
    Transfer::CloseClockData();  // no record set was ever opened
    // `db` and Transfer::ClockDatabase share one object, so closing through the shared value
    // closes it for every other holder too.
    EXPECT_FALSE(db->IsOpen());
    EXPECT_EQ(Transfer::ClockDatabase, nullptr);
    // A second close finds the pointers empty and does nothing.
    Transfer::CloseClockData();
}

TEST_F(ClockDatabaseTest, ReportsWhatIsMissing) {
    try {
        Transfer::OpenClockDatabase("NOWHERE");
        ADD_FAILURE();
    } catch (const ItemNotFoundException& e) {
        EXPECT_EQ(e.Message(), "Clock name 'NOWHERE' was not found in Company3.mdb");
    }
    // Adds the row without making a database file, so the directory is found and the check for the
    // file is what raises.
    folder().AddCompany("Gone", "GONE");
    try {
        Transfer::OpenClockDatabase("GONE");
        ADD_FAILURE();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 53);
        EXPECT_EQ(e.Message(), "GONE.mdb was not found.");
        EXPECT_EQ(e.Data().at("FileName"), folder().File("Data/GONE.mdb").string());
    }
    // Removed last, because both cases above need the company database to get as far as they do.
    std::filesystem::remove(folder().File("company3.mdb"));
    try {
        Transfer::GetClockDirectory("ACME");
        ADD_FAILURE();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Message(), "Company3 database was not found.");
    }
}

TEST_F(ClockDatabaseTest, ClockNameThatIsNoPlainFileNameOpensNothing) {
    // With this row the first name would be found in the company database, so its refusal has to
    // come from the check of the name itself.
    folder().AddCompany("Up", "../Data/ACME", "Data");
    for (const std::string name : {"../Data/ACME", "Data/ACME", "", ".."}) {
        // OpenClockDatabase sets the directory right after the check of the name; the marker shows
        // that it did not get that far.
        Transfer::ClockDirectory = "unchanged";
        EXPECT_THROW(Transfer::OpenClockDatabase(name), classlib::ArgumentException) << name;
        EXPECT_EQ(Transfer::ClockDirectory, "unchanged");
    }
}

}  // namespace
}  // namespace qv
