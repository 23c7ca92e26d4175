// The assembled program with the fingerprint family plugged in: sessions run
// by pressing the window's buttons while the program runs its message loop,
// against simulated clocks added to the program's one SDK control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/dao/Database.h"
#include "fingerprint/Kx7Installation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/events/MessageLoop.h"
#include "platform/events/Timer.h"
#include "session/CommDisplay.h"
#include "session/MainForm.h"
#include "session/FingerprintProgramRun_test.h"
#include "session/ProgramRun_test.h"
#include "session/SessionControl.h"
#include "session/TableGridModel.h"
#include "session/TermPoll.h"

namespace qv {
namespace {

using classlib::Variant;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs whole polling sessions through the main window's buttons and checks what they leave behind:
// stored punches, log lines, punch files and the calls made on the simulated clocks. A test first
// writes the parameter file and the poll rows, sets up its clocks and usually arranges for the
// poll list to confirm itself; only then does it hand RunProgram a scenario that presses buttons.
// The installation folder, the databases and the simulated clocks belong to the fixture, so they
// carry over from one RunProgram to the next within a test, which is how restarts are played. The
// terminal type and the poll list's modal handler are static, so the destructor sets them again
// for whatever test comes next.
class FingerprintEndToEndTest : public ::testing::Test {
  protected:
    // Punch states become letters through this file: a punch made with state 0 is expected back as
    // I, one with state 1 as O.
    FingerprintEndToEndTest() { fp.install.folder.WriteTextFile("PunchTypeRules.txt", "0=I\r\n1=O\r\n"); }
    ~FingerprintEndToEndTest() override {
        Globals::TerminalType = 5;
        TermPoll::SetModalHandler(oldHandler_);
    }

    // Fingerprint clocks.
    void WriteParameterFile(int transmissionMethod) const { run.WriteParameterFile(transmissionMethod, 5); }
    // Adds one clock to the poll list's table. The selection is written as -1 or 0, the database's
    // form of true and false, and a Null dial time means the clock has no call time.
    void PollRow(int32_t id, const std::string& name, const std::string& address, bool selected = true,
                 const Variant& dialTime = Variant::Null()) {
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id}, {"LocationName", name}, {"LocationPhone", address},
                                     {"SelectToDial", selected ? -1 : 0}, {"DialTime", dialTime}});
    }
    // From the state a new process starts in: the window and the session flags outlive a run here.
    void RunProgram(const std::function<void(MainForm&)>& scenario) { test::RunFingerprintProgram(fp, scenario); }

    // The poll list window confirms itself when a session shows it.
    void ConfirmPollList() {
        // Stands in for the user: without it a session that shows the poll list would wait for
        // someone to confirm it. Call it once per test, because a second call would save this
        // handler over the one the destructor has to put back.
        oldHandler_ = TermPoll::SetModalHandler([](TermPoll& list) {
            list.Activate();
            list.PollSelections();
        });
    }
    static bool Shows(MainForm& form, const std::string& text) { return test::Shows(form, text); }
    static int Count(MainForm& form, const std::string& text) {
        // Takes the display text once and moves on one character after each hit, so overlapping
        // matches count too. Tests use the number to tell a first attempt from a repeated one.
        const std::string all = form.Comm1Display->Text();
        int count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
    std::vector<std::string> StoredPunches() const { return fp.StoredPunches(); }
    bool Logged(const std::string& prefix) const { return fp.log.Logged(prefix); }
    std::vector<std::string> Calls() { return fp.Zk().Calls(); }
    // The punch files of the data folder.
    std::vector<std::string> PunchFiles() const {
        std::vector<std::string> names;
        // The extension is compared with case, so the .tcd daily file that a Host session writes
        // is not listed here, only the .TCD files of single polls.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(fp.install.folder.Path()))
            if (entry.path().extension() == ".TCD") names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting makes the result repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The clock "DOOR" at 10.0.0.5: badge 1234 in at 08:15:42 and out at 17:02:10.
    std::shared_ptr<sdk::SimulatedZkemDevice> Door() {
        // The seconds are there to be dropped: 08:15:42 is expected in the database as 08:15, and
        // 17:02:10 as 17:02. The device is returned so that a test can change its behaviour or
        // look at its remaining log later.
        return fp.Device()
            .Punch(1234, 0, classlib::DateTimeSerial(2024, 3, 15, 8, 15, 42))
            .Punch(1234, 1, classlib::DateTimeSerial(2024, 3, 15, 17, 2, 10))
            .Device();
    }

    test::Kx7Installation fp{false};
    // Built from the folder and database of fp, so it must stay declared after it.
    test::ProgramRunState run{fp.install.folder, fp.clockDatabase};
    MessageBoxRecorder boxes;

  private:
    // The handler that was in place before ConfirmPollList, kept for the destructor.
    TermPoll::ModalHandler oldHandler_;
};

TEST_F(FingerprintEndToEndTest, ThePollListKeepsTheClockTasksInStep) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    test::WorkingFolder::Insert(fp.clockDatabase, "ClockTasks", {{"Task", 1}, {"ClockID", "3_10.0.0.5"}, {"BadgeID", 7}});
    RunProgram([&](MainForm&) {
        TermPoll& list = SessionControl::Instance().PollList();
        list.Activate();
        TableGridModel& model = list.Model();
        // The one stored clock is row 0, so the new one goes in as row 1. Once the list is
        // confirmed it has a task row of its own, with task 0 and no badge.
        ASSERT_TRUE(model.insertRows(1, 1));
        ASSERT_TRUE(model.SetValue(1, IPollList::kLocationId, Variant("4")));
        ASSERT_TRUE(model.SetValue(1, IPollList::kLocationPhone, Variant("10.0.0.6")));
        list.PollSelections();
        EXPECT_THAT(fp.Tasks(), ElementsAre("1 3_10.0.0.5 7", "0 4_10.0.0.6 -"));

        list.Activate();
        // Row 0 is DOOR. Its task for badge 7 has to go with it, while the row of clock 4 stays.
        ASSERT_TRUE(model.removeRows(0, 1));
        list.PollSelections();
        EXPECT_THAT(fp.Tasks(), ElementsAre("0 4_10.0.0.6 -"));
    });
}

