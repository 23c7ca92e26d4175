// The punches taken from fingerprint clocks, by badge and second whatever
// the road to the clock, in a clock database made before the table existed,
// in one whose table an older version made (no "Clock"), and in a new one.
#include "fingerprint/Kx7StoredPunches.h"

#include <gtest/gtest.h>

#include "core/TestCompany_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::Variant;

enum class Table { New, Missing, OlderVersion };

// One clock reached at two addresses, and GATE.
const Kx7StoredPunches::Clock kDoor{"10.0.0.5:4370", "DOOR"};
const Kx7StoredPunches::Clock kDoorMoved{"10.0.0.9:4370", "DOOR"};
const Kx7StoredPunches::Clock kGate{"COM2 device 7", "GATE"};

class Kx7StoredPunchesTest : public ::testing::TestWithParam<Table> {
  protected:
    Kx7StoredPunchesTest() {
        if (GetParam() == Table::New) return;
        database->Execute(std::string("DROP TABLE ") + Kx7StoredPunches::kTable);
        if (GetParam() == Table::Missing) return;
        database->Execute(std::string("CREATE TABLE ") + Kx7StoredPunches::kTable +
                          " (\"Clock Name\" TEXT COLLATE NOCASE NOT NULL, \"Card ID\" INTEGER NOT NULL, "
                          "\"Moment\" DATETIME NOT NULL)");
    }
    static classlib::OleDate At(int second) { return DateTimeSerial(2024, 3, 15, 8, 15, second); }
    // A fresh reading, as each visit or call makes one.
    bool Contains(int second, int32_t badge = 1234) {
        Kx7StoredPunches stored(database);
        stored.Prepare();
        return stored.Contains(badge, At(second));
    }

    test::TestInstallation install;
    test::TestCompany company{install};
    std::shared_ptr<dao::Database> database = dao::Database::Open(company.clockDatabase.string());
};

TEST_P(Kx7StoredPunchesTest, APunchIsTakenByItsBadgeAndSecondWhateverTheRoad) {
    Kx7StoredPunches stored(database);
    stored.Prepare();
    EXPECT_FALSE(stored.Contains(1234, At(10)));
    stored.Record(kDoor, {{1234, At(10)}, {1234, At(20)}});
    // Another clock's punch of another badge in the same second.
    stored.Record(kGate, {{1235, At(10)}});
    EXPECT_TRUE(Contains(10));
    EXPECT_TRUE(Contains(20));
    EXPECT_TRUE(Contains(10, 1235));
    EXPECT_FALSE(Contains(50));
    EXPECT_FALSE(Contains(10, 1236));

    // Taken back for the road that wrote it only.
    stored.Remove(kDoorMoved, {{1234, At(20)}});
    EXPECT_TRUE(Contains(20));
    stored.Remove(kDoor, {{1234, At(20)}});
    EXPECT_FALSE(Contains(20));

    // DOOR, reached at its new address, is read (08:15:10 skipped) and cleared: the rows its
    // reading covered go, GATE's stay, and the connection's later commits wait for the disk again.
    stored.Record(kDoorMoved, {{1234, At(30)}});
    stored.Forget({{1234, At(10)}, {1234, At(30)}, {1234, At(40)}});
    dao::Statement& synchronous = database->Prepared("PRAGMA synchronous");
    ASSERT_TRUE(synchronous.Step());
    EXPECT_EQ(classlib::CLng(synchronous.Column(0, dao::ValueKind::Plain)), 2);  // FULL
    synchronous.Reset();
    EXPECT_FALSE(Contains(10));
    EXPECT_FALSE(Contains(30));
    EXPECT_TRUE(Contains(10, 1235));
}

// Rows an older version wrote name only the entry: they count for every clock, and a clear that
// covered one forgets it.
TEST(Kx7StoredPunchesOlderRowsTest, CountForEveryClockUntilAClearCoversThem) {
    test::TestInstallation install;
    test::TestCompany company{install};
    const auto database = dao::Database::Open(company.clockDatabase.string());
    database->Execute(std::string("DROP TABLE ") + Kx7StoredPunches::kTable);
    database->Execute(std::string("CREATE TABLE ") + Kx7StoredPunches::kTable +
                      " (\"Clock Name\" TEXT COLLATE NOCASE NOT NULL, \"Card ID\" INTEGER NOT NULL, "
                      "\"Moment\" DATETIME NOT NULL)");
    const auto at = [](int second) { return DateTimeSerial(2024, 3, 15, 8, 15, second); };
    for (int second : {10, 20})
        database->Execute(std::string("INSERT INTO ") + Kx7StoredPunches::kTable + " VALUES ('DOOR', 1234, ?)",
                          {Variant(at(second).value)});
    const auto reading = [&] {
        auto stored = std::make_unique<Kx7StoredPunches>(database);
        stored->Prepare();
        return stored;
    };

    EXPECT_TRUE(reading()->Contains(1234, at(20)));
    EXPECT_FALSE(reading()->Contains(1234, at(30)));
    reading()->Forget({{1234, at(10)}});
    EXPECT_FALSE(reading()->Contains(1234, at(10)));
    EXPECT_TRUE(reading()->Contains(1234, at(20)));
    reading()->Forget({{1234, at(20)}});
    EXPECT_EQ(classlib::CLng(
                  database->OpenRecordset(std::string("SELECT COUNT(*) FROM ") + Kx7StoredPunches::kTable)->Field(0)),
              0);
}

INSTANTIATE_TEST_SUITE_P(Databases, Kx7StoredPunchesTest,
                         ::testing::Values(Table::New, Table::Missing, Table::OlderVersion), [](const auto& info) {
                             switch (info.param) {
                                 case Table::New: return std::string("New");
                                 case Table::Missing: return std::string("WithoutTheTable");
                                 default: return std::string("OfAnOlderVersion");
                             }
                         });

}  // namespace
}  // namespace qv
