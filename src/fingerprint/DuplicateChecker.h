#pragma once
// Remembers, per badge, the punch times already accepted and tells whether a
// new punch lies within Threshold seconds of one of them (a finger pressed
// twice, a log read again before it was cleared). Duplicates are not
// remembered; PurgeRecords forgets old times.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv {

class DuplicateChecker {
  public:
    int32_t Threshold() const { return threshold_; }
    // Below 0 raises ArgumentOutOfRangeException "Threshold cannot be negative."
    // naming "Threshold"; the old value stays.
    void SetThreshold(int32_t seconds);

    // True when an accepted punch of the badge lies within Threshold seconds
    // (the same second always); otherwise the punch is accepted.
    bool FindDuplicate(int32_t badgeId, classlib::OleDate punchTime);
    void Reset() { records_.clear(); }
    // Forgets one accepted punch (one that could not be stored, so that it is taken again).
    void Forget(int32_t badgeId, classlib::OleDate punchTime);
    // Forgets every time more than `minutes` minute boundaries before now.
    void PurgeRecords(int32_t minutes);

  private:
    // Punch times as whole seconds, sorted, no two equal.
    std::unordered_map<int32_t, std::vector<int64_t>> records_;
    int32_t threshold_ = 0;
};

}  // namespace qv
