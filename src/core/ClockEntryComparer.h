#pragma once
// Orders poll-list entries by their next call time.
#include <memory>

#include "core/ClockEntry.h"

namespace qv {

class ClockEntryComparer {
  public:
    // -1 when x is called earlier than y, 1 when later, 0 at the same time.
    int Compare(const ClockEntry& x, const ClockEntry& y) const;
    // For std::sort: earliest first.
    bool operator()(const std::shared_ptr<ClockEntry>& x, const std::shared_ptr<ClockEntry>& y) const {
        return Compare(*x, *y) < 0;
    }
};

}  // namespace qv
