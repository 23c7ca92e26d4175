// The ATS configuration window (offscreen) programming simulated clocks of
// the poll list on the fake line.
#include "ats/ATSConfiguration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ats/AtsBytes_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ats/AtsHoursFixture_test.h"
#include "core/SessionState.h"
#include "core/status.h"

namespace qv {
namespace {

using test::SimulatedAtsClock;
using testing::ElementsAre;
using testing::HasSubstr;

using test::RS;

// Joins simulated clocks to the fake line: Unit creates the clocks that answer, AddClock the rows
// of the poll list. A row without a unit is a clock that never answers. Tests that must step in
// during a run put their own write handler in place of this one.
class ATSConfigurationTest : public test::AtsHoursTest {
  protected:
    ATSConfigurationTest() {
        AddClock(1, "FRONT");
        // The comment and the blank line must not reach the clock: the first test expects one
        // block from each file, PRG01 and then CUS01.
        install.folder.WriteTextFile("Tarnwik.dld", "/* the standard program\r\n\r\nPRG01" + RS + "\r\n");
        install.folder.WriteTextFile("Custom.dld", "CUS01" + RS + "\r\n");
        // Each write goes to every simulated clock, and an empty answer is not pushed. The list is
        // walked at the time of the write, so clocks created after the constructor take part.
        line.OnWrite([this](const std::string& bytes) {
            for (auto& clock : clocks) {
                const std::string answer = clock->Receive(bytes);
                if (!answer.empty()) line.Push(answer);
            }
        });
    }
    // The status window stays up after a run, so it is taken down here before the next test.
    ~ATSConfigurationTest() override { status::Unload(); }

    // An active row stores -1 in SelectToDial, an inactive one 0.
    void AddClock(int id, const std::string& name, bool active = true) {
        test::WorkingFolder::Insert(install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id},
                                     {"LocationName", name},
                                     {"LocationPhone", "direct"},
                                     {"SelectToDial", active ? -1 : 0},
                                     {"DialTime", classlib::TimeSerial(8, 0, 0)}});
    }
    // The default of -1 sets no drop. The returned reference stays valid when more units are
    // added, since the vector holds pointers and only those move.
    SimulatedAtsClock& Unit(int unit, int dropAfter = -1) {
        SimulatedAtsClock::Options options;
        options.unit = unit;
        options.dropAfterCommands = dropAfter;
        clocks.push_back(std::make_unique<SimulatedAtsClock>(options));
        return *clocks.back();
    }
    // Every group ticked, as a user would.
    static void TickAll(ATSConfiguration& window) {
        // click() runs the handlers as a user's click would. The groups come first because a click
        // on a disabled box does nothing, and ChkUpdtPrgm and ChkPasscode are disabled until
        // ChkProgram is ticked.
        for (QCheckBox* box : {window.ChkPrompts, window.ChkDate, window.ChkProgram}) box->click();
        window.ChkUpdtPrgm->click();
        window.ChkPasscode->click();
    }
};

// Pins the whole order of a run with every group on: program, passcode, prompts, keys, DST point
// and time, all between lock and unlock.
TEST_F(ATSConfigurationTest, ESeriesGetsTheThreeGroupsInsideOneLock) {
    SimulatedAtsClock& clock = Unit(1);
    ATSConfiguration window;
    EXPECT_EQ(window.Passcode->echoMode(), QLineEdit::Password);
    TickAll(window);
    window.BtnApply_Click();
    const std::vector<std::string>& sent = clock.Commands();
    // Lock, two blocks, passcode, nine prompts, ten function-key commands (break and lunch on), DST, time, unlock.
    ASSERT_EQ(sent.size(), 1u + 2 + 2 + 9 + 10 + 2 + 1);
    // The sum is 27, so the indexes run: 0 lock, 1 and 2 blocks, 3 and 4 passcode, 5 to 13
    // prompts, 14 to 23 keys, 24 DST, 25 time, 26 unlock.
    EXPECT_EQ(sent[0], "O00" + RS);
    EXPECT_EQ(sent[1], "PRG01" + RS);
    EXPECT_EQ(sent[2], "CUS01" + RS);
    EXPECT_EQ(sent[3], "LEE01" + RS);
    // The default passcode 6085 goes out filled up with zeros to twelve digits.
    EXPECT_EQ(sent[4], "LEC01000000006085            00000030000" + RS);
    EXPECT_TRUE(sent[5].starts_with("LPC01030"));
    EXPECT_EQ(sent[14], "LFE01" + RS);
    EXPECT_EQ(sent[23], "LPB021010" + RS);
    // The next change after 15 March 2024 10:45 is 3 November 2024.
    EXPECT_EQ(sent[24], "T20241103" + RS);
    EXPECT_TRUE(sent[25].starts_with("T002403151045"));
    EXPECT_EQ(sent[26], "O10" + RS);
    // The log masks all twelve digits, so the passcode's length does not show either.
    EXPECT_THAT(CommandLog(), HasSubstr("LEC01************"));
    EXPECT_THAT(CommandLog(), testing::Not(HasSubstr("6085")));
}

