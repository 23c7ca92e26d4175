/*
 * Checks how a 20-byte hand reader record is decoded, and how its import ends up in the backup,
 * archive, clock table, display and logs. Record builds the input bytes and Line the backup text
 * expected for them, with the same reader, date and time, so a case varies little more than key,
 * tracking or badge. The decoding tests need no installation; the import tests share a fixture
 * that runs a record and reads back what it left.
 */
#include "records/TransferHandPunch.h"

#include <gtest/gtest.h>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "records/HostImport_test.h"
#include "records/PunchRows_test.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::DateTimeSerial;
using classlib::TimeSerial;
using classlib::Variant;

// Reader 0x1A, 2009/10/20 12:24, badge 12345, then the key and the tracking bytes.
std::string Record(uint8_t key, std::array<uint8_t, 4> tracking = {0, 0, 0, 0},
                   std::array<uint8_t, 5> badge = {0x00, 0x00, 0x01, 0x23, 0x45}) {
    // Offsets are one below the decoder's positions: record[15] is position 16, the key. With 20
    // bytes the last tracking position can still be read.
    std::string record(20, '\0');
    record[2] = '\x1A';
    record[4] = 24;
    record[5] = 12;
    record[6] = 20;
    record[7] = 10;
    // The year byte goes to DateSerial as 9, which the expected dates show as 2009.
    record[8] = 9;
    // The default bytes 01 23 45 unpack as 1, then 1 * 100 + 23 = 123, then 123 * 100 + 45 =
    // 12345.
    for (size_t i = 0; i < 5; ++i) record[10 + i] = static_cast<char>(badge[i]);
    record[15] = static_cast<char>(key);
    for (size_t i = 0; i < 4; ++i) record[16 + i] = static_cast<char>(tracking[i]);
    return record;
}

// The backup line of a punch of badge 12345 on 10/20/2009 at 12:24.
std::string Line(const std::string& department, const std::string& job, const std::string& type, bool outSide,
                 const std::string& amount, const std::string& punchClass) {
    // An in punch has date and time followed by two empty fields, an out punch two empty fields
    // followed by date and time.
    const std::string when = "\"10/20/2009\",\"12:24\"";
    return "\"1A\",\"\",\"12345\",\"" + department + "\",\"" + job + "\",\"\",\"\",\"" + type + "\"," +
           (outSide ? "\"\",\"\"," + when : when + ",\"\",\"\"") + ",\"" + amount + "\",\"" + punchClass +
           "\"\r\n";
}

// Key "4A" begins with 4 and is neither "49" nor ends in 2, so the tracking number 12 * 100 + 34 =
// 1234 becomes the job. In the last check 0xAB counts as 10 * 10 + 11 = 111.
TEST(DecodeHandPunchRecordTest, ReadsPackedBadgeKeyDateAndTime) {
    const auto punch = Transfer::DecodeHandPunchRecord(Record(0x4A, {0, 0, 0x12, 0x34}));
    ASSERT_TRUE(punch.has_value());
    EXPECT_EQ(punch->reader, "1A");
    EXPECT_EQ(punch->keyText, "4A");
    EXPECT_EQ(punch->badge, 12345);
    EXPECT_EQ(punch->tracking, 1234);
    EXPECT_EQ(punch->job, "1234");
    EXPECT_EQ(punch->date, "10/20/2009");
    EXPECT_EQ(punch->time, "12:24");

    // A half above 9 counts with its value.
    EXPECT_EQ(Transfer::DecodeHandPunchRecord(Record(1, {}, {0, 0, 0, 0, 0xAB}))->badge, 111);
}

