/*
 * Runs the real LAN loop against simulated terminals on a fake serial line, under virtual time.
 * LANLoop returns only after a stop, so a test sets endWhen before the call; LanWindow evaluates
 * it from its timer and its log lines and presses End once it holds. Results are then read from
 * the window, the line, the terminals, the files and the database. The event methods and Register
 * are tested without running the loop.
 */
#include "zon/ZonLanLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/NullMainWindow_test.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/TextFile.h"
#include "platform/events/Timer.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/SimulatedRs485Terminal.h"
#include "zon/ZonInstallation_test.h"

namespace qv {
namespace {

using Sim = test::SimulatedRs485Terminal;

// The main window as the loop sees it: the line is a FakeSerialLine, status
// lines are kept, and End sets the stop flag (the port stays open, so that
// the rest of the round can be seen on the line).
class LanWindow : public test::NullMainWindow {
  public:
    std::vector<std::string> lines;
    std::string status;
    bool endEnabled = false;
    bool logEnabled = true;
    int displayCleared = 0;
    std::vector<std::string> purged;
    int errors = 0;
    int ends = 0;
    // The communicator in hand when End was pressed.
    int endAt = 0;
    // Pressed End when it turns true; tested at every status line and every
    // millisecond of the loop's waits.
    std::function<bool()> endWhen;

