// The watch on the window thread (WaitCount.h): a wait that stays past a due
// stop, a thread blocked outside a counted wait and a long clock sleep there
// are reported with their file and line; a wait that ends on the stop is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"

namespace classlib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

bool gStop = false;

class WaitWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        report_ = fs::temp_directory_path() / ("wait-watch-" + std::to_string(::getpid()) + ".txt");
        fs::remove(report_);
        gStop = false;
        SetStopProbe([] { return gStop; });
        ArmWatch(report_.string());
    }
    void TearDown() override {
        ArmWatch("");
        SetStopProbe(nullptr);
        fs::remove(report_);
    }
    // What the watch reported, once it has ended.
    std::string Findings() {
        ArmWatch("");
        std::ifstream in(report_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A wait that turns every millisecond and hears the stop, or not.
    static void Turn(const char* name, bool hears, std::chrono::milliseconds length, bool stopAfter10ms) {
        turnLine = __LINE__ + 1;
        const WaitScope wait(name);
        const auto start = Steady::now();
        while (Steady::now() - start < length) {
            if (stopAfter10ms && Steady::now() - start > 10ms) gStop = true;
            if (hears && gStop) return;
            TheClock().Sleep(1ms);
        }
    }
    fs::path report_;
    static inline int turnLine = 0;
};

TEST_F(WaitWatch, AWaitDeafToTheStopIsNamedWithItsLine) {
    Turn("a deaf wait", false, 300ms, true);
    const std::string found = Findings();
    EXPECT_NE(found.find("stayed in the wait a deaf wait (" __FILE__ ":" + std::to_string(turnLine)), std::string::npos)
        << found;
    EXPECT_NE(found.find("after the stop was due"), std::string::npos) << found;
    // The caller that entered it.
    EXPECT_NE(found.find("WaitCount_test.cpp"), std::string::npos) << found;
}

TEST_F(WaitWatch, AWaitThatEndsOnTheStopIsNot) {
    Turn("a wait that hears", true, 300ms, true);
    // The teardown's own wait, begun after the stop, may run on.
    {
        const WaitScope teardown("teardown", true);
        TheClock().Sleep(150ms);
    }
    EXPECT_EQ(Findings(), "");
}

TEST_F(WaitWatch, ARawSleepOutsideAWaitIsNamedByItsBacktrace) {
    ::usleep(200000);  // the blocked line
    const std::string found = Findings();
    EXPECT_NE(found.find("blocked"), std::string::npos) << found;
    EXPECT_NE(found.find("outside a counted wait"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 4)), std::string::npos) << found;
}

TEST_F(WaitWatch, AClockSleepOverAMillisecondOutsideAWaitIsReported) {
    TheClock().Sleep(1ms);
    {
        const WaitScope wait("a pause");
        TheClock().Sleep(20ms);
    }
    EXPECT_EQ(Findings(), "");
    ArmWatch(report_.string());
    TheClock().Sleep(5ms);
    const std::string found = Findings();
    EXPECT_NE(found.find("a clock sleep of"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 3)), std::string::npos) << found;
}

TEST_F(WaitWatch, ALoopOutsideAWaitThatSleepsOnAfterTheStopIsReported) {
    gStop = true;
    for (int turn = 0; turn < 80; ++turn) TheClock().Sleep(1ms);  // the deaf loop
    const std::string found = Findings();
    EXPECT_NE(found.find("after the stop was due"), std::string::npos) << found;
    EXPECT_NE(found.find("WaitCount_test.cpp:" + std::to_string(__LINE__ - 3)), std::string::npos) << found;
}

}  // namespace
}  // namespace classlib
