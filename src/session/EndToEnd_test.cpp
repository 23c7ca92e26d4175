// The assembled program from its entry: the start-up steps, the main window
// with the session control, the modem port, the punch files, the ZON family
// and the ZON TCP host plugged in, and the batch import. A session is driven
// by pressing the window's buttons while the program runs its message loop;
// the terminals are simulated on a loopback socket or a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/BatchImport.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "platform/sdk/SimulatedRsiSdk.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"
#include "session/SessionControl.h"
#include "session/TermPoll.h"
#include "session/modStartup.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PumpedClock.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedTcClock.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"
#include "tests/support/SimulatedHandReader.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/SimulatedWand.h"
#include "tests/support/SimulatedZonTerminal.h"
#include "zon/ZonCommLoop.h"
#include "zon/ZonEthManager.h"
#include "zon/ZonInstallation_test.h"
#include "zon/ZonSerialCall.h"
#include "wand/WandEngineLibrary.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::ElementsAre;
using namespace std::chrono_literals;

// The installation of company "Acme" with clock "ACME" (badge 357) on 15 March
// 2024, virtual time, and the program's parameter file beside it.
class EndToEndTest : public ::testing::Test {
  protected:
    // The body runs after zon has been built, so the company database is already in place. Every
    // employee gets home department 1 before a test starts the program, which makes the stored
    // results independent of what the rows held.
    EndToEndTest() {
        dao::Database::Open(zon.clockDatabase.string())
            ->Execute("UPDATE [Employee Table] SET [Home Department] = 1");
    }
    // These are static members that outlive the fixture. Without the reset, a test later in the
    // same process would start with the import hook, outbound handler, receive buffer or half-read
    // packet that this one left behind.
    ~EndToEndTest() override {
        BatchImport::ImportVQ51Data = nullptr;
        ZonCommLoop::OutBound = nullptr;
        ZonSerialCall::ReceiveBuffer.clear();
        ZonSerialCall::CurrentPacket.clear();
        ZonSerialCall::ResetUpload();
    }

    // Both arguments are plain ints, so a swapped pair compiles unnoticed. The transmission method
    // comes first: here 1 is a modem, 2 a direct serial line, 3 RS485, 4 TCP and 5 USB. The
    // terminal type follows, for example 1 for ZON, 2 for ATS, 3 for HandPunch and 4 for a wand.
    void WriteParameterFile(int transmissionMethod, int terminalType) const {
        run.WriteParameterFile(transmissionMethod, terminalType);
    }

    // The call needs its test:: qualifier: inside the class the plain name finds this member,
    // which would call itself without end.
    void RunProgram(const std::function<void(MainForm&)>& scenario) { test::RunProgram(scenario); }

    // The user confirms the poll list as it stands once it is shown (while `context` lives).
    static void ConfirmPollListOnceShown(QObject& context, int delayMs = 0) {
        // This must be queued before the button is pressed, because the press does not return
        // while the list is open. Tying the timer to context drops a pending try when context is
        // destroyed, so no retry outlives the scenario.
        QTimer::singleShot(delayMs, &context, [&context] {
            // With no modal window open the active widget is null and the cast gives null as well,
            // so "nothing shown yet" and "some other dialog" both lead to another try.
            if (auto* list = dynamic_cast<TermPoll*>(QApplication::activeModalWidget())) {
                list->BeginButton->click();
            } else {
                // The retry waits 5 ms rather than 0, so the message loop is not kept busy while
                // the list is still to come.
                ConfirmPollListOnceShown(context, 5);
            }
        });
    }

    static bool Shows(MainForm& form, const std::string& text) { return test::Shows(form, text); }

    // "Card ID Punch Type Time In/Time Out" of every row of "Clock Data Table".
    std::vector<std::string> StoredPunches() const { return zon.company.StoredPunches(); }
    bool Logged(const std::string& prefix) const { return zon.log.Logged(prefix); }
    static std::string Text(const std::filesystem::path& path) {
        return test::WorkingFolder::ReadTextFile(path);
    }

    // The order of these members matters: run is built from zon's folder and database, so zon must
    // be declared first, and it is then also destroyed after run.
    test::ZonInstallation zon;
    test::ProgramRunState run{zon.install.folder, zon.clockDatabase};
    MessageBoxRecorder boxes;
};

// The archive lines of the two punches of badge 357, clock 101: in at 08:00, out at 16:30.
const std::string kArchivedIn =
    "\"101\",\"1\",\"357\",\"10\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"1\"\r\n";
// The out punch leaves fields 9 and 10 empty and carries its date and time in fields 11 and 12,
// where the in punch above fills 9 and 10.
const std::string kArchivedOut =
    "\"101\",\"2\",\"357\",\"10\",\"\",\"\",\"\",\"O\",\"\",\"\",\"2024/3/15\",\"16:30\",\"\",\"1\"\r\n";

