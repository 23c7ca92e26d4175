// The checks every stopped run of the sweep goes through: what they take for
// the stop written as a failure, and which boxes fail a run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "session/StopAfterChecks_test.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

TEST(StopAfterChecks, ARowAfterTheStopMayNotSayFailedOrDone) {
    const std::vector<std::pair<std::string, bool>> rows{
        {"TC100/200 download failed / COM2: The session was ended; 3 punches stored", true},
        {"Step Error / ZON read: timed out", true},
        {"Poll Failed, No Response to ENQ / DEMO", true},
        {"System Error / (no clock): 5 Port closed", true},
        {"Complete / 12 punches", true},
        {"Upload Complete / DEMO", true},
        {"TC100/200 download stopped / COM2: The session was ended; the rest stays on the clock", false},
        {"Step Stopped / TC100/200 end: the read failed", false},
        {"Poll stopped / the session was ended", false},
        {"Wand Download Stopped / SIGTERM, after unit 2", false},
        {"Close / tclog.mdb", false},
    };
    const auto stopped = std::chrono::steady_clock::now();
    for (const auto& [row, fault] : rows) {
        const std::vector<std::string> log{"Open: 3.0.0 / tclog.mdb", "Stop signal / SIGTERM", row};
        EXPECT_EQ(SaysFailedOrDone(row), fault) << row;
        // Before the stop's own row it is no concern of the check.
        EXPECT_EQ(StopAfterFaults({row, "Stop signal / SIGTERM"}, {}, stopped, {}, std::nullopt).size(), 0u) << row;
        EXPECT_EQ(StopAfterFaults(log, {}, stopped, {}, std::nullopt).size(), fault ? 1u : 0u) << row;
    }
}

TEST(StopAfterChecks, ABoxAfterTheStopOrOneThatHoldsItUpFailsTheRunByName) {
    const auto heard = std::chrono::steady_clock::now();
    const std::vector<RecordedBox> boxes{
        // Answered before the stop, and one the stop closed.
        {"Invalid Com Port", "Select valid Com Port", heard - 2s, heard - 1s},
        {"Terminal Polling Selections", "the poll list's selection", heard - 1s, heard + 200ms},
        // Raised on the way out, however soon it closed.
        {"TC100/200", "The download was stopped", heard + 10ms, heard + 11ms},
        // Open at the stop and not closed by it.
        {"Retry", "The clock did not answer", heard - 1s, heard + 6s},
        {"Retry", "Again", heard - 1s, std::nullopt},
    };
    EXPECT_EQ(BoxFaults(boxes, heard, 5s),
              (std::vector<std::string>{"a box after the stop: \"TC100/200\": The download was stopped",
                                        "a box kept the stop waiting: \"Retry\": The clock did not answer",
                                        "a box kept the stop waiting: \"Retry\": Again (never closed)"}));
}

}  // namespace
}  // namespace qv::test
