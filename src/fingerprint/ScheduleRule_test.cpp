// Schedules turned into the week's windows and zone texts, on 15 March 2024
// (a Friday) with the rules file of the working folder.
#include "fingerprint/ScheduleRule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/Convert.h"

namespace qv {
namespace {

using classlib::Variant;

// One day's block of a zone text, start and end as HHmm, here both at midnight.
const std::string kClosed = "00000000";

// The zone text with `block` for one weekday and kClosed for the others.
std::string Week(int weekday, const std::string& block, const std::string& others = kClosed) {
    std::string text;
    for (int day = 0; day < 7; ++day) text += day == weekday ? block : others;
    return text;
}

// Writes schedules and their day rows into a real clock database, loads them through ScheduleRule
// and compares the zone texts.
class ScheduleRuleTest : public ::testing::Test {
  protected:
    // Must run before Load, because the rules are read when the ScheduleRule is constructed.
    void Rules(const std::string& text) { fp.install.folder.WriteTextFile(ScheduleRule::kRulesFile, text); }
    // The round-in minutes are stored even when the rounding flag is off, so a test can show that
    // the flag decides.
    int64_t Schedule(const std::string& begin, bool recurring, bool rounding = false, int32_t roundIn = 0) {
        return test::WorkingFolder::Insert(fp.clockDatabase, "SchedulesT",
                                           {{"Begin", begin}, {"RecurringFlag", recurring ? -1 : 0},
                                            {"RoundingFlag", rounding ? -1 : 0}, {"RoundInMins", roundIn},
                                            {"RoundOutMins", 0}});
    }
    // A null pointer becomes a null column, which the schedule item takes as "no time" and not as
    // midnight.
    static Variant Time(const char* text) {
        return text ? Variant(classlib::CDate(Variant(std::string(text)))) : Variant::Null();
    }
    void Item(int64_t schedule, int sequence, const char* start, const char* end) {
        test::WorkingFolder::Insert(fp.clockDatabase, "ScheduleItemT",
                                    {{"ScheduleID", static_cast<int32_t>(schedule)}, {"Sequence", sequence},
                                     {"StartTime", Time(start)}, {"EndTime", Time(end)}});
    }
    // A week from Monday (Sequence 0) whose Monday is given and other days empty.
    int64_t MondayOnly(const char* start, const char* end) {
        const int64_t id = Schedule("Monday", true);
        // The six other days get rows with null times, which makes them unscheduled. Left without
        // rows, the cycle would be one day long and Monday's times would recur daily.
        for (int day = 0; day < 7; ++day) Item(id, day, day == 0 ? start : nullptr, day == 0 ? end : nullptr);
        return id;
    }
    ScheduleRule Load(int64_t id) {
        ScheduleRule rule;
        auto database = dao::Database::Open(fp.clockDatabase.string());
        auto row = database->OpenRecordset("SELECT * FROM SchedulesT WHERE ID = ?", dao::RecordsetType::Dynaset,
                                           {Variant(static_cast<int32_t>(id))});
        rule.Init(*row, *database);
        return rule;
    }