    LanWindow() {
        // The timer covers the stretches in which the loop logs nothing; without it a condition
        // that depends on the line or the status alone might never be looked at.
        ticker.SetInterval(1);
        ticker.Elapsed.Connect([this] { Check(); });
        ticker.Start();
    }
    void Check() {
        // End is pressed once per run. The count also keeps a condition with side effects from
        // running again after it has returned true; a test with several sessions sets ends back to
        // 0.
        if (ends == 0 && endWhen && endWhen()) EndButton_Click();
    }
    bool HasLine(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    void LogLine(const std::string& format, const std::vector<classlib::Variant>& values) override {
        // Without values the text is kept as it stands, so a "{" inside a packet is not taken for
        // a format item.
        lines.push_back(values.empty() ? format : classlib::CompositeFormatList(format, values));
        Check();
    }
    void WriteScreen(const std::string& format, const std::vector<classlib::Variant>& values) override {
        // The prefix tells screen output from log lines, as both go into the same list.
        lines.push_back("screen:" +
                        (values.empty() ? format : classlib::CompositeFormatList(format, values)));
    }
    void ShowError() override { ++errors; }
    void SetStatusCaption(const std::string& caption) override { status = caption; }
    void EndButton_Click() override {
        ++ends;
        // There is no communicator in hand when the port did not open or the loop has no
        // terminals; endAt then keeps its old value.
        if (Zon540Communicator* current = ZonLanLoop::Instance().Current485Clock())
            endAt = current->TerminalId();
        SessionState::mStopSession = true;
    }
    serial::ISerialPort& Comm1() override { return line; }
    void ClearDisplay() override { ++displayCleared; }
    void DeleteHistoryFiles(const std::string& folder) override { purged.push_back(folder); }
    void SetEndButtonEnabled(bool enabled) override { endEnabled = enabled; }
    void SetLogButtonEnabled(bool enabled) override { logEnabled = enabled; }

    test::FakeSerialLine line;
    events::Timer ticker;
};

class ZonLanLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SessionState::Reset();
        Globals::ConnectionType = 3;
        Globals::TerminalType = 1;
        Globals::CommPort = 2;
        Globals::TerminalCount = 3;
        Globals::AutoStartMode = 1;
        Globals::EndTime = classlib::Variant("NONE");
        // The stop, the abort and the dial count are deliberately left as a finished session might
        // leave them, so that the tests show LANLoop clearing them.
        SessionState::mStopSession = true;
        SessionState::mAbortCall = true;
        SessionState::mDialAttempts = 3;
        // The file number is global and the file stays open for the whole test; TearDown closes it
        // and sets the number back to 0.
        Globals::BadPunchFileNumber = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(zon.install.folder.File("BADPUNCH.TXT"), classlib::OpenMode::Append,
                                 Globals::BadPunchFileNumber);
    }
    void TearDown() override {
        classlib::TextFile::CloseAll();
        Globals::BadPunchFileNumber = 0;
        SessionState::Reset();
    }
    // Read in binary so that "\r\n" can be compared as written. A file that does not open gives an
    // empty text.
    std::string FileText(const std::string& relative) const {
        std::ifstream in(zon.install.folder.File(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Opens the database afresh, so it counts what is really stored for the card.
    int PunchRows(int32_t card) {
        auto rs = dao::Database::Open(zon.clockDatabase.string())
                      ->OpenRecordset("SELECT * FROM [Clock Data Table] WHERE [Card ID] = ?",
                                      dao::RecordsetType::Snapshot, {classlib::Variant(card)});
        return rs->RecordCount();
    }
    bool LogHas(const std::string& row) {
        const auto rows = zon.LogRows();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }

    // The order of these members matters: the installation comes first, and the window must exist
    // before the scope that installs it and the terminals that use its line. They are destroyed in
    // the reverse order.
    test::ZonInstallation zon;
    LanWindow window;
    ScopedMainWindow scoped{window};
    Sim terminals{window.line, true};
};

// As a terminal sends it: the second field is the card. A "PI" punch has its date and time in
// fields 8 and 9, a "PO" punch in fields 10 and 11.
const std::string kPunch1 = "0001,357,10,JOB1,,,PI,240315,0800,,,0,1";
const std::string kPunch2 = "0002,357,10,JOB1,,,PO,,,240315,1200,0,1";
const std::string kPunch3 = "0003,358,11,,,,PI,240315,0805,,,0,1";
// Made on a terminal after End: it stays there.
const std::string kLater = "0004,359,12,,,,PI,240315,0810,,,0,1";
// The same punch as the day file holds it: each field quoted, "PI" shortened to "I", 240315
// written as 03/15/24 and 0800 as 08:00.
const std::string kLine1 = R"("0001","357","10","JOB1","","","I","03/15/24","08:00","","","0","1")";
const std::string kLine2 = R"("0002","357","10","JOB1","","","O","","","03/15/24","12:00","0","1")";
const std::string kLine3 = R"("0003","358","11","","","","I","03/15/24","08:05","","","0","1")";

// One session with three terminals covers normal punches, a sequence gap, a damaged frame, an
// hours request and an End in mid-round. The later sections check the line, the stored data, the
// window and what was left on the terminals.
TEST_F(ZonLanLoopTest, ServesTheTerminalsRoundRobinUntilEndWhichEndsItBeforeTheNextTerminal) {
    // 08:00 to 12:00 is 4 hours, and 12:30 to the 17:00 of terminal 3's request is 4.5; together
    // they make the 8.5 expected below.
    zon.AddPunch(357, "I", zon.today, "08:00");
    zon.AddPunch(357, "O", zon.today, "", "12:00");
    zon.AddPunch(357, "I", zon.today, "12:30");
    for (int id = 1; id <= 3; ++id) terminals.AddStation(id);
    terminals.At(1).QueuePunch(kPunch1);
    terminals.At(1).QueuePunch(kPunch2);
    // Leads to the "Sequence failure" line checked below.
    terminals.At(1).SkipNextSequence();
    // Makes the loop answer terminal 2 with a "nak"; its punch must still arrive.
    terminals.At(2).CorruptNextCrc();
    terminals.At(2).QueuePunch(kPunch3);
    terminals.At(3).QueueHoursRequest(357, "2403151700");
    std::vector<size_t> atEnd;
    // End while terminal 1 or 2 is in hand, a punch waiting on each terminal after it.
    window.endWhen = [&] {
        // True only when the first two terminals have nothing left, the hours have been shown and
        // terminal 1 or 2 is in hand. Terminal 3 is ruled out because no terminal follows it whose
        // punch could be left behind.
        const Zon540Communicator* current = ZonLanLoop::Instance().Current485Clock();
        if (terminals.At(1).HasPending() || terminals.At(2).HasPending() ||
            !window.HasLine("Hours requested") || !current || current->TerminalId() == 3)
            return false;
        // With terminal 1 in hand this queues a punch on 2 and 3, with terminal 2 only on 3.
        for (int id = current->TerminalId() + 1; id <= 3; ++id) terminals.At(id).QueuePunch(kLater);
        // Counts what each terminal has received up to End; the comparison at the end of the test
        // shows who was addressed afterwards.
        for (int id = 1; id <= 3; ++id) atEnd.push_back(terminals.At(id).Received().size());
        return true;
    };

    ZonLanLoop::Instance().LANLoop();

    // Reset before the first poll, in id order.
    EXPECT_EQ(window.line.Written().substr(0, 14),
              Zon540Communicator::ResetRequestFrame(1) + Zon540Communicator::ResetRequestFrame(2) +
                  Zon540Communicator::ResetRequestFrame(3) + Zon540Communicator::PollFrame(1));
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(terminals.At(id).Received().front(), "reset") << id;
    EXPECT_EQ(terminals.At(1).Delivered(), (std::vector<std::string>{kPunch1, kPunch2}));
    EXPECT_EQ(terminals.At(2).Delivered(), (std::vector<std::string>{kPunch3}));
    const auto& nak2 = terminals.At(2).Received();
    EXPECT_NE(std::find(nak2.begin(), nak2.end(), "nak"), nak2.end());
    ASSERT_EQ(terminals.At(3).HoursReplies().size(), 1u);
    EXPECT_EQ(terminals.At(3).HoursReplies()[0].hours, "8.5");

    // Day file, archive and database.
    const std::string stored = FileText("ACME/0315000A.TCD");
    EXPECT_NE(stored.find(kLine1 + "\r\n"), std::string::npos);
    EXPECT_NE(stored.find(kLine2 + "\r\n"), std::string::npos);
    EXPECT_NE(stored.find(kLine3 + "\r\n"), std::string::npos);
    // The archive must hold exactly the same bytes as the day file.
    EXPECT_EQ(FileText("Data/ACME.ARC"), stored);
    // Three rows were put in by the test, two came from terminal 1.
    EXPECT_EQ(PunchRows(357), 3 + 2);
    EXPECT_EQ(PunchRows(358), 1);

    // What the window showed.
    for (const char* text :
         {"Opening Com Port", "Protocol reset reply from terminal 1", "Protocol reset reply from terminal 3",
          "Sequence failure", "Packet received and stored: 0001,357", "Packet received and stored: 0003,358",
          "Hours requested: Badge ID=357, Hours=8.5"}) {
        EXPECT_TRUE(window.HasLine(text)) << text;
    }
    EXPECT_EQ(window.status, "Polling LAN Terminals");
    EXPECT_TRUE(window.endEnabled);
    EXPECT_FALSE(window.logEnabled);
    EXPECT_EQ(window.displayCleared, 1);
    EXPECT_EQ(window.line.LineSettings().rate, 9600);
    EXPECT_EQ(window.line.OpenedPort(), 2);
    EXPECT_TRUE(LogHas("Open Comm ZON LAN Mode | Port = 2 End at NONE"));
    EXPECT_FALSE(SessionState::mAbortCall);
    EXPECT_EQ(SessionState::mDialAttempts, 0);

    // End in the middle of a round: the terminal in hand finishes its
    // exchange, no other is polled again, and the punches of those after it
    // stay on them.
    ASSERT_EQ(window.ends, 1);
    ASSERT_EQ(atEnd.size(), 3u);
    // The end condition refuses terminal 3, so only 1 and 2 are possible here.
    ASSERT_GE(window.endAt, 1);
    ASSERT_LE(window.endAt, 2);
    for (int id = 1; id <= 3; ++id) {
        // The terminal in hand may still receive the rest of its exchange, so its count is left
        // out; the others must stand where they stood at End.
        if (id != window.endAt) {
            EXPECT_EQ(terminals.At(id).Received().size(), atEnd[id - 1]) << id;
        }
        if (id > window.endAt) {
            EXPECT_TRUE(terminals.At(id).HasPending()) << id;
        }
    }
    // Card 359 occurs only in the punch queued at End, so a row or a line with it would mean that
    // a terminal was polled after the stop.
    EXPECT_EQ(PunchRows(359), 0);
    EXPECT_EQ(stored.find("359"), std::string::npos);
    EXPECT_EQ(ZonLanLoop::Instance().Current485Clock(), nullptr);
}

TEST_F(ZonLanLoopTest, ASilentTerminalIsResetAfterTenBadAnswers) {
    Globals::TerminalCount = 2;
    terminals.AddStation(1);
    terminals.AddStation(2);
    window.endWhen = [&] {
        // Silenced only after its first reset was answered, so the bad answers are counted from
        // the first poll on.
        if (window.HasLine("Protocol reset reply from terminal 2")) terminals.At(2).SetSilent(true);
        // One reset, ten polls and the second reset make twelve.
        return terminals.At(2).Received().size() == 12;
    };
    ZonLanLoop::Instance().LANLoop();

    std::vector<std::string> expected{"reset"};
    expected.insert(expected.end(), 10, "poll");
    expected.push_back("reset");
    EXPECT_EQ(terminals.At(2).Received(), expected);
    // Silent answers show nothing.
    EXPECT_FALSE(window.HasLine("Wakeup/Unknown"));
}

TEST_F(ZonLanLoopTest, APortThatDoesNotOpenShowsTheMessageAndEndsTheSession) {
    terminals.AddStation(1);
    // Lets the open fail, so LANLoop must return by itself; no end condition is set.
    window.line.RefuseOpen(true);
    // Keeps the message boxes shown while it exists, so that the test can read them.
    MessageBoxRecorder boxes;
    ZonLanLoop::Instance().LANLoop();

    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].title, "Invalid Com Port");
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Exclamation);
    // A search that may match only at position 0 tests for the beginning of the text.
    EXPECT_EQ(boxes.Shown()[0].prompt.rfind("Select valid Com Port and then restart.: ", 0), 0u);
    // Longer than the fixed part, so the reason of the failure was added.
    EXPECT_GT(boxes.Shown()[0].prompt.size(),
              std::string("Select valid Com Port and then restart.: ").size());
    EXPECT_EQ(window.ends, 1);
    // Nothing was sent, and the log button was not switched off: the loop left before both steps.
    EXPECT_EQ(window.line.Written(), "");
    EXPECT_TRUE(window.logEnabled);
    const auto rows = zon.LogRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& r) {
        return r.rfind("Invalid Com Port | COM2: ", 0) == 0;
    }));
}

