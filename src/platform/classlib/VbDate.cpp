/*
 * Converts between OLE dates and calendar parts, and does VB's date arithmetic on whole seconds.
 * An OLE date before day zero has a negative day but a time that still counts forward, so values
 * are first put on a linear scale, split into day number and second of day, worked on as integers
 * and turned back at the end. Calendar conversion is pure arithmetic without the C library, which
 * is used just for the local time zone when system time points are involved. Results of DateSerial
 * and DateAdd are held to the years 100 to 9999.
 */
#include "platform/classlib/VbDate.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <string>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"

namespace classlib {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1 January 1970 back to 30 December 1899.
constexpr int64_t kEpochToUnixDays = 25569;

// Rounds down where C++ division rounds toward zero: -1 / 86400 must be day -1, not day 0, or
// times before day zero would land on the wrong day.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Gives the days before each month counted from March: 0 for March, 31 for April, 61 for May,
    // then adds the day.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days; 719468 is the distance from 1 March of year 0 to 1
    // January 1970.
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

// The inverse of DaysFromCivil, using the same years from March and the same 400-year blocks.
Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days gathered so far, so that dividing by 365 doesn't run ahead of the
    // true year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February are moved back to the calendar year they belong to.
    return {yoe + era * 400 + (m <= 2), m, d};
}

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Makes values evenly spaced in time: -1.25 is 29 December 1899 at 06:00, which is -0.75 days from
// day zero.
double LinearDays(OleDate d) {
    const double whole = std::trunc(d.value);
    return whole + std::fabs(d.value - whole);
}

OleDate FromLinearDays(double x) {
    const double day = std::floor(x);
    const double frac = x - day;
    // Below zero the time is subtracted from the day, so -0.75 becomes -1.25 again.
    return OleDate(day >= 0 ? day + frac : day - frac);
}

// Whole seconds on the linear scale; a fraction of a second is dropped, not
// rounded (23:59:59.6 is still the same day). Taking milliseconds first keeps
// a stored 14:03:07 that reads back as 14:03:06.9999999 at 14:03:07.
int64_t TotalSeconds(OleDate d) {
    return FloorDiv(std::llround(LinearDays(d) * kSecondsPerDay * 1000), 1000);
}

struct Parts {
    Civil date;
    int64_t dayNumber;  // days since 30 December 1899
    int64_t secondOfDay;
};

// For -1.25 the total is -64800 seconds; rounding down gives day -1 and leaves 21600, which is
// 06:00. The second of day is therefore 0 to 86399 even before day zero.
Parts Split(OleDate d) {
    const int64_t total = TotalSeconds(d);
    const int64_t day = FloorDiv(total, kSecondsPerDay);
    return {CivilFromDays(day - kEpochToUnixDays), day, total - day * kSecondsPerDay};
}

void CheckRange(int64_t dayNumber) {
    const int64_t year = CivilFromDays(dayNumber - kEpochToUnixDays).year;
    if (year < 100 || year > 9999) throw RuntimeError(5);
}

// Day number of a year/month/day with month and day carry.
int64_t SerialDay(int64_t year, int64_t month, int64_t day) {
    // Two-digit years are read as 1930 to 2029: 29 gives 2029 and 30 gives 1930.
    if (year >= 0 && year <= 29)
        year += 2000;
    else if (year >= 30 && year <= 99)
        year += 1900;
    // Month 14 becomes February of the next year, month 0 December of the year before.
    year += FloorDiv(month - 1, 12);
    month = month - 1 - FloorDiv(month - 1, 12) * 12 + 1;
    // A wide limit at this point, because the day may still carry the date back into range;
    // CheckRange judges the final day.
    if (year < 0 || year > 20000) throw RuntimeError(5);
    // The day is added to the first of the month unchecked, so day 0 is the last day of the month
    // before.
    const int64_t result = DaysFromCivil(year, month, 1) + kEpochToUnixDays + day - 1;
    CheckRange(result);
    return result;
}