// The terminal uploads two punches to the listening host, End stops the listener, and a second
// terminal then has to be refused. The database, archive and log are read only after the program
// has closed.
TEST_F(EndToEndTest, HostOverTcpTakesTheCallingTerminalsPunchesUntilEnd) {
    // A loopback address of this process's own: the host keeps its port, 4001, free of other runs.
    const std::string address = test::OwnLoopback(77);
    // The address has to be in the registry before the program runs, since the terminal below
    // calls exactly this address on the host port.
    zon.install.Registry().SetString(InstallInformation::kProductKey, ZonEthManager::kListenAddressValue,
                                     address);
    WriteParameterFile(4, 1);
    test::SimulatedTcpZonTerminal::Options upload;
    // The terminal sends 13 fields and the archive holds 14, because the clock number 101 is put
    // in front. On the way PI becomes I, and 240315 with 0800 becomes 2024/3/15 with 08:00.
    upload.punches = {"1,357,10,,,,PI,240315,0800,,,,1", "2,357,10,,,,PO,,,240315,1630,,1"};
    test::SimulatedTcpZonTerminal terminal(upload);
    test::SimulatedTcpZonTerminal late(upload);

    RunProgram([&](MainForm& form) {
        form.HostBeginButton_Click();
        // Hosting runs on socket events: the button has returned, only End is usable.
        EXPECT_FALSE(form.HostBeginButton->isEnabled());
        EXPECT_TRUE(form.EndButton->isEnabled());
        EXPECT_EQ(form.StatusCaption(), "Waiting for next event");
        EXPECT_TRUE(Shows(form, "Host mode active."));

        terminal.CallIn(address, ZonEthManager::kHostPort);
        // The wait needs both sides: the terminal may be done before the window reports the
        // upload. An ASSERT in this lambda leaves only the lambda, so the checks after RunProgram
        // still run when it fails.
        ASSERT_TRUE(events::WaitUntil(
            [&] { return terminal.Done() && Shows(form, "Upload complete for ACME-127.0.0.1:"); }, 60s));
        EXPECT_EQ(terminal.AcknowledgedPunches(), 2);
        EXPECT_TRUE(Shows(form, "Receiving TCD packets for clock: ACME"));

        form.EndButton_Click();
        EXPECT_TRUE(form.HostBeginButton->isEnabled());
        EXPECT_FALSE(form.EndButton->isEnabled());
        EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
        // Nobody listens any more.
        late.CallIn(address, ZonEthManager::kHostPort);
        // The refusal arrives through the message loop, so it has to be waited for. Checking
        // straight after CallIn would be too early to tell a refused call from a pending one.
        EXPECT_TRUE(events::WaitUntil([&] { return late.RefusedCalls() > 0; }, 60s));
        EXPECT_EQ(late.Received(), "");
    });

    // Each row reads badge, type, in time, slash, out time. An in punch therefore ends with the
    // slash, and an out punch has nothing between its type and the slash.
    EXPECT_THAT(StoredPunches(), ElementsAre("357 I 08:00/", "357 O /16:30"));
    EXPECT_EQ(Text(zon.install.folder.File("Data/ACME.ARC")), kArchivedIn + kArchivedOut);
    EXPECT_TRUE(Logged("Ethernet Host Mode | Waiting for Next Event"));
    EXPECT_TRUE(Logged("Header Recieved | Received header packet for clock: ACME"));
    EXPECT_TRUE(Logged("Upload Complete | Upload complete for ACME-127.0.0.1:"));
    EXPECT_TRUE(boxes.Shown().empty());
}

