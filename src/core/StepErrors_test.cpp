#include "core/StepErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/DebugLog.h"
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

}  // namespace
}  // namespace qv