OleDate FromSeconds(int64_t seconds) {
    return FromLinearDays(static_cast<double>(seconds) / kSecondsPerDay);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Keeps the day where it can and otherwise takes the month's last: 31 January plus one month is 28
// or 29 February.
int64_t AddMonths(const Parts& p, int64_t months) {
    const int64_t total = p.date.year * 12 + (p.date.month - 1) + months;
    const int64_t year = FloorDiv(total, 12);
    const int month = static_cast<int>(total - year * 12 + 1);
    if (year < 100 || year > 9999) throw RuntimeError(5);
    const int day = std::min(p.date.day, DaysInMonth(year, month));
    return DaysFromCivil(year, month, day) + kEpochToUnixDays;
}

}  // namespace

OleDate DateSerial(int year, int month, int day) {
    return OleDate(static_cast<double>(SerialDay(year, month, day)));
}

// Parts out of range carry, so hour 25 gives one day and one hour.
OleDate TimeSerial(int hour, int minute, int second) {
    return FromSeconds(int64_t{hour} * 3600 + int64_t{minute} * 60 + second);
}

OleDate DateTimeSerial(int year, int month, int day, int hour, int minute, int second) {
    const int64_t seconds =
        SerialDay(year, month, day) * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
    return FromSeconds(seconds);
}

