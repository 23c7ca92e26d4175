#include "zon/ZonCommLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "comm/ProtocolChar.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/PseudoTerminal.h"
#include "zon/ZonSerialFixture_test.h"
#include "zon/ZonUpload.h"

namespace qv {
namespace {

using classlib::Variant;
using test::SimulatedZonTerminal;
using testing::ElementsAre;
using P = ProtocolChar;

// The punch file's lines of the two punches of the fixture, clock 101.
const std::string kTcdIn =
    "\"101\",\"1\",\"357\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"1\"\r\n";
const std::string kTcdOut =
    "\"101\",\"2\",\"357\",\"\",\"\",\"\",\"\",\"O\",\"2024/3/15\",\"12:00\",\"\",\"\",\"\",\"1\"\r\n";

class ZonCommLoopTest : public test::ZonSerialTest {};

TEST_F(ZonCommLoopTest, DirectLineTerminalCallsInUploadsAndTheBatchReachesTheDatabase) {
    SimulatedZonTerminal& terminal = Terminal(Upload({test::kPunchIn, test::kPunchOut}));
    window.afterInit = {[&] { terminal.CallIn(); }};

    ZonCommLoop::CommLoop();

    EXPECT_TRUE(terminal.Done());
    // ENQ to the call, ACK to the header and the two punches, one EOT at the end.
    EXPECT_EQ(line.Written(), P::ENQ() + P::ACK() + P::ACK() + P::ACK() + P::EOT());
    EXPECT_EQ(Text(PunchFile()), kTcdIn + kTcdOut);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00"));
    EXPECT_EQ(Text(Archive()), kTcdIn + kTcdOut);
    EXPECT_EQ(line.LineSettings().rate, 9600);
    for (const char* text : {" Opening Com Port", " Connected", " Reading Header Packet",
                             " End of transmission", " EOT Sent", " Transfer Complete"}) {
        EXPECT_TRUE(window.HasLine(text)) << text;
    }
    EXPECT_TRUE(HasEvent("Start of call | Terminal Upload Type = F"));
    EXPECT_TRUE(HasEvent("Open Comm | Port = 2 Mode = (serial) End at NONE"));
    // The call is over: clock forgotten, modem due for initialisation, session ended by End.
    EXPECT_EQ(Globals::ClockName, "");
    EXPECT_EQ(window.endCalls, 1);
    EXPECT_EQ(window.endActions, 1);
    EXPECT_FALSE(line.PortOpen());
}

TEST_F(ZonCommLoopTest, WrongCheckCharacterGetsNakAndTheResentPacketIsStoredOnce) {
    auto options = Upload({test::kPunchIn, test::kPunchOut});
    options.badCheck = {1};
    SimulatedZonTerminal& terminal = Terminal(options);
    window.afterInit = {[&] { terminal.CallIn(); }};

    ZonCommLoop::CommLoop();

    EXPECT_EQ(terminal.Naks(), 1);
    EXPECT_EQ(line.Written(), P::ENQ() + P::ACK() + P::ACK() + P::NAK() + P::ACK() + P::EOT());
    EXPECT_EQ(Text(PunchFile()), kTcdIn + kTcdOut);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00"));
    EXPECT_TRUE(window.HasLine("*"));
    EXPECT_TRUE(HasEvent("Packet resent:  | " + terminal.Sent()[2]));
}

TEST_F(ZonCommLoopTest, APacketThatNeverPassesItsCheckEndsTheCallAndTheTerminalKeepsItsPunches) {
    auto options = Upload({test::kPunchIn, test::kPunchOut});
    options.badCheck = {1};
    options.alwaysBadCheck = true;
    SimulatedZonTerminal& terminal = Terminal(options);
    window.afterInit = {[&] { terminal.CallIn(); }};

    ZonCommLoop::CommLoop();

    EXPECT_EQ(terminal.Naks(), ZonUpload::kMaxBadPacketsInARow);
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(HasEvent("Upload aborted | 10 packets in a row failed their check"));
}

TEST_F(ZonCommLoopTest, ModemCallRingsConnectsUploadsWithModemFramesAndDropsTheLine) {
    Globals::ConnectionType = 1;
    SimulatedZonTerminal& terminal = Terminal(Upload({test::kPunchIn, test::kPunchOut}));
    window.afterInit = {[&] { terminal.CallIn(); }};

    ZonCommLoop::CommLoop();

    EXPECT_TRUE(terminal.Done());
    EXPECT_EQ(terminal.Acks(), 3);
    const std::string written = line.Written();
    EXPECT_NE(written.find(P::ENQ() + P::ACK4() + P::ACK4() + P::ACK4() + P::EOT4()), std::string::npos);
    EXPECT_EQ(Text(PunchFile()), kTcdIn + kTcdOut);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00"));
    // Opened at 1200, then the rate of the connection.
    EXPECT_EQ(line.LineSettings().rate, 2400);
    for (const char* text : {" Ring Detected", " CONNECT 2400", " End of transmission", " Drop DTR"})
        EXPECT_TRUE(window.HasLine(text)) << text;
    EXPECT_TRUE(HasEvent("Open Comm | Port = 2 Mode = (modem) "));
    // The DTR drop of the end of the call, then the modem reset raises it again.
    std::vector<bool> dtr;
    for (const auto& e : line.History())
        if (e.line == test::FakeSerialLine::Line::Dtr) dtr.push_back(e.state);
    EXPECT_THAT(dtr, testing::IsSupersetOf({false, true}));
    EXPECT_FALSE(modem.Online());
    // The modem was initialised again for the next call before End.
    const auto commands = modem.CommandTexts();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATZ"), 2);
}

TEST_F(ZonCommLoopTest, FailedIncomingCallIsEndedAndAWandCallGoesToTheWandSession) {
    Globals::ConnectionType = 1;
    window.afterInit = {[&] { line.Push("\r\nNO CARRIER\r\n"); },
                        [&] {
                            Globals::TerminalType = 4;
                            modem.Ring(1);
                        }};

    ZonCommLoop::CommLoop();

    EXPECT_TRUE(window.HasLine(" Incoming Call Failed: NO CARRIER\r\n"));
    EXPECT_TRUE(window.HasLine(" Mode reset completed"));
    EXPECT_TRUE(HasEvent("Inbound Call Failed | NO CARRIER"));
    EXPECT_EQ(window.wandSessions, 1);
    EXPECT_EQ(window.endCalls, 2);
    // A wand on a modem opens at the override rate; the connection sets its own.
    EXPECT_TRUE(window.HasLine(" CONNECT 2400"));
    EXPECT_EQ(line.Written().find(P::ENQ()), std::string::npos);
}

// A call that drops after its first punch, then a good one; the session goes on.
class ZonDroppedCallTest : public test::ZonSerialTest {
  protected:
    void DropAndCallAgain(const std::string& failure) {
        auto dropping = Upload({test::kPunchIn, test::kPunchOut});
        dropping.dropAfterPunches = 1;
        SimulatedZonTerminal& first = Terminal(dropping);
        window.afterInit = {[&] { first.CallIn(); }, [&] { Terminal(Upload({test::kPunchOut})).CallIn(); }};

        ZonCommLoop::CommLoop();

        EXPECT_TRUE(first.Dropped());
        EXPECT_TRUE(terminals.back()->Done());
        EXPECT_EQ(window.CountLines(failure), 1);
        EXPECT_EQ(window.CountLines(" Upload Incomplete"), 1);
        // The second call took the number that the deleted file had.
        EXPECT_EQ(Text(PunchFile()), kTcdOut);
        EXPECT_EQ(window.imports, 1);
        EXPECT_THAT(Rows(), ElementsAre("O /12:00"));
    }
};

TEST_F(ZonDroppedCallTest, DirectLineFallsSilent) {
    DropAndCallAgain(" Time out in BuildRecord. Upload aborted.");
}

TEST_F(ZonDroppedCallTest, ModemLosesItsCarrier) {
    Globals::ConnectionType = 1;
    DropAndCallAgain(" Error - Carrier detect timeout.");
}

// End (the window's, or a stop's) while the program waits for the terminal's
// next punch: the call ends without reading the port End closed, so with no
// false error, and the terminal keeps what it was not sent its EOT for.
TEST_F(ZonCommLoopTest, EndWhileAwaitingThePunchesEndsTheCallWithoutTouchingTheClosedPort) {
    auto slow = Upload({test::kPunchIn, test::kPunchOut});
    // Silent after the first punch: the program waits for the next one.
    slow.dropAfterPunches = 1;
    SimulatedZonTerminal& terminal = Terminal(slow);
    window.afterInit = {[&] { terminal.CallIn(); }};
    events::Timer user(100);
    user.Elapsed.Connect([&] {
        if (terminal.PunchesAcknowledged() >= 1 && line.PortOpen()) window.EndButton_Click();
    });
    user.Start();

    ZonCommLoop::CommLoop();
    user.Stop();

    EXPECT_EQ(terminal.PunchesAcknowledged(), 1);
    EXPECT_FALSE(terminal.Done());
    EXPECT_FALSE(line.PortOpen());
    for (const std::string& row : zon.LogRows()) {
        EXPECT_EQ(row.find("Step Error"), std::string::npos) << row;
        EXPECT_EQ(row.find("Time out"), std::string::npos) << row;
    }
    EXPECT_TRUE(HasEvent("End of call"));
}

// End between the EOTs that close a host call: the stop ended the end of the
// call, and no row blames the port End closed.
TEST_F(ZonCommLoopTest, EndBetweenTheClosingEotsIsSaidToHaveEndedTheCall) {
    zon.install.folder.WriteTextFile("SettingsOverride.txt", "eotquantity=3\r\neotinterval=2\r\n");
    SimulatedZonTerminal& terminal = Terminal(Upload({test::kPunchIn}));
    window.afterInit = {[&] { terminal.CallIn(); }};
    std::optional<std::chrono::steady_clock::time_point> endedAt;
    events::Timer user(50);
    user.Elapsed.Connect([&] {
        if (terminal.Eots() < 1 || endedAt) return;
        endedAt = classlib::TheClock().SteadyNow();
        window.EndButton_Click();
    });
    user.Start();

    ZonCommLoop::CommLoop();
    user.Stop();

    ASSERT_TRUE(endedAt);
    EXPECT_LT(classlib::TheClock().SteadyNow() - *endedAt, std::chrono::seconds(1));
    EXPECT_EQ(terminal.Eots(), 1);
    for (const std::string& row : zon.LogRows()) {
        EXPECT_EQ(row.find("Error in EndCall"), std::string::npos) << row;
        EXPECT_EQ(row.find("Operation valid only when the port is open"), std::string::npos) << row;
    }
    EXPECT_TRUE(HasEvent("End of call stopped | The session was ended"));
    EXPECT_TRUE(window.HasLine(" End of call stopped: The session was ended"));
    EXPECT_FALSE(window.HasLine(" EOT Sent"));
    // The punch file was on the disk and known to the recovery before the first EOT.
    EXPECT_EQ(Text(PunchFile()), kTcdIn);
}

TEST_F(ZonCommLoopTest, TableRequestGetsOneEotThenTheTablesThenTheFinalEots) {
    zon.install.folder.WriteTextFile("SettingsOverride.txt", "eotquantity=2\r\n");
    test::WorkingFolder::Insert(zon.clockDatabase, "DeptCodes", {{"Department", 7}});
    test::WorkingFolder::Insert(zon.clockDatabase, "JobCodes", {{"JobNumber", "J1"}});
    auto options = Upload({test::kPunchIn});
    options.requestTables = true;
    SimulatedZonTerminal& terminal = Terminal(options);
    window.afterInit = {[&] { terminal.CallIn(); }};

    ZonCommLoop::CommLoop();

    EXPECT_TRUE(terminal.Done());
    EXPECT_EQ(terminal.Eots(), 3);
    const std::string fs = P::FS();
    EXPECT_THAT(terminal.TableFrames(),
                ElementsAre(fs + "LEVEL1", "357" + fs + "Pat Doe", fs + "LEVEL2", "7", fs + "LEVEL3", "J1"));
    EXPECT_TRUE(window.HasLine(" End of upload"));
    EXPECT_TRUE(window.HasLine(" Final EOT Sent"));
    EXPECT_FALSE(ZonSerialCall::mTablesRequested);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/"));
}

TEST_F(ZonCommLoopTest, HoursInquiriesAreAnsweredOnceEach) {
    zon.AddPunch(357, "I", zon.today, "08:00");
    zon.AddPunch(357, "O", zon.today, "", "12:00");
    SimulatedZonTerminal& terminal = Terminal({});
    const std::string fs = P::FS();
    window.afterInit = {[&] {
        terminal.Inquire("ACME" + fs + "357" + fs + "3/15/2024 17:30");
        terminal.Inquire("ACME" + fs + "999" + fs + "3/15/2024 17:30");
        terminal.Inquire("ACME" + fs + fs + "3/15/2024 17:30");
    }};
    // The outbound step of an Auto session ends it after a few turns: one turn a line.
    Globals::SessionMode = 2;
    int turns = 0;
    ZonCommLoop::OutBound = [&] {
        if (++turns == 5) window.EndButton_Click();
    };

    ZonCommLoop::CommLoop();

    EXPECT_THAT(terminal.HoursReplies(),
                ElementsAre("Pat Doe" + fs + "4" + fs + "4", fs + "0" + fs + "0", ""));
    EXPECT_EQ(line.Written(), "Pat Doe" + fs + "4" + fs + "4\r\n" + fs + "0" + fs + "0\r\n\r\n");
}

TEST_F(ZonCommLoopTest, ConnectLineGivesTheRate) {
    struct Case {
        const char* line;
        const char* rate;
    };
    for (const Case c :
         {Case{"CONNECT 2400\r\n", "2400"}, Case{"CONNECT\r\n", "300"}, Case{"CONNECT 9\r\n", "300"},
          Case{"CONNECT 14400/ARQ\r\n", "14400"}, Case{"OK\r\nCONNECT 1200\r\n", "1200"}}) {
        const std::string text = c.line;
        EXPECT_EQ(ZonCommLoop::ConnectRate(text, text.find("CONNECT")), c.rate) << c.line;
    }
}

TEST_F(ZonCommLoopTest, PortMappedToAMissingDeviceEndsTheSessionAndSaysWhichDevice) {
    serial::SerialPort missing([](int) { return std::string("/dev/qv-no-such-tty"); });
    test::ZonSerialTestWindow missingWindow(missing);
    ScopedMainWindow scoped(missingWindow);
    ZonCommLoop::CommLoop();

    ASSERT_EQ(boxes.Prompts().size(), 1u);
    const std::string prompt = boxes.Prompts()[0];
    EXPECT_EQ(prompt.rfind("Select valid Com Port and then restart.\r\n", 0), 0u) << prompt;
    EXPECT_NE(prompt.find("/dev/qv-no-such-tty"), std::string::npos) << prompt;
    EXPECT_EQ(boxes.Shown()[0].title, "Invalid Com Port");
    EXPECT_TRUE(HasEvent("Invalid Com Port | COM2: Invalid port number (/dev/qv-no-such-tty: "));
    EXPECT_EQ(missingWindow.endActions, 1);
}

TEST_F(ZonCommLoopTest, TheWindowIsServedDuringTheOneSecondPace) {
    // End pressed between two turns is handled at once, not at the next turn.
    std::chrono::steady_clock::time_point due, handled;
    window.afterInit = {[&] {
        due = zon.clock.SteadyNow() + std::chrono::milliseconds(300);
        events::Timer::SingleShot(300, [&] {
            handled = zon.clock.SteadyNow();
            window.EndButton_Click();
        });
    }};
    ZonCommLoop::CommLoop();
    ASSERT_EQ(window.endActions, 1);
    EXPECT_LT(handled - due, std::chrono::milliseconds(50));
}

TEST_F(ZonCommLoopTest, AutomaticSessionEndsAtItsEndTimeThatDayOrTheNext) {
    struct Case {
        const char* endTime;
        classlib::OleDate endedBy;
    };
    for (const Case c : {Case{"10:50", classlib::DateTimeSerial(2024, 3, 15, 10, 50, 2)},
                         Case{"10:44", classlib::DateTimeSerial(2024, 3, 16, 10, 44, 2)}}) {
        SCOPED_TRACE(c.endTime);
        const classlib::OleDate start = classlib::Now();
        SessionState::mAutoStartActive = true;
        Globals::AutoStartMode = 3;
        Globals::EndTime = Variant(c.endTime);
        window.endActions = 0;
        window.afterInit = {[] {}};
        // A day of one-second turns: coarse steps keep it quick.
        zon.clock.SetYieldStep(std::chrono::milliseconds(100));

        ZonCommLoop::CommLoop();

        EXPECT_EQ(window.endActions, 1);
        EXPECT_TRUE(SessionState::mAutoStartActive);
        EXPECT_GE(classlib::Now(), classlib::DateAdd("n", -1, c.endedBy));
        EXPECT_LE(classlib::Now(), c.endedBy);
        EXPECT_GT(classlib::Now(), start);
        zon.clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0)));
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The same upload through the real serial port on a pseudo-terminal.
class ZonPseudoTerminalTest : public test::ZonSerialTest {
  protected:
    ZonPseudoTerminalTest() : port(pty.Resolver()), ptyWindow(port) {
        MainWindow::Register(&ptyWindow);
        // Small steps: the terminal answers in real time while the loop waits in virtual time.
        zon.clock.SetYieldStep(std::chrono::microseconds(10));
    }

    test::PseudoTerminal pty;
    serial::SerialPort port;
    test::ZonSerialTestWindow ptyWindow;
};

TEST_F(ZonPseudoTerminalTest, TerminalOnAPseudoTerminalUploadsItsPunches) {
    ASSERT_GE(pty.MasterFd(), 0);
    SimulatedZonTerminal terminal(Upload({test::kPunchIn, test::kPunchOut}));
    terminal.Attach(pty);
    ptyWindow.afterInit = {[&] { terminal.CallIn(); }};

    ZonCommLoop::CommLoop();

    EXPECT_TRUE(terminal.Done());
    EXPECT_EQ(terminal.Acks(), 3);
    EXPECT_EQ(Text(PunchFile()), kTcdIn + kTcdOut);
    EXPECT_THAT(Rows(), ElementsAre("I 08:00/", "O /12:00"));
}

}  // namespace
}  // namespace qv
