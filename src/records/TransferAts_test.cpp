/*
 * Checks an ATS punch record all the way from its raw text to the backup file, the clock table and
 * the archive. Record and Punch build the raw text; the first two tests hand such text straight to
 * the parsers, the others send it through the fixture's Import or, where other paths or extra work
 * are needed, through Transfer::ImportClockData. The results are read back from the files, the
 * table rows and the event log. Globals::RecordsInBatch and Transfer::ClockDatabase are shared
 * state that carries over from one punch to the next within a test, so the order of the imports
 * decides the expected numbers and row counts.
 */
#include "records/TransferAts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/classlib/Exception.h"
#include "records/CommittedLines.h"
#include "records/HostImport_test.h"
#include "records/PunchRows_test.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::DateTimeSerial;
using classlib::TimeSerial;
using classlib::Variant;

const std::string RS(1, '\x1E');

// Clock 1 ("!"), a header, the punch code, then the fields given.
std::string Record(const std::string& code, const std::vector<std::string>& fields) {
    // "!" is character code 33, so the clock number is 33 - 32 = 1. Only the last character of
    // this first field counts as the punch code. Each further field gets its RS in front, so the
    // last one has none behind it.
    std::string record = "!K" + code;
    for (const std::string& field : fields) record += RS + field;
    return record;
}

// Badge 1234 at 2009/10/20 12:24, department 5 and job 77, each followed by an RS.
std::string Punch(const std::string& code, const std::string& job = "77") {
    // The empty last field is there to put an RS behind the job; without it the job would be read
    // as empty.
    return Record(code, {"1234", "T091020122400", "5", job, ""});
}

TEST(ParseClockDateTimeTest, ReadsTwoDigitGroupsAfterTheFirstCharacter) {
    struct Case {
        const char* field;
        classlib::OleDate expected;
    };
    // The last two cases sit on either side of the century limit: year 30 becomes 1930 and year 29
    // becomes 2029. "T0910201224" lacks the seconds group, and "x300101" lacks the whole time,
    // which gives midnight.
    const Case cases[] = {
        {"T091020122436", DateTimeSerial(2009, 10, 20, 12, 24, 36)},
        {"T0910201224", DateTimeSerial(2009, 10, 20, 12, 24, 0)},
        {"x300101", DateSerial(1930, 1, 1)},
        {"x291231235959", DateTimeSerial(2029, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) EXPECT_EQ(Transfer::ParseClockDateTime(c.field), c.expected) << c.field;
    // The groups are 09, AB and 20, so the month is the one that is no number.
    EXPECT_THROW(Transfer::ParseClockDateTime("T09AB20"), classlib::RuntimeError);
}

TEST(ParseAtsRecordTest, FieldsCountOnlyWhenAnRsFollows) {
    // 1234.5 lies exactly between two whole numbers and goes to the even one, 1234, where rounding
    // up would give 1235.
    const auto full = Transfer::ParseAtsRecord(Record("3", {"1234.5", "T0910201224", "5", "77", ""}));
    EXPECT_EQ(full.punchCode, "3");
    EXPECT_EQ(full.clockNumber, 1);
    EXPECT_EQ(full.badge, 1234);  // half to even
    EXPECT_EQ(full.department, "5");
    EXPECT_EQ(full.job, "77");

    // "77" ends the record with no RS behind it, so the job is dropped while the department before
    // it still counts. In the shorter record below, the department is the last field and is
    // dropped the same way.
    const auto bare = Transfer::ParseAtsRecord(Record("1", {"12", "T0910201224", "5", "77"}));
    EXPECT_EQ(bare.department, "5");
    EXPECT_EQ(bare.job, "");
    EXPECT_EQ(Transfer::ParseAtsRecord(Record("1", {"12", "T0910201224", "5"})).department, "");

    try {
        // Only two fields, "!K1" and "12", so the time stamp field is missing.
        Transfer::ParseAtsRecord(Record("1", {"12"}));
        FAIL();
    } catch (const classlib::RuntimeError& error) {
        EXPECT_EQ(error.Number(), 9);
    }
}

using ImportAtsTest = test::HostImport<2>;

TEST_F(ImportAtsTest, PunchGoesToBackupTableAndArchive) {
    EXPECT_TRUE(Import(Punch("1")));

    // The line has fourteen quoted columns: the punch type is the eighth, date and time in are the
    // ninth and tenth, date and time out the eleventh and twelfth, and the class is the last.
    const std::string line =
        "\"1\",\"0\",\"1234\",\"5\",\"77\",\"\",\"\",\"I\",\"2009/10/20\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n";
    EXPECT_EQ(Backup(), line);
    EXPECT_EQ(Archive(), line);
    // The line carries the number from before it was written, 0, and each line then moves the
    // count on by 2.
    EXPECT_EQ(Globals::RecordsInBatch, 2);
    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Punch"), Variant(1));
    EXPECT_EQ(rows->Field("Card ID"), Variant(1234));
    EXPECT_EQ(rows->Field("Department"), Variant(5));
    EXPECT_EQ(rows->Field("JobNumber"), Variant("77"));
    EXPECT_EQ(rows->Field("Punch Type"), Variant("I"));
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(12, 24, 0)));
    EXPECT_TRUE(rows->Field("Date Out").IsNull());
    EXPECT_TRUE(rows->Field("Quantity").IsNull());
}

