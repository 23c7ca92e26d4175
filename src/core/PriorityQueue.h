#pragma once
// Two first-in first-out queues behind one object: the comparer decides, once
// per item, whether it joins the priority queue or the normal one.
#include <cstdint>
#include <deque>
#include <memory>

#include "core/IPriorityComparer.h"
#include "platform/classlib/Variant.h"

namespace qv {

class PriorityQueue {
  public:
    PriorityQueue();

    const std::shared_ptr<const IPriorityComparer>& Comparer() const { return comparer_; }
    // nullptr puts the shared NormalPriorityComparer back. Queued items stay where they are.
    void SetComparer(std::shared_ptr<const IPriorityComparer> comparer);

    // An error of the comparer passes to the caller and the item is not queued.
    void Enqueue(const classlib::Variant& item);
    // Taking from an empty queue raises classlib::InvalidOperationException.
    classlib::Variant DequeueNormal();
    int32_t NormalCount() const { return static_cast<int32_t>(normal_.size()); }
    classlib::Variant DequeuePriority();
    int32_t PriorityCount() const { return static_cast<int32_t>(priority_.size()); }

  private:
    std::shared_ptr<const IPriorityComparer> comparer_;
    std::deque<classlib::Variant> normal_;
    std::deque<classlib::Variant> priority_;
};

PriorityQueue NewPriorityQueue(std::shared_ptr<const IPriorityComparer> comparer);

}  // namespace qv
