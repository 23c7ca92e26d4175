#include "platform/events/StopSignals.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/events/MessageLoop.h"

namespace events {
namespace {

TEST(StopSignalsTest, EachSignalReachesTheWindowThreadInsteadOfEndingTheProcess) {
    std::vector<int> received;
    {
        StopSignals signals;
        signals.Received.Connect([&](int signal) { received.push_back(signal); });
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

}  // namespace
}  // namespace events