TEST_F(ImportAtsTest, PunchCodesChooseTheLines) {
    struct Case {
        std::string record;
        // Punch type, then "+" when department and job are on the line.
        std::vector<std::string> rows;
    };
    // The order of the rows counts: code 3 expects "I" before "LI", while code 8 with key 3
    // expects them the other way round. Under code 8 the job field holds the function key, so no
    // line carries department and job. Codes 0 and 6 write nothing, yet their import still
    // succeeds.
    const Case cases[] = {
        {Punch("1"), {"I+"}},
        {Punch("2"), {"BI"}},
        {Punch("3"), {"I+", "LI"}},
        {Punch("4"), {"O", "I+"}},
        {Punch("5"), {"O"}},
        {Punch("8", "1"), {"I"}},
        {Punch("8", "2"), {"BI"}},
        {Punch("8", "3"), {"LI", "I"}},
        {Punch("8", "4"), {"O", "I"}},
        {Punch("8", "5"), {"O"}},
        {Punch("0"), {}},
        {Punch("6"), {}},
    };
    for (const Case& c : cases) {
        // The cases share one database, so the rows of the case before must go or they would be
        // counted again here.
        dao::Database::Open(clockFile.string())->Execute("DELETE FROM [Clock Data Table]");
        EXPECT_TRUE(Import(c.record)) << c.record;
        std::vector<std::string> written;
        for (auto rows = Rows(); !rows->Eof(); rows->MoveNext()) {
            const bool outSide = !rows->Field("Date Out").IsNull();
            const std::string type = rows->Field("Punch Type").AsString();
            // In side for "I", out side for the others.
            EXPECT_EQ(outSide, type != "I") << c.record << " " << type;
            written.push_back(type + (rows->Field("Department").IsNull() ? "" : "+"));
        }
        EXPECT_EQ(written, c.rows) << c.record;
    }
}

TEST_F(ImportAtsTest, TwoLinesOfOnePunchAreNumberedTwoApart) {
    Globals::RecordsInBatch = 10;
    EXPECT_TRUE(Import(Punch("4")));

    EXPECT_EQ(Globals::RecordsInBatch, 14);
    EXPECT_EQ(
        Backup(),
        "\"1\",\"10\",\"1234\",\"\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2009/10/20\",\"12:24\",\"\",\"4\"\r\n"
        "\"1\",\"12\",\"1234\",\"5\",\"77\",\"\",\"\",\"I\",\"2009/10/"
        "20\",\"12:24\",\"\",\"\",\"\",\"1\"\r\n");
    EXPECT_EQ(Archive(), Backup());
}

TEST_F(ImportAtsTest, BreakAndLunchInMatchTheOutBeforeThem) {
    test::SetParameter(clockFile, "MatchMin_Break_Len", 0.25);
    test::SetParameter(clockFile, "MatchMax_Break_Len", 0.5);
    test::SetParameter(clockFile, "MatchMin_Lunch_Len", 0.5);
    test::SetParameter(clockFile, "MatchMax_Lunch_Len", 1);
    // The limits work as hours: from 12:00 to the punch at 12:24 is 0.4, between 0.25 and 0.5, so
    // the pair matches as a break.
    const int64_t breakOut =
        test::AddPunch(clockFile, 1234, "O", DateTimeSerial(2009, 10, 20, 12, 0, 0), true);

    EXPECT_TRUE(Import(Punch("2")));
    EXPECT_EQ(test::PunchField(clockFile, breakOut, "Punch Type"), Variant("BO"));

    const int64_t lunchOut =
        test::AddPunch(clockFile, 1234, "O", DateTimeSerial(2009, 10, 20, 13, 0, 0), true);
    // From 13:00 to 13:45 is 0.75 hours, within the lunch limits of 0.5 and 1. Unlike the break,
    // which retypes the out row itself, the lunch leaves that row as "O" and the "LO" stands in a
    // row of its own.
    EXPECT_TRUE(Import(Record("3", {"1234", "T091020134500"})));
    auto rows = dao::Database::Open(clockFile.string())
                    ->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Punch Type] = 'LO'",
                                    dao::RecordsetType::Snapshot);
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(13, 0, 0)));
    EXPECT_EQ(test::PunchField(clockFile, lunchOut, "Punch Type"), Variant("O"));
}

