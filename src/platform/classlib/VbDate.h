#pragma once
// OLE Automation dates as the VB runtime handles them: serial dates with
// carry, parts, adding and differences, and "now" from the clock service.
//
// An OleDate before 30 December 1899 is negative, and its fraction still
// counts forward from the start of the day: -1.25 is 29 December 1899 06:00.
// All arithmetic here goes through a linear scale so that rule holds.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace classlib {

constexpr int vbSunday = 1;
constexpr int vbMonday = 2;
constexpr int vbSaturday = 7;

// Year, month and day with the runtime's carry: month 13 is January of the
// next year, day 0 the last day of the month before, negative values count
// back. Years 0-29 mean 2000-2029, 30-99 mean 1930-1999. A result outside
// the years 100 to 9999 raises RuntimeError 5.
OleDate DateSerial(int year, int month, int day);
// A time of day on day zero; minute 60 is the next hour, hour 24 is the next
// day (31 December 1899), negative values count back.
OleDate TimeSerial(int hour, int minute, int second);
// English names: MonthName(1) is "January", WeekdayName(1) "Sunday"; the
// abbreviations are their first three letters.
std::string MonthName(int month, bool abbreviate = false);
std::string WeekdayName(int weekday, bool abbreviate = false);
// DateSerial plus TimeSerial, combined on the linear scale.
OleDate DateTimeSerial(int year, int month, int day, int hour, int minute, int second);

// Parts; a fraction of a second is dropped (14:03:07.6 is 14:03:07).
int Year(OleDate d);
int Month(OleDate d);
int Day(OleDate d);
int Hour(OleDate d);
int Minute(OleDate d);
int Second(OleDate d);
// 1 to 7; with the default first day Sunday is 1 (vbSunday).
int Weekday(OleDate d, int firstDayOfWeek = vbSunday);

// The date part (midnight) and the time part (on day zero).
OleDate DateValue(OleDate d);
OleDate TimeValue(OleDate d);

// Intervals: "yyyy" years, "q" quarters, "m" months, "y" "d" "w" days,
// "ww" weeks, "h" hours, "n" minutes, "s" seconds (any case). Adding months
// keeps the day where the month has it, else takes the month's last day.
// A bad interval or a result out of range raises RuntimeError 5.
OleDate DateAdd(std::string_view interval, double number, OleDate d);
// Boundaries crossed from d1 to d2 in the unit ("ww" counts Sundays, or the
// given first day; "w" whole weeks of days).
int64_t DateDiff(std::string_view interval, OleDate d1, OleDate d2, int firstDayOfWeek = vbSunday);

// Seconds since 30 December 1899 00:00, on a straight scale (may be negative).
double ToLinearSeconds(OleDate d);
OleDate FromLinearSeconds(double seconds);

// Conversion to and from the system clock in local time.
std::chrono::system_clock::time_point ToTimePoint(OleDate d);
OleDate FromTimePoint(std::chrono::system_clock::time_point t);

// The clock service's wall time as a date and time, the date, the time of day.
OleDate Now();
OleDate Date();
OleDate Time();

}  // namespace classlib
