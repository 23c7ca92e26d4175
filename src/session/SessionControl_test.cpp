/*
 * Drives SessionControl through its buttons and Automate, with the family entry points of
 * SessionFamilies replaced by lambdas that record what they see or press End themselves. A test
 * sets the terminal type, connection type and start settings in Globals, fills the poll list's
 * table, presses a button and then reads the window's texts and flags, the modem's commands and
 * SessionState. The button calls return only when the loop has returned, so checks on the running
 * session sit inside the lambdas or in timers that fire during a wait. Globals, SessionState and
 * SessionFamilies are shared by the whole process, so their order of setting matters within a
 * test.
 */
#include "session/SessionControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "core/TestEventLog_test.h"
#include "session/SessionTestWindow_test.h"
#include "session/TermPoll.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;
using classlib::TimeSerial;
using classlib::Variant;

// Replaces the modal showing of the poll list, which would otherwise wait for a user, by a handler
// that answers at once. A test may install another handler for a different answer; the destructor
// still puts back the one that was there before the fixture.
class SessionControlTest : public test::SessionTest {
  protected:
    // SetModalHandler hands back the handler it replaces, and that is kept for the destructor. The
    // count goes up before the list is confirmed, so a test can tell a refusal that came before
    // the list from one that came after it.
    SessionControlTest() {
        // The user confirms the poll list at once.
        previousHandler = TermPoll::SetModalHandler([this](TermPoll& w) {
            ++pollListShown;
            w.PollSelections();
        });
    }
    // The handler captures this, so leaving it installed would let a later showing call into a
    // destroyed fixture.
    ~SessionControlTest() override { TermPoll::SetModalHandler(previousHandler); }

    // Writes a row straight into the company database, so rows have to be added before the button
    // that reads them is pressed. A selected row stores -1, the database's own value for true, and
    // a Null dialTime means the entry has no dial time.
    void AddEntry(int id, const std::string& name, const std::string& phone, bool selected,
                  Variant dialTime) {
        test::WorkingFolder::Insert(installation.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id},
                                     {"LocationName", name},
                                     {"LocationPhone", phone},
                                     {"SelectToDial", selected ? -1 : 0},
                                     {"DialTime", dialTime},
                                     {"DialType", "F"}});
    }
    // The name of the row a session was started on, read from the poll list.
    std::string CurrentEntryName() {
        // The current entry is kept as a bookmark, not as a row number, so the grid is moved to it
        // before the name is read. The grid pointer is used unchecked: call this from within a
        // session's loop, while the poll list is loaded.
        IPollList& grid = *window.control.PollListGrid();
        grid.SetBookmark(SessionState::mCurrentPollEntry);
        return grid.CellText(IPollList::kLocationName);
    }
    SessionControl& control() { return window.control; }

    TermPoll::ModalHandler previousHandler;
    MessageBoxRecorder boxes;
    // The poll list's showings.
    int pollListShown = 0;
};

// The escape has to come first, since a modem in a call takes no commands before it; then the
// hang-up, then the setup string whose S0=0 turns auto-answer off. The port may close only after
// these have been sent. The stop flags and the dial attempts, raised to 3, keep a loop that is
// still on the stack from dialing again.
TEST_F(SessionControlTest, EndOnAModemDisablesAutoAnswerAndClosesThePort) {
    OpenPort();
    control().DisableControls();
    control().EndButton_Click();
    EXPECT_EQ(modem().CommandTexts(), (std::vector<std::string>{"+++", "ATH", "ATE1Q0V1X4S0=0"}));
    EXPECT_EQ(modem().AutoAnswerRings(), 0);
    EXPECT_FALSE(line().PortOpen());
    EXPECT_TRUE(SessionState::mStopSession && SessionState::mAbortCall);
    EXPECT_EQ(SessionState::mDialAttempts, 3);
    EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
    EXPECT_TRUE(window.controlsEnabled);
    EXPECT_FALSE(window.endEnabled);

    // A serial line is only closed.
    Globals::ConnectionType = 2;
    // The End above closed the port, so it is opened again, and what the line has been sent so far
    // is taken away. An empty Written() then proves that this End sent nothing at all.
    OpenPort();
    line().TakeWritten();
    control().EndButton_Click();
    EXPECT_EQ(line().Written(), "");
    EXPECT_FALSE(line().PortOpen());
}

