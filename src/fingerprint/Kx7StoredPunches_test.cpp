// The punches taken from fingerprint clocks, per clock, to the second, in a
// clock database made before the table existed as well as in a new one.
#include "fingerprint/Kx7StoredPunches.h"

#include <gtest/gtest.h>

#include "core/TestCompany_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;

class Kx7StoredPunchesTest : public ::testing::TestWithParam<bool> {
  protected:
    Kx7StoredPunchesTest() {
        // A database of an older installation lacks the table.
        if (!GetParam()) database->Execute(std::string("DROP TABLE ") + Kx7StoredPunches::kTable);
    }
    static classlib::OleDate At(int second) { return DateTimeSerial(2024, 3, 15, 8, 15, second); }
    // A fresh reading, as each visit or call makes one.
    bool Contains(const std::string& clock, int second, int32_t badge = 1234) {
        return Kx7StoredPunches(database).Contains(clock, badge, At(second));
    }

    test::TestInstallation install;
    test::TestCompany company{install};
    std::shared_ptr<dao::Database> database = dao::Database::Open(company.clockDatabase.string());
};

TEST_P(Kx7StoredPunchesTest, APunchIsTakenForItsClockBadgeAndSecondOnly) {
    Kx7StoredPunches stored(database);
    EXPECT_FALSE(stored.Contains("DOOR", 1234, At(10)));
    stored.Prepare();
    stored.Record("DOOR", {{1234, At(10)}, {1234, At(20)}});
    EXPECT_TRUE(Contains("DOOR", 10));
    EXPECT_TRUE(Contains("door", 20));
    EXPECT_FALSE(Contains("GATE", 10));
    EXPECT_FALSE(Contains("DOOR", 50));
    EXPECT_FALSE(Contains("DOOR", 10, 1235));

    stored.Record("GATE", {{1234, At(50)}});
    stored.Remove("DOOR", {{1234, At(20)}});
    EXPECT_TRUE(Contains("DOOR", 10));
    EXPECT_FALSE(Contains("DOOR", 20));
    stored.Forget("DOOR");
    EXPECT_FALSE(Contains("DOOR", 10));
    EXPECT_TRUE(Contains("GATE", 50));
}

INSTANTIATE_TEST_SUITE_P(Databases, Kx7StoredPunchesTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "New" : "WithoutTheTable"); });

}  // namespace
}  // namespace qv
