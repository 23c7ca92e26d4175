#include "platform/events/StopSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/events/MessageLoop.h"

namespace events {
namespace {

TEST(StopSignalsTest, EachSignalReachesTheWindowThreadInsteadOfEndingTheProcess) {
    std::vector<int> received;
    {
        StopSignals stopSignals;
        stopSignals.Received.Connect([&](int signal) { received.push_back(signal); });
        for (int signal : StopSignals::kSignals) ::raise(signal);
        EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
        DoEvents();
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));

    // Afterwards the previous action is back.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A stop must end the program even when the window thread does not serve it:
// the same signal again before the first was handled, or any signal once the
// owner has armed the end (its window is closed), ends the process with
// 128 + the signal's number.
TEST(StopSignalsTest, ASignalNobodyWillHandleEndsTheProcess) {
    EXPECT_EXIT(
        {
            StopSignals stopSignals;
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            std::exit(3);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
    EXPECT_EXIT(
        {
            StopSignals stopSignals;
            stopSignals.EndOnNextSignal(true);
            ::raise(SIGHUP);
            std::exit(3);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), "");
    // Handled in between, or disarmed: delivered as usual.
    std::vector<int> received;
    StopSignals stopSignals;
    stopSignals.Received.Connect([&](int signal) { received.push_back(signal); });
    stopSignals.EndOnNextSignal(true);
    stopSignals.EndOnNextSignal(false);
    ::raise(SIGTERM);
    DoEvents();
    ::raise(SIGTERM);
    DoEvents();
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGTERM}));
}

}  // namespace
}  // namespace events
