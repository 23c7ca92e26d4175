#include "session/ModemPort.h"

#include <gtest/gtest.h>

#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "session/SessionTestWindow_test.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::FakeSerialLine;
using Line = FakeSerialLine::Line;

class ModemPortTest : public test::SessionTest {
  protected:
    ModemPort& port() { return window.port; }
    std::chrono::steady_clock::time_point Now() { return clock.SteadyNow(); }
};

TEST_F(ModemPortTest, InitModemSucceedsOnOk) {
    OpenPort();
    SessionState::mAbortCall = SessionState::mModemInitDue = SessionState::mUploadEnded = true;
    Globals::FileOpened = true;
    Globals::InitString = "";
    port().InitModem();

    EXPECT_EQ(modem().CommandTexts(), (std::vector<std::string>{"ATZ", "ATE1Q0V1X4S0=1"}));
    EXPECT_EQ(Globals::InitString, "ATE1Q0V1X4S0=1");
    EXPECT_TRUE(window.HasLine("Initializing Modem"));
    EXPECT_TRUE(window.HasLine("OK"));
    EXPECT_EQ(window.endCount, 0);
    EXPECT_EQ(window.status, "Waiting for next event, press End to Quit.");
    EXPECT_FALSE(SessionState::mAbortCall || SessionState::mModemInitDue || SessionState::mUploadEnded ||
                 Globals::FileOpened);
    EXPECT_TRUE(port().ReceiveBuffer().empty());
    EXPECT_EQ(line().InBufferCount(), 0);
    EXPECT_EQ(window.sendLights, (std::vector<int>{12, 15, 12, 15}));
}