// Pins the full conversation with a clock. Two punches take three GetGeneralExtLogData calls, the
// third finding the end of the log. ClearGLog comes after the reading and before EnableDevice, so
// the log is emptied while the clock is still disabled and a new punch cannot be wiped unread.
TEST_F(FingerprintEndToEndTest, CallPollsTheClockAndImportsItsPunchesWithTheCallGroup) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    // The poll has to work on a database that has no ClockTasks table at all.
    dao::Database::Open(fp.clockDatabase.string())->Execute("DROP TABLE ClockTasks");
    Door();
    ConfirmPollList();
    std::vector<std::string> calls;
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(Shows(form, " 2 punch records collected"));
        EXPECT_TRUE(form.CallButton->isEnabled());
        calls = Calls();
    });
    // The program's control is released with its window.
    EXPECT_THAT(calls, ElementsAre("ConnectNetwork(10.0.0.5,4370)", "IsTFTMachine(1)", "GetDeviceStatus(1,22)",
                                     "DisableDevice(1,15)", "GetDeviceStatus(1,6)", "ReadGeneralLogData(1)",
                                     "GetGeneralExtLogData(1)", "GetGeneralExtLogData(1)", "GetGeneralExtLogData(1)",
                                     "ClearGLog(1)", "EnableDevice(1,true)", "Disconnect()"));
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02"));
    EXPECT_TRUE(Logged("Start CommLoop | (Kx7 Ethernet) "));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(FingerprintEndToEndTest, CallReadsAndClearsTheSupervisorLogWhileTheClockIsDisabledAndSetsItsTime) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    // The time expected in SetDeviceTime2 further down, 9:15, is the clock's own time with this
    // offset already applied.
    fp.install.SetClockAssignments("DOOR=timeoffset:-1.5\r\n");
    auto door = Door();
    door->Enroll(25, 0, "FINGER");
    ConfirmPollList();
    std::vector<std::string> calls;
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(Shows(form, " Template Management"));
        EXPECT_TRUE(Shows(form, " Setting Time"));
        calls = Calls();
    });
    // Gives the position of the first matching call, or calls.size() if there is none. A missing
    // call on the left of EXPECT_LT therefore fails the check, since no position is larger.
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("DisableDevice(1,15)"), at("ReadAllSLogData(1)"));
    EXPECT_LT(at("ClearSLog(1)"), at("EnableDevice(1,true)"));
    EXPECT_LT(at("ClearGLog(1)"), at("EnableDevice(1,true)"));
    EXPECT_THAT(calls, testing::Contains("SetDeviceTime2(1,2024,3,15,9,15,0)"));
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02"));
}

