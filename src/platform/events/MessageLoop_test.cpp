#include "platform/events/MessageLoop.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/events/Timer.h"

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

// A line waiting for a reply rests between events instead of turning every
// millisecond (hours on end, a few percent of a core per line); an event, here
// a timer's, still ends the rest at once.
TEST(MessageLoopTest, ARestOnTheSystemClockSleepsUntilAnEventOrItsEnd) {
    DoEvents();
    int wakes = 0;
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                          [&] { ++wakes; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Rest([] { return false; }, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_LT(wakes, 20);

    bool stopped = false;
    QTimer::singleShot(20, [&] { stopped = true; });
    const auto cut = std::chrono::steady_clock::now();
    EXPECT_TRUE(Rest([&] { return stopped; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - cut, 1s);
    QObject::disconnect(counter);
}

// Every wait ends on a stop, the program's or End's, raised by a handler
// inside it or standing before it; the variants through a stop run their time.
TEST(MessageLoopTest, EveryWaitEndsOnAStopUnlessItRunsThroughIt) {
    using Wait = bool (*)(const std::function<bool()>&, std::chrono::milliseconds);
    struct Kind {
        const char* name;
        Wait wait;
        bool endsOnStop;
    };
    const Kind kinds[] = {{"WaitUntil", &WaitUntil, true},
                          {"Rest", &Rest, true},
                          {"WaitUntilThroughStop", &WaitUntilThroughStop, false},
                          {"RestThroughStop", &RestThroughStop, false}};
    struct Raise {
        const char* name;
        bool* flag;
        int atMs;  // 0: raised before the wait
    };
    const Raise raises[] = {{"the program's stop", &Stop::program, 300},
                            {"End", &Stop::end, 300},
                            {"the program's stop before", &Stop::program, 0},
                            {"End before", &Stop::end, 0}};
    for (const Kind& kind : kinds) {
        for (const Raise& raise : raises) {
            SCOPED_TRACE(std::string(kind.name) + ", " + raise.name);
            classlib::VirtualClock clock;
            classlib::ScopedClock scoped(clock);
            if (raise.atMs == 0) *raise.flag = true;
            else Timer::SingleShot(raise.atMs, [&] { *raise.flag = true; });
            const auto start = clock.SteadyNow();
            EXPECT_FALSE(kind.wait([] { return false; }, 10s));
            const auto took = clock.SteadyNow() - start;
            if (kind.endsOnStop) {
                EXPECT_GE(took, std::chrono::milliseconds(raise.atMs));
                EXPECT_LT(took, std::chrono::milliseconds(raise.atMs) + 5ms);
            } else {
                EXPECT_GE(took, 10s);
            }
            // Its condition still counts: a condition that holds is what it returns.
            EXPECT_TRUE(kind.wait([] { return true; }, 10s));
            Stop::program = Stop::end = false;
        }
    }
}

// On the system clock a rest sleeps until an event: the stop's handler wakes it.
TEST(MessageLoopTest, ARestOnTheSystemClockEndsOnAStopRaisedByAHandler) {
    DoEvents();
    QTimer::singleShot(20, [] { Stop::program = true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Rest([] { return false; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    Stop::program = false;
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
