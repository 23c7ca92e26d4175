// Every family's Auto session, while its next entry is not due yet: the
// status line names the entry and the date and time it is due, and the
// communications window says it once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anviz_handpunch/DSeriesSession.h"
#include "anviz_handpunch/TcSession.h"
#include "ats/AtsAutoStatus.h"
#include "ats/AtsCommLoop.h"
#include "core/ClockEntry.h"
#include "core/EventSchedule.h"
#include "core/FakeMainView.h"
#include "core/FakePollList_test.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionState.h"
#include "fingerprint/Kx7PollSession.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/VbDate.h"
#include "zon/ZonOutBound.h"

namespace qv {
namespace {

// Stands in for the main window: it hands the sessions a poll list and schedule the test fills,
// and keeps each log line and status caption in order so the test can compare them afterwards.
class WaitWindow : public test::NullMainWindow {
  public:
    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        lines.push_back(classlib::CompositeFormatList(format, values));
    }
    std::string StatusCaption() const override { return captions.empty() ? "" : captions.back(); }
    void SetStatusCaption(const std::string& caption) override {
        captions.push_back(caption);
        // The fingerprint session waits in place: the user ends it once it said what it waits for.
        if (caption.starts_with("Next poll: ")) SessionState::mStopSession = stopOnWait;
    }
    IPollList* PollListGrid() override { return &grid; }
    EventSchedule* Schedule() override { return &schedule; }

    test::FakePollList grid;
    EventSchedule schedule;
    std::vector<std::string> lines;
    std::vector<std::string> captions;
    // The "Next poll: " caption assigns this value to the stop flag, so while it is false such a
    // caption also clears the flag.
    bool stopOnWait = false;
};

struct Family {
    const char* name;
    int32_t terminalType;
    int32_t connectionType;
    // One step of the family's Auto session.
    std::function<void(WaitWindow&)> step;
    // The exact text the status line must show after two steps.
    const char* caption;
};

class AutoWaitStatusTest : public ::testing::TestWithParam<Family> {
  protected:
    // The clock stands at 10:00 on 3/15/2024, so an entry at 11:30 is ninety minutes ahead and
    // falls on the same day.
    AutoWaitStatusTest() {
        clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 0)));
        MainWindow::Register(&window);
        SessionState::Reset();
    }
    // The window is unregistered here, before the members are destroyed, so that no pointer to it
    // outlives it. The globals are shared by the whole process and must not carry one family's
    // values into later tests.
    ~AutoWaitStatusTest() override {
        MainWindow::Register(nullptr);
        SessionState::Reset();
        Globals::TerminalType = 5;
        Globals::ConnectionType = 4;
        Globals::SessionMode = 0;
    }

    classlib::VirtualClock clock;
    // Declared after the clock it refers to, so it is destroyed first.
    classlib::ScopedClock scoped{clock};
    WaitWindow window;
};

TEST_P(AutoWaitStatusTest, TheStatusLineNamesTheNextEntryAndItsTime) {
    const Family& family = GetParam();
    Globals::TerminalType = family.terminalType;
    Globals::ConnectionType = family.connectionType;
    Globals::SessionMode = 2;
    // Both times lie after 10:00, so neither entry is due; the caption must name the earlier one.
    window.grid.rows = {{"1", "Warehouse", "127.0.0.1:4002", true, "11:30", "F"},
                        {"2", "Front Door", "127.0.0.1:4003", true, "14:00", "F"}};
    // The schedule is loaded from the grid, so the rows must be in place first.
    window.schedule.LoadFrom(&window.grid);
    window.grid.MoveFirst();
    SessionState::mCurrentPollEntry = window.grid.Bookmark();
    SessionState::mRestartPollList = true;
    // With a caption already present, back() stays valid even if a step sets none, and the
    // comparison then fails on this text.
    window.captions.push_back("Polling Ethernet Terminals");

    // Two turns of the session while it waits: the line is said once.
    family.step(window);
    family.step(window);

    // The fingerprint wait clears the line when it is ended.
    if (window.captions.back().empty()) window.captions.pop_back();
    EXPECT_EQ(window.captions.back(), family.caption);
    int said = 0;
    // Only the end of the line is compared, so whatever precedes it does not matter; each match
    // adds one.
    for (const auto& line : window.lines) said += line.ends_with(" Next poll: Warehouse at 3/15/2024 11:30:00 AM");
    // Each fingerprint step is a complete wait, started and ended anew, so two steps say the line
    // twice; the other families must say it once over both.
    EXPECT_EQ(said, std::string(family.name) == "fingerprint" ? 2 : 1);
}

const char* const kPlain = "Next poll: Warehouse at 3/15/2024 11:30:00 AM, press End to Quit.";
const char* const kZon = "Waiting for next event, press End to Quit. Next poll: Warehouse at 3/15/2024 11:30:00 AM.";

// Runs one whole wait: the caption raises the stop flag, which ends the poll with an empty result.
// The flag is lowered afterwards so that the second step can wait again.
void Fingerprint(WaitWindow& window) {
    window.stopOnWait = true;
    // Built by hand with the name and time of the grid's first row, so the same caption is
    // expected.
    const auto entry = NewClockEntry("Warehouse", "127.0.0.1:4002", classlib::Variant(classlib::TimeSerial(11, 30, 0)),
                                     true, 1);
    FakeMainView view;
    EXPECT_EQ(Kx7PollSession::PollKx7Clock(*entry, view), "");
    SessionState::mStopSession = false;
}

INSTANTIATE_TEST_SUITE_P(
    Families, AutoWaitStatusTest,
    ::testing::Values(Family{"ZON", 1, 4, [](WaitWindow&) { ZonOutBound::OutBound(); }, kZon},
                      Family{"HandPunch", 3, 4, [](WaitWindow&) { ZonOutBound::OutBound(); }, kZon},
                      Family{"ATS", 2, 4,
                             [](WaitWindow&) {
                                 // Static, so both steps hand the loop the same status object.
                                 static AtsAutoStatus status;
                                 AtsCommLoop::OutBoundATS(status);
                             },
                             kPlain},
                      Family{"DSeries", 11, 5, [](WaitWindow&) { DSeriesSession::OutBoundTCB(); }, kPlain},
                      Family{"TC", 10, 2, [](WaitWindow&) { TcSession::OutBoundTC(); }, kPlain},
                      Family{"fingerprint", 5, 4, Fingerprint, kPlain}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
