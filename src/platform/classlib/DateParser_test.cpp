/*
 * Runs the date reader over texts it must accept, texts it must refuse, and dates without a year.
 * Each accepted text is compared with a date built from numbers, and each refused one goes through
 * all three entry points. Only the last test sets the clock, because the dates in the first table
 * all carry their year.
 */
#include "platform/classlib/DateParser.h"

#include <gtest/gtest.h>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {
namespace {

TEST(DateParser, ReadsTheForms) {
    // The rows for 29 and 30 mark both sides of the two-digit year window, and the two at
    // midnight, "0:00" and "12am", must land on day zero itself.
    const struct {
        const char* text;
        OleDate want;
    } cases[] = {
        {"2009/1/1", DateSerial(2009, 1, 1)},
        {"1899/12/30", OleDate(0)},
        {"1/2/2008", DateSerial(2008, 1, 2)},
        {"11/13/2009", DateSerial(2009, 11, 13)},
        {"10/20/09", DateSerial(2009, 10, 20)},
        {"1/2/08", DateSerial(2008, 1, 2)},
        {"12/31/29", DateSerial(2029, 12, 31)},
        {"1/1/30", DateSerial(1930, 1, 1)},
        {"01-02-2008", DateSerial(2008, 1, 2)},
        {"2008-01-02", DateSerial(2008, 1, 2)},
        {"13/1/2008", DateSerial(2008, 1, 13)},  // day/month when month/day cannot be
        {"2/29/2008", DateSerial(2008, 2, 29)},
        {"13:55", TimeSerial(13, 55, 0)},
        {"08:30", TimeSerial(8, 30, 0)},
        {"08:30:05", TimeSerial(8, 30, 5)},
        {"0:00", OleDate(0)},
        {"8:30am", TimeSerial(8, 30, 0)},
        {"8:30 PM", TimeSerial(20, 30, 0)},
        {"9pm", TimeSerial(21, 0, 0)},
        {"12am", OleDate(0)},
        {"12:15 pm", TimeSerial(12, 15, 0)},
        {"11:59:59 P", TimeSerial(23, 59, 59)},
        {"1/2/2008 8:30:05 AM", DateTimeSerial(2008, 1, 2, 8, 30, 5)},
        {" 1/2/2008 22:00 ", DateTimeSerial(2008, 1, 2, 22, 0, 0)},
        {"22:00 1/2/2008", DateTimeSerial(2008, 1, 2, 22, 0, 0)},
        {"Jan 2, 2008", DateSerial(2008, 1, 2)},
        {"2-jan-2008", DateSerial(2008, 1, 2)},
        {"January 2 2008 9pm", DateTimeSerial(2008, 1, 2, 21, 0, 0)},
        {"September 2008", DateSerial(2008, 9, 1)},
        {"2/1900", DateSerial(1900, 2, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = TryParseDate(c.text);
        // Ends the whole test at the first text not read, since the next line would otherwise look
        // into an empty optional. The rows after it are then not tried.
        ASSERT_TRUE(d.has_value());
        // The tolerance of 1e-9 days is under a tenth of a millisecond. It absorbs rounding in the
        // day fraction but would not hide an error of one second, about 1.2e-5 days.
        EXPECT_NEAR(d->value, c.want.value, 1e-9);
    }
}

TEST(DateParser, RefusesNonDates) {
    // Some rows fail late: in "8:30 am pm" the time is found, and the leftover "pm" is then no
    // month. In "1:2:3:4" the first three numbers form a time and ":4" remains.
    for (const char* text : {"",
                             " ",
                             "091020",
                             "1224",
                             "830",
                             "1",
                             "2.5",
                             "-5",
                             "abc",
                             "maybe",
                             "2/30/2008",
                             "13/13/2008",
                             "1/2/2008x",
                             "24:00",
                             "12:60",
                             "13pm",
                             "1:2:3:4",
                             "1/2-2008",
                             "1//2008",
                             "/1/2008",
                             "1/2/2008 8:30 9:30",
                             "Foo 2, 2008",
                             "1/2/99999",
                             "8:30 am pm"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryParseDate(text).has_value());
        // The 7 is an arbitrary mark that shows whether a failed call wrote to its result.
        OleDate untouched(7);
        EXPECT_FALSE(TryParseDate(text, untouched));
        EXPECT_EQ(untouched.value, 7);
        EXPECT_THROW(ParseDate(text), FormatException);
    }
}

TEST(DateParser, YearlessDateTakesTheClocksYear) {
    // The clock is declared before the scope that refers to it, so it is destroyed after it.
    // Without a fixed clock the expected year would change with the day of the run.
    VirtualClock clock(ToTimePoint(DateSerial(2026, 6, 1)));
    ScopedClock scope(clock);
    EXPECT_EQ(ParseDate("3/4"), DateSerial(2026, 3, 4));
    // "3/4" goes through NumericDate and "Mar 4" through NamedDate, and each asks for the current
    // year on its own.
    EXPECT_EQ(ParseDate("Mar 4"), DateSerial(2026, 3, 4));
}

}  // namespace
}  // namespace classlib
