// The fingerprint configuration window against simulated clocks.
#include "fingerprint/ZKConfiguration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/MessageBox.h"
#include "core/status.h"
#include "fingerprint/frmCZKEM.h"
#include "fingerprint/Kx7Installation_test.h"

namespace qv {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Puts the window before a simulated installation whose poll list holds one clock, DOOR, with the
// globals set so that Apply gets past its first checks. Each test sets the widgets, applies, and
// reads the calls that reached the simulated SDK control.
class ZKConfigurationTest : public ::testing::Test {
  protected:
    ZKConfigurationTest() {
        Globals::TerminalType = 5;
        Globals::ConnectionType = 4;
        Globals::SessionMode = 0;
        test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", 3}, {"LocationName", "DOOR"}, {"LocationPhone", "10.0.0.5"},
                                     {"SelectToDial", -1}});
        door = fp.Device().Device();
    }
    // The globals outlive a test, so the ones that tests change are put back.
    ~ZKConfigurationTest() override {
        Globals::ConnectionType = 4;
        Globals::SessionMode = 0;
    }
    // Keeps the commands that change a clock and drops connects, reads and disconnects. Call order
    // is preserved, so ElementsAre on the result also checks the sequence.
    std::vector<std::string> Sent() {
        std::vector<std::string> calls;
        for (const std::string& call : fp.Zk().Calls())
            if (call.starts_with("Set") || call.starts_with("Clear")) calls.push_back(call);
        return calls;
    }

    // Declaration order matters: the installation is built before the window and destroyed after
    // it.
    test::Kx7Installation fp;
    std::shared_ptr<sdk::SimulatedZkemDevice> door;
    MessageBoxRecorder boxes;
    ZKConfiguration window;
};

// Uses click where the handler has to run, since setChecked would not emit the clicked signal.
TEST_F(ZKConfigurationTest, StartsWithEveryGroupOff) {
    EXPECT_FALSE(window.chkAssignNames->isEnabled());
    EXPECT_FALSE(window.txtDupLockout->isEnabled());
    EXPECT_FALSE(window.TimeOffset->isEnabled());
    EXPECT_EQ(window.txtIDMaxDigits->text(), "6");
    window.chkMisc->click();
    EXPECT_TRUE(window.txtDupLockout->isEnabled());
    // Turning the group on leaves this box disabled.
    EXPECT_FALSE(window.chkReset->isEnabled());
    window.BtnApply_Click();
    // With no arguments, ElementsAre matches an empty list: one ticked switch is enough for Apply
    // to run without a message.
    EXPECT_THAT(boxes.Prompts(), ElementsAre());
    // A second click turns the group off again, which leads to the refusal below.
    window.chkMisc->click();
    window.BtnApply_Click();
    EXPECT_THAT(boxes.Prompts(), ElementsAre("No options selected..."));
}

// Each case gives the typed text, the text left in the field and the command sent; a null command
// means that no lockout may be sent.
TEST_F(ZKConfigurationTest, DuplicateLockoutIsKeptBetweenZeroAnd99) {
    window.chkMisc->click();
    const struct {
        const char* text;
        const char* shown;
        const char* sent;
    } cases[] = {{"150", "99", "SetDeviceInfo(1,8,99)"},
                 {"-5", "0", "SetDeviceInfo(1,8,0)"},
                 {"2.5", "2.5", "SetDeviceInfo(1,8,2)"},
                 {"", "", nullptr}};
    for (const auto& c : cases) {
        // Without this, front would return the first command of an earlier case.
        fp.Zk().ClearCalls();
        window.txtDupLockout->setText(c.text);
        window.BtnApply_Click();
        EXPECT_EQ(window.txtDupLockout->text().toStdString(), c.shown);
        const auto sent = Sent();
        if (c.sent) {
            // The lockout is the first thing the miscellaneous group sends, so it must be at the
            // front.
            EXPECT_EQ(sent.front(), c.sent) << c.text;
        } else {
            // The front exists even for the empty field, because the ID width is still sent.
            // Searching backwards from position 0 returns 0 only if the call starts with the name.
            EXPECT_NE(sent.front().rfind("SetDeviceInfo", 0), 0u) << c.text;
        }
    }
}

