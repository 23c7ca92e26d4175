/*
 * Turns one schedule row into minutes of the day, keeping a null time apart from midnight: null
 * gives no value, while 17:30 gives 17 * 60 + 30 = 1050.
 */
#include "fingerprint/ScheduleItem.h"

#include "core/Globals.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Recordset.h"

namespace qv {

namespace {
std::optional<int> MinutesOf(const classlib::Variant& value) {
    if (value.IsNull()) return std::nullopt;
    const classlib::OleDate time = Globals::TimeOfDayOf(value);
    return classlib::Hour(time) * 60 + classlib::Minute(time);
}
}  // namespace

void ScheduleItem::Init(dao::Recordset& row) {
    loaded_ = true;
    start_ = MinutesOf(row.Field("StartTime"));
    end_ = MinutesOf(row.Field("EndTime"));
}

}  // namespace qv
