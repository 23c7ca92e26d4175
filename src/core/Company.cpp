/*
 * Converts a company's stored values and works out its pay periods. Initialize fills the fields in
 * one go, PeriodEnd derives the last minute of a period from its start and type, and
 * ResyncPayPeriod steps through such periods to move the start forward. The end is computed on
 * each request and not stored, so it follows the start.
 */
#include "core/Company.h"

#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

// 23 * 60 + 59, the minutes from midnight to 23:59.
constexpr int kLastMinuteOfDay = 1439;

// Dates have the time of day as their fraction; adding two keeps both parts.
OleDate AddTime(OleDate date, OleDate timeOfDay, double seconds = 0) {
    // Goes through linear seconds because OLE dates before day zero count their fraction upwards
    // while the number is negative: -1.25 is 06:00 of day -1, and plainly adding 0.25 would give
    // midnight instead of noon.
    return classlib::FromLinearSeconds(classlib::ToLinearSeconds(date) +
                                       classlib::ToLinearSeconds(timeOfDay) + seconds);
}

}  // namespace

void Company::Initialize(const Variant& name, const Variant& clockDataTableLastUpdated,
                         const Variant& clockName, const Variant& databaseDirectory,
                         const Variant& payPeriodStart, const Variant& payPeriodType,
                         const Variant& timeOfDayStart, const Variant& customPayPeriodLength) {
    // Everything is converted before anything is stored, so a failing value
    // leaves the company as it was.
    std::string newName = classlib::CStr(name);
    OleDate updated =
        classlib::IsDate(clockDataTableLastUpdated) ? classlib::CDate(clockDataTableLastUpdated) : OleDate();
    std::string newClockName = classlib::CStr(clockName);
    std::string directory = classlib::Paths::FromStored(classlib::CStr(databaseDirectory)).string();
    directory = classlib::Strings::TrimEnd(directory, "/");
    OleDate start = classlib::CDate(payPeriodStart);
    std::string type = classlib::CStr(payPeriodType);
    OleDate time = classlib::CDate(timeOfDayStart);
    // Rebuilding the value drops any date part as well as the seconds: 06:30:45 becomes 06:30:00.
    time = classlib::TimeSerial(classlib::Hour(time), classlib::Minute(time), 0);
    int32_t customLength = Tools::ToLong(customPayPeriodLength);

    // Only stores from here on. A conversion added below this line could fail halfway and leave a
    // mix of old and new values.
    name_ = std::move(newName);
    clockDataTableLastUpdated_ = updated;
    clockName_ = std::move(newClockName);
    databaseDirectory_ = std::move(directory);
    payPeriodStart_ = start;
    payPeriodType_ = std::move(type);
    timeOfDayStart_ = time;
    customPayPeriodLength_ = customLength;
}

std::string Company::QuorivelDatabaseFilename() const {
    return databaseDirectory_ + "/" + clockName_;
}

OleDate Company::PeriodEnd(OleDate start, const std::string& type, int32_t customLength) {
    using classlib::DateAdd;
    using classlib::DateSerial;
    const std::string kind = classlib::Strings::LCase(type);
    const int day = classlib::Day(start);
    OleDate lastDay;
    if (kind == "weekly") {
        lastDay = DateAdd("d", 6, start);
    } else if (kind == "biweekly") {
        lastDay = DateAdd("d", 13, start);
    } else if (kind == "semimonthly") {
        // A start on the 1st ends on the 15th. A start on 16 March takes 1 April plus 16 - 17 = -1
        // day, which is 31 March. Month 13 in December rolls over into January.
        lastDay = day < 16 ? DateAdd("d", 14, start)
                           : DateAdd("d", day - 17,
                                     DateSerial(classlib::Year(start), classlib::Month(start) + 1, 1));
    } else if (kind == "monthly") {
        // A start on 1 January gives 1 February minus 1 day; a start on the 15th gives 1 February
        // plus 13, the 14th.
        lastDay = DateAdd("d", day - 2, DateSerial(classlib::Year(start), classlib::Month(start) + 1, 1));
    } else if (kind == "custom" || kind == "accrued custom") {
        // Widened before the subtraction, so the lowest int32 cannot overflow.
        lastDay = DateAdd("d", static_cast<double>(customLength) - 1, start);
    }
    return DateAdd("n", kLastMinuteOfDay, lastDay);
}

OleDate Company::PayPeriodEnd() const {
    return PeriodEnd(payPeriodStart_, payPeriodType_, customPayPeriodLength_);
}

void Company::ResyncPayPeriod(OleDate reference) {
    OleDate start = payPeriodStart_;
    OleDate end = PayPeriodEnd();
    // Whole minutes are compared, so 23:59:30 on the last day is still inside. Weekly from 1
    // January with reference 10 January: the end is 7 January 23:59, the start moves to the 8th,
    // and the new end on the 14th stops the loop.
    while (classlib::DateDiff("n", end, reference) > 0) {
        const OleDate next = classlib::DateAdd("n", 1, end);
        // A period that does not move forward would loop for ever.
        if (next <= start) return;
        start = next;
        end = PeriodEnd(start, payPeriodType_, customPayPeriodLength_);
    }
    // Stored only after the loop, so the early return above leaves the member untouched.
    payPeriodStart_ = start;
}

OleDate Company::PayPeriodStartDateTime() const {
    return AddTime(payPeriodStart_, timeOfDayStart_);
}

OleDate Company::PayPeriodEndDateTime() const {
    return AddTime(PayPeriodEnd(), timeOfDayStart_, -1);
}

}  // namespace qv