// Here the whole session runs inside HostBeginButton_Click, unlike hosting over TCP. Anything the
// user or the terminal does during it must come from a timer started beforehand.
TEST_F(EndToEndTest, HostOnADirectSerialLineWritesThePunchFileAndImportsItUntilEnd) {
    test::PseudoTerminal pty;
    ASSERT_GE(pty.MasterFd(), 0);
    // The program opens port 2, and this entry makes COM2 the slave end of the pseudo-terminal.
    // The simulated terminal talks on the other end.
    zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
    WriteParameterFile(2, 1);
    // Small steps: the terminal answers in real time while the session waits in virtual time.
    zon.clock.SetYieldStep(10us);
    test::SimulatedZonTerminal::Options upload;
    // Both punches carry date and time in the in position, the O punch at 12:00 included. The
    // expected punch file and database rows below depend on that.
    upload.punches = {"1,357,,,,,I,240315,0800,,,,1", "2,357,,,,,O,240315,1200,,,,1"};
    test::SimulatedZonTerminal terminal(upload);
    terminal.Attach(pty);

    RunProgram([&](MainForm& form) {
        // The user's side while the session runs inside the Host button: the
        // terminal calls once the line waits for calls; End once the call is
        // over and the line waits again.
        enum class Step { AwaitLine, Calling, AwaitNextWait, Ended } step = Step::AwaitLine;
        // An open port alone is not enough. The line takes a call only when its initialisation is
        // no longer due and the caption says that it waits; a call made earlier could be lost.
        const auto waiting = [&] {
            return form.Comm1().PortOpen() && !SessionState::mModemInitDue &&
                   form.StatusCaption().starts_with("Waiting for next event");
        };
        // The limit is measured on the real steady clock, because the session's own waits pass in
        // virtual time and say nothing about how long the test has been running.
        const auto started = std::chrono::steady_clock::now();
        events::Timer user(1);
        user.Elapsed.Connect([&] {
            // On a timeout the failure is recorded first and End is pressed afterwards, since
            // otherwise the Host button would not return and the test would hang. As step then
            // also reads Ended, only the recorded failure tells this exit from the normal one.
            if (std::chrono::steady_clock::now() - started > 60s) {
                ADD_FAILURE() << "the call did not end";
                step = Step::Ended;
                form.EndButton_Click();
            } else if (step == Step::AwaitLine && waiting()) {
                // The step advances before the call is made, so a later tick cannot make the
                // terminal call a second time.
                step = Step::Calling;
                terminal.CallIn();
            } else if (step == Step::Calling && terminal.Done() && SessionState::mModemInitDue) {
                // This step in between is needed because waiting() may still hold from before the
                // call. Only when the terminal is done and initialisation is due again is the call
                // over, and the next wait is then a new one.
                step = Step::AwaitNextWait;
            } else if (step == Step::AwaitNextWait && waiting()) {
                step = Step::Ended;
                form.EndButton_Click();
            }
        });
        // The timer must run before the Host button is pressed; after that, control does not come
        // back here until the session has ended.
        user.Start();

        form.HostBeginButton_Click();

        EXPECT_EQ(step, Step::Ended);
        EXPECT_TRUE(terminal.Done());
        EXPECT_EQ(terminal.Acks(), 3);
        EXPECT_FALSE(form.Comm1().PortOpen());
        EXPECT_TRUE(form.HostBeginButton->isEnabled());
        EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
        for (const char* line : {" Connected", " EOT Sent", " Transfer Complete"})
            EXPECT_TRUE(Shows(form, line)) << line;
    });

    // The file keeps the O punch in the in columns, fields 9 and 10, just as the terminal sent it.
    // The name begins with month and day, 0315, followed by the file's number.
    EXPECT_EQ(
        Text(zon.install.folder.File("ACME/03150001.TCD")),
        "\"101\",\"1\",\"357\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"1\"\r\n"
        "\"101\",\"2\",\"357\",\"\",\"\",\"\",\"\",\"O\",\"2024/3/15\",\"12:00\",\"\",\"\",\"\",\"1\"\r\n");
    // The import goes by the punch type and not by the column: 12:00 stood in the file's in
    // column, but as an O punch it is stored as an out time, after the slash.
    EXPECT_THAT(StoredPunches(), ElementsAre("357 I 08:00/", "357 O /12:00"));
    EXPECT_TRUE(Logged("Open Comm | Port = 2 Mode = (serial) "));
    EXPECT_TRUE(Logged("Close Comm | Port = 2"));
    EXPECT_TRUE(boxes.Shown().empty());
}

// An entry is chosen and confirmed as in a normal session, but the handler for its terminal type
// is null. The program must then show one message, open no port and be idle again.
TEST_F(EndToEndTest, AutoWithATerminalTypeThatIsNotBuiltSaysSoAndStartsNothing) {
    // TC100/TC200 clocks, with their family taken out as if it were not built.
    WriteParameterFile(2, 10);
    test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 1},
                                 {"LocationName", "Front Door"},
                                 {"LocationPhone", "5551234"},
                                 {"SelectToDial", -1},
                                 {"DialTime", classlib::TimeSerial(11, 0, 0)}});

    RunProgram([&](MainForm& form) {
        QObject answering;
        ConfirmPollListOnceShown(answering);
        // The handler is cleared inside the scenario, when the start-up steps are over and the
        // families have been plugged in.
        SessionFamilies::Instance().CommLoopTC = nullptr;

        form.AutoDialButton_Click();

        // This has to be an ASSERT, because the next line reads the first box and would index an
        // empty list if none had been shown.
        ASSERT_THAT(boxes.Prompts(), ElementsAre("Invalid terminal type: 10"));
        EXPECT_EQ(boxes.Shown()[0].style, MessageBox::OKOnly);
        EXPECT_FALSE(form.Comm1().PortOpen());
        // Nothing runs, so the window is idle again at once: nothing to End.
        EXPECT_TRUE(form.AutoDialButton->isEnabled());
        EXPECT_FALSE(form.EndButton->isEnabled());
        EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
    });

    EXPECT_FALSE(Logged("Open Comm"));
    EXPECT_TRUE(StoredPunches().empty());
    // The count is checked again after the window has closed, so a second message during shutdown
    // would fail the test too.
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

// The department list is read once the window's load has opened the event
// log, so each line that is not digits leaves its row there.
TEST_F(EndToEndTest, HandPunchDepartmentLinesThatAreNotDigitsAreLoggedAtStartUp) {
    WriteParameterFile(2, 3);
    // One line for each case: 1x2 is a bad clock ID, 31a0 is a bad department code, and 14=3100 is
    // well formed. The first two must each leave their own message in the log.
    zon.install.folder.WriteTextFile("RsiDepartments.txt", "1x2=3100\r\n12=31a0\r\n14=3100\r\n");
    // Only the program's own window opens the log, as at a real start.
    Globals::LogRecordset.reset();
    // The recordset is released first and then the database it was opened on. With both empty, the
    // rows checked below can only come through the log that the program's window opens.
    Globals::LogDatabase.reset();
    // The empty scenario is enough, as the lines are read and logged while the program starts.
    RunProgram([](MainForm&) {});
    EXPECT_TRUE(Logged("RSI Departments | Invalid clock ID. Must be all digits"));
    EXPECT_TRUE(Logged("RSI Departments | Invalid department code. Must be all digits."));
}