std::string MonthName(int month, bool abbreviate) {
    static const char* const kNames[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    if (month < 1 || month > 12) throw RuntimeError(5);
    const std::string name = kNames[month - 1];
    return abbreviate ? name.substr(0, 3) : name;
}

std::string WeekdayName(int weekday, bool abbreviate) {
    static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    if (weekday < 1 || weekday > 7) throw RuntimeError(5);
    const std::string name = kNames[weekday - 1];
    return abbreviate ? name.substr(0, 3) : name;
}

int Year(OleDate d) {
    return static_cast<int>(Split(d).date.year);
}
int Month(OleDate d) {
    return Split(d).date.month;
}
int Day(OleDate d) {
    return Split(d).date.day;
}
int Hour(OleDate d) {
    return static_cast<int>(Split(d).secondOfDay / 3600);
}
int Minute(OleDate d) {
    return static_cast<int>(Split(d).secondOfDay / 60 % 60);
}
int Second(OleDate d) {
    return static_cast<int>(Split(d).secondOfDay % 60);
}

int Weekday(OleDate d, int firstDayOfWeek) {
    if (firstDayOfWeek < 1 || firstDayOfWeek > 7) throw RuntimeError(5);
    // Day zero was a Saturday.
    const int64_t fromSunday = ((Split(d).dayNumber + 6) % 7 + 7) % 7;  // 0 = Sunday
    // Counts from the chosen first day: with 2 (Monday) a Saturday is 6, with 1 (Sunday) it is 7.
    return static_cast<int>((fromSunday - (firstDayOfWeek - 1) + 7) % 7) + 1;
}

OleDate DateValue(OleDate d) {
    return OleDate(static_cast<double>(Split(d).dayNumber));
}

OleDate TimeValue(OleDate d) {
    return FromSeconds(Split(d).secondOfDay);
}

OleDate DateAdd(std::string_view interval, double number, OleDate d) {
    const std::string unit = Lower(interval);
    // A fraction is dropped toward zero, so 1.9 adds 1 and -1.9 takes away 1.
    const auto n = static_cast<int64_t>(std::trunc(number));
    const Parts p = Split(d);
    int64_t day = p.dayNumber;
    int64_t seconds = p.secondOfDay;
    if (unit == "yyyy")
        day = AddMonths(p, n * 12);
    else if (unit == "q")
        day = AddMonths(p, n * 3);
    else if (unit == "m")
        day = AddMonths(p, n);
    else if (unit == "d" || unit == "y" || unit == "w")
        day += n;
    else if (unit == "ww")
        day += n * 7;
    else if (unit == "h")
        seconds += n * 3600;
    else if (unit == "n")
        seconds += n * 60;
    else if (unit == "s")
        seconds += n;
    else
        throw RuntimeError(5);
    // Added hours, minutes and seconds may exceed a day or be negative; the sum carries them into
    // the day before the range is checked.
    const int64_t total = day * kSecondsPerDay + seconds;
    CheckRange(FloorDiv(total, kSecondsPerDay));
    return FromSeconds(total);
}

// Counts boundaries crossed, not time elapsed, for all units but "w" and "s": 31 December to 1
// January is 1 in "yyyy", and 10:59 to 11:00 is 1 in "h".
int64_t DateDiff(std::string_view interval, OleDate d1, OleDate d2, int firstDayOfWeek) {
    const std::string unit = Lower(interval);
    const Parts a = Split(d1);
    const Parts b = Split(d2);
    const int64_t sa = a.dayNumber * kSecondsPerDay + a.secondOfDay;
    const int64_t sb = b.dayNumber * kSecondsPerDay + b.secondOfDay;
    if (unit == "yyyy") return b.date.year - a.date.year;
    if (unit == "q")
        return (b.date.year * 4 + (b.date.month - 1) / 3) - (a.date.year * 4 + (a.date.month - 1) / 3);
    if (unit == "m") return (b.date.year * 12 + b.date.month) - (a.date.year * 12 + a.date.month);
    if (unit == "d" || unit == "y") return b.dayNumber - a.dayNumber;
    // Full spans of seven days, unlike "ww", which counts week starts: Saturday to the next day is
    // 0 here but 1 there when weeks begin on Sunday.
    if (unit == "w") return (b.dayNumber - a.dayNumber) / 7;
    if (unit == "ww") {
        const int64_t startA = a.dayNumber - (Weekday(d1, firstDayOfWeek) - 1);
        const int64_t startB = b.dayNumber - (Weekday(d2, firstDayOfWeek) - 1);
        // Both values are first days of a week, so the division leaves no remainder.
        return (startB - startA) / 7;
    }
    if (unit == "h") return FloorDiv(sb, 3600) - FloorDiv(sa, 3600);
    if (unit == "n") return FloorDiv(sb, 60) - FloorDiv(sa, 60);
    if (unit == "s") return sb - sa;
    throw RuntimeError(5);
}

// Differences of these values are elapsed time even across day zero, which the raw OLE values
// don't give.
double ToLinearSeconds(OleDate d) {
    return LinearDays(d) * kSecondsPerDay;
}

OleDate FromLinearSeconds(double seconds) {
    return FromLinearDays(seconds / kSecondsPerDay);
}

std::chrono::system_clock::time_point ToTimePoint(OleDate d) {
    const int64_t totalMs = std::llround(LinearDays(d) * kSecondsPerDay * 1000);
    const int64_t day = FloorDiv(totalMs, kSecondsPerDay * 1000);
    const int64_t msOfDay = totalMs - day * kSecondsPerDay * 1000;
    const Civil c = CivilFromDays(day - kEpochToUnixDays);
    std::tm tm{};
    tm.tm_year = static_cast<int>(c.year - 1900);
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = static_cast<int>(msOfDay / 3600000);
    tm.tm_min = static_cast<int>(msOfDay / 60000 % 60);
    tm.tm_sec = static_cast<int>(msOfDay / 1000 % 60);
    // Lets mktime find out whether daylight saving time applies on that date, as the OLE date is
    // read as local time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // std::tm has no field for milliseconds, so they are added afterwards.
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(msOfDay % 1000);
}

OleDate FromTimePoint(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Rounding down keeps the milliseconds at 0 to 999 for times before 1970 too.
    const auto secs = floor<seconds>(t);
    const auto ms = duration_cast<milliseconds>(t - secs).count();
    const std::time_t tt = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
    std::tm tm{};
    localtime_r(&tt, &tm);
    const int64_t day = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + kEpochToUnixDays;
    const double linear =
        static_cast<double>(day * kSecondsPerDay + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) /
            kSecondsPerDay +
        static_cast<double>(ms) / (kSecondsPerDay * 1000.0);
    return FromLinearDays(linear);
}

OleDate Now() {
    return FromTimePoint(TheClock().WallNow());
}

// Date and Time each read the clock anew, so a pair of calls around midnight can belong to
// different days; taking both parts from one Now avoids that.
OleDate Date() {
    return DateValue(Now());
}

OleDate Time() {
    return TimeValue(Now());
}

}  // namespace classlib