// The 9 is typed first with the box off, to show that the field is then ignored and 5 is sent.
TEST_F(ZKConfigurationTest, LongIdOffSendsFiveDigitsAndPunchTypesFollowTheirBox) {
    window.chkMisc->click();
    window.txtIDMaxDigits->setText("9");
    window.BtnApply_Click();
    EXPECT_THAT(Sent(), testing::Contains("SetSysOption(1,~PIN2Width,5)"));
    EXPECT_THAT(Sent(), testing::Contains("SetSysOption(1,~MustChoiceInOut,0)"));
    // The exact list below covers the second run alone.
    fp.Zk().ClearCalls();
    // setChecked is enough here: Apply reads the box directly and no handler is needed.
    window.chkUseLongID->setChecked(true);
    window.chkRequirePunchType->setChecked(true);
    window.BtnApply_Click();
    // The lockout field is empty, so no SetDeviceInfo call stands among these three.
    EXPECT_THAT(Sent(), ElementsAre("SetSysOption(1,~ExtendFmt,1)", "SetSysOption(1,~PIN2Width,9)",
                                    "SetSysOption(1,~MustChoiceInOut,1)"));
}

TEST_F(ZKConfigurationTest, TimeAndTemplateCommands) {
    window.ChkDate->click();
    window.TimeOffset->setText("1.5");
    window.chkTemplate->click();
    window.chkClearAdmin->setChecked(true);
    window.BtnApply_Click();
    // The offset of 1.5 hours is 90 minutes, so 12:15 means that the test's PC time stands at
    // 10:45. The time comes before the template command, in ApplyToClock's order.
    EXPECT_THAT(Sent(), ElementsAre("SetDeviceTime2(1,2024,3,15,12,15,0)", "ClearAdministrators(1)"));
}

// Goes through the refusals in turn and checks that none of them reached a clock, then that a
// leftover session mode alone does not refuse.
TEST_F(ZKConfigurationTest, OnlySerialOrEthernetAndNotDuringASession) {
    window.chkMisc->click();
    // Two values other than 2 and 4; each adds one message.
    for (int method : {1, 3}) {
        Globals::ConnectionType = method;
        window.BtnApply_Click();
    }
    Globals::ConnectionType = 4;
    {
        // Marks the SDK control as in use until the end of this block.
        const frmCZKEM::Use session;
        window.BtnApply_Click();
    }
    EXPECT_THAT(fp.Zk().Calls(), IsEmpty());
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Only Serial or Ethernet is supported.", "Only Serial or Ethernet is supported.",
                                             "The fingerprint clocks are in use by a session. End it before applying."));
    // A Call leaves its session mode behind; once the session is over the clocks are free again.
    Globals::SessionMode = 4;
    window.BtnApply_Click();
    EXPECT_THAT(fp.Zk().Calls(), testing::Contains("ConnectNetwork(10.0.0.5,4370)"));
    // Still the three messages from before, so the last Apply was accepted without one.
    EXPECT_EQ(boxes.Prompts().size(), 3u);
}

// One clock connects and one refuses, so a single run yields both kinds of outcome. Each must
// appear in the status window and the event log, and the refusal also in the main window's log.
TEST_F(ZKConfigurationTest, EachClocksOutcomeIsShownAndLogged) {
    test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 4}, {"LocationName", "GATE"}, {"LocationPhone", "10.0.0.6"},
                                 {"SelectToDial", -1}});
    // The device is keyed by the address and port the window will connect to.
    test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.6:4370")->refuseConnect = true;
    window.chkMisc->click();
    window.BtnApply_Click();
    // The status window must still be up once the run is over.
    ASSERT_TRUE(status::Instance().isVisible());
    const std::string shown = status::Instance().Label1->text().toStdString();
    EXPECT_THAT(shown, testing::HasSubstr("DOOR: settings applied\n"));
    EXPECT_THAT(shown, testing::HasSubstr("GATE: no connection (10.0.0.6:4370: Connection refused)"));
    EXPECT_THAT(fp.LogRows(), testing::Contains("Fingerprint Configuration | DOOR: settings applied"));
    EXPECT_THAT(fp.LogRows(), testing::Contains(testing::StartsWith("Fingerprint Configuration | GATE: no connection")));
    EXPECT_THAT(fp.window.lines, testing::Contains(testing::HasSubstr("Fingerprint Configuration - GATE: no connection")));
    // The status window is shared through Instance, so it is unloaded here and not left open for
    // later tests.
    status::Unload();
}