// This follows a clock's packets over the serial line into the punch file and on into the database
// and archive. Unlike hosting, the session ends by itself when the poll list is done, so no timer
// has to press End.
TEST_F(EndToEndTest, CallOfAnAtsClockOnASerialLineStoresItsPunchesThroughThePunchFile) {
    test::PseudoTerminal pty;
    ASSERT_GE(pty.MasterFd(), 0);
    zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
    WriteParameterFile(2, 2);
    zon.clock.SetYieldStep(10us);
    zon.AddEmployee(1234, "Lee Park");
    test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 1},
                                 {"LocationName", "FRONT"},
                                 {"LocationPhone", "direct"},
                                 {"SelectToDial", -1},
                                 {"DialTime", classlib::TimeSerial(11, 0, 0)}});
    test::SimulatedAtsClock::Options clock;
    clock.packets = {test::SimulatedAtsClock::ESeriesPunch(1, "1234", "2403150800", "12", "7"),
                     test::SimulatedAtsClock::ESeriesPunch(5, "1234", "2403151630", "12")};
    test::SimulatedAtsClock front(clock);
    front.Attach(pty);
    // The archive is compared by size before and after, so the test does not depend on what it
    // already held.
    const std::string archiveBefore = Text(zon.install.folder.File("Data/ACME.ARC"));

    RunProgram([&](MainForm& form) {
        QObject answering;
        ConfirmPollListOnceShown(answering);

        form.CallButton_Click();

        // The list is done: the session has ended itself.
        EXPECT_FALSE(form.Comm1().PortOpen());
        EXPECT_TRUE(form.CallButton->isEnabled());
        for (const char* line : {" Connected to FRONT", " End of transmission", " Transfer Complete"})
            EXPECT_TRUE(Shows(form, line)) << line;
    });

    EXPECT_EQ(front.PacketsLeft(), 0u);
    EXPECT_EQ(front.Acks(), 3);
    // Ordering by Counter makes the row order definite, which the exact comparison below relies
    // on.
    auto rows = dao::Database::Open(zon.clockDatabase.string())
                    ->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter", dao::RecordsetType::Snapshot);
    std::vector<std::string> stored;
    for (; !rows->Eof(); rows->MoveNext()) {
        // Columns without a value are Null, so they are turned into empty text before the row is
        // joined into one string.
        const auto text = [&](const char* field) {
            const Variant value = rows->Field(field);
            return value.IsNull() ? std::string() : classlib::CStr(value);
        };
        stored.push_back(text("Card ID") + " " + text("Punch Type") + " " + text("Department") + " " +
                         text("JobNumber") + " " + (rows->Field("Time In").IsNull() ? "out" : "in"));
    }
    // The three spaces in the second row are two empty fields, department and job. The out packet
    // did carry a 12, yet no department is stored for it, while the in punch keeps both its 12 and
    // its 7.
    EXPECT_THAT(stored, ElementsAre("1234 I 12 7 in", "1234 O   out"));
    EXPECT_GT(Text(zon.install.folder.File("Data/ACME.ARC")).size(), archiveBefore.size());
    EXPECT_TRUE(Logged("Open Comm | Port = 2 Mode = (ATS serial) "));
    EXPECT_TRUE(boxes.Shown().empty());
}

// Anviz clocks with two chosen entries: TC100/TC200 (type 10) on a direct
// serial line, simulated on a pseudo-terminal, and D-Series (type 11) on USB
// through the simulated SDK.
class AnvizEndToEndTest : public EndToEndTest {
  protected:
    // The two entries share LocationID 1, so both polls reach the same clock. What Front Door has
    // fetched must not come again for Back Door.
    AnvizEndToEndTest() {
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        for (const char* name : {"Front Door", "Back Door"}) {
            test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                        {{"LocationID", 1},
                                         {"LocationName", name},
                                         {"LocationPhone", "1"},
                                         {"SelectToDial", -1},
                                         {"DialTime", classlib::TimeSerial(11, 0, 0)}});
        }
        // The handler takes the place of the dialog and accepts the selections at once, so these
        // tests need no timer to confirm the list. It is static state, so the earlier handler is
        // kept and put back by the destructor.
        previousHandler_ = TermPoll::SetModalHandler([](TermPoll& w) { w.PollSelections(); });
        // Small steps: the clock answers from the window thread's timers inside the library's waits.
        zon.clock.SetYieldStep(10us);
    }
    ~AnvizEndToEndTest() override { TermPoll::SetModalHandler(previousHandler_); }

    // Badges 1001 up, punched in at 06:00, 06:01, ... on the day.
    void AddPunches(int count) {
        // The index serves as the minute too, so count must stay at 60 or below. Each badge also
        // gets an employee, so that the import finds its owner.
        for (int i = 0; i < count; ++i) {
            zon.AddEmployee(1001 + i, "Employee " + std::to_string(i));
            clock.AddPunch(1001 + i, classlib::DateTimeSerial(2024, 3, 15, 6, i, 0), 1);
        }
    }
    // Builds the punch file line for punch i of AddPunches: i = 5 gives badge 1006 at 06:05, and
    // the added zero keeps the minute at two digits. The first two fields are 1 in every line;
    // they do not count the lines.
    static std::string Line(int i) {
        return "\"1\",\"1\",\"" + std::to_string(1001 + i) + "\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"06:" +
               (i < 10 ? "0" : "") + std::to_string(i) + "\",\"\",\"\",\"\",\"1\"\r\n";
    }
    std::string FileText(const char* name) const { return Text(zon.install.folder.File(name)); }

    // The clock answers on this pseudo-terminal, so pty is declared before it and is destroyed
    // after it.
    test::PseudoTerminal pty;
    test::SimulatedTcClock clock;

  private:
    TermPoll::ModalHandler previousHandler_;
};

