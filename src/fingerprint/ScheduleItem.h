#pragma once
// One day row of an employee schedule: its start and end as minutes of the
// day, none (the column was null), or unset (never loaded; counts as 00:00).
#include <optional>

namespace dao {
class Recordset;
}

namespace qv {

class ScheduleItem {
  public:
    bool HasStartTime() const { return !loaded_ || start_.has_value(); }
    bool HasEndTime() const { return !loaded_ || end_.has_value(); }
    // Minutes after midnight; 0 when none or unset.
    int StartTime() const { return start_.value_or(0); }
    int EndTime() const { return end_.value_or(0); }
    // Takes the row's StartTime and EndTime (hour and minute).
    void Init(dao::Recordset& row);

  private:
    bool loaded_ = false;
    std::optional<int> start_;
    std::optional<int> end_;
};

}  // namespace qv
