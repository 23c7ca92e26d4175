/*
 * Finds the out punch that a stored break-in or lunch-in belongs to and records the start of that
 * break or lunch. The allowed lengths come from a cache kept per database file and are refreshed
 * from ParametersT when stale. They are then counted back from the punch moment to give a window,
 * and one query looks for the badge's "O" row in it. A break rewrites that row, while a lunch adds
 * a row and leaves the "O" row as it was.
 */
#include "records/MatchBreakAndLunch.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/ParametersCache.h"

namespace qv::Transfer {

namespace {

using classlib::OleDate;
using classlib::Variant;

// These index ParametersCache::Entry::minutes, which the refresh fills by position, so the two
// orders must change together.
enum Length { kMinBreak, kMaxBreak, kMinLunch, kMaxLunch };
constexpr double kRefreshSeconds = 3 * 60;
// Stored times may differ from the bounds by rounding noise; both ends count.
constexpr double kTimeTolerance = 1e-8;

ParametersCache& Lengths() {
    static ParametersCache cache;
    return cache;
}

// The moment to the minute, as the original's "hh:nn" text gave it.
OleDate ToMinute(OleDate moment) {
    // Seconds are cut, not rounded: 12:00:40 becomes 12:00:00.
    return classlib::TimeSerial(classlib::Hour(moment), classlib::Minute(moment), 0);
}

}  // namespace

void MatchBreakAndLunch(const std::shared_ptr<dao::Database>& database, int32_t badge,
                        const std::string& punchType, OleDate date, OleDate time) {
    if (!database) return;

    ParametersCache::Entry& entry = Lengths().For(*database);
    if (ParametersCache::IsStale(entry.lastCall, kRefreshSeconds)) {
        auto settings = ParametersCache::OpenParameters(*database);
        // Leaving before lastCall is set keeps the entry stale, so the next call looks for a row
        // again.
        if (!settings) return;
        entry.minutes = {ParametersCache::Minutes(settings->Field("MatchMin_Break_Len")),
                         ParametersCache::Minutes(settings->Field("MatchMax_Break_Len")),
                         ParametersCache::Minutes(settings->Field("MatchMin_Lunch_Len")),
                         ParametersCache::Minutes(settings->Field("MatchMax_Lunch_Len"))};
    }
    // Stamped on each call, not only after a read, so calls in quick succession keep the same
    // lengths however long the run lasts.
    entry.lastCall = classlib::Now();

    const bool isBreak = punchType == "BI";
    const int32_t shortest = entry.minutes[isBreak ? kMinBreak : kMinLunch];
    const int32_t longest = entry.minutes[isBreak ? kMaxBreak : kMaxLunch];
    const OleDate moment(classlib::DateValue(date).value + classlib::TimeValue(time).value);
    // The longest length gives the earlier end: 10:30 with 15 to 30 minutes gives 10:00 to 10:15.
    const OleDate start = classlib::DateAdd("n", -longest, moment);
    const OleDate end = classlib::DateAdd("n", -shortest, moment);

    auto rows = database->OpenRecordset(
        "SELECT * FROM [Clock Data Table] WHERE [Punch Type] = ? AND [Date Out] BETWEEN ? AND ?"
        " AND [Time Out] BETWEEN ? AND ? AND [Card ID] = ?",
        dao::RecordsetType::Dynaset,
        {Variant("O"), Variant(classlib::DateValue(start)), Variant(classlib::DateValue(end)),
         Variant(ToMinute(start).value - kTimeTolerance), Variant(ToMinute(end).value + kTimeTolerance),
         Variant(badge)});
    if (!rows->Eof()) {
        // Taken before the edit, which empties these two fields.
        const Variant dateOut = rows->Field("Date Out");
        const Variant timeOut = rows->Field("Time Out");
        if (isBreak) {
            rows->Edit();
            rows->SetField("Punch Type", Variant("BO"));
            rows->SetField("Date In", dateOut);
            rows->SetField("Time In", timeOut);
            rows->SetField("Date Out", Variant::Null());
            rows->SetField("Time Out", Variant::Null());
            rows->Update();
        } else {
            database->Execute(
                "INSERT INTO [Clock Data Table] ([Card ID], [Punch Type], [Date In], [Time In])"
                " VALUES (?, ?, ?, ?)",
                {Variant(badge), Variant("LO"), Variant(classlib::DateValue(classlib::CDate(dateOut))),
                 Variant(ToMinute(classlib::CDate(timeOut)))});
        }
    }
    rows->Close();
}

}  // namespace qv::Transfer