// Each Apply meets one obstacle, which is then removed so that the next call gets as far as the
// next refusal. The exact list of four boxes also shows that no call raised a second one.
TEST_F(ATSConfigurationTest, RefusalsSendNothing) {
    SimulatedAtsClock& clock = Unit(1);
    ATSConfiguration window;
    window.ChkPrompts->click();
    // 0x1e is the record separator and would end the prompt's record early.
    window.BadgePrompt->setText(QString::fromLatin1("BAD\x1e"));
    window.BtnApply_Click();
    window.BadgePrompt->setText("BADGE");
    window.ChkDate->click();
    // The prompt group is still ticked, but its text is good again, so the check goes on to the
    // offset.
    window.TimeOffset->setText("two");
    window.BtnApply_Click();
    window.TimeOffset->setText("0");
    // A session holds the port.
    line.SetPortOpen(true);
    window.BtnApply_Click();
    line.SetPortOpen(false);
    // Type 9 is none of 2, 6 and 7. This refusal also closes the window, so it comes last.
    Use(2, 9);
    window.BtnApply_Click();
    EXPECT_TRUE(clock.Commands().empty());
    EXPECT_THAT(boxes.Prompts(),
                ElementsAre("The \"Badge Prompt\" text holds a control character that the clock cannot take.",
                            "The offset \"two\" is not a number of hours.",
                            "The clocks cannot be programmed while a session uses the serial port. End the session "
                            "first.",
                            "Only Available for \"ATS\" type Time Clock terminals"));
}

TEST_F(ATSConfigurationTest, FailureOnOneClockIsLoggedAndTheNextIsProgrammedInFull) {
    AddClock(2, "BACK");
    AddClock(3, "SIDE", false);
    // FRONT's line drops after the fifth command.
    SimulatedAtsClock& front = Unit(1);
    // BACK is created before the handler is replaced, because the new handler refers to both
    // clocks.
    SimulatedAtsClock& back = Unit(2);
    int commands = 0;
    line.OnWrite([&](const std::string& bytes) {
        // The condition has to match FRONT's commands alone: the count is never reset, so BACK's
        // first command would throw too if it were counted. The sixth command throws before any
        // clock receives it, and so does the later attempt to unlock.
        if (bytes[0] == 0x01 && bytes[2] == '!' && bytes[3] == 0x02 && ++commands > 5) {
            line.SetPortOpen(false);
            throw classlib::RuntimeError(57, "The line dropped.");
        }
        for (SimulatedAtsClock* clock : {&front, &back}) {
            const std::string answer = clock->Receive(bytes);
            if (!answer.empty()) line.Push(answer);
        }
    });
    ATSConfiguration window;
    window.ChkProgram->click();
    window.ChkUpdtPrgm->click();
    window.ChkPasscode->click();
    window.ChkPrompts->click();
    window.BtnApply_Click();
    // Lock, two program blocks and two passcode commands; the drop comes at the first prompt.
    EXPECT_EQ(front.Commands().size(), 5u);
    EXPECT_THAT(LogRows(), testing::Contains(HasSubstr("ATS Configuration Error | Programming FRONT failed: ")));
    EXPECT_EQ(back.Commands().front(), "O00" + RS);
    EXPECT_EQ(back.Commands().back(), "O10" + RS);
    // 25 commands: the date group is not ticked, so the DST and time commands are absent.
    EXPECT_EQ(back.Commands().size(), 1u + 4 + 9 + 10 + 1);
    EXPECT_FALSE(window.Running());
    EXPECT_TRUE(window.BtnApply->isEnabled());
}

