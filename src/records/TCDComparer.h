#pragma once
// The order of punch records by punch time, used to sort the records of a
// call group before they are written.
#include <vector>

#include "records/TcdRecord.h"

namespace qv {

class TCDComparer {
  public:
    // -1 when x comes first, 1 when y does, 0 when neither. The moment is the
    // in side when its date and time are both set, else the out side, else
    // the zero date, to the second. At the same moment "O" and "LI" come
    // before "I" and "LO" (case ignored); every other pair is equal.
    int Compare(const TcdRecord& x, const TcdRecord& y) const;

    // Sorts by Compare, earliest first. The order is no strict weak order
    // ("O" = "X" = "I" but "O" < "I"), which std::sort does not allow; this
    // merge sort gives a sound result for any comparer.
    void Sort(std::vector<TcdRecord>& records) const;
};

}  // namespace qv