// Two entries are polled on the same clock, yet there must be one file and one copy of each punch.
TEST_F(AnvizEndToEndTest, CallDownloadsTheClockIntoOnePunchFileAndTheDatabase) {
    ASSERT_GE(pty.MasterFd(), 0);
    WriteParameterFile(2, 10);
    AddPunches(23);
    clock.ServeOnTimer(pty);

    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_FALSE(form.Comm1().PortOpen()) << "closed again by the library";
        EXPECT_TRUE(form.CallButton->isEnabled()) << "the session ended after the last entry";
        EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
        EXPECT_TRUE(Shows(form, " Polling Front Door "));
        EXPECT_TRUE(Shows(form, " Polling Back Door "));
    });

    std::string expected;
    for (int i = 0; i < 23; ++i) expected += Line(i);
    EXPECT_EQ(FileText("ACME/03150001.TCD"), expected);
    // A second file would mean that the Back Door poll had filed something, although Front Door
    // had already emptied the clock.
    EXPECT_FALSE(std::filesystem::exists(zon.install.folder.File("ACME/03150002.TCD")));
    EXPECT_EQ(StoredPunches().size(), 23u);
    // The request asks for ten punches at a time, so 23 punches take three batches: 10, 10 and 3.
    // The count covers both entries, so no fourth request may follow.
    EXPECT_EQ(std::count(clock.Requests().begin(), clock.Requests().end(), "(1,kqnewdata,10)"), 3);
    EXPECT_EQ(clock.Connects(), 0);
    EXPECT_TRUE(Logged("Start Call | Com Port: 2 (TC100/200 Serial) End at NONE"));
    EXPECT_TRUE(boxes.Shown().empty());
}

// With 21 good punches and one bad line there are 22 in all, which puts punch 21 and the bad line
// together in the third batch. The bad line must not cost its neighbour.
TEST_F(AnvizEndToEndTest, ABadLineInTheThirdBatchKeepsTheGoodPunchesAndTheLine) {
    ASSERT_GE(pty.MasterFd(), 0);
    WriteParameterFile(2, 10);
    AddPunches(21);
    // The date 2403xx is not a number, so the line cannot become a punch. It must turn up
    // unchanged in BADPUNCH.TXT.
    clock.AddPunchLine("(1,1022,2403xx,060000,1)");
    clock.ServeOnTimer(pty);

    RunProgram([&](MainForm& form) { form.CallButton_Click(); });

    std::string expected;
    for (int i = 0; i < 21; ++i) expected += Line(i);
    EXPECT_EQ(FileText("ACME/03150001.TCD"), expected);
    EXPECT_EQ(StoredPunches().size(), 21u);
    EXPECT_NE(FileText("BADPUNCH.TXT").find("(1,1022,2403xx,060000,1)\r\n"), std::string::npos);
    EXPECT_TRUE(Logged("Punch not appended (transferred to file BADPUNCH.TXT)"));
}

// Method 1 is a modem, which this clock type does not support. The refusal has to come before a
// call is logged or any request is sent, and the window must be usable again.
TEST_F(AnvizEndToEndTest, OnlyASerialLineServesTheClock) {
    WriteParameterFile(1, 10);
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(Shows(form, "TC100/200 only support serial connection.\r\n"));
        EXPECT_TRUE(form.CallButton->isEnabled());
    });
    EXPECT_FALSE(Logged("Start Call"));
    EXPECT_TRUE(clock.Requests().empty());
}