TEST_F(ImportAtsTest, RecordsThatFailBeforeAnyLineWriteNothing) {
    struct Case {
        std::string record;
        std::string eventType;
    };
    // One case for each stage that can fail: a function key outside 1 to 5, a missing time stamp
    // field, and a month group "XX" that is no number.
    const Case cases[] = {
        {Punch("8", "7"), "Error: 5"},
        {Record("1", {"1234"}), "Error: 9"},
        {Record("1", {"1234", "T09XX20"}), "Error: 13"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Import(c.record)) << c.eventType;
        ASSERT_FALSE(Events().empty());
        EXPECT_EQ(Events().back().first, c.eventType);
    }
    EXPECT_EQ(Backup(), "");
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Globals::RecordsInBatch, 0);
}

// A switch punch is an out line and an in line: when any part of it fails,
// none of it stays in the backup, the table or the archive, so that the punch
// kept raw in BADPUNCH.TXT is not also half stored; the punch before it stays.
TEST_F(ImportAtsTest, APunchThatFailsInAnyLineLeavesNoneOfItsLines) {
    struct Case {
        const char* failure;
        std::string record;
        std::string refusedRows;  // empty: every row is taken
        std::string event;
    };
    // "fourteen chars" is 14 characters long, one over the limit. The out line of code 4 carries
    // no job, so it is made without trouble and only the in line raises. The other cases get past
    // the making of the lines and fail at a row.
    const Case cases[] = {
        {"second line cannot be made", Punch("4", "fourteen chars"), "",
         "JobNumber cannot exceed 13 characters."},
        {"first row refused", Punch("4"), "NEW.[Punch Type] = 'O'", "row refused"},
        {"second row refused", Punch("4"), "NEW.[Punch Type] = 'I'", "row refused"},
        {"lunch in row refused", Punch("3"), "NEW.[Punch Type] = 'LI'", "row refused"},
    };
    // A good punch first, so that the files have to be cut back to the length they had and not
    // just emptied.
    EXPECT_TRUE(Import(Punch("1")));
    const std::string before = Backup();
    ASSERT_EQ(Archive(), before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Set anew for each case, so that a count left at 12 or 14 by a half-done punch would
        // show.
        Globals::RecordsInBatch = 10;
        if (!c.refusedRows.empty()) RefuseRowsWhen(c.refusedRows);

        EXPECT_FALSE(Import(c.record));

        EXPECT_EQ(Backup(), before);
        EXPECT_EQ(Archive(), before);
        EXPECT_EQ(RowCount(), 1);
        EXPECT_EQ(Globals::RecordsInBatch, 10);
        ASSERT_FALSE(Events().empty());
        EXPECT_EQ(Events().back().first.rfind("Error: ", 0), 0u);
        EXPECT_NE(Events().back().second.find(c.event), std::string::npos) << Events().back().second;
        EXPECT_EQ(classlib::TextFile::FreeFile(), Globals::BadPunchFileNumber + 1);  // both files closed
        // The refusal has to be lifted before the next case and before the good punch after the
        // loop.
        if (!c.refusedRows.empty()) AcceptRows();
    }

    // The next punch goes on, numbered where the failed one would have been.
    EXPECT_TRUE(Import(Punch("4")));
    EXPECT_EQ(RowCount(), 3);
    EXPECT_EQ(Globals::RecordsInBatch, 14);
    // These nine characters are the clock number and the sequence number, the start of the first
    // new line.
    EXPECT_EQ(Backup().substr(before.size(), 9), "\"1\",\"10\",");
    EXPECT_EQ(Archive(), Backup());
}