TEST_F(ZonLanLoopTest, TheOpeningLogEntryNamesTheAutomaticStartAndTheEndTime) {
    // Without terminals the loop only handles events and sleeps, which is enough for the timer to
    // press End.
    Globals::TerminalCount = 0;
    struct Case {
        int32_t autoStart;
        classlib::Variant endTime;
        std::string description;
    };
    // One case without automatic start, one for the host, one for the poll, and one whose empty
    // end time leaves the text ending in a blank.
    const Case cases[] = {
        {1, classlib::Variant("NONE"), "Port = 2 End at NONE"},
        {3, classlib::Variant("NONE"), "Port = 2 (Autostart Host) End at NONE"},
        {2, classlib::Variant("17:00"), "Port = 2 (Autostart Poll) End at 17:00"},
        {2, classlib::Variant(""), "Port = 2 (Autostart Poll) "},
    };
    // End once the loop polls (an earlier stop is cleared by the loop's start).
    window.endWhen = [&] { return window.status == "Polling LAN Terminals"; };
    for (const Case& c : cases) {
        Globals::AutoStartMode = c.autoStart;
        Globals::EndTime = c.endTime;
        // Without this, Check would not press End again and the second session would not return.
        window.ends = 0;
        // A status left from the previous case would press End at the first log line. The loop
        // then clears that stop, and since End is pressed only once, the session would never
        // finish.
        window.status.clear();
        // End leaves the port open in this window, so it is closed here for the next session to
        // open.
        window.line.SetPortOpen(false);
        ZonLanLoop::Instance().LANLoop();
        EXPECT_TRUE(LogHas("Open Comm ZON LAN Mode | " + c.description)) << c.description;
    }
}