TEST_F(FingerprintEndToEndTest, CallOnAnEmptyClockCollectsNothingAndKeepsNoFile) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    // A clock that answers but has no punches.
    fp.Device();
    ConfirmPollList();
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(Shows(form, " No punch records collected"));
        EXPECT_TRUE(Shows(form, " Connection Complete"));
    });
    // The connection succeeded, yet neither a punch file nor a database row may remain from a poll
    // that collected nothing.
    EXPECT_THAT(PunchFiles(), IsEmpty());
    EXPECT_THAT(StoredPunches(), IsEmpty());
}

TEST_F(FingerprintEndToEndTest, AutoPollsEachClockAtItsDialTimeByGroups) {
    WriteParameterFile(4);
    fp.install.SetDebugLogging(true);
    // Forty seconds into the minute on purpose. The base time is cut to 10:00, so the clocks due
    // at 10:00 are still called at once, while 9:30 has passed and moves to the next day. The
    // visiting order is thus B and D, then C at 14:00, then A.
    fp.clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 0, 40)));
    // Each yield is a second: the session waits hours for its call times.
    fp.clock.SetYieldStep(std::chrono::seconds(1));
    const struct {
        int id;
        const char* name;
        int hour, minute;
    } rows[] = {{1, "A", 9, 30}, {2, "B", 10, 0}, {3, "C", 14, 0}, {4, "D", 10, 0}};
    for (const auto& r : rows) {
        const std::string address = "10.0.0." + std::to_string(r.id);
        // None of these rows is selected to dial; the call time alone brings a clock into the Auto
        // session.
        PollRow(r.id, r.name, address, false, Variant(classlib::TimeSerial(r.hour, r.minute, 0)));
        // One punch per clock, with badges 1001 to 1004, so four stored rows mean that each clock
        // was read and none twice.
        test::ZkemDeviceBuilder(fp.Zk(), address + ":4370").Punch(1000 + r.id, 0, classlib::DateTimeSerial(2024, 3, 15, 7, 0, 0));
    }
    ConfirmPollList();
    std::vector<std::string> calls;
    RunProgram([&](MainForm& form) {
        // End once the second pass waits for its first call.
        events::Timer user(1);
        user.Elapsed.Connect([&] {
            const std::vector<std::string> now = Calls();
            // Both conditions are needed. The caption also reads "Next poll: " between the groups
            // of the first pass, and the fourth clear alone comes while the last clock is still
            // being handled.
            if (std::count(now.begin(), now.end(), "ClearGLog(1)") == 4 &&
                form.StatusCaption().starts_with("Next poll: "))
                form.EndButton_Click();
        });
        // Must run before the button is pressed: AutoDialButton_Click returns only when the
        // session ends, and this timer is what ends it.
        user.Start();
        form.AutoDialButton_Click();
        EXPECT_TRUE(form.AutoDialButton->isEnabled());
        // Ended while it waited: the window is idle again.
        EXPECT_EQ(form.StatusCaption(), SessionControl::kIdlePrompt);
        calls = Calls();
    });
    std::vector<std::string> connects;
    for (const std::string& call : calls)
        if (call.starts_with("Connect")) connects.push_back(call);
    EXPECT_THAT(connects, ElementsAre("ConnectNetwork(10.0.0.2,4370)", "ConnectNetwork(10.0.0.4,4370)",
                                      "ConnectNetwork(10.0.0.3,4370)", "ConnectNetwork(10.0.0.1,4370)"));
    EXPECT_EQ(StoredPunches().size(), 4u);
    int transfers = 0;
    for (const std::string& row : fp.LogRows()) transfers += row.starts_with("Start of Data Transfer");
    EXPECT_EQ(transfers, 3);  // 10:00 (two clocks), 14:00, 09:30 the next day
    const std::string debug = fp.DebugLogs();
    EXPECT_THAT(debug, testing::HasSubstr("Timed Polling - Base TimeStamp: 2024-03-15 10:00"));
    EXPECT_THAT(debug, testing::HasSubstr("EndCommLoop set while waiting for Call Time"));
}