TEST_F(AnvizEndToEndTest, DSeriesCallFilesImportsAndMarksTheClocksPunches) {
    WriteParameterFile(5, 11);
    // The simulator is local to the test while the provider is a global pointer, so the pointer
    // has to be cleared before the function returns.
    sdk::SimulatedAnvizSdk anviz;
    auto& usb = anviz.AddUsbClock(1);
    for (const char* when : {"2024/03/15 08:00:00", "2024/03/15 12:00:00", "2024/03/15 12:30:00"})
        usb.newPunches.push_back({357, 0, 0, when});
    sdk::AnvizSdk::SetProvider(&anviz);

    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(form.CallButton->isEnabled()) << "the session ended after the last entry";
        // Three punches show as three dots for Front Door. Back Door asks the same clock, finds
        // nothing new and shows no dot.
        EXPECT_TRUE(Shows(form, " Downloading from clock Front Door: ...\r\n"));
        EXPECT_TRUE(Shows(form, " Downloading from clock Back Door: \r\nDownload Complete\r\n"));

        form.mnuFP_Click();
        // The window is looked up by its object name among the form's children, so a changed name
        // or parent makes this null; the ASSERT then stops before it is used.
        auto* utilities = form.findChild<QWidget*>("frmAnvizUtilities");
        ASSERT_NE(utilities, nullptr);
        EXPECT_TRUE(utilities->isVisible());
        EXPECT_FALSE(utilities->isModal());
        utilities->close();
    });
    // This line is reached even when the ASSERT above fails, because that leaves only the scenario
    // lambda.
    sdk::AnvizSdk::SetProvider(nullptr);

    // These punches come without a type, so field 8 stays empty and every time goes into the in
    // column. The second field numbers the punches 1 to 3 within the file.
    EXPECT_EQ(FileText("ACME/03150001.TCD"),
              "\"1\",\"1\",\"357\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"08:00\",\"\",\"\",\"\",\"\"\r\n"
              "\"1\",\"2\",\"357\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"12:00\",\"\",\"\",\"\",\"\"\r\n"
              "\"1\",\"3\",\"357\",\"\",\"\",\"\",\"\",\"\",\"2024/3/15\",\"12:30\",\"\",\"\",\"\",\"\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(zon.install.folder.File("ACME/03150002.TCD")));
    EXPECT_EQ(StoredPunches().size(), 3u);
    // After the import the clock must hold no new punches: all three have moved to the old ones,
    // so another call would not fetch them again.
    EXPECT_TRUE(usb.newPunches.empty());
    EXPECT_EQ(usb.oldPunches.size(), 3u);
    EXPECT_EQ(std::count(anviz.Calls.begin(), anviz.Calls.end(), "CKT_ClearClockingRecord(1,2,3)"), 1);
    EXPECT_TRUE(Logged("Start Call | D-Series w/USB ConnectionEnd at NONE"));
}

// The wand is read by the engine library, whose waits run on a clock of this test's own. The path
// of the data is download file, parsed punch file, database, with the unreadable line set aside on
// the way.
TEST_F(EndToEndTest, CallOfAWandOnADirectLineImportsItsPunchesThroughTheEngine) {
    test::PseudoTerminal pty;
    ASSERT_GE(pty.MasterFd(), 0);
    zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
    WriteParameterFile(2, 4);
    zon.AddEmployee(1234, "Lee Park");
    test::WorkingFolder::Insert(zon.install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 1},
                                 {"LocationName", "WANDS"},
                                 {"LocationPhone", "direct"},
                                 {"SelectToDial", -1},
                                 {"DialTime", classlib::TimeSerial(11, 0, 0)}});
    // The first line is a complete record with employee, department and job marked E, D and J. The
    // second, !1, cannot be parsed and must end up among the bad punches.
    const std::string data = "\"4\",\"03/15/24\",\"08:30:15\",\"\",\"00012101\",\"3\",\"E1234\",\"D5\",\"J77\"\r\n"
                             "!1\r\n";
    test::SimulatedWand::Options options;
    options.data = data;
    test::SimulatedWand wand(pty, options);
    // The engine's waits serve the wand, in virtual time on the installation's day.
    test::PumpedClock clock;
    clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0)));
    // The pump serves the wand whenever a wait looks at the master end, so the engine and the wand
    // can take turns on one thread. It refers to wand, which is declared earlier and so outlives
    // the clock.
    clock.AddPump(pty.MasterFd(), [&] { return wand.Serve(); });
    classlib::ScopedClock pumped(clock);
    WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
    // The download makes the program folder the current one; it goes with the test.
    const auto currentFolder = std::filesystem::current_path();

    RunProgram([&](MainForm& form) {
        QObject answering;
        ConfirmPollListOnceShown(answering);
        form.CallButton_Click();
        EXPECT_TRUE(form.CallButton->isEnabled());
        for (const char* line : {" Connected", " Single Download Station assumed", " Downloading Wand",
                                 " Scanning data in DOWNLOAD.TXT", " Error parsing packet: !1", " 2 record(s) in batch."})
            EXPECT_TRUE(Shows(form, line)) << line;
    });
    // The library path belongs to a single shared instance, so it is emptied here before another
    // test can pick it up.
    WandEngineLibrary::Instance().SetLibraryPath({});
    std::filesystem::current_path(currentFolder);

    EXPECT_TRUE(wand.Cleared());
    // One wand record becomes two punches at 08:30, first an O and then an I. E1234, D5 and J77
    // lose their letters, the seconds of 08:30:15 are dropped, and the last field, 2, agrees with
    // the two records reported for the batch.
    EXPECT_EQ(Text(zon.install.folder.File("ACME/03150001.TCD")),
              "\"101\",\"1\",\"1234\",\"5\",\"77\",\"\",\"\",\"O\",\"\",\"\",\"03/15/2024\",\"08:30\",\"\",\"2\"\r\n"
              "\"101\",\"2\",\"1234\",\"5\",\"77\",\"\",\"\",\"I\",\"03/15/2024\",\"08:30\",\"\",\"\",\"\",\"2\"\r\n");
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 O /08:30", "1234 I 08:30/"));
    // The finished download survives unchanged as DOWNLOAD.BAK, bad line included, and
    // DOWNLOAD.TXT must be gone so that the next session cannot import it again.
    EXPECT_EQ(Text(zon.install.folder.File("DOWNLOAD.BAK")), data);
    EXPECT_FALSE(std::filesystem::exists(zon.install.folder.File("DOWNLOAD.TXT")));
    EXPECT_EQ(Text(zon.install.folder.File("BADPUNCH.TXT")), "\"!1\"\r\n");
    EXPECT_TRUE(Logged("EP=Date/Time. System error "));
    EXPECT_TRUE(boxes.Shown().empty());
}

