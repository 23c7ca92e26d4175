/*
 * Sorts each item once, on entry, into one of two deques by asking the comparer, and takes items
 * from the front of whichever deque the caller names. Neither deque is preferred here, so serving
 * priority items first is up to the caller.
 */
#include "core/PriorityQueue.h"

#include "core/NormalPriorityComparer.h"
#include "platform/classlib/Exception.h"

namespace qv {

namespace {

classlib::Variant TakeOldest(std::deque<classlib::Variant>& queue) {
    if (queue.empty()) throw classlib::InvalidOperationException("Queue empty.");
    // Moved out first, because pop_front destroys the front element.
    classlib::Variant item = std::move(queue.front());
    queue.pop_front();
    return item;
}

}  // namespace

PriorityQueue::PriorityQueue() : comparer_(NormalPriorityComparer::Instance()) {}

void PriorityQueue::SetComparer(std::shared_ptr<const IPriorityComparer> comparer) {
    // A null is replaced here because Enqueue calls the comparer without checking it.
    comparer_ = comparer ? std::move(comparer) : NormalPriorityComparer::Instance();
}

void PriorityQueue::Enqueue(const classlib::Variant& item) {
    (comparer_->IsPriority(item) ? priority_ : normal_).push_back(item);
}

classlib::Variant PriorityQueue::DequeueNormal() {
    return TakeOldest(normal_);
}

classlib::Variant PriorityQueue::DequeuePriority() {
    return TakeOldest(priority_);
}

PriorityQueue NewPriorityQueue(std::shared_ptr<const IPriorityComparer> comparer) {
    PriorityQueue queue;
    queue.SetComparer(std::move(comparer));
    return queue;
}

}  // namespace qv
