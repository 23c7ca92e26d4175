/*
 * Checks the date functions with tables of calendar fields: At builds a serial date from six
 * fields and ExpectFields takes one apart into the same six, so rows read as plain dates on both
 * sides. Many rows sit around 30 December 1899, where serial values change sign and plain sums of
 * fractions go wrong. The last two tests touch shared state, the TZ variable and the clock
 * service, so TZ is put back by hand at the end.
 */
#include "platform/classlib/VbDate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"

namespace classlib {
namespace {

struct Fields {
    int y, m, d, h, n, s;
};

void ExpectFields(OleDate date, Fields f) {
    EXPECT_EQ(Year(date), f.y);
    EXPECT_EQ(Month(date), f.m);
    EXPECT_EQ(Day(date), f.d);
    EXPECT_EQ(Hour(date), f.h);
    EXPECT_EQ(Minute(date), f.n);
    EXPECT_EQ(Second(date), f.s);
}

OleDate At(Fields f) {
    return DateTimeSerial(f.y, f.m, f.d, f.h, f.n, f.s);
}

TEST(VbDate, OleValuesRoundTrip) {
    // Negative values keep the time as a forward fraction: -1.25 is 29 Dec 1899 06:00.
    const struct {
        Fields f;
        double value;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 0, 0, 0}, 1.0},
        {{1900, 1, 1, 12, 0, 0}, 2.5},
        {{2008, 1, 2, 0, 0, 0}, 39449.0},
        {{2008, 1, 2, 18, 0, 0}, 39449.75},
        {{1899, 12, 29, 6, 0, 0}, -1.25},
        {{1899, 12, 28, 18, 0, 0}, -2.75},
        {{1800, 1, 1, 0, 0, 0}, -36522.0},
        {{100, 1, 1, 0, 0, 0}, -657434.0},
        {{9999, 12, 31, 0, 0, 0}, 2958465.0},
        {{1899, 12, 30, 8, 30, 5}, (8 * 3600 + 30 * 60 + 5) / 86400.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The two directions are checked apart: the fields must give the value, then the literal
        // value, not the computed one, must give the fields. The tolerance of 1e-9 days is about
        // 86 microseconds.
        EXPECT_NEAR(At(c.f).value, c.value, 1e-9);
        ExpectFields(OleDate(c.value), c.f);
    }
}

TEST(VbDate, SerialDateCarry) {
    const struct {
        OleDate got;
        Fields want;
    } cases[] = {
        {DateSerial(2009, 13, 20), {2010, 1, 20, 0, 0, 0}},  // month 13
        {DateSerial(2009, 3, 0), {2009, 2, 28, 0, 0, 0}},    // day 0
        {DateSerial(2008, 3, 0), {2008, 2, 29, 0, 0, 0}},
        {DateSerial(2009, 1, 0), {2008, 12, 31, 0, 0, 0}},
        {DateSerial(2009, 0, 1), {2008, 12, 1, 0, 0, 0}},
        {DateSerial(2009, -1, 1), {2008, 11, 1, 0, 0, 0}},
        {DateSerial(2009, 1, -1), {2008, 12, 30, 0, 0, 0}},
        {DateSerial(2009, 2, 30), {2009, 3, 2, 0, 0, 0}},
        {DateSerial(9, 10, 20), {2009, 10, 20, 0, 0, 0}},  // two-digit years
        {DateSerial(29, 12, 31), {2029, 12, 31, 0, 0, 0}},
        {DateSerial(30, 1, 1), {1930, 1, 1, 0, 0, 0}},
        {TimeSerial(0, 60, 0), {1899, 12, 30, 1, 0, 0}},  // minute 60
        {TimeSerial(24, 0, 0), {1899, 12, 31, 0, 0, 0}},  // hour 24
        {TimeSerial(24, 60, 0), {1899, 12, 31, 1, 0, 0}},
        {TimeSerial(0, 0, 86399), {1899, 12, 30, 23, 59, 59}},
        {TimeSerial(0, -1, 0), {1899, 12, 29, 23, 59, 0}},  // negative
        {TimeSerial(-25, 0, 0), {1899, 12, 28, 23, 0, 0}},
        {DateTimeSerial(2009, 12, 31, 23, 59, 60), {2010, 1, 1, 0, 0, 0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ExpectFields(cases[i].got, cases[i].want);
    }
    EXPECT_EQ(TimeSerial(24, 0, 0).value, 1.0);
}

TEST(VbDate, OutOfRangeIsInvalidProcedureCall) {
    const auto invalidCall = testing::Throws<RuntimeError>(testing::Property(&RuntimeError::Number, 5));
    EXPECT_THAT([] { DateSerial(10000, 1, 1); }, invalidCall);
    // Month 0 of year 100 carries back to December 99, below the lowest year; the carried 99 must
    // not be read as the two-digit year 1999.
    EXPECT_THAT([] { DateSerial(100, 0, 1); }, invalidCall);
    EXPECT_THAT([] { DateAdd("yyyy", 1, DateSerial(9999, 12, 31)); }, invalidCall);
    EXPECT_THAT([] { DateAdd("x", 1, OleDate()); }, invalidCall);
    EXPECT_THAT([] { DateDiff("yy", OleDate(), OleDate()); }, invalidCall);
}

TEST(VbDate, WeekdayAndParts) {
    EXPECT_EQ(Weekday(DateSerial(2008, 1, 2)), 4);  // a Wednesday
    EXPECT_EQ(Weekday(DateSerial(2026, 12, 13)), vbSunday);
    EXPECT_EQ(Weekday(OleDate(0)), vbSaturday);
    // The day number is -1, a Friday, because the whole part is cut toward zero. Rounding down to
    // -2 would give Thursday, 5.
    EXPECT_EQ(Weekday(OleDate(-1.25)), 6);
    EXPECT_EQ(Weekday(DateSerial(2008, 1, 2), vbMonday), 3);
    EXPECT_EQ(DateValue(OleDate(-1.25)).value, -1.0);
    EXPECT_EQ(TimeValue(OleDate(-1.25)).value, 0.25);
    EXPECT_EQ(DateValue(OleDate(39449.75)).value, 39449.0);
    // Parts drop a fraction of a second; a value stored a hair below a whole second keeps it.
    const auto at = [](int h, int n, double s) { return OleDate(39449.0 + (h * 3600 + n * 60 + s) / 86400); };
    EXPECT_EQ(Second(at(0, 0, 59.6)), 59);
    EXPECT_EQ(Minute(at(0, 0, 59.6)), 0);
    EXPECT_EQ(Second(at(14, 3, 7.6)), 7);
    EXPECT_EQ(Hour(at(23, 59, 59.6)), 23);
    EXPECT_EQ(Day(at(23, 59, 59.6)), 2);
    EXPECT_EQ(TimeValue(at(23, 59, 59.6)), TimeSerial(23, 59, 59));
    // 1e-10 days is about 9 microseconds. Cutting the raw value would read 6, so the parts must
    // absorb such a small error before they drop the fraction.
    EXPECT_EQ(Second(OleDate(DateTimeSerial(2008, 1, 2, 14, 3, 7).value - 1e-10)), 7);
}

// The row that takes one second from day zero shows why a plain sum fails: 0 - 1/86400 would read
// as 00:00:01 on 30 December, since a negative value's fraction counts forward. The right answer
// is 23:59:59 on the day before.
TEST(VbDate, DateAddUnits) {
    const struct {
        const char* unit;
        double number;
        Fields from, to;
    } cases[] = {
        {"m", 1, {2009, 1, 31, 8, 0, 0}, {2009, 2, 28, 8, 0, 0}},  // day kept where the month has it
        {"M", -2, {2009, 3, 31, 0, 0, 0}, {2009, 1, 31, 0, 0, 0}},
        {"yyyy", 1, {2008, 2, 29, 0, 0, 0}, {2009, 2, 28, 0, 0, 0}},
        {"q", 1, {2008, 11, 30, 0, 0, 0}, {2009, 2, 28, 0, 0, 0}},
        {"d", -1, {2008, 3, 1, 0, 0, 0}, {2008, 2, 29, 0, 0, 0}},
        {"ww", 2, {2008, 12, 25, 0, 0, 0}, {2009, 1, 8, 0, 0, 0}},
        {"h", 1, {2008, 12, 31, 23, 30, 0}, {2009, 1, 1, 0, 30, 0}},
        {"n", 90, {2008, 1, 1, 23, 0, 0}, {2008, 1, 2, 0, 30, 0}},
        {"s", -1, {1899, 12, 30, 0, 0, 0}, {1899, 12, 29, 23, 59, 59}},
        {"h", -30, {1899, 12, 31, 6, 0, 0}, {1899, 12, 30, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ExpectFields(DateAdd(c.unit, c.number, At(c.from)), c.to);
    }
}

// Two minutes over New Year cross one year, quarter, month, day and hour. The last row runs from
// -1.9583 to 0.0417; the raw difference of 2.0 would read as 48 hours instead of 2.
TEST(VbDate, DateDiffCountsBoundaries) {
    const Fields lateNewYearsEve{2008, 12, 31, 23, 59, 0};
    const Fields earlyNewYear{2009, 1, 1, 0, 1, 0};
    const struct {
        const char* unit;
        Fields a, b;
        int64_t want;
    } cases[] = {
        {"yyyy", lateNewYearsEve, earlyNewYear, 1},
        {"q", lateNewYearsEve, earlyNewYear, 1},
        {"m", lateNewYearsEve, earlyNewYear, 1},
        {"d", lateNewYearsEve, earlyNewYear, 1},
        {"h", lateNewYearsEve, earlyNewYear, 1},
        {"n", lateNewYearsEve, earlyNewYear, 2},
        {"s", lateNewYearsEve, earlyNewYear, 120},
        {"s", earlyNewYear, lateNewYearsEve, -120},
        {"d", earlyNewYear, lateNewYearsEve, -1},
        {"w", {2008, 1, 5, 0, 0, 0}, {2008, 1, 11, 0, 0, 0}, 0},
        {"ww", {2008, 1, 5, 0, 0, 0}, {2008, 1, 6, 0, 0, 0}, 1},  // Saturday to Sunday
        {"h", {1899, 12, 29, 23, 0, 0}, {1899, 12, 30, 1, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(DateDiff(c.unit, At(c.a), At(c.b)), c.want);
    }
}

TEST(VbDate, TimePointInLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may overwrite the storage that getenv points to; from here on, old
    // only tells whether TZ was set at all.
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 1199232000 is 2 January 2008 00:00 UTC: 13880 days after 1970 and 39449 after 30 December
    // 1899.
    const auto t = std::chrono::system_clock::from_time_t(1199232000) + std::chrono::hours(8) +
                   std::chrono::milliseconds(500);
    EXPECT_NEAR(FromTimePoint(t).value, 39449.0 + (8 * 3600 + 0.5) / 86400, 1e-9);
    EXPECT_EQ(ToTimePoint(FromTimePoint(t)), t);
    EXPECT_EQ(ToTimePoint(OleDate(-1.25)),
              std::chrono::system_clock::from_time_t(-2209161600 - 86400 + 6 * 3600));
    // An unset TZ differs from an empty one, so each case is put back in its own way. The checks
    // above are EXPECT, which do not leave the test, so this is reached even when one fails.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(VbDate, NowReadsTheClockService) {
    // The clock is declared before the scope that refers to it, so it is destroyed after it.
    VirtualClock clock(ToTimePoint(DateTimeSerial(2026, 12, 13, 14, 3, 7)));
    ScopedClock scope(clock);
    ExpectFields(Now(), {2026, 12, 13, 14, 3, 7});
    EXPECT_EQ(Date(), DateSerial(2026, 12, 13));
    EXPECT_NEAR(Time().value, TimeSerial(14, 3, 7).value, 1e-9);
    clock.Advance(std::chrono::hours(10));
    ExpectFields(Now(), {2026, 12, 14, 0, 3, 7});
}

}  // namespace
}  // namespace classlib
