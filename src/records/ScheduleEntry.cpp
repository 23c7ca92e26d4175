/*
 * Fills a schedule entry from a database row and orders entries within the week, with the weekday
 * number from ConvertDay deciding before the time of day.
 */
#include "records/ScheduleEntry.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Recordset.h"

namespace qv {

int32_t ScheduleEntry::CompareTo(const ScheduleEntry& other) const {
    if (dayNum_ != other.dayNum_) return dayNum_ < other.dayNum_ ? -1 : 1;
    const int64_t seconds = classlib::DateDiff("s", other.time_, time_);
    // A plain cast could wrap a huge difference and flip its sign; 08:00:00 against 08:00:30 on
    // one day gives -30.
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void ScheduleEntry::Init(dao::Recordset& row) {
    // The fields are set one after another, so an error in the time leaves the new weekday beside
    // the old time and clock name.
    dayNum_ = ConvertDay(classlib::CStr(row.Field("DayofWeek")));
    time_ = classlib::CDate(row.Field("Time"));
    clockName_ = classlib::CStr(row.Field("ClockName"));
}

int32_t ScheduleEntry::ConvertDay(std::string_view day) {
    static constexpr std::array<const char*, 7> kDays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    const std::string lower = classlib::Strings::LCase(day);
    for (size_t i = 0; i < kDays.size(); ++i) {
        if (lower == kDays[i]) return static_cast<int32_t>(i);
    }
    return 0;
}

}  // namespace qv
