/*
 * Exercises the outbound side of a ZON session: picking the poll list row, dialling or polling it,
 * retrying, and passing some terminal types on to other session code. A test fills the fake grid,
 * queues steps that run after modem initialisations, then either runs the whole CommLoop through
 * Run or calls OutBound turn by turn after Prepare. Results are read from the window's lines, the
 * event log, the bytes on the line and SessionState. Much of that state is static or gathers in
 * the fixture, so tests that loop over cases clear what they count before each case.
 */
#include "zon/ZonOutBound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/DialString.h"
#include "core/EventSchedule.h"
#include "core/FakePollList_test.h"
#include "core/IPollList.h"
#include "core/IRsiCommunicator.h"
#include "core/SessionFamilies.h"
#include "platform/classlib/Clock.h"
#include "platform/events/Timer.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/PseudoTerminal.h"
#include "zon/ZonSerialFixture_test.h"

namespace qv {
namespace {

using classlib::Variant;

using test::FakePollList;

// Gives the session a poll list and a dial schedule that the test can edit directly. The session
// gets plain pointers to these members, so the window has to outlive every turn that uses them.
class PollWindow : public test::ZonSerialTestWindow {
  public:
    using ZonSerialTestWindow::ZonSerialTestWindow;
    IPollList* PollListGrid() override { return &grid; }
    EventSchedule* Schedule() override { return &schedule; }
    FakePollList grid;
    EventSchedule schedule;
};

// Fixture for calls on the fake line and its scripted modem. Its own window, poll, stands on the
// same line as the base fixture's and is the one the tests look at.
class ZonOutBoundTest : public test::ZonSerialTest {
  protected:
    ZonOutBoundTest() : poll(line) {
        // The base constructor has already set up its own window and set ZonCommLoop::OutBound to
        // null, so both registrations have to come after it.
        MainWindow::Register(&poll);
        ZonOutBound::Register();
    }
    // SessionFamilies is a single shared instance, and some tests put lambdas in it that refer to
    // their local variables. Replacing it with a fresh one keeps those from being called after the
    // test has ended.
    ~ZonOutBoundTest() override { SessionFamilies::Instance() = SessionFamilies(); }