// End's hang-up waits for each of the modem's answers, at most the modem
// pause and never less than the escape's 1 s guard, and 2 s in all, so it
// fits the 5 s End has on a loaded machine too: a silent modem's script is
// cut short as the program's close (SIGTERM, the window's close) cuts it,
// before it or in the middle of it, and DTR drops, on which a modem hangs up
// at once.
TEST_F(SessionControlTest, EndsHangUpFitsFiveSecondsAndTheProgramsCloseCutsItShort) {
    using namespace std::chrono_literals;
    // One End per row: the modem's pause, whether it answers, when the close comes, and what must
    // then have been sent and how long it may have taken.
    struct Case {
        const char* name;
        int pause;
        bool silentModem;
        // When the close comes: -1 before End, 0 never, else ms into the hang-up.
        int closeAtMs;
        std::vector<std::string> sent;
        std::chrono::milliseconds took;
        // DTR fell before "Closing Port": the script was cut short.
        bool cut;
    };
    const std::vector<std::string> script = {"+++", "ATH", "ATE1Q0V1X4S0=0"};
    // Traced for a silent modem with pause 3: "+++" goes out at 0 s, "ATH" after the 1 s guard,
    // and the 2 s limit falls while its answer is awaited, so the setup string is not sent. With
    // the close at 1500 ms the same two commands are out and the wait ends half a second earlier.
    // An answering modem needs just the guard time, hence 1000 ms whatever the pause.
    const Case cases[] = {
        {"pause 1", 1, false, 0, script, 1000ms, false},
        {"pause 3", 3, false, 0, script, 1000ms, false},
        {"pause 1, silent modem", 1, true, 0, {"+++", "ATH"}, 2000ms, true},
        {"pause 3, silent modem", 3, true, 0, {"+++", "ATH"}, 2000ms, true},
        {"closing already", 3, false, -1, {}, 0ms, true},
        {"closing midway", 3, true, 1500, {"+++", "ATH"}, 1500ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A window of its own for each row, so that its lines and the modem's command list start
        // empty and the indexes used below hold.
        test::SessionTestWindow local;
        ScopedMainWindow scoped(local);
        SessionState::Reset();
        Globals::PauseSec = {c.pause, 1};
        local.line.SetPortOpen(true);
        // Puts one known command at the front of the modem's list, even in the row where End sends
        // nothing. The checks below count on it: it is erased before the comparison, and "+++" is
        // therefore at index 1.
        local.line.Output("ATDT555\r");
        local.modem.SetSilent(c.silentModem);
        SessionState::mUnloading = c.closeAtMs < 0;
        // Holds how many lines the communications window had when DTR fell, which places the fall
        // in the order of the log. It stays empty if DTR never fell, and a later fall would
        // overwrite it.
        std::optional<size_t> dtrFellAfterLines;
        local.line.OnLineChange([&](test::FakeSerialLine::Line line, bool on) {
            if (line == test::FakeSerialLine::Line::Dtr && !on) dtrFellAfterLines = local.lines.size();
        });
        if (c.closeAtMs > 0) {
            // Fires while the End below is still waiting for the modem, because that wait keeps
            // the message loop running. The second End thus runs inside the first, and the time
            // measured is that of the outer one.
            events::Timer::SingleShot(c.closeAtMs, [&] {
                // As the window's unload: the stop flags, then End.
                SessionState::mUnloading = true;
                local.EndButton_Click();
            });
        }
        const auto start = clock.SteadyNow();
        local.EndButton_Click();
        const auto took = clock.SteadyNow() - start;
        EXPECT_GE(took, c.took);
        EXPECT_LT(took, c.took + 100ms);
        std::vector<std::string> sent = local.modem.CommandTexts();
        sent.erase(sent.begin());
        EXPECT_EQ(sent, c.sent);
        EXPECT_FALSE(local.line.PortOpen());
        // The escape's guard time: at least a modem's 1 s.
        const auto& commands = local.modem.Commands();
        // Index 0 is the dial command, 1 the escape and 2 the hang-up. In the row that is closing
        // already there is just the dial command, so there is no gap to measure.
        if (commands.size() > 2) {
            EXPECT_GE(commands[2].at - commands[1].at, 1s);
        }
        // DTR fell before "Closing Port", not only with the close after it.
        ASSERT_TRUE(dtrFellAfterLines);
        const auto closing = std::find_if(local.lines.begin(), local.lines.end(),
                                          [](const std::string& line) { return line.find("Closing Port") != std::string::npos; });
        ASSERT_NE(closing, local.lines.end());
        // If "Closing Port" is the line at index 4, a fall before it was noted with at most 4
        // lines and a fall by the close after it with at least 5. So "less than or equal" means
        // that DTR was dropped ahead of the close.
        EXPECT_EQ(*dtrFellAfterLines <= static_cast<size_t>(closing - local.lines.begin()), c.cut);
    }
    // The last rows leave mUnloading set, and with it no session would start in whatever runs
    // next.
    SessionState::Reset();
}

// Type 3 over modem, serial, RS-485 LAN and Ethernet, in that order. The total of exactly 4 shows
// that End stops the polling once per press and does not depend on the method.
TEST_F(SessionControlTest, EndStopsHandPunchPollingOnEveryMethod) {
    auto& families = SessionFamilies::Instance();
    const auto savedStop = families.StopRsiPolling;
    const int32_t savedType = Globals::TerminalType;
    const int32_t savedMethod = Globals::ConnectionType;
    int stops = 0;
    families.StopRsiPolling = [&] { ++stops; };
    Globals::TerminalType = 3;
    for (int method : {1, 2, 3, 4}) {
        Globals::ConnectionType = method;
        control().EndButton_Click();
    }
    // The counter is a local captured by reference, so the replaced entry has to be put back
    // before the test returns.
    families.StopRsiPolling = savedStop;
    Globals::TerminalType = savedType;
    Globals::ConnectionType = savedMethod;
    EXPECT_EQ(stops, 4);
}

// A wand set on Ethernet runs the ZON TCP session as a ZON clock does: End stops it.
TEST_F(SessionControlTest, EndStopsTheTcpSessionOfEveryTypeThatRunsIt) {
    auto& families = SessionFamilies::Instance();
    const auto savedStop = families.StopZonHosting;
    const int32_t savedType = Globals::TerminalType;
    const int32_t savedMethod = Globals::ConnectionType;
    std::vector<int> stopped;
    // Records the type instead of counting, so the result shows which of the two types was
    // stopped, and that neither was stopped twice.
    families.StopZonHosting = [&] { stopped.push_back(Globals::TerminalType); };
    Globals::ConnectionType = 4;
    for (int type : {1, 4}) {
        Globals::TerminalType = type;
        control().EndButton_Click();
    }
    families.StopZonHosting = savedStop;
    Globals::TerminalType = savedType;
    Globals::ConnectionType = savedMethod;
    EXPECT_EQ(stopped, (std::vector<int>{1, 4}));
}

// Auto goes by phone number and dial time, not by selection: the first row is selected but has no
// dial time and is passed over, while the unselected "Nine" is taken. It is the first fitting row
// in list order, although "Eleven" comes due sooner.
TEST_F(SessionControlTest, AutoDialsTheFirstEntryWithAPhoneAndADialTime) {
    AddEntry(1, "NoTime", "551", true, Variant::Null());
    AddEntry(2, "Nine", "552", false, Variant(TimeSerial(9, 0, 0)));
    AddEntry(3, "Eleven", "553", false, Variant(TimeSerial(11, 0, 0)));
    std::string started;
    SessionFamilies::Instance().CommLoop = [&] {
        EXPECT_EQ(Globals::SessionMode, 2);
        EXPECT_FALSE(window.controlsEnabled);
        started = CurrentEntryName();
        auto& schedule = control().mEventSchedule();
        EXPECT_EQ(schedule.Count(), 2);
        // The schedule holds the two rows with a dial time, keyed by the row's bookmark. The
        // session starts about 10:00 on the 13th, so 9:00 has already gone by and the entry is due
        // on the 14th.
        EXPECT_EQ(schedule.Item(SessionState::mCurrentPollEntry), DateTimeSerial(2008, 12, 14, 9, 0, 0));
    };
    control().AutoDialButton_Click();
    EXPECT_EQ(started, "Nine");
    EXPECT_TRUE(boxes.Prompts().empty());
}

TEST_F(SessionControlTest, AutomaticAutoStartTakesADialTimeStoredAsANumber) {
    // Other programs declare the column REAL and store the time's serial (0.375 is 9:00).
    {
        // The inner block lets go of the database before AddEntry writes to the file. The table
        // has to be dropped and made anew because the column's declared type is what this test is
        // about.
        auto db = dao::Database::Open(installation.folder.File("company3.mdb").string());
        db->Execute("DROP TABLE PollT");
        db->Execute(
            "CREATE TABLE PollT (LocationID INTEGER, LocationName TEXT, LocationPhone TEXT, "
            "SelectToDial INTEGER DEFAULT 0, DialTime REAL, DialType TEXT, UploadType TEXT)");
    }
    AddEntry(1, "Nine", "551", false, Variant(0.375));
    // Mode 2 is the automatic start that polls, and a begin time of "NONE" starts it without a
    // wait, so Automate goes straight to choosing the entry.
    Globals::AutoStartMode = 2;
    Globals::BeginTime = Variant("NONE");
    std::string started;
    SessionFamilies::Instance().CommLoop = [&] {
        started = CurrentEntryName();
        EXPECT_EQ(control().mEventSchedule().Item(SessionState::mCurrentPollEntry),
                  DateTimeSerial(2008, 12, 14, 9, 0, 0));
        window.EndButton_Click();
    };
    control().Automate();
    EXPECT_EQ(started, "Nine");
    EXPECT_TRUE(boxes.Prompts().empty());
}

// The presses share the fixture's recorder, and the single prompt at the end belongs to the list
// with nothing to dial. The LAN refusal, the fingerprint start and the cancelled list must
// therefore raise no box.
TEST_F(SessionControlTest, AutoRefusals) {
    int fingerprint = 0;
    SessionFamilies::Instance().BuildTimedPollList = [&] { ++fingerprint; };
    SessionFamilies::Instance().CommLoop = [] { FAIL() << "no loop"; };

    Globals::ConnectionType = 3;
    control().AutoDialButton_Click();
    Globals::TerminalType = 5;
    control().AutoDialButton_Click();  // fingerprint: no LAN message
    EXPECT_EQ(fingerprint, 1);

    Globals::TerminalType = 1;
    Globals::ConnectionType = 1;
    // The entry is selected and has a phone number, yet without a dial time it does not count for
    // Auto. That is what brings up the message, after which the window has to be enabled again.
    AddEntry(1, "NoTime", "551", true, Variant::Null());
    control().AutoDialButton_Click();
    EXPECT_TRUE(window.controlsEnabled);

    // The user closes the list: nothing starts.
    TermPoll::SetModalHandler([](TermPoll& w) { w.CancelSelections(); });
    control().AutoDialButton_Click();

    EXPECT_EQ(
        boxes.Prompts(),
        (std::vector<std::string>{
            "There are no selections to dial. Entries to dial must have a phone number and a dial time."}));
}

// Call goes by selection and ignores the dial time, which is Null in all three rows. On the modem
// the selected row without a phone number is skipped, giving "Chosen"; on a serial line no number
// is needed, so the earlier "NoPhone" is taken.
TEST_F(SessionControlTest, CallTakesSelectedEntriesAPhoneNumberOnlyOnAModem) {
    AddEntry(1, "NotChosen", "551", false, Variant::Null());
    AddEntry(2, "NoPhone", "", true, Variant::Null());
    AddEntry(3, "Chosen", "553", true, Variant::Null());
    std::vector<std::string> started;
    SessionFamilies::Instance().CommLoop = [&] {
        EXPECT_EQ(Globals::SessionMode, 4);
        started.push_back(CurrentEntryName());
    };
    control().CallButton_Click();
    Globals::ConnectionType = 2;
    control().CallButton_Click();
    EXPECT_EQ(started, (std::vector<std::string>{"Chosen", "NoPhone"}));
}

// End ends the session's waits at once, whatever they wait for, and its stop
// is spent once the session has returned: a wait after it (a configuration
// window's Apply) runs in full.
TEST_F(SessionControlTest, EndEndsTheSessionsWaitsAndIsSpentOnceTheSessionHasReturned) {
    using namespace std::chrono_literals;
    Globals::ConnectionType = 2;
    AddEntry(1, "Chosen", "", true, Variant::Null());
    std::optional<std::chrono::steady_clock::duration> waited;
    SessionFamilies::Instance().CommLoop = [&] {
        // The timer can fire only because WaitSeconds keeps the message loop running. End comes
        // after 1 s of a 30 s wait, and the upper bound of 1100 ms shows that the rest was dropped
        // at once.
        events::Timer::SingleShot(1000, [&] { window.EndButton_Click(); });
        const auto start = clock.SteadyNow();
        Globals::WaitSeconds(30);
        waited = clock.SteadyNow() - start;
    };
    control().CallButton_Click();
    ASSERT_TRUE(waited);
    EXPECT_GE(*waited, 1s);
    EXPECT_LT(*waited, 1100ms);
    // One End, the timer's: the button's return does not press it again.
    EXPECT_EQ(window.endCount, 1);

    const auto start = clock.SteadyNow();
    // No session is running now. If the stop flags were still set, this wait would return at once
    // instead of after 2 s.
    Globals::WaitSeconds(2);
    EXPECT_GE(clock.SteadyNow() - start, 2s);
}

TEST_F(SessionControlTest, DispatchTableRowsAndRefusals) {
    // Selected, with a phone number and a dial time, so it fits both Auto and Call. No refusal
    // below can come from an empty choice.
    AddEntry(1, "Chosen", "553", true, Variant(TimeSerial(11, 0, 0)));
    // A row presses one button for a type and method. Either message names the box expected, or
    // status names the line expected without a box. Methods 1 to 5 are modem, serial, RS-485 LAN,
    // Ethernet and USB.
    struct Case {
        int type;
        int method;
        void (SessionControl::*button)();
        std::string message;  // empty: none
        bool controlsEnabled;
        std::string status = "";  // empty: not looked at
        // The poll list opens before the session runs; a refusal that no entry changes comes before it.
        bool listShown = false;
    };
    const Case cases[] = {
        // Families not built yet: the message, and the window is idle again.
        {1, 2, &SessionControl::HostBeginButton_Click, "Invalid terminal type: 1", true},
        {2, 1, &SessionControl::CallButton_Click, "Invalid terminal type: 2", true, "", true},
        {8, 1, &SessionControl::CallButton_Click, "Invalid terminal type: 8", true},
        // Refused before anything is disabled.
        {2, 1, &SessionControl::HostBeginButton_Click, "", true,
         "ATS E-Series clocks are not served in Host mode over Modem."},
        {1, 3, &SessionControl::CallButton_Click, "", true,
         "ZON/Tranz clocks are not served in Call mode over RS-485 LAN."},
        {4, 3, &SessionControl::CallButton_Click, "", true,
         "Pellium clocks are not served in Call mode over RS-485 LAN."},
        {1, 3, &SessionControl::AutoDialButton_Click, "", true,
         "ZON/Tranz clocks are not served in Auto mode over RS-485 LAN."},
        // Not available for the type: said on the status line, no box an automatic start
        // would stop at, and the window is idle again.
        {10, 2, &SessionControl::HostBeginButton_Click, "", true,
         "TC100/TC200 clocks are not served in Host mode over Serial."},
        {11, 5, &SessionControl::HostBeginButton_Click, "", true, "D-Series clocks are not served in Host mode over USB."},
        {11, 2, &SessionControl::AutoDialButton_Click, "", true, "D-Series clocks are not served in Auto mode over Serial."},
        {5, 1, &SessionControl::HostBeginButton_Click, "", true, "Fingerprint clocks are not served in Host mode over Modem."},
        // A model the mode does not serve over that method: said the same way.
        {6, 1, &SessionControl::AutoDialButton_Click, "", true,
         "ATS CyberSeries clocks are not served in Auto mode over Modem."},
        {6, 4, &SessionControl::HostBeginButton_Click, "", true,
         "ATS CyberSeries clocks are not served in Host mode over Ethernet."},
        {9, 3, &SessionControl::HostBeginButton_Click, "", true,
         "ATS Optimus clocks are not served in Host mode over RS-485 LAN."},
        {1, 5, &SessionControl::HostBeginButton_Click, "", true,
         "ZON/Tranz clocks are not served in Host mode over USB."},
        {4, 4, &SessionControl::HostBeginButton_Click, "", true, "Pellium clocks are not served in Host mode over Ethernet."},
        {3, 5, &SessionControl::HostBeginButton_Click, "", true, "HandPunch clocks are not served in Host mode over USB."},
    };
    test::TestEventLog events(installation);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.method) + " " + c.message);
        Globals::TerminalType = c.type;
        Globals::ConnectionType = c.method;
        // Set by hand, with a new recorder and a zeroed count, so that a row is judged on what its
        // own press did.
        window.controlsEnabled = true;
        MessageBoxRecorder recorder;
        pollListShown = 0;
        (control().*c.button)();
        EXPECT_EQ(pollListShown > 0, c.listShown);
        EXPECT_EQ(recorder.Prompts(),
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(window.controlsEnabled, c.controlsEnabled);
        // The two kinds of refusal leave different texts: after the box the idle prompt is back,
        // while a type that is not served keeps its reason on the status line, as nothing else on
        // the main window would tell the user.
        if (c.message.starts_with("Invalid terminal type")) {
            EXPECT_FALSE(window.endEnabled);
            EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
        }
        if (!c.status.empty()) {
            EXPECT_FALSE(window.endEnabled);
            EXPECT_EQ(window.status, c.status);
            // The communications window and the event log say it too.
            EXPECT_TRUE(!window.lines.empty() && window.lines.back().ends_with(" " + c.status));
            EXPECT_TRUE(events.Logged("Not Available | " + c.status));
        }
        // End must also be harmless after a refusal, when no session was started: the window stays
        // enabled.
        control().EndButton_Click();
        EXPECT_TRUE(window.controlsEnabled);
    }

    // A row whose family is built runs its loop.
    int ran = 0;
    // Type 2 over method 3 in Host mode: the dispatch has to reach the LAN entry point and not
    // CommLoop, and it sets the session mode to 3.
    SessionFamilies::Instance().LANLoopATS = [&] { ++ran; };
    Globals::TerminalType = 2;
    Globals::ConnectionType = 3;
    control().HostBeginButton_Click();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Globals::SessionMode, 3);
}

