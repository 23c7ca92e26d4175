/*
 * Checks when timers tick, how often, and what a handler may do to its own timer. The fixture puts
 * a virtual clock in force, so waits of seconds are measured in virtual milliseconds. Ticks arrive
 * while the test sits in Wait, and handlers record into locals that are checked afterwards. The
 * last test leaves the fixture out and takes its ticks from a Qt event loop.
 */
#include "platform/events/Timer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/events/MessageLoop.h"

namespace events {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class TimerTest : public ::testing::Test {
  protected:
    // Virtual milliseconds since the fixture started.
    long long Now() const {
        return std::chrono::duration_cast<milliseconds>(clock_.SteadyNow() - start_).count();
    }
    // A yielding wait as the program's own waits do it.
    void Wait(milliseconds d) {
        // The condition never holds, so only the time limit ends the wait.
        WaitUntil([] { return false; }, d);
    }

    // Members initialise in this order: scoped_ and start_ both use clock_, so it has to come
    // first, and it is destroyed last.
    classlib::VirtualClock clock_;
    classlib::ScopedClock scoped_{clock_};
    std::chrono::steady_clock::time_point start_ = clock_.SteadyNow();
};

TEST_F(TimerTest, OneSecondTimerFiresInsideAYieldingWaitOnVirtualTime) {
    Timer timer(1000);
    std::vector<long long> ticks;
    timer.Elapsed.Connect([&] { ticks.push_back(Now()); });
    timer.Start();

    // Ends midway between the third tick at 3000 and a fourth at 4000, so the count is not
    // sensitive to small delays.
    Wait(3500ms);

    ASSERT_EQ(ticks.size(), 3u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        // Tick i is due at 1000 * (i + 1), for instance 2000 to 2005 for i = 1; lateness must not
        // add up from tick to tick.
        EXPECT_GE(ticks[i], 1000 * static_cast<long long>(i + 1));
        EXPECT_LE(ticks[i], 1000 * static_cast<long long>(i + 1) + 5);
    }
}

TEST_F(TimerTest, AFailingHandlerGoesToTheSinkAndTheWaitAndTheTimerGoOn) {
    std::vector<std::string> failures;
    // The sink refers to the local `failures`, so it has to be taken out again before the test
    // returns.
    SetFailureSink([&](const std::exception& e) { failures.push_back(e.what()); });
    Timer timer(1000);
    int ticks = 0;
    timer.Elapsed.Connect([&] {
        // Only the first tick throws; the second, at 2000, shows that the timer survived.
        if (++ticks == 1) throw classlib::RuntimeError(13);
    });
    timer.Start();
    Wait(2500ms);  // nothing reaches the waiting code
    SetFailureSink(nullptr);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(failures, std::vector<std::string>{"Type mismatch"});
}

TEST_F(TimerTest, OneShotAndStopFromTheHandlerFireOnce) {
    Timer oneShot(100);
    oneShot.SetAutoReset(false);
    int oneShotTicks = 0;
    oneShot.Elapsed.Connect([&] { ++oneShotTicks; });
    oneShot.Start();

    Timer stopping(100);
    int stoppingTicks = 0;
    stopping.Elapsed.Connect([&] {
        ++stoppingTicks;
        stopping.Stop();
    });
    stopping.Start();

    int singleShots = 0;
    Timer::SingleShot(100, [&] { ++singleShots; });

    // Long enough for about ten intervals of 100, so a count of 1 means the repeat really ended.
    Wait(1s);
    EXPECT_EQ(oneShotTicks, 1);
    EXPECT_FALSE(oneShot.Enabled());
    EXPECT_EQ(stoppingTicks, 1);
    EXPECT_EQ(singleShots, 1);
}

TEST_F(TimerTest, RestartingFromTheHandlerWithANewIntervalAsAReplyTimerDoes) {
    Timer timer(1500);
    std::vector<long long> ticks;
    timer.Elapsed.Connect([&] {
        ticks.push_back(Now());
        // The new interval counts from this tick, giving 1500, then 2000 and 2500; the wait stops
        // at 2600, before 3000.
        timer.SetEnabled(false);
        timer.SetInterval(500);
        timer.SetEnabled(true);
    });
    timer.Start();
    Wait(2600ms);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_NEAR(ticks[0], 1500, 5);
    EXPECT_NEAR(ticks[1], 2000, 5);
    EXPECT_NEAR(ticks[2], 2500, 5);
}

TEST_F(TimerTest, ChangingTheIntervalWhileEnabledStartsTheCountAgain) {
    Timer timer(1000);
    std::vector<long long> ticks;
    timer.Elapsed.Connect([&] { ticks.push_back(Now()); });
    timer.Start();
    Wait(800ms);
    // Setting the same value still restarts the count: 800 + 1000 = 1800. Without the restart
    // ticks would come at 1000 and 2000. The wait ends at 2300, before the next one at 2800.
    timer.SetInterval(1000);
    timer.SetEnabled(true);  // already running: no restart
    Wait(1500ms);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0], 1800, 5);
}