    // What the Auto or Call button leaves: the first accepted row current and
    // its bookmark kept; Auto fills the dial times.
    void Prepare(int mode, int firstRow = 0) {
        Globals::SessionMode = mode;
        // The row is set before the bookmark is taken, because Bookmark() speaks for the row the
        // grid stands on. The rows themselves must be filled before this is called.
        poll.grid.row = firstRow;
        SessionState::mCurrentPollEntry = poll.grid.Bookmark();
        if (mode == 2) poll.schedule.LoadFrom(&poll.grid);
    }
    void Run(int mode, int firstRow = 0) {
        Prepare(mode, firstRow);
        ZonCommLoop::CommLoop();
    }
    // Each InitModem of the session runs one of these; then the session ends.
    void Steps(std::vector<std::function<void()>> steps) {
        // The steps are added behind those already queued. Their number decides how many
        // initialisations the session lives through, so a test queues one for each call it
        // expects, even an empty one.
        for (auto& step : steps) poll.afterInit.push_back(std::move(step));
    }
    // Keeps the order of the window's lines, so the first element is the earliest call.
    std::vector<std::string> LinesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& l : poll.lines)
            if (l.find(text) != std::string::npos) found.push_back(l);
        return found;
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search goes on one character after each hit, so overlapping matches would count too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    PollWindow poll;
};

TEST(ZonOutBoundFramesTest, HeaderRequestAndConnectRate) {
    // The last character is the exclusive or of the letter and ETX, with STX left out: F is 0x46,
    // and 0x46 xor 0x03 is 0x45, the letter E.
    EXPECT_EQ(ZonOutBound::HeaderRequest("F"),
              "\x02"
              "F"
              "\x03"
              "E");
    EXPECT_EQ(ZonOutBound::HeaderRequest("P"),
              "\x02"
              "P"
              "\x03"
              "S");
    EXPECT_EQ(ZonOutBound::HeaderRequest("W"),
              "\x02"
              "W"
              "\x03"
              "T");
    // Without a letter there is no frame at all, not an empty STX ETX pair.
    EXPECT_EQ(ZonOutBound::HeaderRequest(""), "");

    // The digits straight after CONNECT are the rate and a suffix such as /ARQ is dropped. A
    // missing rate and a rate of 0 both fall back to 300.
    const std::pair<std::string, std::string> rates[] = {
        {"CONNECT 2400\r\n", "2400"},
        {"CONNECT 14400/ARQ\r\n", "14400"},
        {"CONNECT\r\n", "300"},
        {"CONNECT 0\r\n", "300"},
    };
    for (const auto& [line, rate] : rates) EXPECT_EQ(ZonOutBound::ConnectRate(line, 0), rate) << line;
    // The second argument is where CONNECT starts. The echoed command ATDT5 with CR CR LF takes
    // positions 0 to 7, so the result begins at 8.
    EXPECT_EQ(ZonOutBound::ConnectRate("ATDT5\r\r\nCONNECT 9600\r\n", 8), "9600");
}

TEST_F(ZonOutBoundTest, CallPollsTheSelectedEntriesInGridOrderOnADirectLine) {
    // The columns are the reader id, the name, the number or address, whether the row is selected,
    // the dial time and the letter asked for in the header request. Back has a number but is not
    // selected, so it must be passed over.
    poll.grid.rows = {{"1", "Front", "", true, "", "F"},
                      {"2", "Back", "555", false, "", "P"},
                      {"3", "Dock", "556", true, "", "W"}};
    // Set only when the queued step runs. The fixture owns the terminals through unique_ptr, so
    // the addresses stay valid when a second one is added.
    test::SimulatedZonTerminal* first = nullptr;
    test::SimulatedZonTerminal* second = nullptr;
    // Each terminal is attached just after the initialisation for its own call, so the two entries
    // are answered by different terminals. Terminal() chooses line or modem by ConnectionType,
    // which must therefore be set before the run.
    Steps({[&] { first = &Terminal(Upload({test::kPunchIn})); },
           [&] { second = &Terminal(Upload({test::kPunchOut})); }});
    Run(4);

    // Both steps must have run before the pointers are used; a null one here means that a call was
    // never started.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->HeaderRequests(), (std::vector<std::string>{"F"}));
    EXPECT_EQ(second->HeaderRequests(), (std::vector<std::string>{"W"}));
    EXPECT_TRUE(first->Done());
    EXPECT_TRUE(second->Done());
    EXPECT_EQ(LinesWith(" Polling ").size(), 2u);
    EXPECT_TRUE(poll.HasLine(" Polling Front "));
    EXPECT_TRUE(poll.HasLine(" Polling Dock "));
    EXPECT_EQ(poll.CountLines("ENQ Sent"), 2);
    EXPECT_EQ(poll.CountLines("HDR Sent"), 2);
    EXPECT_EQ(poll.CountLines(" Connected"), 2);
    EXPECT_TRUE(HasEvent("Polling Front | "));
    EXPECT_FALSE(Text(PunchFile()).empty());
    // The last selected entry done, the session ends through End.
    EXPECT_EQ(poll.endActions, 1);
    // Bookmarks count rows from 0, so this is Dock: the session stays on the last entry it polled.
    EXPECT_EQ(SessionState::mCurrentPollEntry.AsString(), FakePollList::BookmarkOf(2).AsString());
    EXPECT_EQ(SessionState::mDialAttempts, 0);
}

// Runs the same Auto session over a modem and over a direct line; the parameter is the
// ConnectionType.
class ZonOutBoundAutoTest : public ZonOutBoundTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZonOutBoundAutoTest, AutoCallsEachEntryAtItsDialTime) {
    Globals::ConnectionType = GetParam();
    const bool modemLine = GetParam() == 1;
    // The clock starts at 10:45, so Gap at 10:50 would be due first. It has no number, and the two
    // calls expected below show that it is skipped and does not hold up the others.
    poll.grid.rows = {{"1", "North", "5551001", false, "11:00", "F"},
                      {"2", "Gap", "", false, "10:50", "F"},
                      {"3", "South", "5551003", false, "12:00", "P"}};
    test::SimulatedZonTerminal* north = nullptr;
    test::SimulatedZonTerminal* south = nullptr;
    Steps({[&] { north = &Terminal(Upload({test::kPunchIn})); },
           [&] { south = &Terminal(Upload({test::kPunchOut})); }});
    Run(2);