// The purge runs before the first poll and the day file is written later, so the two folders are
// compared after the session.
TEST_F(ZonLanLoopTest, OldDayFilesArePurgedWhereTheTerminalsWriteThem) {
    Globals::TerminalCount = 1;
    terminals.AddStation(1);
    terminals.At(1).QueuePunch(kPunch1);
    window.endWhen = [&] { return window.HasLine("Packet received and stored: " + kPunch1); };
    ZonLanLoop::Instance().LANLoop();

    // Found by its name ending anywhere in the installation rather than by a fixed path, so the
    // test follows the place the communicator really used. It stays empty when no such file
    // exists.
    std::filesystem::path dayFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(zon.install.Folder()))
        if (entry.path().filename().string().ends_with("000A.TCD")) dayFile = entry.path();
    ASSERT_FALSE(dayFile.empty());
    ASSERT_EQ(window.purged.size(), 1u);
    EXPECT_EQ(std::filesystem::path(window.purged[0]), dayFile.parent_path());
}

TEST_F(ZonLanLoopTest, TerminalIdsAboveThirtyTwoAreLeftOut) {
    // Two more than the line can serve, and no station is on the line, so nothing answers.
    Globals::TerminalCount = 34;
    // A reset frame has 4 bytes; more than 128 bytes mean that a second round has begun after all
    // 32 terminals.
    window.endWhen = [&] { return window.line.Written().size() > 32 * 4; };
    ZonLanLoop::Instance().LANLoop();
    EXPECT_TRUE(window.HasLine("Terminals 33 to 34 are not polled"));
    const std::string written = window.line.Written();
    // Bytes 124 to 127 belong to terminal 32. The next frame goes to terminal 1 again, not to 33.
    EXPECT_EQ(written.substr(31 * 4, 4), Zon540Communicator::ResetRequestFrame(32));
    EXPECT_EQ(written.substr(32 * 4, 4), Zon540Communicator::ResetRequestFrame(1));
}

