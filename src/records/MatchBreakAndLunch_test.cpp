/*
 * Runs the matching against a real clock database in a working folder and reads the rows back by
 * their counter. The fixture sets the allowed lengths, and each test adds out punches, calls Match
 * with a later in punch and checks which rows changed. Virtual time drives only the age of the
 * cached lengths; the punch times are passed in and do not depend on it.
 */
#include "records/MatchBreakAndLunch.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/PunchRows_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::DateTimeSerial;
using classlib::OleDate;
using classlib::TimeSerial;
using classlib::Variant;

OleDate At(int hour, int minute, int second = 0) {
    return DateTimeSerial(2009, 10, 20, hour, minute, second);
}

// Breaks of 15 to 30 minutes, lunches of 30 to 60.
class MatchBreakAndLunchTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLengths(file, 0.25, 0.5, 0.5, 1); }
    static void SetLengths(const std::filesystem::path& database, double minBreak, double maxBreak,
                           double minLunch, double maxLunch) {
        test::SetParameter(database, "MatchMin_Break_Len", minBreak);
        test::SetParameter(database, "MatchMax_Break_Len", maxBreak);
        test::SetParameter(database, "MatchMin_Lunch_Len", minLunch);
        test::SetParameter(database, "MatchMax_Lunch_Len", maxLunch);
    }
    // Splits one moment into the day and the time of day, the two arguments from which the
    // matching puts the punch moment together again.
    void Match(const std::string& type, OleDate moment, int32_t badge = 12) {
        Transfer::MatchBreakAndLunch(db, badge, type, classlib::DateValue(moment),
                                     classlib::TimeValue(moment));
    }
    Variant Field(int64_t counter, const std::string& field) {
        return test::PunchField(file, counter, field);
    }
    // Returns the row's counter, with which Field later finds the same row whatever its type has
    // become.
    int64_t Out(OleDate moment, int32_t badge = 12) { return test::AddPunch(file, badge, "O", moment, true); }

    // The order of the members matters: the scoped clock needs the clock, the database file needs
    // the folder, and the connection needs the file.
    classlib::VirtualClock clock{classlib::ToTimePoint(At(16, 0))};
    classlib::ScopedClock scoped{clock};
    test::WorkingFolder folder;
    std::filesystem::path file = folder.MakeClockDatabase("ACME");
    std::shared_ptr<dao::Database> db = dao::Database::Open(file.string());
};

// The window for 10:30 is 10:00 to 10:15, so 9:55 and 10:20 fall outside and badge 13 is not asked
// for. Both 10:10 and 10:00 fit; the row added first is taken, although the other is earlier in
// the day.
TEST_F(MatchBreakAndLunchTest, BreakInTurnsTheFirstOutInTheWindowIntoBreakOut) {
    const int64_t early = Out(At(9, 55));
    const int64_t late = Out(At(10, 20));
    const int64_t otherBadge = Out(At(10, 10), 13);
    const int64_t first = Out(At(10, 10));
    const int64_t second = Out(At(10, 0));

    Match("BI", At(10, 30));

    EXPECT_EQ(Field(first, "Punch Type"), Variant("BO"));
    EXPECT_EQ(Field(first, "Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(Field(first, "Time In"), Variant(TimeSerial(10, 10, 0)));
    EXPECT_TRUE(Field(first, "Date Out").IsNull() && Field(first, "Time Out").IsNull());
    for (int64_t untouched : {early, late, otherBadge, second}) {
        EXPECT_EQ(Field(untouched, "Punch Type"), Variant("O")) << untouched;
        EXPECT_FALSE(Field(untouched, "Time Out").IsNull()) << untouched;
    }
    // Still the five punches added above: a break changes its row and adds none.
    EXPECT_EQ(test::PunchCount(file), 5);
}

TEST_F(MatchBreakAndLunchTest, LunchInAddsALunchOutAtTheTimeOfTheOut) {
    // Lies in the window 11:45 to 12:15. The 40 seconds show that the added row is cut to the
    // minute while the out punch keeps its own time.
    const int64_t out = Out(At(12, 0, 40));

    Match("LI", At(12, 45));

    auto rows = db->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Punch Type] = 'LO'",
                                  dao::RecordsetType::Snapshot);
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->Field("Card ID"), Variant(12));
    EXPECT_EQ(rows->Field("Date In"), Variant(DateSerial(2009, 10, 20)));
    EXPECT_EQ(rows->Field("Time In"), Variant(TimeSerial(12, 0, 0)));
    EXPECT_TRUE(rows->Field("Date Out").IsNull());
    EXPECT_EQ(Field(out, "Punch Type"), Variant("O"));
    EXPECT_EQ(Field(out, "Time Out"), Variant(TimeSerial(12, 0, 40)));
}