    ASSERT_TRUE(north && south);
    EXPECT_EQ(north->HeaderRequests(), (std::vector<std::string>{"F"}));
    EXPECT_EQ(south->HeaderRequests(), (std::vector<std::string>{"P"}));
    const std::string verb = modemLine ? " Dialing " : " Polling ";
    const auto calls = LinesWith(verb);
    // Checked with ASSERT because the lines below index into calls.
    ASSERT_EQ(calls.size(), 2u);
    // Called at the dial time, not before (a turn is a second).
    EXPECT_EQ(calls[0].rfind("3/15/2024 11:00:0", 0), 0u) << calls[0];
    // The time check leaves the last digit of the seconds open, so a call from 11:00:00 to
    // 11:00:09 passes.
    EXPECT_NE(calls[0].find(verb + "North "), std::string::npos);
    EXPECT_EQ(calls[1].rfind("3/15/2024 12:00:0", 0), 0u) << calls[1];
    EXPECT_NE(calls[1].find(verb + "South "), std::string::npos);
    // Next due a day later.
    EXPECT_EQ(poll.schedule.Item(FakePollList::BookmarkOf(0)),
              classlib::DateTimeSerial(2024, 3, 16, 11, 0, 0));
    // South moves on from its own 12:00, not from the time at which North was called.
    EXPECT_EQ(poll.schedule.Item(FakePollList::BookmarkOf(2)),
              classlib::DateTimeSerial(2024, 3, 16, 12, 0, 0));
    if (modemLine) {
        const auto commands = modem.CommandTexts();
        // Exactly one dial command for each number shows that a completed call is not placed
        // again.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5551001"), 1);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5551003"), 1);
        EXPECT_TRUE(poll.HasLine("CONNECT 2400"));
        // The port follows the rate the modem reported: CONNECT 2400 leads to 2400,N,8,1.
        EXPECT_EQ(line.Settings(), "2400,N,8,1");
    }
    EXPECT_EQ(SessionState::mDialAttempts, 0);
}

// 1 is the modem and 2 the direct line.
INSTANTIATE_TEST_SUITE_P(ModemAndDirectLine, ZonOutBoundAutoTest, ::testing::Values(1, 2));

TEST_F(ZonOutBoundTest, AutoWaitsForTheDueTimeAndWrapsToTheTop) {
    poll.grid.rows = {{"1", "North", "5551001", false, "11:00", "F"}, {"2", "Gap", "", false, "10:50", "F"}};
    // OutBound is called directly here, without CommLoop, so the test opens the port itself. With
    // no write handler nothing answers on the line, which makes the poll at 11:00 fail.
    line.SetPortOpen(true);
    line.OnWrite(nullptr);
    Prepare(2);
    SessionState::mRestartPollList = true;

    // Not due: nothing goes out, at this step nor at the next; the wait says
    // for which entry and till when, in the window once.
    poll.status = "Waiting for next event, press End to Quit. Auto-end at 6:00 PM.";
    ZonOutBound::OutBound();
    poll.grid.row = 1;  // the user looks at another row meanwhile
    ZonOutBound::OutBound();
    poll.grid.row = 0;
    EXPECT_EQ(line.Written(), "");
    EXPECT_FALSE(poll.HasLine("Polling"));
    // The wait is added behind the text already there, and the second turn does not add it again.
    EXPECT_EQ(poll.status,
              "Waiting for next event, press End to Quit. Auto-end at 6:00 PM. Next poll: North at 3/15/2024 11:00:00 AM.");
    EXPECT_EQ(poll.CountLines(" Next poll: North at 3/15/2024 11:00:00 AM"), 1);
    // Another text in the status line meanwhile (a call that came in) gives way to the wait again.
    poll.status = "<*> Not Connected <*>";
    ZonOutBound::OutBound();
    // The Auto-end part was in the text the test supplied at the start. The fixture's EndTime is
    // NONE, and the text built anew has no such part.
    EXPECT_EQ(poll.status, "Waiting for next event, press End to Quit. Next poll: North at 3/15/2024 11:00:00 AM.");
    EXPECT_EQ(poll.CountLines(" Next poll: "), 1);
    // A new session (its window cleared) says it again.
    poll.lines.clear();
    SessionState::mRestartPollList = true;
    ZonOutBound::OutBound();
    EXPECT_EQ(poll.CountLines(" Next poll: North at 3/15/2024 11:00:00 AM"), 1);

    // Exactly the dial time counts as due: at 10:45 North waited, at 11:00:00 it is polled.
    zon.clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 11, 0, 0)));
    ZonOutBound::OutBound();
    EXPECT_TRUE(poll.HasLine("Polling North"));
    EXPECT_TRUE(poll.HasLine("Poll failed, no response"));
    // Moved on to the row below, which cannot be called: back to the top,
    // where North waits for the next day.
    EXPECT_EQ(SessionState::mCurrentPollEntry.AsString(), FakePollList::BookmarkOf(1).AsString());
    // Empties the record of written bytes, so the check at the end covers only the turn that
    // wraps.
    line.TakeWritten();
    ZonOutBound::OutBound();
    EXPECT_EQ(poll.grid.row, 0);
    EXPECT_EQ(SessionState::mCurrentPollEntry.AsString(), FakePollList::BookmarkOf(0).AsString());
    EXPECT_FALSE(SessionState::mRestartPollList);
    // The failed poll has used up the 15 March time, so North is not tried again on the same day.
    EXPECT_EQ(SessionState::mNextEntryTime, classlib::DateTimeSerial(2024, 3, 16, 11, 0, 0));
    EXPECT_EQ(line.Written(), "");
}

