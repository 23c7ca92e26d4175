#pragma once
// The weekly transfer schedule: its entries ordered by weekday, Sunday first,
// then by time of day.
#include <cstdint>
#include <memory>
#include <vector>

#include "records/ScheduleEntry.h"

namespace qv {

class schedule {
  public:
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    // Zero-based; outside 0..Count-1 raises classlib::ArgumentOutOfRangeException.
    ScheduleEntry& Item(int32_t index) const;
    // Appends; returns the entry's index.
    int32_t Add(std::shared_ptr<ScheduleEntry> entry);
    // By each entry's CompareTo.
    void Sort();
    // One entry per row from the first to the end, then sorted. A row that
    // fails ends the loading there, leaving the entries added so far unsorted.
    void LoadFrom(dao::Recordset& rows);

  private:
    std::vector<std::shared_ptr<ScheduleEntry>> entries_;
};

}  // namespace qv
