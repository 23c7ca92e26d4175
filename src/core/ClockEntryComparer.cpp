/*
 * Ranks two entries using only the less-than of their call times.
 */
#include "core/ClockEntryComparer.h"

namespace qv {

int ClockEntryComparer::Compare(const ClockEntry& x, const ClockEntry& y) const {
    if (x.CallTime() < y.CallTime()) return -1;
    if (y.CallTime() < x.CallTime()) return 1;
    return 0;
}

}  // namespace qv