TEST_F(ImportAtsTest, ASessionWritesThroughOneTableWriterUntilItsDatabaseIsOpenedAgain) {
    EXPECT_TRUE(Import(Punch("1")));
    // Kept only to compare addresses: the second punch must use the very same record set object.
    const dao::Recordset* writer = Transfer::ClockRecordSet.get();
    EXPECT_TRUE(Import(Punch("5")));
    EXPECT_EQ(Transfer::ClockRecordSet.get(), writer);

    // A writer left on the old connection would wait for the new one's transaction and fail.
    Transfer::ClockDatabase = Transfer::OpenClockDatabase("ACME");
    EXPECT_TRUE(Import(Punch("4")));
    // One row each from codes 1 and 5, and two from code 4.
    EXPECT_EQ(RowCount(), 4);
}

// The host loop's work along with a punch's rows (its line kept for the
// resend check) is committed with them or undone with them.
TEST_F(ImportAtsTest, WorkAlongWithTheRowsStandsOrFallsWithThem) {
    // Built on the same connection as the punch rows; that is what puts its changes into their
    // transaction.
    CommittedLines lines(Transfer::ClockDatabase, "AtsLastPacketT");
    lines.Prepare();
    // The callback stores its line before it throws, so there is a change to undo. The same punch
    // is then sent again with work that succeeds.
    EXPECT_FALSE(Transfer::ImportClockData(Punch("1"), backupPath(), archivePath(), [&] {
        lines.Committed("1", "first");
        throw classlib::RuntimeError(5);
    }));
    EXPECT_EQ(lines.Last("1"), "");
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Backup(), "");

    EXPECT_TRUE(Transfer::ImportClockData(Punch("1"), backupPath(), archivePath(), [&] { lines.Committed("1", "second"); }));
    EXPECT_EQ(lines.Last("1"), "second");
    EXPECT_EQ(RowCount(), 1);
}

// The day's file and the archive stay open between punches: a new day's file
// gets the punches from then on, and a file that failed a write (a full disk)
// is opened afresh for the next punch, its lines cut back.
TEST_F(ImportAtsTest, PunchFilesFollowTheDayAndRecoverFromAFailedWrite) {
    const std::string nextDay = folder().File("1021000A.TCD").string();
    EXPECT_TRUE(Import(Punch("1")));
    EXPECT_TRUE(Transfer::ImportClockData(Punch("5"), nextDay, archivePath()));
    const std::string firstDay = Backup();
    EXPECT_EQ(std::count(firstDay.begin(), firstDay.end(), '\n'), 1);
    EXPECT_EQ(Archive(), firstDay + FileText(nextDay));

    // On Linux /dev/full can be opened, but writes to it fail as on a full disk. The archive and
    // the table must then show no trace of this punch, though their own writes could have
    // succeeded.
    EXPECT_FALSE(Transfer::ImportClockData(Punch("1"), "/dev/full", archivePath()));
    EXPECT_EQ(Archive(), firstDay + FileText(nextDay));
    EXPECT_EQ(RowCount(), 2);

    // Going back to the earlier path must append to that file, which then holds two lines, one
    // from each code 5 punch.
    EXPECT_TRUE(Transfer::ImportClockData(Punch("5"), nextDay, archivePath()));
    EXPECT_EQ(RowCount(), 3);
    EXPECT_EQ(Archive(), firstDay + FileText(nextDay));
    const std::string second = FileText(nextDay);
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 2);
}

TEST_F(ImportAtsTest, ClockTextIsStoredAsItStands) {
    // Eleven characters, within the limit of 13. The quote and the bracket would end a text value
    // if the job were pasted into an SQL statement, so it must come back unchanged.
    const std::string job = "7'); DROP--";
    EXPECT_TRUE(Import(Punch("1", job)));
    EXPECT_EQ(Rows()->Field("JobNumber"), Variant(job));
}

TEST_F(ImportAtsTest, ACommaInsideAQuotedFieldShiftsNoColumn) {
    // Splitting at every comma would make two columns of the job and push the punch type from the
    // eighth to the ninth, with the date and time after it.
    EXPECT_TRUE(Import(Punch("1", "7,8")));
    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Department"), Variant(5));
    EXPECT_EQ(rows->Field("JobNumber"), Variant("7,8"));
    EXPECT_EQ(rows->Field("Punch Type"), Variant("I"));
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(12, 24, 0)));
    EXPECT_TRUE(rows->Field("Date Out").IsNull());
    EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace qv
