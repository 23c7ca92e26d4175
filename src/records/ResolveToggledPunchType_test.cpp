/*
 * Fills clock databases with in and out rows and checks which side a toggle punch resolves to,
 * both at the edges of the window and as time passes. The fixture's virtual clock drives the age
 * of the cached window, so tests move time forward instead of waiting. In and Out write rows to
 * the file, and Resolve reads them through the open connection.
 */
#include "records/ResolveToggledPunchType.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/PunchRows_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;

OleDate At(int day, int hour, int minute) {
    return DateTimeSerial(2009, 10, day, hour, minute, 0);
}

// A toggle window of 12 hours.
class ResolveToggledPunchTypeTest : public ::testing::Test {
  protected:
    void SetUp() override { test::SetParameter(file, "MatchMax_Shift_Len", 12); }

    std::string Resolve(int32_t badge, OleDate moment, const std::shared_ptr<dao::Database>& database) {
        // The same full time stamp for both, as some callers pass it.
        return Transfer::ResolveToggledPunchType(database, badge, moment, moment);
    }
    std::string Resolve(int32_t badge, OleDate moment) { return Resolve(badge, moment, db); }
    void In(int32_t badge, OleDate moment, const std::string& type = "I") {
        test::AddPunch(file, badge, type, moment);
    }
    void Out(int32_t badge, OleDate moment) { test::AddPunch(file, badge, "O", moment, true); }

    classlib::VirtualClock clock{classlib::ToTimePoint(At(20, 16, 0))};
    classlib::ScopedClock scoped{clock};
    test::WorkingFolder folder;
    std::filesystem::path file = folder.MakeClockDatabase("ACME");
    std::shared_ptr<dao::Database> db = dao::Database::Open(file.string());
};

TEST_F(ResolveToggledPunchTypeTest, LatestSideInTheWindowDecides) {
    const OleDate punch = At(20, 14, 0);  // window from 02:00
    In(2, At(20, 12, 0));
    In(3, At(20, 12, 0));
    Out(3, At(20, 13, 0));
    // One row with both sides: 9:00 gives "O", then 11:00 gives "I".
    test::WorkingFolder::Insert(file, "Clock Data Table",
                                {{"Card ID", 4},
                                 {"Punch Type", "C"},
                                 {"Date In", classlib::DateSerial(2009, 10, 20)},
                                 {"Time In", classlib::TimeSerial(9, 0, 0)},
                                 {"Date Out", classlib::DateSerial(2009, 10, 20)},
                                 {"Time Out", classlib::TimeSerial(11, 0, 0)}});
    // Exactly the window start, which still counts. Badge 6 sits on the punch moment and badge 7 a
    // minute before the window, and neither counts.
    In(5, At(20, 2, 0));
    In(6, At(20, 14, 0));
    In(7, At(20, 1, 59));
    Out(8, At(20, 10, 0));
    In(8, At(20, 10, 0));      // same moment, later row
    In(9, At(20, 9, 0), "E");  // no out side: the in side's moment counts for both sides
    In(10, At(19, 20, 0));     // the day before, inside the window of a punch at 01:00
    // Fetched, since it is on the same day, but past the punch, so the in at 8:00 decides.
    Out(11, At(20, 15, 0));    // after the punch
    In(11, At(20, 8, 0));

    // Badge 1 has no rows and keeps the starting value "I".
    const struct {
        int32_t badge;
        OleDate punch;
        const char* expected;
    } cases[] = {{1, punch, "I"}, {2, punch, "O"},         {3, punch, "I"}, {4, punch, "I"},
                 {5, punch, "O"}, {6, punch, "I"},         {7, punch, "I"}, {8, punch, "O"},
                 {9, punch, "I"}, {10, At(20, 1, 0), "O"}, {11, punch, "O"}};
    for (const auto& c : cases) EXPECT_EQ(Resolve(c.badge, c.punch), c.expected) << "badge " << c.badge;
}

TEST_F(ResolveToggledPunchTypeTest, WindowIsReadAgainOnlyAfterTenQuietSeconds) {
    In(1, At(20, 12, 0));
    EXPECT_EQ(Resolve(1, At(20, 14, 0)), "O");
    test::SetParameter(file, "MatchMax_Shift_Len", 0);  // a window of nothing finds nothing
    // Forty-five seconds pass in all, but each call renews the entry, so the gap stays at nine and
    // the old twelve hours hold.
    for (int i = 0; i < 5; ++i) {
        clock.Advance(std::chrono::seconds(9));
        EXPECT_EQ(Resolve(1, At(20, 14, 0)), "O") << i;
    }
    // Eleven seconds exceed the limit. The window of zero hours then starts and ends at the punch,
    // leaving no moment inside.
    clock.Advance(std::chrono::seconds(11));
    EXPECT_EQ(Resolve(1, At(20, 14, 0)), "I");
}

TEST_F(ResolveToggledPunchTypeTest, EachDatabaseKeepsItsOwnWindow) {
    const auto otherFile = folder.MakeClockDatabase("OTHER");
    test::SetParameter(otherFile, "MatchMax_Shift_Len", 1);
    test::AddPunch(otherFile, 1, "I", At(20, 12, 0));
    In(1, At(20, 12, 0));
    auto other = dao::Database::Open(otherFile.string());

    EXPECT_EQ(Resolve(1, At(20, 14, 0)), "O");
    EXPECT_EQ(Resolve(1, At(20, 14, 0), other), "I");  // its own hour, not ACME's 12
    // The call for the other database has not replaced the first one's window.
    EXPECT_EQ(Resolve(1, At(20, 14, 0)), "O");
}

TEST_F(ResolveToggledPunchTypeTest, WithoutDatabaseOrSettingsRowTheToggleIsIn) {
    In(1, At(20, 12, 0));
    // Returns before the cache is asked for an entry, so the call after the DELETE is this test's
    // first to read the settings.
    EXPECT_EQ(Resolve(1, At(20, 14, 0), nullptr), "I");
    db->Execute("DELETE FROM ParametersT");
    EXPECT_EQ(Resolve(1, At(20, 14, 0)), "I");
    db->Execute("DROP TABLE ParametersT");
    // The empty table left lastCall unset, so the settings are read again and the dropped table
    // raises an error.
    EXPECT_ANY_THROW(Resolve(1, At(20, 14, 0)));
}

}  // namespace
}  // namespace qv