TEST_F(FingerprintEndToEndTest, HostStoresEachVisitsPunchesAndBringsAnUnreachableClockBack) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    PollRow(4, "GATE", "10.0.0.6");
    // Host waits are minutes of simulated time; at a tenth of a second per yield the 65 second
    // wait below is some 650 yields.
    fp.clock.SetYieldStep(std::chrono::milliseconds(100));
    auto door = Door();
    door->options["EnableCommEndBeep"] = "0";
    auto gate = test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.6:4370").Device();
    gate->refuseConnect = true;
    const std::string daily = "Data/0315000A.tcd";
    RunProgram([&](MainForm& form) {
        // Unlike Call and Auto, Host returns from its button with the session still active. Later
        // cycles need the message loop, which the WaitUntil calls below keep running.
        form.HostBeginButton_Click();
        // The first cycle ran inside the button.
        EXPECT_TRUE(Shows(form, " - DOOR - ID: 1234 Time: 3/15/2024 8:15:00 AM"));
        EXPECT_TRUE(Shows(form, " - DOOR - ID: 1234 Time: 3/15/2024 5:02:00 PM"));
        EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02"));
        EXPECT_EQ(test::Kx7Installation::Read(fp.install.folder.File(daily)).size() > 0, true);
        EXPECT_THAT(door->attendance, IsEmpty());
        EXPECT_TRUE(form.EndButton->isEnabled());

        // Cycles go on without the unreachable clock; a punch made meanwhile is stored at the next visit.
        door->AddPunch(test::ZkPunch(1234, 0, classlib::DateTimeSerial(2024, 3, 15, 10, 50, 0)));
        // The condition is never true, so this simply runs the loop for the full 65 seconds.
        events::WaitUntil([] { return false; }, std::chrono::seconds(65));
        // Still one message after more cycles: a clock that refused is set aside instead of being
        // tried in every cycle.
        EXPECT_EQ(Count(form, " - No Connection GATE (10.0.0.6:4370: Connection refused)"), 1);
        EXPECT_EQ(StoredPunches().size(), 3u);

        // Reachable again: back with the reload of the clock list, then End inside a visit.
        gate->refuseConnect = false;
        events::Timer user(1);
        user.Elapsed.Connect([&] {
            // The first connection attempt was the refused one, so the second marks GATE's return.
            // The tick arrives while that visit is under way, which puts End in the middle of it.
            if (Count(form, " - Connecting to GATE") == 2) {
                user.Stop();
                form.EndButton_Click();
            }
        });
        user.Start();
        // Twelve minutes is only the upper limit. The wait also returns when time runs out, so the
        // next line checks that the session really ended.
        events::WaitUntil([&] { return !form.EndButton->isEnabled(); }, std::chrono::minutes(12));
        EXPECT_FALSE(form.EndButton->isEnabled());
        EXPECT_TRUE(form.HostBeginButton->isEnabled());
        EXPECT_TRUE(Shows(form, " - Disconnecting DOOR"));
        // Nothing runs after End.
        const size_t length = form.Comm1Display->Text().size();
        // Longer than the 65 seconds in which further cycles were seen above, so a session still
        // alive would have written to the display.
        events::WaitUntil([] { return false; }, std::chrono::seconds(90));
        EXPECT_EQ(form.Comm1Display->Text().size(), length);
    });
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02", "1234 I 10:50/"));
    EXPECT_THAT(test::Kx7Installation::Read(fp.install.folder.File(daily)),
                testing::HasSubstr("\"1234\",\"\",\"\",\"\",\"\",\"I\",\"2024/3/15\",\"10:50\""));
}