TEST_F(TimerTest, ZeroIntervalNeverFiresAndNegativeIsRefused) {
    Timer timer(0);
    int ticks = 0;
    timer.Elapsed.Connect([&] { ++ticks; });
    timer.Start();
    Wait(100ms);
    EXPECT_EQ(ticks, 0);
    EXPECT_THROW(timer.SetInterval(-1), classlib::ArgumentOutOfRangeException);
    // The refused value leaves the old interval in place.
    EXPECT_EQ(timer.Interval(), 0);
}

TEST_F(TimerTest, HandlerThatWaitsIsNotReenteredButOtherTimersRunInsideIt) {
    Timer slow(100);
    Timer fast(50);
    int slowDepth = 0, slowMaxDepth = 0, slowTicks = 0, fastTicks = 0;
    slow.Elapsed.Connect([&] {
        ++slowTicks;
        slowMaxDepth = std::max(slowMaxDepth, ++slowDepth);
        // Waits for three of its own intervals, so a nested tick would raise slowDepth to 2.
        Wait(300ms);
        --slowDepth;
    });
    fast.Elapsed.Connect([&] { ++fastTicks; });
    slow.Start();
    fast.Start();

    Wait(1s);
    EXPECT_EQ(slowMaxDepth, 1);
    EXPECT_GE(slowTicks, 2);
    // About 20 ticks fit into the second; 15 is out of reach if `fast` stands still during the
    // waits of `slow`.
    EXPECT_GE(fastTicks, 15);
}

TEST_F(TimerTest, HandlerMayDestroyItsTimerAndSubscribersAllRun) {
    auto timer = std::make_unique<Timer>(100);
    std::vector<int> calls;
    timer->Elapsed.Connect([&] { calls.push_back(1); });
    timer->Elapsed.Connect([&] { calls.push_back(2); });
    timer->Elapsed.Connect([&] {
        calls.push_back(3);
        // Destroys the timer while its Elapsed is still calling handlers. The fourth handler is
        // then not called, hence 1, 2, 3 below.
        timer.reset();
    });
    timer->Elapsed.Connect([&] { calls.push_back(4); });
    timer->Start();
    Wait(150ms);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(timer, nullptr);

    Timer other(100);
    calls.clear();
    other.Elapsed.Connect([&] { calls.push_back(1); });
    const auto removed = other.Elapsed.Connect([&] { calls.push_back(2); });
    other.Elapsed.Disconnect(removed);
    other.Start();
    Wait(150ms);
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(TimerLiveTest, FiresFromTheQtEventLoopWithoutDoEvents) {
    // Qt needs an application object before an event loop can run.
    EnsureApplication();
    QEventLoop loop;
    Timer timer(20);
    int ticks = 0;
    timer.Elapsed.Connect([&] {
        if (++ticks == 2) loop.quit();
    });
    timer.Start();
    // Ends the loop after 10 seconds if ticks fail to come, so the test fails on the count instead
    // of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // guard only
    loop.exec();
    EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace events