// On a serial line the Call, Host and Auto buttons all lead to CommLoop, so one lambda sees the
// three starts. It reads the indicator before raising it: three times false means that every start
// cleared what the session before had left.
TEST_F(SessionControlTest, TheErrorIndicatorOfASessionGoesAtTheNextStart) {
    AddEntry(1, "Chosen", "553", true, Variant(TimeSerial(11, 0, 0)));
    Globals::ConnectionType = 2;
    std::vector<bool> seenAtStart;
    SessionFamilies::Instance().CommLoop = [&] {
        seenAtStart.push_back(window.errorShown);
        window.ShowError();
        window.EndButton_Click();
    };
    control().CallButton_Click();
    // It stays after the session that raised it, until the next one starts.
    EXPECT_TRUE(window.errorShown);
    control().HostBeginButton_Click();
    window.errorShown = true;
    control().AutoDialButton_Click();
    EXPECT_EQ(seenAtStart, (std::vector<bool>{false, false, false}));
}

TEST_F(SessionControlTest, AutomaticStartAtOnceWithBeginTimeNone) {
    Globals::AutoStartMode = 3;
    Globals::ConnectionType = 2;
    // In lower case on purpose: the word is taken whatever its case. Without a begin time there is
    // no daily repeat, so Automate returns after a single run and the automatic start is no longer
    // active.
    Globals::BeginTime = Variant("none");
    int ran = 0;
    SessionFamilies::Instance().CommLoop = [&] {
        ++ran;
        EXPECT_EQ(window.status, "Auto-starting Host Mode.");
        window.EndButton_Click();
    };
    control().Automate();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(SessionState::mAutoStartActive);
    EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
}