// Lets the terminal fail at each of the two stages of a poll: no answer to ENQ, and an ACK to ENQ
// but no answer to the header request.
TEST_F(ZonOutBoundTest, DirectLineFailuresAreGivenUpAfterOneAttempt) {
    struct Case {
        std::string name;
        // The terminal's answer to each write.
        std::function<std::string(const std::string&)> peer;
        std::string statusLine;
        std::string event;
        // The bytes sent at the stage that fails; they must go out five times before the poll is
        // given up.
        std::string repeated;
    };
    const std::string header = ZonOutBound::HeaderRequest("F");
    const Case cases[] = {
        {"silent", [](const std::string&) { return std::string(); }, "Poll failed, no response",
         "Poll Failed, No Response to ENQ", "\x05"},
        {"no header",
         [](const std::string& b) { return b == "\x05" ? std::string("\x06\r\n") : std::string(); },
         "Polled failed, no response", "Poll Failed, No Response to HDR", header},
    };
    for (const Case& c : cases) {
        poll.lines.clear();
        poll.endActions = 0;
        // Must come before Run, because Prepare keeps the current entry in SessionState.
        SessionState::Reset();
        poll.grid.rows = {{"1", "Front", "555", true, "", "F"}, {"2", "Back", "556", false, "", "F"}};
        Steps({[&] {
            // Drops what the initialisation wrote, so the count of five covers the poll alone.
            line.TakeWritten();
            line.OnWrite([&](const std::string& bytes) { line.Push(c.peer(bytes)); });
        }});
        Run(4);
        EXPECT_EQ(Count(line.Written(), c.repeated), 5u) << c.name;
        EXPECT_EQ(poll.CountLines(c.statusLine), 1) << c.name;
        EXPECT_TRUE(HasEvent(c.event + " | ")) << c.name;
        EXPECT_EQ(poll.CountLines(" Polling "), 1) << c.name;
        // endCalls is not cleared between the cases, so one ended call in each gives 1 after the
        // first and 2 after the second.
        EXPECT_EQ(poll.endCalls, c.name == "silent" ? 1 : 2) << c.name;
        EXPECT_EQ(poll.endActions, 1) << c.name;
        // A failed modem call waiting for its retry leaves 1 here; 0 shows that the entry was
        // given up.
        EXPECT_EQ(SessionState::mDialAttempts, 0) << c.name;
    }
}

// A Call on the direct line to a terminal that never answers, through the real
// serial port on a pseudo-terminal, with a first pause of 2 s: a stop at any
// moment of the poll ends the session within 5 s, and no row says the poll
// failed when the stop ended it.
class ZonSilentTerminalTest : public test::ZonSerialTest {
  protected:
    ZonSilentTerminalTest() : port(pty.Resolver()), poll(port) {
        MainWindow::Register(&poll);
        ZonOutBound::Register();
    }
    ~ZonSilentTerminalTest() override { SessionFamilies::Instance() = SessionFamilies(); }

    // The order of these members matters: the port is built from the pseudo-terminal's resolver
    // and the window from the port, and members are constructed in the order they are declared.
    test::PseudoTerminal pty;
    serial::SerialPort port;
    PollWindow poll;
};