// Each clock of the list gets the time, and each one's outcome is a line of
// the status window (up after the run), of the communications window and of
// the event log: one taken in full, one whose line drops, one that never
// answers, and one after them taken in full again.
TEST_F(ATSConfigurationTest, EachClockGetsTheTimeAndItsOutcomeIsShownAndLogged) {
    AddClock(2, "BACK");
    AddClock(3, "SIDE");
    // FAR gets no simulated unit, so its status poll goes unanswered.
    AddClock(4, "FAR");
    AddClock(5, "LAST");
    SimulatedAtsClock& front = Unit(1);
    SimulatedAtsClock& back = Unit(2);
    // SIDE takes the lock, then says nothing more.
    SimulatedAtsClock& side = Unit(3, 1);
    SimulatedAtsClock& last = Unit(5);
    // Named config because window is the fixture's communications window, which is asked for its
    // lines below.
    ATSConfiguration config;
    config.ChkDate->click();
    config.BtnApply_Click();
    for (SimulatedAtsClock* clock : {&front, &back, &last}) {
        // Lock, DST point, time and unlock, so index 2 is the time.
        ASSERT_EQ(clock->Commands().size(), 4u);
        EXPECT_TRUE(clock->Commands()[2].starts_with("T00240315")) << clock->Commands()[2];
    }
    // Only the lock was taken; the other three commands are the "3 of 4" of its outcome.
    EXPECT_EQ(side.Commands().size(), 1u);
    const std::string taken = ": date and time set to the PC's time, next DST change 11/3/2024 2:00:00 AM";
    const std::vector<std::string> outcomes = {
        "FRONT" + taken, "BACK" + taken,
        "SIDE: not done: the clock did not take 3 of 4 commands (terminal not ready)",
        "FAR: No connection. COM2", "LAST" + taken};
    const std::string shown = status::Instance().Label1->text().toStdString();
    EXPECT_TRUE(status::Instance().isVisible());
    // Each search starts behind the last match, so the outcomes must stand in the order of the
    // poll list, not merely be present.
    size_t at = 0;
    for (const std::string& outcome : outcomes) {
        SCOPED_TRACE(outcome);
        const size_t found = shown.find(outcome, at);
        ASSERT_NE(found, std::string::npos) << shown;
        at = found + outcome.size();
        EXPECT_TRUE(window.HasLine(" ATS Configuration - " + outcome));
        EXPECT_THAT(LogRows(), testing::Contains(testing::StartsWith("ATS Configuration | " + outcome)));
    }
    // The expected FAR text above is only its beginning. This checks its end, and that LAST
    // follows on the next line.
    EXPECT_THAT(shown, HasSubstr(": no answer to the status poll of unit 4.\nLAST"));
    EXPECT_THAT(shown, testing::EndsWith("\nDone."));
}

// Cancel arrives in the middle of FRONT's exchange. FRONT must still be finished and unlocked,
// BACK must receive nothing, and the window closes only after that.
TEST_F(ATSConfigurationTest, CancelDuringARunEndsItAfterTheClockInHand) {
    AddClock(2, "BACK");
    SimulatedAtsClock& front = Unit(1);
    SimulatedAtsClock& back = Unit(2);
    ATSConfiguration window;
    window.show();
    window.ChkDate->click();
    bool cancelled = false;
    line.OnWrite([&](const std::string& bytes) {
        // True at the first write after FRONT has taken its lock; the flag keeps Cancel to a
        // single call.
        if (!cancelled && !front.Commands().empty()) {
            cancelled = true;
            EXPECT_FALSE(window.BtnApply->isEnabled());
            window.BtnCancel_Click();
        }
        for (SimulatedAtsClock* clock : {&front, &back}) {
            const std::string answer = clock->Receive(bytes);
            if (!answer.empty()) line.Push(answer);
        }
    });
    window.BtnApply_Click();
    EXPECT_EQ(front.Commands().back(), "O10" + RS);
    EXPECT_TRUE(back.Commands().empty());
    EXPECT_FALSE(window.isVisible());
}