TEST(DecodeHandPunchRecordTest, FailuresAndRecordsWithoutAPunch) {
    EXPECT_FALSE(Transfer::DecodeHandPunchRecord(Record(0x00)).has_value());
    EXPECT_FALSE(Transfer::DecodeHandPunchRecord(Record(0xFF)).has_value());
    // Cut off right after the key: a key of 0 ends the decoding before a later byte is read, so
    // the short record raises nothing.
    EXPECT_FALSE(Transfer::DecodeHandPunchRecord(Record(0x00).substr(0, 16)).has_value());

    // Gives the runtime error number, or 0 when the record decodes.
    const auto number = [](const std::string& record) {
        try {
            Transfer::DecodeHandPunchRecord(record);
        } catch (const classlib::RuntimeError& error) {
            return error.Number();
        }
        return 0;
    };
    // Badge 2147483648 is one more than 32 bits hold; the next line's 2147483647 is the largest
    // that fits.
    EXPECT_EQ(number(Record(0x01, {}, {0x21, 0x47, 0x48, 0x36, 0x48})), 6);
    EXPECT_EQ(number(Record(0x01, {}, {0x21, 0x47, 0x48, 0x36, 0x47})), 0);
    // The tracking bytes present are zero, so the check for a tracking number goes on to position
    // 20, which is past the end.
    EXPECT_EQ(number(Record(0x01).substr(0, 19)), 5);
}

using ImportHandPunchTest = test::HostImport<3>;

// Two-character keys go by their leading digits mod 10: "12" gives 2, an "O"; "4A" gives 4, a
// "BO"; "A1" has no leading digit and gives no type, yet its line is still written. A "T" needs an
// amount, so 0x49 without tracking writes nothing, nor does 0x19, whose tracking number goes to
// the department.
TEST_F(ImportHandPunchTest, KeysAndTrackingChooseThePunch) {
    struct Case {
        uint8_t key;
        std::array<uint8_t, 4> tracking;
        std::string lines;
    };
    const Case cases[] = {
        {0x12, {0, 0, 0x12, 0x34}, Line("", "", "O", true, "1234", "4")},
        {0x49, {0, 0, 0x12, 0x34}, Line("", "", "T", false, "12.34", "3")},
        {0x49, {0, 0, 0, 0}, ""},
        {0x19, {0, 0, 0, 5}, ""},
        {0x41, {0, 0, 0, 7}, Line("", "7", "I", false, "", "1")},
        {0x11, {0, 0, 0, 5}, Line("5", "", "I", false, "", "1")},
        {0x14, {}, Line("", "", "BO", false, "", "9")},
        {0x15, {}, Line("", "", "BI", true, "", "9")},
        {0x17, {}, Line("", "", "LO", false, "", "3")},
        {0x18, {}, Line("", "", "LI", true, "", "3")},
        {0x13, {}, Line("", "", "", false, "", "")},
        {0x4A, {}, Line("", "", "BO", false, "", "9")},
        {0xA1, {}, Line("", "", "", false, "", "")},
        {0x01, {}, Line("", "", "I", false, "", "1")},
        {0x07, {}, Line("", "", "I", false, "", "1")},
        {0x02, {}, Line("", "", "I", false, "", "1") + Line("", "", "LI", true, "", "3")},
        {0x03, {}, Line("", "", "O", true, "", "4")},
        {0x05, {}, Line("", "", "BI", true, "", "9")},
        {0x06, {}, Line("", "", "", false, "", "")},
        {0x00, {}, ""},
        {0xFF, {}, ""},
    };
    for (const Case& c : cases) {
        // The backup grows with each punch, so it is removed to leave only this record's lines to
        // compare.
        std::filesystem::remove(backupPath());
        // True also for the records that write nothing, since those count as stored. The int cast
        // makes a failure show the key as a number, not a character.
        EXPECT_TRUE(Import(Record(c.key, c.tracking))) << int(c.key);
        EXPECT_EQ(Backup(), c.lines) << int(c.key);
    }
}