TEST_F(SessionControlTest, AnAutomaticStartOfATypeWithoutThatSessionSaysSoAndGoesIdle) {
    AddEntry(1, "Due", "553", true, Variant(TimeSerial(11, 0, 0)));
    Globals::ConnectionType = 2;
    const struct {
        int type;
        int mode;
        std::string beginTime;
        std::string status;
    } cases[] = {
        {10, 3, "NONE", "TC100/TC200 clocks are not served in Host mode over Serial."},
        {11, 3, "10:00:01", "D-Series clocks are not served in Host mode over Serial."},
        {11, 2, "NONE", "D-Series clocks are not served in Auto mode over Serial."},
    };
    // The row with a begin time is refused after a short wait, the others at once. In both cases
    // Automate has to return with the reason still on the status line, and not go on waiting for
    // the next day.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Globals::TerminalType = c.type;
        Globals::AutoStartMode = c.mode;
        Globals::BeginTime = Variant(c.beginTime);
        MessageBoxRecorder recorder;
        control().Automate();
        EXPECT_TRUE(recorder.Prompts().empty());
        EXPECT_EQ(window.status, c.status);
        EXPECT_FALSE(SessionState::mAutoStartActive);
        EXPECT_TRUE(window.controlsEnabled);
        EXPECT_FALSE(window.endEnabled);
    }
}

