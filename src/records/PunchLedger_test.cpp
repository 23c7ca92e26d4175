// The shared punch ledger against a clock database, BADPUNCH.TXT and the
// event log made by hand: it must see each way a punch is lost or doubled.
#include "tests/support/PunchLedger.h"

#include <gtest/gtest.h>

#include "records/PunchRows_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv::test {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;

OleDate At(int hour, int minute, int second = 0) {
    return DateTimeSerial(2026, 3, 2, hour, minute, second);
}

struct LedgerCase {
    const char* name;
    int storedRows;     // rows of badge 1001 at 08:30 in ACME.mdb
    bool badLine;       // a BADPUNCH.TXT line of it
    bool eventRow;      // an event row naming BADPUNCH.TXT
    bool stillOnClock;  // the clock still holds it
    bool holds;
    const char* says;   // part of the failure message
    int records = 1;    // the records the punch is stored as
    bool keptLine = false;  // a line of it in DOWNLOAD.TXT, kept for the clock's next call
};

class PunchLedgerTest : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(PunchLedgerTest, EachPunchEndsInOnePlace) {
    const LedgerCase& c = GetParam();
    WorkingFolder folder;
    const auto database = folder.MakeClockDatabase("ACME");
    const auto log = folder.MakeLogDatabase();
    // A second punch, stored once, that must not disturb the first.
    AddPunch(database, 1002, "I", At(8, 31));
    for (int i = 0; i < c.storedRows; ++i) AddPunch(database, 1001, i == 0 ? "I" : "O", At(8, 30, 15), i == 1);
    if (c.badLine) folder.WriteTextFile("BADPUNCH.TXT", "\"ACME\",\"1\",\"0\",\"1001\",\"\",\"\",\"\",\"\",\"I\",\"2026/3/2\",\"08:30\",\"\",\"\"\r\n");
    if (c.eventRow)
        WorkingFolder::Insert(log, "LogTable", {{"EventType", "Punch Not Stored"}, {"EventDes", "Kept in BADPUNCH.TXT"}});
    if (c.keptLine) folder.WriteTextFile("DOWNLOAD.TXT", "\"4\",\"03/02/26\",\"08:30:00\",\"\",\"1\",\"1\",\"1001\"\r\n");

    PunchLedger ledger;
    ledger.HandedOver("ACME", 1001, At(8, 30), PunchLedger::Precision::Minute, "", c.records);
    ledger.HandedOver("acme", 1002, At(8, 31));
    if (c.stillOnClock) ledger.StillOnClock("ACME", 1001, At(8, 30));
    ledger.ReadDatabase(database);
    ledger.ReadBadPunchFile(folder.File("BADPUNCH.TXT"));
    ledger.ReadKeptFile(folder.File("DOWNLOAD.TXT"));
    ledger.ReadEventLog(log);
    const auto result = ledger.Holds();
    EXPECT_EQ(static_cast<bool>(result), c.holds) << result.message();
    EXPECT_NE(std::string(result.message()).find(c.says), std::string::npos) << result.message();
}

INSTANTIATE_TEST_SUITE_P(
    Places, PunchLedgerTest,
    ::testing::Values(LedgerCase{"Stored", 1, false, false, false, true, "2 punches accounted for"},
                      LedgerCase{"OnClock", 0, false, false, true, true, "accounted for"},
                      LedgerCase{"BadWithEvent", 0, true, true, false, true, "accounted for"},
                      LedgerCase{"Lost", 0, false, false, false, false, "ACME badge 1001 at 2026-03-02 08:30: lost"},
                      LedgerCase{"Twice", 2, false, false, false, false, "doubled: in ACME.mdb row 2; in ACME.mdb row 3;"},
                      LedgerCase{"StoredAndOnClock", 1, false, false, true, false, "still on the clock"},
                      LedgerCase{"StoredAndBad", 1, true, true, false, false, "in BADPUNCH.TXT as"},
                      LedgerCase{"BadWithoutEvent", 0, true, false, false, false, "without an event row"},
                      // A switch punch: an out row and an in row.
                      LedgerCase{"BothRecords", 2, false, false, false, true, "2 punches accounted for", 2},
                      LedgerCase{"OneOfTwoRecords", 1, false, false, false, false, "partly stored: 1 of its 2", 2},
                      LedgerCase{"OneOfTwoRecordsAndBad", 1, true, true, false, false,
                                 "partly stored: 1 of its 2 records; in ACME.mdb row 2; in BADPUNCH.TXT as", 2},
                      LedgerCase{"BadOfTwoRecords", 0, true, true, false, true, "accounted for", 2},
                      LedgerCase{"FourOfTwoRecords", 4, false, false, false, false, "doubled", 2},
                      // Kept for the clock's next call (the wand's DOWNLOAD.TXT): a place, no event row needed.
                      LedgerCase{"KeptForNextCall", 0, false, false, false, true, "accounted for", 1, true},
                      LedgerCase{"StoredAndKept", 1, false, false, false, false, "in DOWNLOAD.TXT as", 1, true},
                      LedgerCase{"KeptAndOnClock", 0, false, false, true, false, "still on the clock", 1, true},
                      LedgerCase{"LostNotKept", 0, false, false, false, false, "not kept for the next call"}),
    [](const auto& info) { return std::string(info.param.name); });

// Real punches that share clock, badge and minute (an ATS clock stamps only
// the minute) are told apart by their identity and matched against rows and
// lines by count; a punch handed over again with its identity is the same one.
struct SameMinuteCase {
    const char* name;
    int handed;   // real punches of badge 1001 at 08:30 handed over
    bool resent;  // the first handed over once more, as a resend
    int onClock;  // more of them still on the clock, never handed over
    int rows;
    int lines;         // BADPUNCH.TXT lines, with an event row
    const char* says;  // empty: the ledger holds
};

