/*
 * Checks the duplicate rule at its edges: the exact threshold, punches out of order, separate
 * badges, a zero and a refused negative threshold, and purging by minute boundaries. Each test
 * uses its own checker, but the calls within a test build on the punches accepted before them.
 */
#include "fingerprint/DuplicateChecker.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;

classlib::OleDate At(int hour, int minute, int second) { return DateTimeSerial(2024, 3, 15, hour, minute, second); }

TEST(DuplicateCheckerTest, PunchesWithinTheThresholdOfAnAcceptedOneAreDuplicates) {
    DuplicateChecker checker;
    checker.SetThreshold(15);
    // The order of the rows matters. Badge 7 ends up with 08:00:00, 08:00:20 and 08:00:40
    // remembered; the rows marked true add nothing.
    const struct {
        int32_t badge;
        classlib::OleDate time;
        bool duplicate;
    } punches[] = {
        {7, At(8, 0, 0), false},
        {7, At(8, 0, 10), true},
        // 20 seconds after 08:00:00: the duplicate at 08:00:10 was not remembered.
        {7, At(8, 0, 20), false},
        {7, At(8, 0, 40), false},
        {7, At(8, 0, 55), true},   // exactly 15 after
        {7, At(7, 59, 45), true},  // exactly 15 before, read out of order
        {7, At(8, 0, 40), true},   // read again
        {8, At(8, 0, 40), false},  // another badge, the same second
    };
    for (const auto& p : punches)
        EXPECT_EQ(checker.FindDuplicate(p.badge, p.time), p.duplicate) << classlib::ToLinearSeconds(p.time);
}

TEST(DuplicateCheckerTest, ThresholdZeroCatchesOnlyTheSameSecond) {
    DuplicateChecker checker;
    // No threshold is set here, so this also fixes the default of 0.
    EXPECT_EQ(checker.Threshold(), 0);
    EXPECT_FALSE(checker.FindDuplicate(7, At(8, 0, 0)));
    EXPECT_FALSE(checker.FindDuplicate(7, At(8, 0, 1)));
    EXPECT_TRUE(checker.FindDuplicate(7, At(8, 0, 0)));
}

TEST(DuplicateCheckerTest, ANegativeThresholdIsRefusedAndTheOldOneKept) {
    DuplicateChecker checker;
    checker.SetThreshold(15);
    try {
        checker.SetThreshold(-1);
        // Reached only if SetThreshold did not throw; without it the test would pass over a
        // missing exception.
        FAIL() << "accepted -1";
    } catch (const classlib::ArgumentOutOfRangeException& error) {
        EXPECT_EQ(error.Message(), "Threshold cannot be negative.");
        EXPECT_EQ(error.ParamName(), "Threshold");
        EXPECT_EQ(error.ActualValue(), "-1");
    }
    EXPECT_EQ(checker.Threshold(), 15);
}

TEST(DuplicateCheckerTest, PurgeForgetsTimesMoreThanTheMinutesOld) {
    // The purge measures age from the current time, so the clock is set to a known moment for the
    // expected counts to hold.
    classlib::VirtualClock clock(classlib::ToTimePoint(DateTimeSerial(2024, 5, 8, 12, 0, 30)));
    classlib::ScopedClock scoped(clock);
    DuplicateChecker checker;
    // Seven days are 7 * 1440 = 10080 minutes; starting one second before 12:00 crosses one
    // boundary more. The default threshold of 0 lets both neighbouring seconds be accepted.
    checker.FindDuplicate(7, DateTimeSerial(2024, 5, 1, 11, 59, 59));  // 10081 minute boundaries
    checker.FindDuplicate(7, DateTimeSerial(2024, 5, 1, 12, 0, 0));    // exactly 10080
    checker.PurgeRecords(10080);
    // Not a duplicate, which shows the time was forgotten; the next check finds the other one
    // still remembered.
    EXPECT_FALSE(checker.FindDuplicate(7, DateTimeSerial(2024, 5, 1, 11, 59, 59)));
    EXPECT_TRUE(checker.FindDuplicate(7, DateTimeSerial(2024, 5, 1, 12, 0, 0)));
}

}  // namespace
}  // namespace qv