// Needs no clock or installation, since nothing is applied; only the geometry of the shown windows
// is measured.
TEST(ZKConfigurationLayout, EachSwitchStandsBeforeItsCaptionAndTheWindowOverItsOwner) {
    // Off the screen's centre, with room for the window around the owner's centre.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    // On a screen 1600 wide the owner starts at 800 and is 200 wide, so its centre is near 900. A
    // window centred on the screen would be about 100 off and fail the tolerance of 2.
    owner.setGeometry(screen.left() + screen.width() / 2, screen.top() + screen.height() / 4, screen.width() / 8,
                      screen.height() / 2);
    owner.show();
    // The owner is the Qt parent and deletes the window when it goes out of scope.
    auto* window = new ZKConfiguration(&owner);
    window->show();
    const QPoint middle = window->frameGeometry().center();
    EXPECT_LE(std::abs(middle.x() - owner.frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(middle.y() - owner.frameGeometry().center().y()), 2);
    for (auto [frame, box] : {std::pair{window->FrameDate, window->ChkDate}, std::pair{window->Frame1, window->chkTemplate},
                              std::pair{window->Frame2, window->chkMisc}}) {
        // Given in the frame's coordinates, as the box is its child, so it can be compared with
        // the frame's contents rectangle.
        const QRect on = box->geometry();
        // On the caption line, not on a line of its own, and before the caption's first letter.
        EXPECT_LT(on.center().y(), frame->contentsRect().top()) << frame->objectName().toStdString();
        // The width of the leading blanks: the full caption less the trimmed one. The captions
        // have no trailing blanks to distort it.
        const int letter = frame->fontMetrics().horizontalAdvance(frame->title()) -
                           frame->fontMetrics().horizontalAdvance(frame->title().trimmed());
        EXPECT_LT(on.left(), letter) << frame->objectName().toStdString();
        EXPECT_TRUE(box->isVisibleTo(window));
    }
}

// The first clock fails partway through its templates; the second must still get its full turn.
TEST_F(ZKConfigurationTest, AFailingClockEndsItsTurnAndTheRunGoesOn) {
    test::WorkingFolder::Insert(fp.install.folder.File("company3.mdb"), "PollT",
                                {{"LocationID", 4}, {"LocationName", "GATE"}, {"LocationPhone", "10.0.0.6"},
                                 {"SelectToDial", -1}});
    test::ZkemDeviceBuilder(fp.Zk(), "10.0.0.6:4370");
    // The door's user cannot be stored: its import fails.
    door->users[5].badge = 5;
    // A user with a template gives the import something to store, and the dropped table makes
    // storing it fail.
    door->users[5].templates[0] = "T0";
    dao::Database::Open(fp.clockDatabase.string())->Execute("DROP TABLE Templates");
    window.chkTemplate->click();
    window.chkClearAdmin->setChecked(true);
    window.chkImportAll->setChecked(true);
    window.BtnApply_Click();
    std::vector<std::string> connects;
    for (const std::string& call : fp.Zk().Calls())
        if (call.starts_with("Connect") || call.starts_with("Clear") || call == "Disconnect()") connects.push_back(call);
    // DOOR's administrators are cleared before its import fails, so that call appears for both
    // clocks. DOOR is disconnected before GATE is connected.
    EXPECT_THAT(connects, ElementsAre("ConnectNetwork(10.0.0.5,4370)", "ClearAdministrators(1)", "Disconnect()",
                                      "ConnectNetwork(10.0.0.6,4370)", "ClearAdministrators(1)", "Disconnect()"));
    // Only the start is compared, as the rest is the error's own text.
    EXPECT_THAT(fp.LogRows(), testing::Contains(testing::StartsWith("Fingerprint Configuration | DOOR: ")));
    // A clock's failure must not leave Apply disabled.
    EXPECT_TRUE(window.BtnApply->isEnabled());
}

}  // namespace
}  // namespace qv