TEST_F(ImportHandPunchTest, PunchGoesToBackupArchiveAndTable) {
    EXPECT_TRUE(Import(Record(0x12, {0, 0, 0x12, 0x34})));

    EXPECT_EQ(Backup(), Line("", "", "O", true, "1234", "4"));
    EXPECT_EQ(Archive(), Backup());
    auto rows = Rows();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Punch"), Variant(1));  // the leading number of "1A"
    EXPECT_EQ(rows->Field("Card ID"), Variant(12345));
    EXPECT_EQ(rows->Field("Punch Type"), Variant("O"));
    EXPECT_EQ(rows->Field("Date Out"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time Out"), Variant(TimeSerial(12, 24, 0)));
    EXPECT_TRUE(rows->Field("Date In").IsNull());
    EXPECT_EQ(rows->Field("Quantity"), Variant(1234.0));
    // The display joins the first twelve values, so it ends with the amount and leaves out the
    // punch class.
    EXPECT_NE(window.display.find(" Packet Received: 1A,12345,,,,,O,,,10/20/2009,12:24,1234\r\n"),
              std::string::npos);
}

TEST_F(ImportHandPunchTest, HomeDepartmentIsFilledWhenSwitchedOn) {
    // Badge bytes 01 23 make 123, this row's card. The record has no tracking number, so its
    // department is empty and the home department can fill it.
    test::WorkingFolder::Insert(clockFile, "Employee Table", {{"Card ID", 123}, {"Home Department", 12}});
    SetSettings("assignhomedept=yes\r\n");
    EXPECT_TRUE(Import(Record(0x01, {}, {0, 0, 0, 0x01, 0x23})));
    EXPECT_EQ(Rows()->Field("Department"), Variant(12));
}

// The punch at 12:24 comes 24 minutes (0.4 hours) after the out at 12:00, within the break limits
// of 0.25 to 0.5, and 54 minutes (0.9 hours) after the out at 11:30, within the lunch limits of
// 0.5 to 1.
TEST_F(ImportHandPunchTest, LunchAndBreakKeysMatchTheOutBeforeThem) {
    test::SetParameter(clockFile, "MatchMin_Break_Len", 0.25);
    test::SetParameter(clockFile, "MatchMax_Break_Len", 0.5);
    test::SetParameter(clockFile, "MatchMin_Lunch_Len", 0.5);
    test::SetParameter(clockFile, "MatchMax_Lunch_Len", 1);
    const int64_t breakOut =
        test::AddPunch(clockFile, 12345, "O", DateTimeSerial(2009, 10, 20, 12, 0, 0), true);

    EXPECT_TRUE(Import(Record(0x15)));  // a two-character key: no matching
    EXPECT_EQ(test::PunchField(clockFile, breakOut, "Punch Type"), Variant("O"));
    EXPECT_TRUE(Import(Record(0x05)));
    EXPECT_EQ(test::PunchField(clockFile, breakOut, "Punch Type"), Variant("BO"));

    // The first out has become a "BO", so the lunch needs an "O" of its own.
    test::AddPunch(clockFile, 12345, "O", DateTimeSerial(2009, 10, 20, 11, 30, 0), true);
    EXPECT_TRUE(Import(Record(0x02)));
    auto lunchOut = dao::Database::Open(clockFile.string())
                        ->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Punch Type] = 'LO'",
                                        dao::RecordsetType::Snapshot);
    ASSERT_EQ(lunchOut->RecordCount(), 1);
    // An "LO" carries its time on the in side, as in the 0x17 case above, so the time is looked
    // for in "Time In".
    EXPECT_EQ(lunchOut->Field("Time In"), Variant(TimeSerial(11, 30, 0)));
}