TEST_F(ModemPortTest, InitModemFailuresEndTheSession) {
    struct Case {
        const char* name;
        std::function<void(test::ScriptedModem&, FakeSerialLine&)> setUp;
        const char* line;
    };
    const Case cases[] = {
        {"silent", [](auto& m, auto&) { m.SetSilent(true); },
         "Modem did not respond. Check for correct COM port."},
        {"lower-case ok", [](auto& m, auto&) { m.SetAnswer("ok"); }, "Modem response error:"},
        {"carrier", [](auto& m, auto&) { m.ForceCarrier(true); },
         "Carrier Detect high after initialization!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SessionTestWindow local;
        ScopedMainWindow scoped(local);
        local.line.SetPortOpen(true);
        c.setUp(local.modem, local.line);
        // A new session each time: the last one's End stopped it.
        SessionState::mStopSession = false;
        const auto start = Now();
        local.port.InitModem();
        EXPECT_TRUE(local.HasLine(c.line));
        EXPECT_EQ(local.endCount, 1);
        EXPECT_FALSE(local.line.PortOpen());  // End closed the port
        if (std::string(c.name) == "silent") {
            EXPECT_GE(Now() - start, 10s);
        }
    }
}

TEST_F(ModemPortTest, InitModemOnADirectLineSendsNothing) {
    Globals::ConnectionType = 2;
    Globals::SessionMode = 4;
    OpenPort();
    window.status = "before";
    const auto start = Now();
    port().InitModem();
    EXPECT_TRUE(modem().Commands().empty());
    EXPECT_EQ(window.status, "");
    EXPECT_GE(Now() - start, 1s);

    Globals::SessionMode = 2;
    SessionState::mAutoStartActive = true;
    Globals::EndTime = classlib::Variant("17:00:00");
    port().InitModem();
    EXPECT_EQ(window.status, "Waiting for next event, press End to Quit. Auto-end at 17:00:00.");
}

TEST_F(ModemPortTest, HangUpModemKeepsItsGuardTimes) {
    for (int pause : {0, 1, 5}) {
        SCOPED_TRACE(pause);
        test::SessionTestWindow local;
        ScopedMainWindow scoped(local);
        Globals::PauseSec[0] = pause;
        local.line.SetPortOpen(true);
        local.modem.Send("");
        local.line.TakeWritten();
        local.line.Output("ATDT555\r");  // online
        const auto start = Now();
        local.port.HangUpModem();
        const auto guard = std::chrono::seconds(std::max(pause, 2));
        const auto& commands = local.modem.Commands();
        ASSERT_EQ(local.modem.CommandTexts(), (std::vector<std::string>{"ATDT555", "+++", "ATH"}));
        EXPECT_GE(commands[1].at - start, guard);
        EXPECT_GE(commands[2].at - commands[1].at, guard);
        EXPECT_GE(Now() - commands[2].at, guard);
        EXPECT_FALSE(local.line.Carrier());
    }

    // Without a carrier: nothing sent, no wait.
    OpenPort();
    const auto start = Now();
    port().HangUpModem();
    EXPECT_TRUE(modem().Commands().empty());
    EXPECT_LT(Now() - start, 100ms);
}

// End (the window's, or a stop's) during the modem's preparation closes the
// port: InitModem returns at once, sends nothing more and leaves End's flags.
TEST_F(ModemPortTest, EndDuringThePreparationEndsItAtOnce) {
    struct Case {
        const char* name;
        int endAtMs;
        bool online;
        bool silent;
        std::vector<std::string> sentBefore;
    };
    // The first pause 3 s, the second 1 s: hang-up guards 3 s each, ATZ at 0 s
    // (9 s online), the initialisation 3 s later, its answer awaited from 1 s
    // after that, then the first pause once more.
    const Case cases[] = {
        {"hang-up, first guard", 1000, true, false, {"ATDT555"}},
        {"hang-up, after +++", 4000, true, false, {"ATDT555", "+++"}},
        {"after ATZ", 1000, false, false, {"ATZ"}},
        {"awaiting the answer", 6000, false, true, {"ATZ", "ATE1Q0V1X4S0=1"}},
        {"last pause", 5000, false, false, {"ATZ", "ATE1Q0V1X4S0=1"}},
    };
    Globals::PauseSec = {3, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SessionTestWindow local;
        ScopedMainWindow scoped(local);
        SessionState::Reset();
        SessionState::mModemInitDue = true;
        local.line.SetPortOpen(true);
        if (c.online) local.line.Output("ATDT555\r");
        local.modem.SetSilent(c.silent);
        std::vector<std::string> sentBefore;
        std::chrono::steady_clock::time_point ended{};
        events::Timer::SingleShot(c.endAtMs, [&] {
            sentBefore = local.modem.CommandTexts();
            local.EndButton_Click();
            ended = Now();
        });
        EXPECT_NO_THROW(local.port.InitModem());
        ASSERT_NE(ended, std::chrono::steady_clock::time_point{});
        EXPECT_LT(Now() - ended, 100ms);
        EXPECT_EQ(sentBefore, c.sentBefore);
        // Only End's own hang-up came after, cut short for a silent modem.
        std::vector<std::string> expected = c.sentBefore;
        for (const char* command : {"+++", "ATH", "ATE1Q0V1X4S0=0"})
            if (!c.silent || std::string(command) != "ATE1Q0V1X4S0=0") expected.push_back(command);
        EXPECT_EQ(local.modem.CommandTexts(), expected);
        EXPECT_FALSE(local.line.PortOpen());
        EXPECT_TRUE(SessionState::mAbortCall && SessionState::mModemInitDue);
        EXPECT_FALSE(local.HasLine("Modem did not respond"));
    }
}

TEST_F(ModemPortTest, ResetModemDropsDtrUntilTheCarrierFalls) {
    OpenPort();
    line().Output("ATDT555\r");
    ASSERT_TRUE(line().Carrier());
    line().Push("left over");
    port().ResetModem();
    const std::vector<FakeSerialLine::LineEvent> expected = {{Line::Open, true, {}},     {Line::Dtr, true, {}},
                                                             {Line::Carrier, true, {}},  {Line::Dtr, false, {}},
                                                             {Line::Carrier, false, {}}, {Line::Dtr, true, {}}};
    EXPECT_EQ(line().History(), expected);
    EXPECT_EQ(line().InBufferCount(), 0);
    EXPECT_TRUE(window.HasLine("Reset Modem - Drop DTR"));
    EXPECT_TRUE(window.HasLine("Reset Modem - Raise DTR"));
    EXPECT_EQ(window.endCount, 0);

    // On a direct line only the buffers are discarded.
    Globals::ConnectionType = 2;
    window.lines.clear();
    line().Push("x");
    port().ResetModem();
    EXPECT_TRUE(window.lines.empty());
    EXPECT_EQ(line().InBufferCount(), 0);
}

TEST_F(ModemPortTest, WaitsOnThePortAreBounded) {
    OpenPort();
    modem().IgnoreDtr(true);
    line().Output("ATDT555\r");
    auto start = Now();
    port().ResetModem();
    EXPECT_GE(Now() - start, ModemPort::kCarrierDropLimit);
    EXPECT_TRUE(window.HasLine("Carrier did not drop"));
    EXPECT_EQ(window.endCount, 1);

    // Output that never leaves.
    Globals::ConnectionType = 2;
    OpenPort();
    SessionState::mStopSession = false;
    line().SetOutputPending(5);
    start = Now();
    port().CommPut("data");
    EXPECT_GE(Now() - start, ModemPort::kDrainStallLimit);
    EXPECT_FALSE(line().PortOpen());  // End closed it
    EXPECT_TRUE(window.HasLine("Port output did not drain"));
    EXPECT_EQ(window.endCount, 2);
    EXPECT_EQ(window.sendLights.back(), ModemPort::kSendAtRest);
}

// A carrier that does not fall keeps ResetModem waiting up to 10 s: a stop
// ends that wait at once, the program's (the flags only, the port still
// open) or End's (it closes the port), with DTR raised again for the next
// open and no row of a carrier that did not drop.
TEST_F(ModemPortTest, AStopEndsTheWaitForTheCarrierToDrop) {
    struct Case {
        const char* name;
        std::function<void(test::SessionTestWindow&)> stop;
    };
    const Case cases[] = {
        {"the program's stop", [](auto&) { SessionState::mUnloading = true; }},
        {"End", [](auto& w) { w.EndButton_Click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SessionTestWindow local;
        ScopedMainWindow scoped(local);
        SessionState::Reset();
        local.line.SetPortOpen(true);
        local.modem.IgnoreDtr(true);
        local.line.Output("ATDT555\r");
        events::Timer::SingleShot(500, [&] { c.stop(local); });
        const auto start = Now();
        {
            // As in a session: a handler on the stack.
            events::HandlerScope session;
            EXPECT_NO_THROW(local.port.ResetModem());
        }
        EXPECT_LT(Now() - start, 4s);
        EXPECT_FALSE(local.HasLine("Carrier did not drop"));
        EXPECT_FALSE(local.HasLine("Raise DTR"));
        EXPECT_TRUE(local.line.DTREnable());
        EXPECT_EQ(local.endCount, std::string(c.name) == "End" ? 1 : 0);
    }
    SessionState::Reset();
}

// Output that does not leave keeps CommPut waiting up to its stall limit: the
// program's stop (the flags only, the port still open) and End's end that
// wait at once, without the row of a stalled port or a second End.
TEST_F(ModemPortTest, AStopEndsTheWaitForTheOutputToLeave) {
    for (const bool program : {true, false}) {
        SCOPED_TRACE(program ? "the program's stop" : "End's stop");
        test::SessionTestWindow local;
        ScopedMainWindow scoped(local);
        SessionState::Reset();
        Globals::ConnectionType = 2;
        local.line.SetPortOpen(true);
        local.line.SetOutputPending(5);
        events::Timer::SingleShot(500, [&] { (program ? SessionState::mUnloading : SessionState::mEnding) = true; });
        const auto start = Now();
        {
            events::HandlerScope session;
            EXPECT_NO_THROW(local.port.CommPut("data"));
        }
        EXPECT_LT(Now() - start, 2s);
        EXPECT_FALSE(local.HasLine("Port output did not drain"));
        EXPECT_EQ(local.endCount, 0);
        EXPECT_EQ(local.sendLights.back(), ModemPort::kSendAtRest);
    }
    SessionState::Reset();
}

TEST_F(ModemPortTest, CommGetAndCommGetText) {
    OpenPort();
    EXPECT_EQ(port().CommGet(), "");
    line().Push("abc");
    EXPECT_EQ(port().CommGet(), "abc");
    line().Push("xyz");
    const auto start = Now();
    EXPECT_EQ(port().CommGetText(1000, 100), "xyz");
    EXPECT_GE(Now() - start, 1s);
    EXPECT_EQ(line().Timeout(), 100);
    line().SetPortOpen(false);
    EXPECT_THROW(port().CommPut("x"), classlib::RuntimeError);
}

}  // namespace
}  // namespace qv
