#include "platform/events/MessageLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/classlib/Clock.h"

namespace events {
namespace {

using namespace std::chrono_literals;

TEST(MessageLoopTest, DoEventsRunsPostedWorkAndMakesTheApplicationOnDemand) {
    DoEvents();
    ASSERT_NE(QCoreApplication::instance(), nullptr);

    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    DoEvents();
    EXPECT_TRUE(ran);
}

TEST(MessageLoopTest, TenSecondWaitPassesAtOnceUnderVirtualTime) {
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    const auto realStart = std::chrono::steady_clock::now();
    const auto virtualStart = clock.SteadyNow();

    int polls = 0;
    EXPECT_FALSE(WaitUntil([&] { return ++polls, false; }, 10s));

    EXPECT_GE(clock.SteadyNow() - virtualStart, 10s);
    EXPECT_LT(clock.SteadyNow() - virtualStart, 10s + 5ms);
    // Each turn yields and sleeps 1 ms of virtual time.
    EXPECT_NEAR(polls, 5000, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s) << "the wait slept in real time";
}

TEST(MessageLoopTest, WaitUntilEndsWhenTheConditionHoldsAndTestsOnceWithoutTimeout) {
    classlib::VirtualClock clock;
    classlib::ScopedClock scoped(clock);
    const auto start = clock.SteadyNow();
    EXPECT_TRUE(WaitUntil([&] { return clock.SteadyNow() - start >= 250ms; }, 10s));
    EXPECT_LT(clock.SteadyNow() - start, 260ms);

    int polls = 0;
    EXPECT_FALSE(WaitUntil([&] { return ++polls, false; }, 0ms));
    EXPECT_EQ(polls, 1);
}

TEST(MessageLoopTest, WorkForWhenUnwoundWaitsForTheOutermostHandler) {
    std::vector<std::string> done;
    WhenUnwound([&] { done.push_back("at once"); });
    EXPECT_EQ(done, std::vector<std::string>{"at once"});
    EXPECT_EQ(HandlerDepth(), 0);

    RunGuarded([&] {
        // A session's button handler, and within its wait a stop's handler.
        RunGuarded([&] {
            EXPECT_EQ(HandlerDepth(), 2);
            WhenUnwound([&] { done.push_back("first"); });
            WhenUnwound([&] { throw std::runtime_error("fails"); });
            WhenUnwound([&] { done.push_back("after a failure"); });
        });
        done.push_back("session returns");
    });
    EXPECT_EQ(done, (std::vector<std::string>{"at once", "session returns", "first", "after a failure"}));
    EXPECT_EQ(HandlerDepth(), 0);
}

}  // namespace
}  // namespace events
