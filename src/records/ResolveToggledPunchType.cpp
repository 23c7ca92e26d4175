/*
 * Decides whether a toggle punch means in or out by walking the badge's rows up to the punch
 * moment. The window length comes from a per-database cache entry, refreshed from the settings
 * when it has gone unused. The query then picks rows by whole days, and the loop checks the exact
 * moment of each side; the last side counted sets the result.
 */
#include "records/ResolveToggledPunchType.h"

#include <cmath>
#include <optional>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/ParametersCache.h"

namespace qv::Transfer {

namespace {

using classlib::OleDate;
using classlib::Variant;

constexpr double kRefreshSeconds = 10;

ParametersCache& Windows() {
    static ParametersCache cache;
    return cache;
}

// Moments are compared to the millisecond, so that sums of dates and times
// that stand for the same instant compare equal.
int64_t Milliseconds(OleDate moment) {
    return std::llround(classlib::ToLinearSeconds(moment) * 1000);
}

// date + time of a row, or nothing when either is missing or unreadable.
std::optional<int64_t> RowMoment(dao::Recordset& row, const char* dateField, const char* timeField) {
    try {
        return Milliseconds(OleDate(classlib::CDate(row.Field(dateField)).value +
                                    classlib::CDate(row.Field(timeField)).value));
    } catch (const classlib::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string ResolveToggledPunchType(const std::shared_ptr<dao::Database>& database, int32_t badge,
                                    OleDate punchDate, OleDate punchTime) {
    std::string result = "I";
    if (!database) return result;

    ParametersCache::Entry& entry = Windows().For(*database);
    if (ParametersCache::IsStale(entry.lastCall, kRefreshSeconds)) {
        auto settings = ParametersCache::OpenParameters(*database);
        // Returns before lastCall is set, so the next call reads the settings again.
        if (!settings) return result;
        entry.minutes[0] = ParametersCache::Minutes(settings->Field("MatchMax_Shift_Len"));
    }
    // Renewed by every call that gets here, so calls nine seconds apart keep the old window; only
    // a longer pause brings a new read.
    entry.lastCall = classlib::Now();

    const OleDate punch(classlib::DateValue(punchDate).value + classlib::TimeValue(punchTime).value);
    // With 720 minutes, a punch at 14:00 gives a window from 02:00.
    const OleDate windowStart = classlib::DateAdd("n", -entry.minutes[0], punch);
    // The query compares days only. For a punch at 01:00 and twelve hours the window starts at
    // 13:00 the day before, so both days are fetched and the loop drops what lies outside.
    const Variant firstDay(classlib::DateValue(windowStart));
    const Variant lastDay(classlib::DateValue(punch));

    auto rows = database->OpenRecordset(
        "SELECT * FROM [Clock Data Table]"
        " WHERE ([Card ID] = ? AND [Punch Type] IN (?, ?, ?) AND [Date In] BETWEEN ? AND ?)"
        " OR ([Card ID] = ? AND [Punch Type] = ? AND [Date Out] BETWEEN ? AND ?)"
        " ORDER BY CASE WHEN [Punch Type] = ? THEN [Date Out] + [Time Out] ELSE [Date In] + [Time In] END,"
        " Counter",
        dao::RecordsetType::Snapshot,
        {Variant(badge), Variant("I"), Variant("C"), Variant("E"), firstDay, lastDay, Variant(badge),
         Variant("O"), firstDay, lastDay, Variant("O")});

    const int64_t start = Milliseconds(windowStart);
    const int64_t end = Milliseconds(punch);
    int64_t lastMatch = 0;
    // A side counts when it lies in the window and not before the last one counted.
    auto counts = [&](int64_t moment) { return moment >= start && moment < end && moment >= lastMatch; };

    for (; !rows->Eof(); rows->MoveNext()) {
        const Variant typeField = rows->Field("Punch Type");
        const std::string type = typeField.IsText() ? typeField.AsString() : "";
        int64_t moment = 0;
        if (type == "C" || type == "E" || type == "I") {
            moment = RowMoment(*rows, "Date In", "Time In").value_or(moment);
            if (counts(moment)) {
                result = "O";
                lastMatch = moment;
            }
        }
        if (type == "C" || type == "E" || type == "O") {
            // When a "C" or "E" row has no readable out side, its in moment stands in: if that was
            // just counted it equals lastMatch, passes the check and turns "O" back to "I".
            moment = RowMoment(*rows, "Date Out", "Time Out").value_or(moment);
            if (counts(moment)) {
                result = "I";
                lastMatch = moment;
            }
        }
    }
    rows->Close();
    return result;
}

}  // namespace qv::Transfer