class PunchLedgerSameMinuteTest : public ::testing::TestWithParam<SameMinuteCase> {};

TEST_P(PunchLedgerSameMinuteTest, CountsEachRealPunch) {
    const SameMinuteCase& c = GetParam();
    WorkingFolder folder;
    const auto database = folder.MakeClockDatabase("ACME");
    const auto log = folder.MakeLogDatabase();
    for (int i = 0; i < c.rows; ++i) AddPunch(database, 1001, "I", At(8, 30));
    std::string lines;
    for (int i = 0; i < c.lines; ++i) lines += "\"ACME\",\"1001\",\"I\",\"2026/3/2\",\"08:30\"\r\n";
    folder.WriteTextFile("BADPUNCH.TXT", lines);
    WorkingFolder::Insert(log, "LogTable",
                          {{"EventType", "Punch Not Stored"}, {"EventDes", "Kept in BADPUNCH.TXT"}});

    PunchLedger ledger;
    // The ones on the clock first: the order of the calls must not matter.
    for (int i = 0; i < c.onClock; ++i)
        ledger.StillOnClock("ACME", 1001, At(8, 30), PunchLedger::Precision::Minute,
                            "held " + std::to_string(i));
    for (int i = 0; i < c.handed; ++i)
        ledger.HandedOver("ACME", 1001, At(8, 30), PunchLedger::Precision::Minute, "", 1,
                          "real " + std::to_string(i));
    if (c.resent) ledger.HandedOver("ACME", 1001, At(8, 30), PunchLedger::Precision::Minute, "", 1, "real 0");
    ledger.ReadDatabase(database);
    ledger.ReadBadPunchFile(folder.File("BADPUNCH.TXT"));
    ledger.ReadEventLog(log);
    const auto result = ledger.Holds();
    EXPECT_EQ(static_cast<bool>(result), std::string(c.says).empty()) << result.message() << "\n"
                                                                      << ledger.Summary();
    EXPECT_NE(std::string(result.message()).find(c.says), std::string::npos) << result.message();
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PunchLedgerSameMinuteTest,
    ::testing::Values(SameMinuteCase{"TwoInTwoRows", 2, false, 0, 2, 0, ""},
                      SameMinuteCase{"TwoInOneRow", 2, false, 0, 1, 0, "(real 1): lost"},
                      SameMinuteCase{"FiveInFourRows", 5, false, 0, 4, 0,
                                     "1 punch(es) break the ledger:\n"
                                     "  ACME badge 1001 at 2026-03-02 08:30 (real 4): lost"},
                      SameMinuteCase{"TwoInARowAndALine", 2, false, 0, 1, 1, ""},
                      SameMinuteCase{"TwoInTwoLines", 2, false, 0, 0, 2, ""},
                      SameMinuteCase{"TwoInThreeRows", 2, false, 0, 3, 0, "doubled"},
                      SameMinuteCase{"TwoInTwoRowsAndALine", 2, false, 0, 2, 1, "doubled"},
                      SameMinuteCase{"OneResentInOneRow", 1, true, 0, 1, 0, ""},
                      SameMinuteCase{"OneResentInTwoRows", 1, true, 0, 2, 0, "doubled"},
                      SameMinuteCase{"OneStoredOneOnTheClock", 1, false, 1, 1, 0, ""},
                      SameMinuteCase{"OneOnTheClockAndStored", 0, false, 1, 1, 0, "doubled"},
                      SameMinuteCase{"OneLostOneOnTheClock", 1, false, 1, 0, 0, "(real 0): lost"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows nobody handed over are reported; seconds tell two punches of one
// minute apart; the punch file is named where a lost punch was last seen;
// a second look after ClearState sees the new state only.
TEST(PunchLedger, StrayRowsSecondsAndASecondLook) {
    WorkingFolder folder;
    const auto database = folder.MakeClockDatabase("ACME");
    AddPunch(database, 7, "I", At(9, 0, 10));
    AddPunch(database, 7, "O", At(9, 0, 40), true);
    AddPunch(database, 8, "I", At(9, 5));
    const auto file = folder.WriteTextFile("Data/03020001.TCD", "\"1\",\"1\",\"9\",\"\",\"\",\"\",\"\",\"I\",\"2026/3/2\",\"10:00\",\"\",\"\",\"\",\"\"\r\n");

    PunchLedger ledger;
    ledger.HandedOver("ACME", 7, At(9, 0, 10), PunchLedger::Precision::Second);
    ledger.HandedOver("ACME", 7, At(9, 0, 40), PunchLedger::Precision::Second);
    ledger.HandedOver("ACME", 9, At(10, 0));
    ledger.ReadDatabase(database);
    ledger.ReadPunchFile(file, "ACME");
    const std::string message = ledger.Holds().message();
    EXPECT_NE(message.find("2 punch(es) break"), std::string::npos) << message;
    EXPECT_NE(message.find("ACME.mdb row 3 (ACME badge 8 at 2026-03-02 09:05:00): no clock handed"), std::string::npos)
        << message;
    EXPECT_NE(message.find("ACME badge 9 at 2026-03-02 10:00: lost: in no database, not in BADPUNCH.TXT, not on the "
                           "clock; seen in punch file 03020001.TCD"),
              std::string::npos)
        << message;

    ledger.ClearState();
    ledger.HandedOver("ACME", 8, At(9, 5));
    ledger.StillOnClock("ACME", 9, At(10, 0));
    ledger.ReadDatabase(database);
    EXPECT_TRUE(ledger.Holds()) << ledger.Summary();
}

}  // namespace
}  // namespace qv::test