TEST_F(ImportHandPunchTest, PunchThatCannotBeStoredLandsInBadPunchAfterTheRetries) {
    RefuseRowsWhen("1");

    EXPECT_FALSE(Import(Record(0x12, {0, 0, 0x12, 0x34})));

    EXPECT_GE(SecondsWaited(), 10.0);
    EXPECT_EQ(RowCount(), 0);
    // Backup and archive have the line even though the table refused the row.
    EXPECT_EQ(Backup(), Line("", "", "O", true, "1234", "4"));
    EXPECT_EQ(Archive(), Backup());
    // Unlike the backup line, this one begins with the clock name and has no empty field between
    // reader and badge.
    EXPECT_EQ(
        BadPunches(),
        "\"ACME\",\"1A\",\"12345\",\"\",\"\",\"\",\"\",\"O\",\"\",\"\",\"10/20/2009\",\"12:24\",\"1234\","
        "\"4\"\r\n");
    // One error shown for the punch, not one for each try.
    EXPECT_EQ(window.errorsShown, 1);

    // The next record starts afresh.
    AcceptRows();
    EXPECT_TRUE(Import(Record(0x01)));
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(ImportHandPunchTest, ScreenLogShowsDatesAndTimesSortable) {
    // Must come before the import, which formats the screen log's fields only while debug logging
    // is on.
    install.SetDebugLogging(true);
    EXPECT_TRUE(Import(Record(0x03)));

    const std::string log = FileText(folder().File("Debug Logs/Screen Log - 2009-10-20.log"));
    // The screen log has 2009/10/20 and 12:24:00 where the record gave 10/20/2009 and 12:24; the
    // debug log below keeps the decoded form.
    EXPECT_NE(log.find("Packet Received: 1A,12345,,,,,O,,,2009/10/20,12:24:00,,\r\n"), std::string::npos)
        << log;
    const std::string debug = FileText(folder().File("Debug Logs/Debug Log - 2009-10-20.log"));
    EXPECT_NE(
        debug.find("HandPunch Record Parsed - BadgeID: 12345; PunchKey: 3; Date 10/20/2009; Time 12:24; "
                   "Tracking 0"),
        std::string::npos)
        << debug;
}

// The lunch key's two rows and what the hold records with them are committed
// together: a kill between two commits would leave the record known as stored
// with only its first row.
TEST_F(ImportHandPunchTest, LunchKeyRowsAreCommittedTogether) {
    const std::string path = Transfer::ClockDatabase->Name().string();
    std::vector<int> seenByOthers;
    int syncs = 0;
    Transfer::PunchHold hold;
    // An empty std::function throws when called, so the callbacks this test does not watch get a
    // body that does nothing.
    hold.keep = [](const std::string&) {};
    hold.secure = [] {};
    // Counts the rows through a second connection, which does not see what the import has yet to
    // commit.
    hold.alongWithRow = [&] {
        auto other = dao::Database::Open(path, true);
        auto count = other->OpenRecordset("SELECT COUNT(*) AS N FROM [Clock Data Table]");
        seenByOthers.push_back(classlib::CLng(count->Field("N")));
    };
    hold.moveToBadPunch = [](const std::string&) {};
    hold.leave = [] {};
    // Must be set: the import puts both rows in one transaction only for a hold that has this
    // callback.
    hold.committed = [&](const std::shared_ptr<dao::Database>&) { ++syncs; };

    EXPECT_EQ(Transfer::ImportHandPunchRecord(Record(0x02), backupPath(), archivePath(), &hold),
              Transfer::PunchKept::Stored);
    // One call for each row, and no row visible at either. With a commit after each row the second
    // count would be 1.
    EXPECT_EQ(seenByOthers, (std::vector<int>{0, 0}));
    // The rows are written with a copy of the hold that has no committed callback, so it runs
    // once, after the commit of both.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(Rows()->RecordCount(), 2);
}

TEST_F(ImportHandPunchTest, RecordThatCannotBeDecodedReachesTheCaller) {
    EXPECT_THROW(Import(Record(0x01, {}, {0x21, 0x47, 0x48, 0x36, 0x48})), classlib::RuntimeError);
    EXPECT_THROW(Import(Record(0x01).substr(0, 18)), classlib::RuntimeError);
    // Decoding comes before the first write, so a record that fails there leaves no line behind.
    EXPECT_EQ(Backup(), "");
}

}  // namespace
}  // namespace qv
