#pragma once
// One row of the weekly transfer schedule: a clock, a weekday and a time of day.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"

namespace dao {
class Recordset;
}

namespace qv {

class ScheduleEntry {
  public:
    // The clock of this entry has called and been transferred since the
    // schedule was loaded.
    bool Uploaded() const { return uploaded_; }
    void SetUploaded(bool value) { uploaded_ = value; }
    // 0 Sunday to 6 Saturday.
    int32_t DayNum() const { return dayNum_; }
    classlib::OleDate time() const { return time_; }
    const std::string& ClockName() const { return clockName_; }

    // Negative when this entry comes first: by weekday (-1 or 1), then the
    // whole seconds from other's time to this one's.
    int32_t CompareTo(const ScheduleEntry& other) const;

    // Takes the current row of a record set over the schedule table
    // ("DayofWeek", "Time", "ClockName"); a field without a value, or a time
    // that is no date, raises the conversion's error.
    void Init(dao::Recordset& row);
    // "sun" 0 to "sat" 6, the whole text in any case; anything else 0.
    static int32_t ConvertDay(std::string_view day);

  private:
    bool uploaded_ = false;
    int32_t dayNum_ = 0;
    classlib::OleDate time_;
    std::string clockName_;
};

}  // namespace qv
