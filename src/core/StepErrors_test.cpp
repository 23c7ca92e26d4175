#include "core/StepErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/DebugLog.h"
#include "core/SessionState.h"
#include "core/TestEventLog_test.h"
#include "core/TestInstallation_test.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

// A loop that fails on every turn: the debug log has every failure, the event
// log the first of each kind in a session.
TEST(StepErrorsTest, EveryFailureReachesTheDebugLogAndTheFirstOfItsKindTheEventLog) {
    test::TestInstallation install;
    test::TestEventLog log(install);
    install.SetDebugLogging(true);
    StepErrors::NewSession();

    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_FALSE(StepErrors::Quietly("Poll of clock 1", [] { throw std::runtime_error("no answer"); }));
        EXPECT_FALSE(StepErrors::Quietly("Poll of clock 2", [] { throw 7; }));
    }
    EXPECT_TRUE(StepErrors::Quietly("Poll of clock 3", [] {}));
    EXPECT_EQ(log.Rows(), (std::vector<std::string>{"Step Error | Poll of clock 1: no answer",
                                                    "Step Error | Poll of clock 2: unknown error"}));

    std::string debug;
    for (const auto& file : std::filesystem::directory_iterator(DebugLog::Folder()))
        debug += test::WorkingFolder::ReadTextFile(file.path());
    size_t count = 0;
    for (size_t at = debug.find("Poll of clock 1: no answer"); at != std::string::npos;
         at = debug.find("Poll of clock 1: no answer", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << debug;

    // A new session reports each kind once more.
    StepErrors::NewSession();
    StepErrors::Quietly("Poll of clock 1", [] { throw std::runtime_error("no answer"); });
    EXPECT_EQ(log.Rows().size(), 3u);
}

// A step a stop cut short: the row names the stop, not what the platform said
// of the port it closed; the debug log keeps that.
TEST(StepErrorsTest, AfterAStopTheRowNamesTheStop) {
    test::TestInstallation install;
    test::TestEventLog log(install);
    install.SetDebugLogging(true);
    const struct {
        bool end, unloading;
        std::string by, row;
    } cases[] = {
        {true, false, "", "Step Stopped | ZON session step: cut short by End before it was done"},
        {false, true, "Exit", "Step Stopped | ZON session step: cut short by Exit before it was done"},
        {false, true, "SIGTERM", "Step Stopped | ZON session step: cut short by SIGTERM before it was done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        StepErrors::NewSession();
        SessionState::Reset();
        SessionState::mStopSession = SessionState::mEndPressed = c.end;
        SessionState::mUnloading = c.unloading;
        SessionState::mStopBy = c.by;
        StepErrors::Quietly("ZON session step",
                            [] { throw std::runtime_error("Operation valid only when the port is open"); });
        EXPECT_EQ(log.Rows().back(), c.row);
    }
    SessionState::Reset();
    std::string debug;
    for (const auto& file : std::filesystem::directory_iterator(DebugLog::Folder()))
        debug += test::WorkingFolder::ReadTextFile(file.path());
    EXPECT_NE(debug.find("ZON session step: Operation valid only when the port is open"), std::string::npos);
}

}  // namespace
}  // namespace qv