TEST_F(ZonSilentTerminalTest, AStopEndsThePollWithinFiveSecondsAndSaysSo) {
    ASSERT_GE(pty.MasterFd(), 0);
    Globals::PauseSec = {2, 2};
    struct Case {
        const char* name;
        // Counted from the end of the modem initialisation, where the timer is started.
        int stopAfterMs;
        // The window's close or a stop signal (the program is closing), else End.
        bool closing;
    };
    // The times fit a first pause of 2 s followed by ENQ waits of about 2 s each: 3000 falls in
    // the first wait (2 to 4 s), 5000 in the second (4 to 6 s) and 8500 in the fourth (8 to 10 s).
    const Case cases[] = {
        {"End in the first pause", 1000, false},
        {"End while the first ENQ waits", 3000, false},
        {"End while the fourth ENQ waits", 8500, false},
        {"the close in the first pause", 1000, true},
        {"the close while the second ENQ waits", 5000, true},
    };
    auto& clock = classlib::TheClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionState::Reset();
        poll.lines.clear();
        // The event log keeps growing over the cases, so only rows added after this point belong
        // to this one.
        const size_t rowsBefore = zon.LogRows().size();
        // The second entry shows that the walk does not go on after the stop.
        poll.grid.rows = {{"1", "Front", "", true, "", "F"}, {"2", "Back", "", true, "", "F"}};
        // Stays empty when the timer never fires; the ASSERT after the loop checks that before the
        // value is used.
        std::optional<std::chrono::steady_clock::time_point> stoppedAt;
        // Assigned, not appended, so no step left from the case before can run in this one.
        poll.afterInit = {[&] {
            events::Timer::SingleShot(c.stopAfterMs, [&] {
                stoppedAt = clock.SteadyNow();
                // Set before End is pressed: StopCause looks at mUnloading first, so the stop is
                // reported as the program closing.
                if (c.closing) SessionState::mUnloading = true;
                poll.EndButton_Click();
            });
        }};
        Globals::SessionMode = 4;
        // As in Prepare, which this fixture does not have: the row first, then its bookmark.
        poll.grid.row = 0;
        SessionState::mCurrentPollEntry = poll.grid.Bookmark();

        ZonCommLoop::CommLoop();

        ASSERT_TRUE(stoppedAt);
        EXPECT_LE(clock.SteadyNow() - *stoppedAt, std::chrono::seconds(5));
        const auto rows = zon.LogRows();
        const std::vector<std::string> after(rows.begin() + static_cast<std::ptrdiff_t>(rowsBefore),
                                             rows.end());
        const std::string cause = c.closing ? "The program is closing" : "The session was ended";
        // Looks for the beginning of the row only. The same words are expected for a stop in the
        // first pause, before an ENQ wait has begun.
        EXPECT_EQ(std::count_if(after.begin(), after.end(),
                                [&](const std::string& row) {
                                    return row.starts_with("Poll Stopped | " + cause +
                                                           " before the terminal answered ENQ");
                                }),
                  1)
            << ::testing::PrintToString(after);
        for (const std::string& row : after) EXPECT_FALSE(row.starts_with("Poll Failed")) << row;
        EXPECT_EQ(poll.CountLines("Poll failed"), 0);
        EXPECT_EQ(poll.CountLines(" Poll stopped: " + cause), 1);
        EXPECT_EQ(poll.CountLines(" Polling "), 1);
        EXPECT_FALSE(port.PortOpen());
    }
}