    test::Kx7Installation fp;
};

TEST_F(ScheduleRuleTest, WithoutRulesEveryScheduledDayIsClosedAtMidnight) {
    const ScheduleRule rule = Load(MondayOnly("08:00", "17:00"));
    // Monday's 08:00 and 17:00 are not used: with no rules file the start and end rules were never
    // given and count as 00:00.
    EXPECT_EQ(rule.GetTimeZone(), Week(1, kClosed));
    EXPECT_FALSE(rule.NeedsPreviousZone());
    EXPECT_FALSE(rule.NeedsNextZone());
}

TEST_F(ScheduleRuleTest, EmptyTimeRulesUseTheSchedulesOwnTimes) {
    Rules("starttime=\r\nendtime=\r\n");
    EXPECT_EQ(Load(MondayOnly("08:00", "17:00")).GetTimeZone(), Week(1, "08001700"));
}

TEST_F(ScheduleRuleTest, AWindowOpenedBeforeMidnightNeedsThePreviousZone) {
    Rules("starttime=\r\nendtime=\r\nadjuststart=-60\r\nadjustend=30 ; half an hour\r\n");
    // The start is 30 - 60 = -30, so Monday's block begins at 00:00 and Sunday evening gets 23:30
    // to 23:59. The end is 540 + 30 = 570, or 09:30; the remark after the semicolon is dropped.
    const ScheduleRule rule = Load(MondayOnly("00:30", "09:00"));
    EXPECT_TRUE(rule.NeedsPreviousZone());
    EXPECT_EQ(rule.GetTimeZone(), Week(1, "00000930"));
    EXPECT_EQ(rule.GetPreviousZone(), Week(0, "23302359"));
}

TEST_F(ScheduleRuleTest, AShiftPastMidnightNeedsTheNextZone) {
    Rules("starttime=\r\nendtime=\r\n");
    // The end lies before the start and becomes 360 + 1440 = 1800: Monday is open to 23:59 and
    // Tuesday from 00:00 to 06:00.
    const ScheduleRule rule = Load(MondayOnly("22:00", "06:00"));
    EXPECT_TRUE(rule.NeedsNextZone());
    EXPECT_EQ(rule.GetTimeZone(), Week(1, "22002359"));
    EXPECT_EQ(rule.GetNextZone(), Week(2, "00000600"));
    // 23:59 stays on its day; 00:00 of the next day does not.
    EXPECT_FALSE(Load(MondayOnly("08:00", "23:59")).NeedsNextZone());
    Rules("starttime=\r\nendtime=\r\nadjustend=1\r\n");
    // 1439 + 1 = 1440 is already the next day, so the next zone is needed although its block,
    // 00:00 to 00:00, reads the same as a closed day.
    const ScheduleRule midnight = Load(MondayOnly("08:00", "23:59"));
    EXPECT_TRUE(midnight.NeedsNextZone());
    EXPECT_EQ(midnight.GetNextZone(), Week(2, kClosed));
}

TEST_F(ScheduleRuleTest, RuleLinesAndTheirValues) {
    // Each case starts from empty time rules and varies one thing: the word for unscheduled days,
    // a remark, a missing time, a fixed time, or a number with extra text. "15 min" counts as 15
    // and "2.9" as 2, so 17:00 becomes 17:02.
    const struct {
        const char* rules;
        const char* start;
        const char* end;
        std::string monday;
        std::string otherDays;
    } cases[] = {
        {"starttime=\nendtime=\nunscheduled=Allowed\n", "08:00", "17:00", "08001700", "00002359"},
        {"starttime=\nendtime=\nunscheduled=maybe\n", "08:00", "17:00", "08001700", kClosed},
        {"starttime=\nendtime=\nadjuststart=-15 ; remark\n", "08:00", "17:00", "07451700", kClosed},
        {"starttime=\nendtime=\n;adjuststart=-15\n", "08:00", "17:00", "08001700", kClosed},
        {"starttime=\nendtime=\nendmissing=18:30\n", "08:00", nullptr, "08001830", kClosed},
        {"starttime=\nendtime=\n", "08:00", nullptr, "08000000", kClosed},
        {"starttime=\nendtime=\nstartmissing=06:00\n", nullptr, "17:00", "06001700", kClosed},
        {"starttime=7:15 AM\nendtime=\n", "08:00", "17:00", "07151700", kClosed},
        {"starttime=\nendtime=\nadjuststart=15 min\nadjustend=2.9\n", "08:00", "17:00", "08151702", kClosed},
    };
    for (const auto& c : cases) {
        // The file is rewritten and a new schedule inserted for each case; rows of earlier cases
        // stay in the table but carry another schedule ID.
        Rules(c.rules);
        EXPECT_EQ(Load(MondayOnly(c.start, c.end)).GetTimeZone(), Week(1, c.monday, c.otherDays)) << c.rules;
    }
}

TEST_F(ScheduleRuleTest, StartTrimOpensEarlierByTheRoundingOfTheSchedule) {
    // The spaces and capitals around "UseStartTrim" show that keys and values are trimmed and keys
    // compared in lower case.
    Rules("starttime=\nendtime=\nadjuststart=-5\n  UseStartTrim = yes \n");
    for (bool rounding : {true, false}) {
        const int64_t id = Schedule("Monday", true, rounding, 7);
        for (int day = 0; day < 7; ++day) Item(id, day, day == 0 ? "08:00" : nullptr, day == 0 ? "17:00" : nullptr);
        // With rounding the start is 480 - 5 - 7 = 468, or 07:48; without it the round-in stays 0
        // and the start is 475, or 07:55.
        EXPECT_EQ(Load(id).GetTimeZone(), Week(1, rounding ? "07481700" : "07551700")) << rounding;
    }
}

TEST_F(ScheduleRuleTest, TheOffsetFindsTodaysRow) {
    const classlib::OleDate payStart = classlib::DateSerial(2024, 3, 11);
    // Friday is two days after Wednesday. The pay period start, four days back, counts only when
    // the text is neither a day name nor a date, as with the lower-case name below.
    EXPECT_EQ(ScheduleRule::GetOffset(payStart, "Wednesday", true, 7), 2);
    EXPECT_EQ(ScheduleRule::GetOffset(payStart, "Friday", true, 7), 0);
    EXPECT_EQ(ScheduleRule::GetOffset(payStart, "wednesday", false, 7), 4);  // not a day name
    EXPECT_EQ(ScheduleRule::GetOffset(payStart, "3/1/2024", true, 5), 4);   // 14 days ago
    EXPECT_EQ(ScheduleRule::GetOffset(payStart, "3/20/2024", false, 7), 2);  // -5, plus the count once
    EXPECT_EQ(ScheduleRule::GetOffset(payStart, "Monday", true, 0), 0);
}

TEST_F(ScheduleRuleTest, RowsFollowTheDaysFromTodayAndRecur) {
    Rules("starttime=\nendtime=\n");
    // Wednesday is Sequence 0 of a three-day cycle: Friday is row 2, Saturday row 0 again.
    const int64_t id = Schedule("Wednesday", true);
    Item(id, 0, "06:00", "14:00");
    Item(id, 1, "07:00", "15:00");
    Item(id, 2, "08:00", "16:00");
    // The offset is 2, within the cycle of 3, so Friday takes row 2; the rows then start over,
    // giving Saturday row 0 and Sunday row 1.
    const ScheduleRule rule = Load(id);
    // Each day takes 8 characters from Sunday on, so position 40 is Friday's block, and 16
    // characters take in Saturday's too.
    EXPECT_EQ(rule.GetTimeZone().substr(5 * 8, 16), "0800160006001400");
    EXPECT_EQ(rule.GetTimeZone().substr(0, 8), "07001500");  // Sunday
}

TEST_F(ScheduleRuleTest, ARecurringScheduleWithoutTodaysSequenceStopsAfterOnePass) {
    Rules("starttime=\nendtime=\n");
    // A schedule that begins on Friday has offset 0 today, and only sequences 1 and 2 exist. The
    // search must end, log once, and leave every day at 00:00 to 00:00.
    const int64_t id = Schedule("Friday", true);
    Item(id, 1, "08:00", "17:00");
    Item(id, 2, "08:00", "17:00");
    EXPECT_EQ(Load(id).GetTimeZone(), Week(0, kClosed));
    EXPECT_THAT(fp.LogRows(), testing::ElementsAre(testing::HasSubstr("has no day row for sequence 0")));
}

TEST_F(ScheduleRuleTest, AScheduleWithoutRowsIsScheduledAtMidnightEveryDay) {
    Rules("starttime=\nendtime=\nadjustend=30\nunscheduled=allow\n");
    // Days without any row are unset, not unscheduled: "unscheduled=allow" does not open them,
    // while the end adjustment does apply and gives 0 + 30 = 00:30.
    EXPECT_EQ(Load(Schedule("Monday", true)).GetTimeZone(), Week(0, "00000030", "00000030"));
}

TEST_F(ScheduleRuleTest, EmpTimeZoneNamesTheNumbersFromTheLeft) {
    // No schedule is loaded, since the text depends on the three zone numbers alone. One object
    // serves all cases because the text is built afresh on each call.
    ScheduleRule rule;
    const struct {
        int32_t previous, zone, next;
        const char* text;
    } cases[] = {{-1, 3, 4, "3:4:"}, {-1, -1, -1, "::"}, {-1, 7, -1, "7::"}, {4, 2, 6, "4:2:6"}};
    for (const auto& c : cases) {
        rule.SetTZPrevious(c.previous);
        rule.SetTZID(c.zone);
        rule.SetTZNext(c.next);
        EXPECT_EQ(rule.EmpTimeZone(), c.text);
    }
}

}  // namespace
}  // namespace qv
