/*
 * Checks which of the two queues an item joins under the default, the text and a restored
 * comparer, that items leave in order of arrival, and that a refused item joins neither queue. The
 * last test puts the text comparer itself through empty, padded and differently cased text.
 */
#include "core/PriorityQueue.h"

#include <gtest/gtest.h>

#include "core/NormalPriorityComparer.h"
#include "core/StringPriorityComparer.h"
#include "platform/classlib/Exception.h"

namespace qv {
namespace {

using classlib::Variant;

TEST(PriorityQueueTest, NewQueueKeepsEverythingNormalInOrder) {
    PriorityQueue queue;
    EXPECT_EQ(queue.NormalCount(), 0);
    EXPECT_EQ(queue.PriorityCount(), 0);
    queue.Enqueue("a");
    queue.Enqueue(int32_t{2});
    queue.Enqueue("c");
    EXPECT_EQ(queue.NormalCount(), 3);
    EXPECT_EQ(queue.PriorityCount(), 0);
    EXPECT_EQ(queue.DequeueNormal(), Variant("a"));
    EXPECT_EQ(queue.DequeueNormal(), Variant(int32_t{2}));
    EXPECT_EQ(queue.DequeueNormal(), Variant("c"));
    EXPECT_THROW(queue.DequeueNormal(), classlib::InvalidOperationException);
    EXPECT_THROW(queue.DequeuePriority(), classlib::InvalidOperationException);
}

TEST(PriorityQueueTest, StringComparerSortsByTemplate) {
    // Of data, ACK and ack, an exact match picks only ACK (1 priority, 2 normal); ignoring case
    // picks ack as well (2 and 1).
    const struct {
        bool ignoreCase;
        int priority;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        PriorityQueue queue = NewPriorityQueue(NewStringPriorityComparer("ACK", c.ignoreCase));
        for (const char* item : {"data", "ACK", "ack"}) queue.Enqueue(item);
        EXPECT_EQ(queue.PriorityCount(), c.priority);
        EXPECT_EQ(queue.NormalCount(), 3 - c.priority);
        // ACK was queued before ack, so it comes out first in both cases.
        EXPECT_EQ(queue.DequeuePriority(), Variant("ACK"));
        EXPECT_EQ(queue.DequeueNormal(), Variant("data"));
    }
}

TEST(PriorityQueueTest, NonTextThroughStringComparerIsRefusedAndNotQueued) {
    PriorityQueue queue = NewPriorityQueue(NewStringPriorityComparer("ACK", false));
    // A number, Empty and Null: none of them is text.
    for (const Variant& item : {Variant(int32_t{6}), Variant(), Variant::Null()}) {
        try {
            queue.Enqueue(item);
            // Reached only when Enqueue did not throw.
            ADD_FAILURE();
        } catch (const classlib::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "StringPriorityComparer can only compare Strings.");
            EXPECT_EQ(e.ParamName(), "Value");
        }
    }
    // The comparer throws before push_back runs, so neither count has moved.
    EXPECT_EQ(queue.NormalCount(), 0);
    EXPECT_EQ(queue.PriorityCount(), 0);
}

TEST(PriorityQueueTest, ClearingTheComparerRestoresTheShared) {
    PriorityQueue queue = NewPriorityQueue(NewStringPriorityComparer("ACK", false));
    queue.Enqueue("ACK");
    queue.SetComparer(nullptr);
    EXPECT_EQ(queue.Comparer(), NormalPriorityComparer::Instance());
    // The same text now joins the normal queue, since the comparer is asked only at Enqueue.
    queue.Enqueue("ACK");
    EXPECT_EQ(queue.PriorityCount(), 1);  // queued before, stays
    EXPECT_EQ(queue.NormalCount(), 1);
}

TEST(StringPriorityComparerTest, TemplateAndCase) {
    StringPriorityComparer empty;
    EXPECT_TRUE(empty.IsPriority(""));
    // A blank is not trimmed to the empty text.
    EXPECT_FALSE(empty.IsPriority(" "));

    auto comparer = NewStringPriorityComparer("Ack", true);
    EXPECT_TRUE(comparer->IsPriority("aCK"));
    EXPECT_FALSE(comparer->IsPriority("Ack "));
    // The switch acts on a comparer already in use: aCK matched before it and no longer does.
    comparer->SetIgnoreCase(false);
    EXPECT_FALSE(comparer->IsPriority("aCK"));
}

}  // namespace
}  // namespace qv