// HandPunch readers hosted on a line: the readers at 1 to 4 on a
// pseudo-terminal as COM2, reader 4 holding a punch of badge 357 that the
// department file gives department 3100.
class HandPunchLineTest : public EndToEndTest {
  protected:
    // Runs one hosted session for a line type. The two tests differ only in the transmission
    // method and in whether the readers append an extra byte to their replies; everything that is
    // checked must come out the same.
    void Host(int method, bool trailingByte) {
        test::PseudoTerminal pty;
        ASSERT_GE(pty.MasterFd(), 0);
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        // Reader 4 gets department 3100, and the text after the semicolon is a remark that must
        // not become part of the code. Reader 2 has no line here although it holds a punch too.
        zon.install.folder.WriteTextFile("RsiDepartments.txt", "4=3100 ; back door\r\n");
        WriteParameterFile(method, 3);
        test::SimulatedHandReader readers({1, 2, 3, 4}, trailingByte);
        readers.readers[4].records = {test::SimulatedHandReader::PunchData(4, 357, 0x11)};
        readers.readers[2].records = {test::SimulatedHandReader::PunchData(2, 357, 0x11)};
        // Reader 2 spoils its first two replies, so its punch only arrives at the third attempt,
        // which the count of repeat polls below confirms.
        readers.readers[2].badChecksums = 2;
        readers.Attach(pty);

        RunProgram([&](MainForm& form) {
            // End once the second round has begun.
            events::Timer user(1);
            user.Elapsed.Connect([&] {
                // Readers are polled in order, so one poll of reader 4 together with a second poll
                // of reader 1 means that the first round is complete and the next has just begun.
                if (readers.CountOf(4, 'M') >= 1 && readers.CountOf(1, 'M') >= 2) form.EndButton_Click();
            });
            user.Start();
            form.HostBeginButton_Click();
            EXPECT_FALSE(form.Comm1().PortOpen());
            EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
        });

        EXPECT_EQ(readers.CountOf(1, ';') + readers.CountOf(4, ';'), 2);
        // The first five characters are left out of the comparison. The rest is compared in full,
        // including the trailing spaces that fill up the text.
        EXPECT_EQ(readers.StartText().substr(5), "Starting Upload Poll Loop       ");
        // The session's first poll repeats ("m"); its two bad replies are asked for again.
        EXPECT_EQ(readers.CountOf(2, 'm'), 3);
        EXPECT_EQ(readers.CountOf(1, 'M'), 2);  // End stops within the round
        // Badge and department are neighbouring fields, so finding them joined shows that the
        // department was given to this very punch.
        const std::string punch = "\"357\",\"3100\"";
        EXPECT_NE(Text(zon.install.folder.File("Data/0315000A.TCD")).find(punch), std::string::npos)
            << Text(zon.install.folder.File("Data/0315000A.TCD"));
        EXPECT_NE(Text(zon.install.folder.File("Data/ACME.ARC")).find(punch), std::string::npos);
        EXPECT_EQ(StoredPunches().size(), 2u);
        // The two replies with bad checksums are asked for again and must not be filed as bad
        // punches.
        EXPECT_EQ(Text(zon.install.folder.File("BADPUNCH.TXT")).find("Hex: "), std::string::npos);
        EXPECT_TRUE(Logged("Open Comm RSI LAN Mode | Port = 2 "));
        EXPECT_TRUE(boxes.Shown().empty());
    }
};

TEST_F(HandPunchLineTest, HostOnAnRs485LineImportsEachReadersPunchWithItsDepartment) {
    Host(3, false);
}

TEST_F(HandPunchLineTest, HostOnADirectLineReadsTheTrailingByte) {
    Host(2, true);
}


