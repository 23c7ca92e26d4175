#pragma once
// Decides which of a PriorityQueue's two queues an item joins.
#include "platform/classlib/Variant.h"

namespace qv {

class IPriorityComparer {
  public:
    virtual ~IPriorityComparer() = default;
    virtual bool IsPriority(const classlib::Variant& value) const = 0;
};

}  // namespace qv