TEST_F(ZonOutBoundTest, FailedModemCallsAreRetriedTwiceThenGivenUp) {
    Globals::ConnectionType = 1;
    // The modem answers each dial command with NO CARRIER.
    modem.SetDialResult(false);
    // "&F0" would reset the modem's profile: the number is not dialled.
    poll.grid.rows = {{"1", "Store", "555-1001", true, "", "F"}, {"2", "Annex", "555&F0", true, "", "F"}};
    // Four initialisations: three for the calls to Store and one for the single try at Annex. The
    // steps do nothing but keep the session going.
    Steps({[] {}, [] {}, [] {}, [] {}});
    Run(4);

    const auto commands = modem.CommandTexts();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT555-1001"), 3);
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.find("&F0") != std::string::npos; }));
    const auto dialing = LinesWith(" Dialing ");
    ASSERT_EQ(dialing.size(), 4u);
    // The first attempt carries no number; the count shows from the second on.
    EXPECT_TRUE(dialing[0].ends_with(" Dialing Store ")) << dialing[0];
    EXPECT_NE(dialing[1].find(" Dialing Store Attempt # 2"), std::string::npos);
    EXPECT_NE(dialing[2].find(" Dialing Store Attempt # 3"), std::string::npos);
    // The session has used its three failed calls: the next entry gets one try.
    EXPECT_NE(dialing[3].find(" Dialing Annex Attempt # 4"), std::string::npos);
    EXPECT_EQ(poll.CountLines("Call failed: ATDT555-1001\r\r\nNO CARRIER\r\n"), 3);
    // Three and not four: Annex was refused before anything was dialled, so there is no modem
    // reset for it.
    EXPECT_EQ(poll.CountLines("Resetting modem. Please wait"), 3);
    EXPECT_EQ(poll.CountLines("Modem reset completed"), 3);
    EXPECT_EQ(poll.CountLines("Failed to complete transfer with Store"), 1);
    EXPECT_EQ(poll.CountLines("Failed to complete transfer with Annex"), 1);
    EXPECT_EQ(poll.CountLines(DialString::Message("555&F0")), 1);
    EXPECT_TRUE(HasEvent("Outbound Call Failed | ATDT555-1001"));
    EXPECT_TRUE(HasEvent("Dialing Store | Attempt # 2"));
    EXPECT_TRUE(HasEvent("Failed to complete transfer | Location: Store"));
    EXPECT_TRUE(HasEvent("Outbound Call Failed | " + DialString::Message("555&F0")));
    EXPECT_EQ(poll.endActions, 1);
}

TEST_F(ZonOutBoundTest, AModemSilentAfterTheDialCommandFailsTheCallAfterTheCarrierWait) {
    Globals::ConnectionType = 1;
    poll.grid.rows = {{"1", "Store", "5551001", true, "", "F"}};
    // The modem goes silent once initialised; the next initialisation then ends the session.
    Steps({[&] { modem.SetSilent(true); }});
    // Without a bound the call would wait for ever: End after ten minutes shows it.
    events::Timer rescue(10 * 60 * 1000);
    // Only a safety net. If it ended the session, the upper bound on the waiting time below would
    // fail.
    rescue.Elapsed.Connect([&] { poll.EndButton_Click(); });
    rescue.Start();
    const auto start = zon.clock.SteadyNow();
    Run(4);

    const auto waited = zon.clock.SteadyNow() - start;
    EXPECT_GE(waited, ZonOutBound::kCarrierWait);
    // The 30 seconds leave room for the initialisation, the pauses and the modem reset around the
    // wait itself.
    EXPECT_LT(waited, ZonOutBound::kCarrierWait + std::chrono::seconds(30));
    const std::string cause = "No answer to the dial command within 60 seconds.";
    EXPECT_EQ(poll.CountLines("Call failed: " + cause), 1);
    // Reported although the modem still answers nothing.
    EXPECT_EQ(poll.CountLines("Modem reset completed"), 1);
    EXPECT_TRUE(HasEvent("Outbound Call Failed | " + cause));
    EXPECT_EQ(poll.endCalls, 1);
    // A failed attempt, counted for the retry.
    EXPECT_EQ(SessionState::mDialAttempts, 1);
}

TEST_F(ZonOutBoundTest, AModemCallThatConnectsButGetsNoAnswerIsEndedAndRetried) {
    Globals::ConnectionType = 1;
    poll.grid.rows = {{"1", "Store", "5551001", true, "", "F"}};
    // One step for each of the three attempts. No terminal is attached, so after CONNECT nobody
    // answers.
    Steps({[] {}, [] {}, [] {}});
    Run(4);
    // Each connected call polls five times, then ends without a status line.
    EXPECT_EQ(poll.CountLines("CONNECT 2400"), 3);
    EXPECT_EQ(poll.CountLines("ENQ Sent"), 0);
    // Every connected call is ended, also the two that are followed by another attempt.
    EXPECT_EQ(poll.endCalls, 3);
    EXPECT_EQ(poll.CountLines("Failed to complete transfer with Store"), 1);
}

