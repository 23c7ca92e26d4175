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

    PunchLedger ledger;
    ledger.HandedOver("ACME", 1001, At(8, 30), PunchLedger::Precision::Minute, "", c.records);
    ledger.HandedOver("acme", 1002, At(8, 31));
    if (c.stillOnClock) ledger.StillOnClock("ACME", 1001, At(8, 30));
    ledger.ReadDatabase(database);
    ledger.ReadBadPunchFile(folder.File("BADPUNCH.TXT"));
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
                      LedgerCase{"FourOfTwoRecords", 4, false, false, false, false, "doubled", 2}),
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