TEST_F(SessionControlTest, AnAutomaticHostOnEventsKeepsItsStatusUntilEnd) {
    Globals::AutoStartMode = 3;
    Globals::ConnectionType = 4;
    Globals::TerminalType = 1;
    // Hosting runs on socket events: the loop sets its texts and returns at once.
    SessionFamilies::Instance().EthLoop = [&] { window.SetStatusCaption("Waiting for next event"); };
    // With a begin time Automate stays until the hosting has ended; with "NONE" it returns while
    // the host goes on. The timed pass comes first, because it moves the clock on by a minute and
    // 10:00:01 would then be past.
    for (const char* begin : {"10:00:01", "NONE"}) {
        SCOPED_TRACE(begin);
        Globals::BeginTime = Variant(begin);
        std::string whileHosting;
        // Set before Automate is called, since in the timed pass Automate returns only after this
        // End. It notes the status first, as End replaces it by the idle prompt.
        events::Timer::SingleShot(60000, [&] {
            whileHosting = window.status;
            window.EndButton_Click();
        });
        control().Automate();
        if (std::string(begin) == "NONE") {
            // Automate returned at once; the host runs until End.
            EXPECT_EQ(window.status, "Waiting for next event");
            EXPECT_FALSE(window.controlsEnabled);
            // One second more than the timer's 60, so the End comes within this wait and before
            // the string it writes to goes out of scope.
            events::WaitUntil([&] { return !whileHosting.empty(); }, std::chrono::seconds(61));
        } else {
            EXPECT_EQ(whileHosting, "Waiting for next event");
        }
        EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
        EXPECT_TRUE(window.controlsEnabled);
    }
}