// HandPunch readers polled by Auto through the hand-reader SDK: the entry
// with LocationID 7 polls reader 7, the entry "x" the readers 0 to 3, of
// which reader 0 is empty.
class HandPunchAutoTest : public EndToEndTest {
  protected:
    // The rsi member already exists when this body runs, so the global pointer is valid. The
    // destructor clears it before the member goes away.
    HandPunchAutoTest() { sdk::SetRsiSdk(&rsi); }
    ~HandPunchAutoTest() override { sdk::SetRsiSdk(nullptr); }

    // Polls two entries with Auto over the given method. The phone texts go into the poll list,
    // and the site keys name the simulated lines on which those entries must arrive, so a wrong
    // address or number finds no readers.
    void Auto(int method, const std::string& first, const std::string& second,
              const std::string& siteOfFirst, const std::string& siteOfSecond) {
        test::PseudoTerminal pty;
        ASSERT_GE(pty.MasterFd(), 0);
        zon.install.Registry().SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", pty.SlavePath());
        WriteParameterFile(method, 3);
        using sdk::SimulatedRsiSdk;
        rsi.AddSite(siteOfFirst)[7].log = {SimulatedRsiSdk::Punch(7, 357, 0x11, 0x10)};
        auto& range = rsi.AddSite(siteOfSecond);
        // Naming reader 0 creates it without punches. Reader 2 is not created at all, so the range
        // 0 to 3 contains both an empty reader and an absent one, and polling must still get to
        // reader 3.
        range[0];
        range[1].log = {SimulatedRsiSdk::Punch(1, 357, 0x11, 0x11), SimulatedRsiSdk::Punch(1, 357, 0x11, 0x12)};
        range[3].log = {SimulatedRsiSdk::Punch(3, 357, 0x11, 0x13)};
        const auto company = zon.install.folder.File("company3.mdb");
        test::WorkingFolder::Insert(company, "PollT",
                                    {{"LocationID", 7}, {"LocationName", "Seven"}, {"LocationPhone", first},
                                     {"SelectToDial", -1}, {"DialTime", classlib::TimeSerial(10, 46, 0)}});
        test::WorkingFolder::Insert(company, "PollT",
                                    {{"LocationID", "x"}, {"LocationName", "All"}, {"LocationPhone", second},
                                     {"SelectToDial", -1}, {"DialTime", classlib::TimeSerial(10, 47, 0)}});

        RunProgram([&](MainForm& form) {
            QObject answering;
            ConfirmPollListOnceShown(answering);
            // End once every reader's log has been read.
            events::Timer user(1);
            const auto started = std::chrono::steady_clock::now();
            user.Elapsed.Connect([&] {
                // A reader's log empties as it is read, so four punches in three logs mark the end
                // of the work. After 60 real seconds End is pressed anyway, and the punch count
                // below then shows what was missed.
                const bool read = rsi.FindSite(siteOfFirst)->at(7).log.empty() && range[1].log.empty() &&
                                  range[3].log.empty();
                if (read || std::chrono::steady_clock::now() - started > 60s) form.EndButton_Click();
            });
            user.Start();
            form.AutoDialButton_Click();
            EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
        });

        // One punch from reader 7, two from reader 1 and one from reader 3 make four.
        EXPECT_EQ(StoredPunches().size(), 4u);
        const std::string day = Text(zon.install.folder.File("Data/0315000A.TCD"));
        // The department's hex digits are taken as they are written: 0x13 becomes 13 and not 19.
        // Each punch was given a different value, so one that is lost or doubled can be told by
        // its department.
        for (const char* department : {"\"10\"", "\"11\"", "\"12\"", "\"13\""})
            EXPECT_NE(day.find(std::string("\"357\",") + department), std::string::npos) << department << day;
        EXPECT_EQ(rsi.OpenChannels(), 0);
        // Each channel must be closed exactly once; a second close would show here even though no
        // channel is left open.
        for (const auto& [channel, closes] : rsi.Closes()) EXPECT_EQ(closes, 1);
        EXPECT_TRUE(boxes.Shown().empty());
    }

    sdk::SimulatedRsiSdk rsi;
};

// The entries hold only the address, and the simulated sites listen on port 3001, so the program
// has to supply that port itself.
TEST_F(HandPunchAutoTest, AutoOverEthernetPollsEachEntrysReaders) {
    Auto(4, "10.0.0.7", "10.0.0.9", sdk::SimulatedRsiSdk::SocketKey("10.0.0.7", 3001),
         sdk::SimulatedRsiSdk::SocketKey("10.0.0.9", 3001));
    // Selecting reader 3 proves that the range was followed to its end, past the absent reader 2.
    EXPECT_THAT(rsi.Calls(), testing::Contains("rsiSetHandReader 3"));
}

// The same readers and punches are reached by telephone number through modem port 1, so the stored
// result must match the Ethernet run.
TEST_F(HandPunchAutoTest, AutoOverAModemDialsEachEntry) {
    Auto(1, "5550007", "5550009", sdk::SimulatedRsiSdk::ModemKey(1, "5550007"),
         sdk::SimulatedRsiSdk::ModemKey(1, "5550009"));
    EXPECT_THAT(rsi.Calls(), testing::Contains("rsiSetModemInitString ATE1Q0V1X4S0=1"));
}

}  // namespace
}  // namespace qv