// A stop of the program, or the window's close, while FRONT takes its
// settings: each clock whose settings were not sent is named, in the status
// window, the communications window and the event log.
TEST_F(ATSConfigurationTest, AStopOrACloseDuringARunNamesEachClockNotDone) {
    AddClock(2, "BACK");
    AddClock(3, "SIDE");
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "close");
        // Both turns share one fixture, so the units of the turn before are dropped first. Its
        // write handler still refers to them, so nothing may be written until the new one is set.
        clocks.clear();
        SimulatedAtsClock& front = Unit(1);
        SimulatedAtsClock& back = Unit(2);
        SimulatedAtsClock& side = Unit(3);
        ATSConfiguration config;
        config.show();
        config.ChkDate->click();
        bool done = false;
        line.OnWrite([&](const std::string& bytes) {
            if (!done && !front.Commands().empty()) {
                done = true;
                if (stop) {
                    // Set from inside a write, as a stop in the middle of a run would be.
                    SessionState::mUnloading = true;
                } else {
                    config.BtnCancel_Click();
                }
            }
            for (SimulatedAtsClock* clock : {&front, &back, &side}) {
                const std::string answer = clock->Receive(bytes);
                if (!answer.empty()) line.Push(answer);
            }
        });
        config.BtnApply_Click();
        // The flag is global: left set, it would make the second turn look like a stop instead of
        // a close.
        SessionState::mUnloading = false;
        EXPECT_TRUE(back.Commands().empty());
        EXPECT_TRUE(side.Commands().empty());
        const std::string why = stop ? "the program stopped" : "the window was closed";
        std::vector<std::string> outcomes = {"BACK: not done: " + why + " before its settings were sent",
                                             "SIDE: not done: " + why + " before its settings were sent"};
        // Only a stop cuts FRONT short. After a close the clock in hand still gets all its
        // settings, so its outcome is not among the undone ones.
        if (stop) outcomes.push_back("FRONT: not done: the program stopped before all settings were sent");
        for (const std::string& outcome : outcomes) {
            EXPECT_TRUE(window.HasLine(" ATS Configuration - " + outcome)) << outcome;
            EXPECT_THAT(LogRows(), testing::Contains(testing::StartsWith("ATS Configuration | " + outcome)));
        }
    }
}

// Covers the turn of the year, a date between the two changes, and the day of the change itself.
TEST_F(ATSConfigurationTest, NextDaylightSavingChange) {
    struct Case {
        classlib::OleDate now;
        classlib::OleDate next;
    };
    // In December both changes of 2026 are past, and March 2027 comes before November 2027. On 10
    // March the March change is two days gone. At 01:00 on 8 March it is still an hour ahead, but
    // the search compares with midnight and gives November.
    for (const Case& c : {Case{classlib::DateTimeSerial(2026, 12, 13, 9, 0, 0), classlib::DateTimeSerial(2027, 3, 14, 2, 0, 0)},
                          Case{classlib::DateTimeSerial(2026, 3, 10, 9, 0, 0), classlib::DateTimeSerial(2026, 11, 1, 2, 0, 0)},
                          Case{classlib::DateTimeSerial(2026, 3, 8, 1, 0, 0), classlib::DateTimeSerial(2026, 11, 1, 2, 0, 0)}}) {
        time.SetWallTime(classlib::ToTimePoint(c.now));
        // The text is turned back into a date, so the comparison does not depend on how the date
        // is written.
        EXPECT_EQ(classlib::CDate(classlib::Variant(ATSConfiguration::NextDSTChange())), c.next);
    }
}