TEST_F(FingerprintEndToEndTest, AClockFailingMidPollKeepsItsPunchesAndTheSessionGoesOn) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    PollRow(4, "GATE", "10.0.0.6");
    auto door = Door();
    door->tft = true;
    // Spoils the second record, the 17:02 punch, so the failure comes after the first has been
    // read.
    door->attendance[1].badge = "not a number";
    test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.6:4370").Punch(77, 0, classlib::DateTimeSerial(2024, 3, 15, 9, 0, 0));
    ConfirmPollList();
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(Shows(form, " Error polling DOOR: "));
        // The failed poll must still enable the clock again, or nobody could punch on it.
        EXPECT_TRUE(door->enabled);
        // Both punches stay, including the one already read. That is why the import below holds
        // GATE's punch only: storing DOOR's first punch now would store it twice after the next
        // good poll.
        EXPECT_EQ(door->attendance.size(), 2u);
    });
    EXPECT_THAT(StoredPunches(), ElementsAre("77 I 09:00/"));
    EXPECT_TRUE(Logged("Poll Error | DOOR: "));
    EXPECT_TRUE(Logged("Punch File Kept | Clock: DOOR, log not cleared; file left in the data folder: "));
}

TEST_F(FingerprintEndToEndTest, AReadingShortOfTheClocksCountKeepsTheLogAndTheFileOutOfTheImport) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    auto door = Door();
    // The reader stops after one record although the clock counts two.
    door->readerEndsAfter = 1;
    ConfirmPollList();
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_EQ(door->attendance.size(), 2u);
        EXPECT_THAT(StoredPunches(), IsEmpty());
        // The next call reads the whole log: every punch once.
        door->readerEndsAfter.reset();
        // Reads both punches afresh. Had the file of the first call been imported as well, 08:15
        // would be stored twice.
        form.CallButton_Click();
        EXPECT_THAT(door->attendance, IsEmpty());
    });
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02"));
    EXPECT_TRUE(Logged("Attendance Log Kept | Clock: DOOR, 2 records expected; the log is not cleared."));
    EXPECT_TRUE(Logged("Punch File Kept | Clock: DOOR, log not cleared; file left in the data folder: "));
}

TEST_F(FingerprintEndToEndTest, AFailureAfterTheClearStillImportsTheFile) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    // Loading the allowed punch times fails: the schedules cannot be read.
    fp.install.SetClockAssignments("DOOR=lockout:true\r\n");
    dao::Database::Open(fp.clockDatabase.string())->Execute("DROP TABLE SchedulesT");
    auto door = Door();
    ConfirmPollList();
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        EXPECT_TRUE(Shows(form, " Error polling DOOR: "));
        EXPECT_TRUE(Shows(form, " Call failed for DOOR"));
    });
    // The clock's log is already empty when the failure comes, so the punch file holds the only
    // copy and has to be imported despite the error.
    EXPECT_THAT(door->attendance, IsEmpty());
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02"));
    EXPECT_FALSE(Logged("Punch File Kept"));
    // A restart finds nothing left to recover.
    RunProgram([](MainForm&) {});
    // Still two rows after the restart, not four: the imported file is not taken in again.
    EXPECT_EQ(StoredPunches().size(), 2u);
}

TEST_F(FingerprintEndToEndTest, AFileKeptOutIsNotRecoveredAtTheNextStart) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    auto door = Door();
    door->readerEndsAfter = 1;
    ConfirmPollList();
    RunProgram([&](MainForm& form) { form.CallButton_Click(); });
    EXPECT_TRUE(Logged("Punch File Kept | Clock: DOOR, log not cleared; file left in the data folder: "));
    // The file is still in the folder, so the next start does have something it could wrongly pick
    // up.
    ASSERT_THAT(PunchFiles(), testing::SizeIs(1));
    // An empty scenario is a plain start and stop, enough to run whatever recovery a start does.
    RunProgram([](MainForm&) {});
    EXPECT_THAT(StoredPunches(), IsEmpty());
    door->readerEndsAfter.reset();
    RunProgram([&](MainForm& form) { form.CallButton_Click(); });
    EXPECT_THAT(door->attendance, IsEmpty());
    // Two rows and not three, although the kept file also holds the 08:15 punch.
    EXPECT_THAT(StoredPunches(), ElementsAre("1234 I 08:15/", "1234 O /17:02"));
}

