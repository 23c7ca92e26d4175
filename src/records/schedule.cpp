/*
 * Keeps schedule entries in a vector of shared pointers, filled row by row from a recordset and
 * then sorted, so an index from Add holds only until the next sort.
 */
#include "records/schedule.h"

#include <algorithm>
#include <string>

#include "platform/classlib/Exception.h"
#include "platform/dao/Recordset.h"

namespace qv {

ScheduleEntry& schedule::Item(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw classlib::ArgumentOutOfRangeException(
            "index", std::to_string(index),
            "Index was out of range. Must be non-negative and less than the size of the collection.");
    }
    return *entries_[static_cast<size_t>(index)];
}

int32_t schedule::Add(std::shared_ptr<ScheduleEntry> entry) {
    entries_.push_back(std::move(entry));
    return Count() - 1;
}

void schedule::Sort() {
    // Stable, so entries that compare equal keep the order they were added in.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& x, const auto& y) { return x->CompareTo(*y) < 0; });
}

void schedule::LoadFrom(dao::Recordset& rows) {
    // A recordset already at its end is not rewound and adds nothing.
    if (!rows.Eof()) {
        for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
            auto entry = std::make_shared<ScheduleEntry>();
            entry->Init(rows);
            Add(std::move(entry));
        }
    }
    // Sorts entries held before the call in with the new ones, as loading clears nothing.
    Sort();
}

}  // namespace qv