// Follows the rule through its states on type 7, then shows on type 2 that the switch merely
// copies the prompts.
TEST_F(ATSConfigurationTest, ProdigySwitchAndLunchExcludeEachOther) {
    Use(2, 7);
    ATSConfiguration window;
    window.ChkPrompts->click();
    // Neither department nor job is prompted yet, so there is nothing to switch.
    EXPECT_FALSE(window.chkEnableSwitch->isEnabled());
    window.ChkUseJob->click();
    // Lunch is on by default: the switch stays off.
    EXPECT_FALSE(window.chkEnableSwitch->isEnabled());
    // Unticking lunch is what frees the switch; ticking the switch then clears and locks lunch.
    window.ChkEnableLunch->click();
    EXPECT_TRUE(window.chkEnableSwitch->isEnabled());
    window.chkEnableSwitch->click();
    EXPECT_FALSE(window.ChkEnableLunch->isEnabled());
    EXPECT_FALSE(window.ChkEnableLunch->isChecked());

    Use(2, 2);
    ATSConfiguration eSeries;
    eSeries.ChkPrompts->click();
    eSeries.ChkUseDept->click();
    // Ticked by the department prompt, not by a click, and locked against change.
    EXPECT_TRUE(eSeries.chkEnableSwitch->isChecked());
    EXPECT_FALSE(eSeries.chkEnableSwitch->isEnabled());
}

TEST_F(ATSConfigurationTest, ModemClockThatDoesNotAnswerLeavesThePortClosedForTheNextApply) {
    Use(1, 2);
    // The fixture's clocks took the line: the modem answers on it again.
    test::ScriptedModem far(line);
    // Every dial fails, so Connect reports no connection and the run takes the branch that must
    // still disconnect.
    far.SetDialResult(false);
    test::WorkingFolder::Insert(install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 4}, {"LocationName", "FAR"}, {"LocationPhone", "5551234"},
                                 {"SelectToDial", -1}, {"DialTime", classlib::TimeSerial(8, 0, 0)}});
    // Counts the commands that begin with ATDT, the modem's tone dial command.
    const auto dials = [&] {
        int count = 0;
        for (const std::string& text : far.CommandTexts()) count += text.rfind("ATDT", 0) == 0;
        return count;
    };
    ATSConfiguration window;
    window.ChkPrompts->click();
    window.BtnApply_Click();
    EXPECT_FALSE(line.PortOpen());
    const int firstRun = dials();
    // How often one run dials is left open; it has to dial at least once for the comparison below
    // to mean anything.
    EXPECT_GE(firstRun, 1) << testing::PrintToString(LogRows());
    // The guard against a session on the port sees it closed: Apply runs again.
    window.BtnApply_Click();
    EXPECT_THAT(boxes.Prompts(), testing::Not(testing::Contains(HasSubstr("while a session uses the serial port"))));
    // Twice the first count means that the second Apply got as far as dialling and was not
    // refused.
    EXPECT_EQ(dials(), 2 * firstRun);
}

TEST_F(ATSConfigurationTest, OpensAsAWindowOverTheMainWindowLeavingItsMenusFree) {
    QMainWindow main;
    QMenu* file = main.menuBar()->addMenu("&File");
    file->addAction("E&xit");
    main.menuBar()->addMenu("&Setup");
    main.setCentralWidget(new QWidget);
    // Inside the offscreen screen (800 x 600), so that nothing is clamped to its edge.
    main.setGeometry(20, 20, 760, 560);
    main.show();
    // Given the main window as parent, as the program would; a plain child would be clipped to it
    // and cover its menus.
    auto* window = new ATSConfiguration(&main);
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), &main);
    // A click on the menu bar reaches the menu bar, not a widget of the configuration window.
    const QPoint onMenus = main.menuBar()->geometry().center();
    // childAt looks only at child widgets inside the main window, so the configuration window
    // would be found here only if it were not a window of its own.
    QWidget* hit = main.childAt(onMenus);
    EXPECT_TRUE(hit == main.menuBar() || main.menuBar()->isAncestorOf(hit)) << (hit ? hit->objectName().toStdString() : "");
    // Centred over the main window.
    const QPoint offset = window->frameGeometry().center() - main.frameGeometry().center();
    // Two pixels of play allow for the rounding when odd and even sizes are halved.
    EXPECT_LE(std::abs(offset.x()), 2) << window->frameGeometry().x() << "," << window->frameGeometry().width() << " over "
                                       << main.frameGeometry().x() << "," << main.frameGeometry().width();
    // Deleted while its parent still lives, which also takes it off the parent's list of children,
    // so it is not deleted twice.
    delete window;
}

}  // namespace
}  // namespace qv
