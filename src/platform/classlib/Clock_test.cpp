#include "platform/classlib/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace classlib {
namespace {

using namespace std::chrono_literals;

// The hold keeps the virtual time still until the real-time work it waits
// for is done, and a hold that outlasts its limit gives way and does not
// come again until the work was done once.
TEST(VirtualClock, AHoldKeepsTheTimeStillUntilItClearsOrItsLimitPasses) {
    VirtualClock clock;
    std::atomic<bool> busy{true};
    clock.SetHold([&] { return busy.load(); }, 300ms);
    const auto virtualStart = clock.SteadyNow();

    std::thread peer([&] {
        std::this_thread::sleep_for(50ms);
        busy = false;
    });
    auto realStart = std::chrono::steady_clock::now();
    clock.Sleep(1ms);
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, 50ms);
    EXPECT_EQ(clock.SteadyNow() - virtualStart, 1ms);
    peer.join();

    busy = true;
    realStart = std::chrono::steady_clock::now();
    clock.OnYield();
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, 300ms);
    // Spent: no more holding while the work stays undone.
    realStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) clock.Sleep(1ms);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 250ms);
    EXPECT_EQ(clock.SteadyNow() - virtualStart, 102ms);

    busy = false;
    clock.Sleep(1ms);
    busy = true;
    realStart = std::chrono::steady_clock::now();
    clock.Sleep(1ms);
    EXPECT_GE(std::chrono::steady_clock::now() - realStart, 300ms);
}

}  // namespace
}  // namespace classlib
