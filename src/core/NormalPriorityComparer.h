#pragma once
// Gives no item priority; the default comparer of every PriorityQueue.
#include <memory>

#include "core/IPriorityComparer.h"

namespace qv {

class NormalPriorityComparer : public IPriorityComparer {
  public:
    bool IsPriority(const classlib::Variant& value) const override { return false; }
    // The one shared instance.
    static const std::shared_ptr<const NormalPriorityComparer>& Instance();
};

}  // namespace qv