TEST_F(SessionControlTest, EndDuringTheBeginTimeWaitEndsTheAutomaticStart) {
    Globals::AutoStartMode = 2;
    Globals::BeginTime = Variant("11:00:00");
    SessionFamilies::Instance().CommLoop = [] { FAIL() << "no session"; };
    std::string waiting;
    // Fires 5 s into a wait of about an hour. The final check that it is not yet 11:00 shows that
    // End broke off the wait and that it did not simply run out.
    events::Timer::SingleShot(5000, [&] {
        waiting = window.status;
        window.EndButton_Click();
    });
    control().Automate();
    EXPECT_EQ(waiting, "Waiting for Begin Time of 11:00:00 to Auto-start Poll Mode.");
    EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
    EXPECT_TRUE(window.controlsEnabled);
    EXPECT_LT(classlib::Now(), DateTimeSerial(2008, 12, 13, 11, 0, 0));
}

TEST_F(SessionControlTest, ASessionEndedAtItsEndTimeWaitsForTheNextDay) {
    Globals::AutoStartMode = 3;
    Globals::ConnectionType = 2;
    Globals::BeginTime = Variant("10:00:02");
    std::vector<OleDate> starts;
    SessionFamilies::Instance().CommLoop = [&] {
        starts.push_back(classlib::Now());
        if (starts.size() == 1) {
            // This flag is what tells an end at the end time from an End by the user. With it set,
            // End does not bring back the idle prompt and Automate goes on to wait for the next
            // day; the second run ends without it, and Automate returns.
            SessionState::mAutoEnd = true;  // the loop reached its end time
            window.EndButton_Click();
            EXPECT_NE(window.status, SessionControl::kIdlePrompt);
            // Skip the night.
            clock.SetWallTime(classlib::ToTimePoint(DateTimeSerial(2008, 12, 14, 10, 0, 0)));
        } else {
            window.EndButton_Click();  // the user
        }
    };
    control().Automate();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_GE(starts[0], DateTimeSerial(2008, 12, 13, 10, 0, 1));  // within a second
    // The clock was put to 10:00:00 on the 14th, two seconds before the begin time. The bounds
    // allow a start up to a second early and less than two seconds late.
    EXPECT_GE(starts[1], DateTimeSerial(2008, 12, 14, 10, 0, 1));
    EXPECT_LT(starts[1], DateTimeSerial(2008, 12, 14, 10, 0, 4));
    EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
}