TEST_F(FingerprintEndToEndTest, ACallThatReachesNoClockSaysItFailed) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    Door()->refuseConnect = true;
    ConfirmPollList();
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        // Where it tried and what failed.
        EXPECT_TRUE(Shows(form, " No connection. 10.0.0.5:4370: Connection refused."));
        EXPECT_TRUE(Shows(form, " Call failed for DOOR; its punches stay on the clock."));
        // This is the text an empty but reachable clock ends with, so a failed call must not show
        // it.
        EXPECT_FALSE(Shows(form, "Connection Complete"));
    });
    EXPECT_TRUE(Logged("No Connection | Clock: DOOR, 10.0.0.5:4370: Connection refused; its punches stay on the clock."));
}

TEST_F(FingerprintEndToEndTest, FewerPunchesThanTheClockCountsAreReadASecondTime) {
    WriteParameterFile(4);
    fp.install.SetDebugLogging(true);
    PollRow(3, "DOOR", "10.0.0.5");
    // Eight records, five punches: three repeat an earlier punch.
    test::ZkemDeviceBuilder door = fp.Device();
    // Even hours are in and odd hours are out. The doubled 6, 7 and 8 leave five different
    // punches: 6, 7, 8, 9 and 10.
    for (int hour : {6, 6, 7, 7, 8, 8, 9, 10}) door.Punch(1234, hour % 2, classlib::DateTimeSerial(2024, 3, 15, hour, 0, 0));
    ConfirmPollList();
    std::vector<std::string> calls;
    RunProgram([&](MainForm& form) {
        form.CallButton_Click();
        calls = Calls();
    });
    EXPECT_THAT(fp.DebugLogs(), testing::HasSubstr("Count mismatch. Expected 8, received 5. Re-downloading"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReadGeneralLogData(1)"), 2);
    // The second reading yields five again, and the log is cleared all the same. A shortfall made
    // up of repeats does not hold the log back, unlike a reader that stops early.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ClearGLog(1)"), 1);
    EXPECT_EQ(StoredPunches().size(), 5u);
    EXPECT_THAT(door->attendance, IsEmpty());
}

TEST_F(FingerprintEndToEndTest, AnAutomaticStartWithoutCallTimesReportsWithoutABox) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5");
    RunProgram([&](MainForm& form) {
        SessionState::mAutoStartActive = true;
        form.AutoDialButton_Click();
        // The flag is static and would outlive this scenario.
        SessionState::mAutoStartActive = false;
        EXPECT_TRUE(Shows(form, " There are no clocks with call times."));
    });
    EXPECT_THAT(boxes.Shown(), IsEmpty());
    EXPECT_TRUE(Logged("Cannot Process Request | There are no clocks with call times."));
}

TEST_F(FingerprintEndToEndTest, ClosingTheWindowWhileAutoWaitsEndsTheSessionAtOnce) {
    WriteParameterFile(4);
    PollRow(3, "DOOR", "10.0.0.5", false, Variant(classlib::TimeSerial(14, 0, 0)));
    Door();
    ConfirmPollList();
    // The zero start value lets the ASSERT_NE below prove that the timer really closed the window,
    // without which the time difference would mean nothing.
    std::chrono::steady_clock::time_point closed{}, returned{};
    RunProgram([&](MainForm& form) {
        events::Timer user(1);
        user.Elapsed.Connect([&] {
            if (!form.StatusCaption().starts_with("Next poll: ")) return;
            user.Stop();
            closed = classlib::TheClock().SteadyNow();
            form.close();
        });
        user.Start();
        form.AutoDialButton_Click();
        returned = classlib::TheClock().SteadyNow();
    });
    ASSERT_NE(closed, std::chrono::steady_clock::time_point{});
    // Measured on the simulated clock: the button must return within seconds of the close rather
    // than sit out the wait for the 14:00 call.
    EXPECT_LE(returned - closed, std::chrono::seconds(5));
    EXPECT_THAT(Calls(), IsEmpty());
}

}  // namespace
}  // namespace qv