TEST_F(ZonLanLoopTest, WithoutTheClockDatabasePunchesFailToStoreAndHoursAreStillAnswered) {
    // A company whose folder does not exist, so opening its database fails while the event log of
    // the installation still works.
    auto gone = std::make_shared<Company>();
    gone->Initialize("Gone", classlib::Variant::Null(), "GONE", zon.install.folder.File("Nowhere").string(),
                     classlib::DateSerial(2024, 3, 11), "Weekly", classlib::OleDate(), 0);
    Globals::CurrentCompany = gone;
    Globals::TerminalCount = 1;
    terminals.AddStation(1);
    // Queued ahead of the punch, so the hours have been answered by the time the failed store ends
    // the session.
    terminals.At(1).QueueHoursRequest(357, "2403151700");
    terminals.At(1).QueuePunch(kPunch1);
    window.endWhen = [&] { return window.HasLine("Packet failed to store: " + kPunch1); };
    ZonLanLoop::Instance().LANLoop();

    // The path expected in the second log entry, with the ".mdb" that the loop adds.
    const std::string path = zon.install.folder.File("Nowhere").string() + "/GONE.mdb";
    EXPECT_TRUE(
        LogHas("Error in LanLoop (Cont.) | CurrentCompany.QuorivelDatabaseFilename = [" + path + "]"));
    const auto rows = zon.LogRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& r) {
        return r.rfind("Error In LANLoop (OpenDatabase) | Error: 3024 - ", 0) == 0;
    }));
    // One reply was sent although there is no database to take hours from.
    ASSERT_EQ(terminals.At(1).HoursReplies().size(), 1u);
    // Not stored, so not acknowledged: the terminal keeps it.
    const auto& delivered = terminals.At(1).Delivered();
    EXPECT_EQ(std::find(delivered.begin(), delivered.end(), kPunch1), delivered.end());
    EXPECT_TRUE(terminals.At(1).HasPending());
}

// Calls the event methods directly, without a session or an installation. The virtual clock fixes
// the time, so whole lines can be compared.
TEST(ZonLanLoopEventsTest, ShowsEachEventAsTheMainWindowDoes) {
    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0))};
    classlib::ScopedClock scopedClock{clock};
    LanWindow window;
    ScopedMainWindow scoped{window};
    ZonLanLoop& loop = ZonLanLoop::Instance();
    // An empty packet must leave no line at all, not even the blank one that follows a screen
    // text.
    loop.UnknownPacketReceived(1, "");
    EXPECT_TRUE(window.lines.empty());
    // The blank ends the hex escape and is itself shown as "/x20"; "{" is the last character kept,
    // "|" the first one above it.
    loop.UnknownPacketReceived(1, "\x05 12{|");
    loop.InvalidPacketFormat(2, "junk");
    loop.SequenceFailure(2, 33, 34);
    loop.ProtocolResetRequested(4);
    EXPECT_EQ(window.lines, (std::vector<std::string>{
                                "screen: Wakeup/Unknown packet received: /x05/x2012{/x7C",
                                "",
                                "3/15/2024 10:45:00 AM Invalid Packet: junk",
                                "3/15/2024 10:45:00 AM Sequence failure",
                                "3/15/2024 10:45:00 AM Protocol reset requested from terminal 4",
                            }));
    // Of the events raised here, only the invalid packet calls ShowError.
    EXPECT_EQ(window.errors, 1);
}

TEST(ZonLanLoopRegisterTest, FillsTheLanLoopSlot) {
    // A table of its own, so the shared one is not changed; the entry is tested for being set but
    // not called.
    SessionFamilies families;
    ZonLanLoop::Register(families);
    EXPECT_TRUE(static_cast<bool>(families.LANLoop));
}

}  // namespace
}  // namespace qv