// Logs the calls made on a host manager. Its destructor logs nothing, so a "dispose" in the log
// comes from a real call to Dispose. The log belongs to the test and has to outlive the calls.
class FakeHost : public IHostSession {
  public:
    explicit FakeHost(std::vector<std::string>& log) : log_(log) {}
    void BeginHosting() override { log_.push_back("begin"); }
    void Dispose() override { log_.push_back("dispose"); }

  private:
    std::vector<std::string>& log_;
};

TEST_F(SessionControlTest, AutomaticShutdownClosesAfterASessionOnEventsEndsByEndOrAtItsEndTime) {
    struct Case {
        const char* name;
        int terminalType;
        const char* endTime;
        int userEndAfterMs;  // 0: no End from the user
        OleDate endsAt;
    };
    // The first row's end follows from the begin time: 10:00:01 plus 60 s of hosting is 10:01:01.
    // The other two end at their end time with no one pressing End.
    const Case cases[] = {
        {"ZON Ethernet host, End", 1, "NONE", 60000, DateTimeSerial(2008, 12, 13, 10, 1, 1)},
        {"ZON Ethernet host, end time", 1, "10:05:00", 0, DateTimeSerial(2008, 12, 13, 10, 5, 0)},
        {"fingerprint host, end time", 5, "10:05:00", 0, DateTimeSerial(2008, 12, 13, 10, 5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before moved the clock on by minutes, so it is put back ahead of the 10:00:01
        // begin time.
        clock.SetWallTime(classlib::ToTimePoint(DateTimeSerial(2008, 12, 13, 10, 0, 0)));
        Globals::TerminalType = c.terminalType;
        Globals::ConnectionType = 4;
        Globals::AutoStartMode = 3;
        Globals::AutoShutdown = true;
        Globals::BeginTime = Variant("10:00:01");
        Globals::EndTime = Variant(c.endTime);
        window.closed = 0;
        std::vector<std::string> log;
        auto& families = SessionFamilies::Instance();
        // Both families are replaced in every row and log the same "begin", so the last entry
        // tells them apart: type 5 ends with the host's Dispose, type 1 with the stop of the
        // hosting.
        families.NewKx7HostManager = [&] { return std::make_unique<FakeHost>(log); };
        families.EthLoop = [&] { log.push_back("begin"); };
        families.StopZonHosting = [&] { log.push_back("stop"); };
        int closedWhileRunning = 0;
        // Counted from 10:00:00, so the extra 1000 ms cover the wait for the begin time. In rows
        // without a user's End it is a backstop an hour later, which keeps a session that misses
        // its end time from hanging the test.
        events::Timer user(c.userEndAfterMs > 0 ? 1000 + c.userEndAfterMs : 3600 * 1000);
        user.SetAutoReset(false);
        user.Elapsed.Connect([&] {
            // A session left running for an hour would never close the program.
            closedWhileRunning = window.closed;
            window.EndButton_Click();
        });
        user.Start();

        control().Automate();

        EXPECT_EQ(closedWhileRunning, 0);
        EXPECT_EQ(window.closed, 1);
        // To the second.
        EXPECT_GE(classlib::Now(), classlib::DateAdd("s", -1, c.endsAt));
        EXPECT_LT(classlib::Now(), classlib::DateAdd("s", 5, c.endsAt));
        EXPECT_EQ(log.front(), "begin");
        EXPECT_EQ(log.back(), c.terminalType == 5 ? "dispose" : "stop");
        SessionState::Reset();
    }
}

// The host manager is disposed in the window's close path; the control's own
// destructor (a static one at exit, after the window and its timers are gone)
// disposes nothing.
TEST_F(SessionControlTest, AHostIsDisposedAtTheUnloadAndNeverByTheDestructor) {
    Globals::TerminalType = 5;
    Globals::ConnectionType = 4;
    std::vector<std::string> log;
    FakeHost* made = nullptr;
    // The control takes ownership of the host, so a plain pointer is kept aside to free it in the
    // pass where the destructor lets go of it.
    SessionFamilies::Instance().NewKx7HostManager = [&] {
        auto host = std::make_unique<FakeHost>(log);
        made = host.get();
        return host;
    };
    for (const bool unloaded : {false, true}) {
        SCOPED_TRACE(unloaded ? "unloaded" : "destroyed");
        log.clear();
        // A control apart from the window's, so that the test can destroy it at a moment of its
        // choosing.
        auto control = std::make_unique<SessionControl>();
        control->HostBeginButton_Click();
        ASSERT_EQ(log, std::vector<std::string>{"begin"});
        if (unloaded) {
            control->DisposeSessions();
            EXPECT_FALSE(control->SessionActive());
        }
        control.reset();
        // After DisposeSessions the log shows one "dispose" even though the destructor has run as
        // well; without it, the host was begun and never disposed.
        EXPECT_EQ(log, unloaded ? (std::vector<std::string>{"begin", "dispose"}) : std::vector<std::string>{"begin"});
        // The destructor let go of it unrun: the test frees it, as the process's end would.
        if (!unloaded) delete made;
    }
}

// The counterpart of the shutdown test for sessions on events: there the user's End lets the
// program close, here the loop is ended by End without mAutoEnd being set, and the window stays
// open and idle.
TEST_F(SessionControlTest, AutomaticShutdownKeepsTheProgramOpenWhenTheUserEndsALoop) {
    Globals::AutoStartMode = 3;
    Globals::ConnectionType = 2;
    Globals::AutoShutdown = true;
    Globals::BeginTime = Variant("10:00:01");
    SessionFamilies::Instance().CommLoop = [&] { window.EndButton_Click(); };
    control().Automate();
    EXPECT_EQ(window.closed, 0);
    EXPECT_EQ(window.status, SessionControl::kIdlePrompt);
}

}  // namespace
}  // namespace qv