TEST_F(MatchBreakAndLunchTest, WindowIsBoundedToTheMinuteByDateAndTimeOfDaySeparately) {
    // 10:30:59 gives the window 10:00 to 10:15: 10:00:00 counts, 10:15:30 does not.
    const int64_t atStart = Out(At(10, 0));
    // Half a minute past the end, far more than the tolerance for rounding noise.
    const int64_t pastEnd = Out(At(10, 15, 30));
    Match("BI", At(10, 30, 59));
    EXPECT_EQ(Field(atStart, "Punch Type"), Variant("BO"));
    EXPECT_EQ(Field(pastEnd, "Punch Type"), Variant("O"));

    // 23:40 to 00:10 holds no time of day.
    const int64_t beforeMidnight = Out(DateTimeSerial(2009, 10, 20, 23, 50, 0));
    Match("LI", DateTimeSerial(2009, 10, 21, 0, 40, 0));
    EXPECT_EQ(Field(beforeMidnight, "Punch Type"), Variant("O"));
    // The three out punches only; a lunch that finds no match adds no row.
    EXPECT_EQ(test::PunchCount(file), 3);
}

TEST_F(MatchBreakAndLunchTest, LengthsAreKeptForThreeMinutesAfterTheLastCall) {
    const int64_t at = Out(At(10, 10));
    Match("BI", At(9, 0));                                // reads 15 to 30 minutes, finds nothing
    test::SetParameter(file, "MatchMin_Break_Len", 0.5);  // 30 to 30 would miss 10:10

    // After three rounds 510 seconds have passed since the lengths were read, but only 170 between
    // one call and the next, so the changed setting is not seen yet.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(std::chrono::seconds(170));  // a run of calls, each within 3 minutes of the last
        Match("BI", At(9, 0));
    }
    // With the kept 15 to 30 minutes the window is 10:00 to 10:15 and takes 10:10.
    Match("BI", At(10, 30));
    EXPECT_EQ(Field(at, "Punch Type"), Variant("BO"));

    const int64_t next = Out(At(10, 10));
    // One second over the limit of 180. The lengths are read again as 30 to 30 minutes, the window
    // shrinks to 10:00 alone, and 10:10 is missed.
    clock.Advance(std::chrono::seconds(181));
    Match("BI", At(10, 30));
    EXPECT_EQ(Field(next, "Punch Type"), Variant("O"));
}

TEST_F(MatchBreakAndLunchTest, EachDatabaseKeepsItsOwnLengths) {
    const auto otherFile = folder.MakeClockDatabase("OTHER");
    // One to two hours, so 10:30 looks back to between 8:30 and 9:30. Each database's out punch
    // fits its own window and would be missed with the other's lengths, so a shared entry would
    // fail one of the checks.
    SetLengths(otherFile, 1, 2, 1, 2);
    auto other = dao::Database::Open(otherFile.string());
    const int64_t here = Out(At(10, 10));
    const int64_t there = test::AddPunch(otherFile, 12, "O", At(9, 0), true);

    Match("BI", At(10, 30));
    Transfer::MatchBreakAndLunch(other, 12, "BI", DateSerial(2009, 10, 20), TimeSerial(10, 30, 0));

    EXPECT_EQ(Field(here, "Punch Type"), Variant("BO"));
    EXPECT_EQ(test::PunchField(otherFile, there, "Punch Type"), Variant("BO"));
}

TEST_F(MatchBreakAndLunchTest, MissingSettingsRowEndsQuietlyUntilOneIsThere) {
    db->Execute("DELETE FROM ParametersT");
    const int64_t out = Out(At(10, 10));
    EXPECT_NO_THROW(Match("BI", At(10, 30)));
    EXPECT_EQ(Field(out, "Punch Type"), Variant("O"));

    SetLengths(file, 0.25, 0.5, 0.5, 1);
    // No virtual time has passed since the call that found no row. This one reads the table all
    // the same, because that call ended without stamping the entry.
    Match("BI", At(10, 30));
    EXPECT_EQ(Field(out, "Punch Type"), Variant("BO"));

    EXPECT_NO_THROW(Transfer::MatchBreakAndLunch(nullptr, 12, "BI", At(10, 30), At(10, 30)));
}

TEST_F(MatchBreakAndLunchTest, EmptySettingOrMissingTableReachesTheCaller) {
    db->Execute("UPDATE ParametersT SET MatchMax_Lunch_Len = NULL");
    // Null cannot be turned into a number. The failure comes before the entry is stamped, so the
    // next call goes to the table again and meets its absence.
    EXPECT_ANY_THROW(Match("LI", At(12, 45)));
    db->Execute("DROP TABLE ParametersT");
    EXPECT_ANY_THROW(Match("LI", At(12, 45)));
}

}  // namespace
}  // namespace qv