// Writes each call down as text in the order it comes, so a test can compare the whole sequence at
// once. The opens flag decides whether Connect succeeds.
class FakeRsi : public IRsiCommunicator {
  public:
    bool opens = true;
    std::vector<std::string> calls;
    bool Connect(int32_t type, const std::string& address, int32_t port, int32_t rate, int16_t first,
                 int16_t last, const std::string& modemInit) override {
        calls.push_back("Connect " + std::to_string(type) + " " + address + " " + std::to_string(port) + " " +
                        std::to_string(rate) + " " + std::to_string(first) + "-" + std::to_string(last) +
                        " [" + modemInit + "]");
        return opens;
    }
    void DisplayMessage(const std::string& text, int16_t reader, int32_t value) override {
        calls.push_back("Display " + text + " " + std::to_string(reader) + " " + std::to_string(value));
    }
    void PollTillEmpty() override { calls.push_back("Poll"); }
    void Disconnect() override { calls.push_back("Disconnect"); }
};

TEST_F(ZonOutBoundTest, HandPunchEntriesArePolledThroughTheReaderCommunicatorOnce) {
    Globals::TerminalType = 3;
    Globals::TerminalCount = 4;
    FakeRsi rsi;
    // Hands out a pointer to the local rsi; the fixture's destructor removes this lambda from the
    // shared instance.
    SessionFamilies::Instance().RsiClocks = [&] { return &rsi; };
    struct Case {
        int32_t method;
        std::string readerId;
        bool opens;
        std::string connect;
        std::string statusLine;
    };
    // Reader 7 is polled alone, as 7-7. The ids 300, x and -1 fall back to all readers, 0 to
    // TerminalCount - 1, here 0-3. Method 4 becomes type 0 on port 1, while 1 and 2 keep their
    // number and use the fixture's CommPort 2. Only the modem method passes the init string.
    const Case cases[] = {
        {2, "7", true, "Connect 2 10.1.1.5 2 9600 7-7 []", "downloading complete..."},
        {4, "300", true, "Connect 0 10.1.1.5 1 9600 0-3 []", "downloading complete..."},
        {4, "x", true, "Connect 0 10.1.1.5 1 9600 0-3 []", "downloading complete..."},
        {1, "-1", false, "Connect 1 10.1.1.5 2 9600 0-3 [ATE1Q0V1X4S0=1]", "failed to connect..."},
    };
    for (const Case& c : cases) {
        Globals::ConnectionType = c.method;
        rsi.opens = c.opens;
        rsi.calls.clear();
        poll.lines.clear();
        poll.endActions = 0;
        SessionState::Reset();
        poll.grid.rows = {{c.readerId, "Plant", "10.1.1.5", true, "", "F"}};
        Prepare(4);
        // Opened beforehand so that the checks below show OutBound closing the serial port and
        // writing nothing to it.
        line.SetPortOpen(true);
        line.TakeWritten();
        ZonOutBound::OutBound();

        std::vector<std::string> expected{c.connect};
        // Message and polling come only after a successful Connect, but Disconnect follows a
        // failed one as well.
        if (c.opens) expected.insert(expected.end(), {"Display Polling... -1 6", "Poll"});
        expected.push_back("Disconnect");
        EXPECT_EQ(rsi.calls, expected) << c.method;
        EXPECT_EQ(poll.CountLines(c.statusLine), 1) << c.method;
        EXPECT_FALSE(line.PortOpen()) << c.method;
        EXPECT_EQ(line.Written(), "") << c.method;
        // Never retried: done, and the Call session ends.
        EXPECT_TRUE(SessionState::mUploadEnded);
        EXPECT_EQ(SessionState::mDialAttempts, 0);
        EXPECT_EQ(poll.endActions, 1) << c.method;
    }
}

TEST_F(ZonOutBoundTest, WandEntriesGoToTheWandSession) {
    Globals::TerminalType = 4;
    int sessions = 0;
    // Stands in for the wand session and only counts its calls.
    SessionFamilies::Instance().WandModemSession = [&] { ++sessions; };
    poll.grid.rows = {{"1", "Dock", "555", true, "", "F"}};
    Prepare(4);
    line.SetPortOpen(true);
    ZonOutBound::OutBound();
    EXPECT_EQ(sessions, 1);
    EXPECT_TRUE(poll.HasLine(" Polling Dock "));
    EXPECT_EQ(poll.endActions, 1);
}

}  // namespace
}  // namespace qv
