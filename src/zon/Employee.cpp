/*
 * Works out a badge's hours in three steps: the company's pay period is brought to the given
 * moment, the badge's rows inside that period are read and sorted, and two sums are taken over the
 * same list. One sum covers closed pairs, the other a trailing "I" counted up to the moment. Both
 * rely on the sorted order, and rounding waits until they have been added.
 */
#include "zon/Employee.h"

#include <algorithm>
#include <cmath>

#include "core/Company.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/TotalMinutes.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

// Whole seconds on a straight scale, so that a moment equal to a period
// bound compares equal whatever the rounding of its parts.
int64_t Seconds(OleDate moment) {
    return std::llround(classlib::ToLinearSeconds(moment));
}

std::string Text(const Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : classlib::CStr(value);
}

}  // namespace

void Employee::Init(int32_t badgeNumber, std::shared_ptr<Company> company) {
    badgeNumber_ = badgeNumber;
    company_ = std::move(company);
}

double Employee::GetHours(OleDate timestamp) {
    // Rounds the sum, not its parts: 440 minutes are 7.3333 hours, scaled to 733.33, rounded to
    // 733 and returned as 7.33.
    return classlib::RoundHalfEven(CalculateHours(timestamp) * 100) / 100;
}

double Employee::CalculateHours(OleDate timestamp) {
    if (!company_) throw classlib::RuntimeError(91);
    auto database = dao::Database::Open(company_->QuorivelDatabaseFilename() + ".mdb");
    // Must run before the period's bounds are read below, because they select the rows. It changes
    // the shared company, so other holders see the moved period too.
    company_->ResyncPayPeriod(timestamp);
    const std::vector<Punch> punches =
        SelectPunches(*database, company_->PayPeriodStartDateTime(), company_->PayPeriodEndDateTime());
    database->Close();
    return GetClosedPunchHours(punches) + GetOpenPunchHours(punches, timestamp);
}

std::vector<Employee::Punch> Employee::SelectPunches(dao::Database& database, OleDate start,
                                                     OleDate end) const {
    auto rows = database.OpenRecordset(
        "SELECT [Punch Type], [Date In], [Time In], [Date Out], [Time Out] FROM [Clock Data Table] "
        "WHERE [Card ID] = ? AND [Punch Type] IN ('I', 'O', 'C', 'E')",
        dao::RecordsetType::Snapshot, {Variant(badgeNumber_)});
    std::vector<Punch> punches;
    for (; !rows->Eof(); rows->MoveNext()) {
        Punch punch{Text(rows->Field("Punch Type")), rows->Field("Date In"),  rows->Field("Time In"),
                    rows->Field("Date Out"),         rows->Field("Time Out"), OleDate()};
        // A row is placed by its in side, and by its out side when the in side gives no moment, as
        // for an "O" row.
        auto moment = TotalMinutes::Moment(punch.dateIn, punch.timeIn);
        if (!moment) moment = TotalMinutes::Moment(punch.dateOut, punch.timeOut);
        // Both bounds are inclusive. A row with no moment on either side is dropped.
        if (!moment || Seconds(*moment) < Seconds(start) || Seconds(*moment) > Seconds(end)) continue;
        punch.moment = *moment;
        punches.push_back(std::move(punch));
    }
    rows->Close();
    // At the same minute "O" before "I" before "E" before "C".
    std::stable_sort(punches.begin(), punches.end(), [](const Punch& a, const Punch& b) {
        if (Seconds(a.moment) != Seconds(b.moment)) return Seconds(a.moment) < Seconds(b.moment);
        // With ins at 08:00 and 10:00 and an out at 10:00, the out must come second, so that the
        // 10:00 in stays last and counts as open.
        return classlib::Strings::UCase(a.punchType) > classlib::Strings::UCase(b.punchType);
    });
    return punches;
}

double Employee::GetOpenPunchHours(const std::vector<Punch>& punches, OleDate timestamp) {
    if (punches.empty() || punches.back().punchType != "I") return 0;
    // From 08:00 to 10:30 is 150 minutes, so 2.5 hours; the cast keeps the fraction.
    return static_cast<double>(TotalMinutes::MinutesBetween(punches.back().moment, timestamp)) / 60;
}

double Employee::GetClosedPunchHours(const std::vector<Punch>& punches) {
    TotalMinutes minutes;
    for (const Punch& p : punches) minutes.Add(p.punchType, p.dateIn, p.timeIn, p.dateOut, p.timeOut);
    return static_cast<double>(minutes.Minutes()) / 60;
}

}  // namespace qv
