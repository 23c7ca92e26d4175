/*
 * Drives the wand set-up window through its own controls against a scripted engine and checks what
 * reaches that engine, the message boxes, the log and the settings file. Showing the form loads
 * the settings; a click on cmdAction[3] runs the whole download before click() returns. What must
 * be seen during a download is therefore checked in callbacks that the engine runs while it
 * handles a given command line, and the rest after the click. One test runs the real engine
 * library instead, and the last ones cover the engine's status window and the discharge dialog.
 */
#include "wand/frmDownLoad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>

#include "core/QtText.h"
#include "tests/support/WandEngineHarness.h"
#include "wand/EngineStatusWindow.h"
#include "wand_engine/EngineSinks.h"
#include "wand/OstrelDischarge.h"
#include "wand/OstrelLoad.h"
#include "wand/WandFixture_test.h"
#include "wand/clsClockMgr.h"

namespace qv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The form reads and writes its files in the folder of the test installation, so a test prepares a
// case by writing files there before it clicks.
class frmDownLoadTest : public WandTest {
  protected:
    // The members are already built when this body runs, so the form exists before the template is
    // written. That is early enough, because the tests show the form later.
    frmDownLoadTest() {
        install.folder.WriteTextFile("DOWNLOAD.FMT", "PROMPT A\r\nPROMPT NEW OPERATION\r\nCOLUMN A\r\n");
        form.Engine = &engine;
        // Stands in for the file picker: it notes the pattern asked for and hands back pick. The
        // tests here leave pick empty, which the form takes as a cancelled choice.
        form.SelectFile = [this](const std::string& pattern) {
            picked.push_back(pattern);
            return pick;
        };
    }

    // Declared before the form, which keeps a plain pointer to it: members are destroyed in
    // reverse order, so the form goes first.
    ScriptedWandEngine engine;
    frmDownLoad form{nullptr, install.folder.Path()};
    std::vector<std::string> picked;
    std::string pick;
};

TEST_F(frmDownLoadTest, FirstLoadWritesTheDefaultsAndShowsThem) {
    // Set before the form is shown, so that the menu's check marks are judged against these
    // values.
    Globals::ConnectionType = 5;
    Globals::CommPort = 6;
    form.show();
    EXPECT_NE(FileText("Tarnwik.cfg"), "<missing>");
    EXPECT_EQ(form.Text1[0]->text(), "EMPLOYEE ID");
    EXPECT_EQ(form.Text1[5]->text(), "LEVEL 6");
    EXPECT_TRUE(form.Check3D1[0]->isChecked());
    EXPECT_TRUE(form.Option1[3]->isChecked());
    EXPECT_TRUE(form.CheckPgm->isChecked() && form.CheckPmpt->isChecked() && form.CheckTime->isChecked());
    // USB is neither serial nor modem; port 6 has no item.
    EXPECT_FALSE(form.mnuSerial->isChecked());
    EXPECT_FALSE(form.mnuModem->isChecked());
    // The index of an item is its port number, which is why the loop starts at 1 and item 2 below
    // sets CommPort to 2.
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(form.mnuCOM[i]->isChecked());
    form.mnuCOM[2]->trigger();
    EXPECT_EQ(Globals::CommPort, 2);
    EXPECT_TRUE(form.mnuCOM[2]->isChecked());
    form.mnuSerial->trigger();
    EXPECT_EQ(Globals::ConnectionType, 2);
    // Neither filling the controls with the defaults nor choosing a port or a transmission method
    // may count as a changed prompt, or closing would ask to save.
    EXPECT_FALSE(form.Manager()->AnyPromptChanged());
    EXPECT_THAT(boxes.Shown(), IsEmpty());
    QWidget& picture = form;
    EXPECT_FALSE(picture.grab().isNull());
}

// The default options ask for program, prompts and time, which makes three steps. With a single
// program file in the folder there is nothing to choose, so the picker stays unused.
TEST_F(frmDownLoadTest, StartWithOneProgramFileRunsTheSession) {
    install.folder.WriteTextFile("WAND 1.hex", ":00000001FF\r\n");
    form.show();
    // Both probes on COM2, first with the M suffix and then with D, answer 0. The steps expected
    // below therefore use plain -P2 and name no station.
    engine.initResults = {{"-P2M -B38400", 0}, {"-J -P2D -B38400", 0}};
    engine.wakes[{0, 0}] = 3;
    // Runs inside the engine call for the program, while the download window exists. A failed
    // ASSERT leaves just this callback, and the test goes on after the click.
    engine.effects["-P2 -B38400 -I \"WAND 1.hex\""] = [this] {
        auto* load = form.findChild<OstrelLoad*>("OstrelLoad");
        ASSERT_NE(load, nullptr);
        // 45 % of the program's file, after the reset's part, in the first of three steps.
        engine.specific("% 45");
        // One step of three spans about 33 points, and 45 % of that alone would be 15. The other 7
        // come from the reset, which is counted ahead of the file within the same step.
        EXPECT_EQ(load->PctComplete->text(), "22%");
        EXPECT_EQ(load->Gauge1->value(), 22);
        // The field says the step in words, not the engine's texts.
        EXPECT_EQ(load->Text1->text(), "Station 0.0, program WAND 1.hex: resetting the wand to its monitor");
        EXPECT_EQ(load->Label1->text(), "Downloading Program...");
        // No window is modal meanwhile: a close reaches every window.
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
        // Yet a click on the set-up window's start button starts nothing.
        const size_t calls = engine.calls.size();
        // Press and release are sent as events because click() would call the button directly and
        // pass by any event filter. Both are needed, since a button fires on the release that
        // follows a press.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.cmdAction[3], &click);
        }
        EXPECT_EQ(engine.calls.size(), calls);
    };
    form.cmdAction[3]->click();
    EXPECT_THAT(picked, IsEmpty());
    // The order matters as well as the content: program, then prompts with their cross-reference
    // file, then time. The clock goes through Engine, the two transfers through EngineCmd.
    EXPECT_THAT(engine.Steps(), ElementsAre("EngineCmd -P2 -B38400 -I \"WAND 1.hex\"",
                                            "EngineCmd -P2 -B38400 -S TARNWIK.FMT TARNWIK.XRF", "Engine -P2 -B38400 -T"));
    EXPECT_EQ(form.findChild<OstrelLoad*>("OstrelLoad"), nullptr);
}

// The download stopped from the windows while the program goes to the wand:
// the download's Cancel, its window's close, the set-up window's close. The
// engine's stop query says stop at once, no later step runs, no box opens,
// the row names who stopped it, and the windows close once it has returned.
TEST_F(frmDownLoadTest, CancelOrACloseStopsTheDownload) {
    install.folder.WriteTextFile("WAND 1.hex", ":00000001FF\r\n");
    struct Case {
        const char* way;
        std::function<void(frmDownLoad&, OstrelLoad&)> act;
        const char* by;
        bool setUpStays;
    };
    // The third text is what the log row must name as the cause. Just the close of the set-up
    // window itself leaves that window hidden afterwards.
    const std::vector<Case> cases = {
        {"Cancel", [](frmDownLoad&, OstrelLoad& load) { load.cmdCancel->click(); }, "Cancel", true},
        {"Escape",
         [](frmDownLoad&, OstrelLoad& load) {
             // The key goes straight to the button, so the case does not depend on which widget
             // has the focus.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(load.cmdCancel, &escape);
         },
         "Escape", true},
        {"its window's close", [](frmDownLoad&, OstrelLoad& load) { load.close(); }, "the close of its window", true},
        {"the set-up window's close", [](frmDownLoad& setUp, OstrelLoad&) { setUp.close(); },
         "the close of Pellium Prompts", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        form.show();
        // A new engine for each round, so that Steps() and the stop query hold nothing from the
        // round before.
        ScriptedWandEngine stopping;
        form.Engine = &stopping;
        stopping.wakes[{0, 0}] = 3;
        // No probe results are scripted here, unlike in the test above, and the line keeps the M
        // suffix. It then has to name its station: -N0.0 is master 0, station 0.
        const std::string program = "-P2M -B38400 -N0.0 -I \"WAND 1.hex\"";
        bool heard = false;
        stopping.effects[program] = [&] {
            auto* load = form.findChild<OstrelLoad*>("OstrelLoad");
            ASSERT_NE(load, nullptr);
            EXPECT_TRUE(load->isVisible());
            // The query has to be installed and still answer no before the user acts; otherwise
            // the later yes would prove nothing. Testing it for a target first avoids calling an
            // empty function.
            ASSERT_TRUE(stopping.stop && !stopping.stop());
            c.act(form, *load);
            // Asked again within the same engine call, because the engine must learn of the stop
            // while it is still sending. If the callback never gets this far, heard stays false
            // and the check after the click fails.
            heard = stopping.stop();
            EXPECT_TRUE(form.isVisible()) << "the set-up window goes once the download has returned";
        };
        // The stopped call reports -1. The empty list of prompts below shows that such a result
        // opens no error box when the user asked for the stop.
        stopping.results[program] = -1;
        MessageBoxRecorder none;
        form.cmdAction[3]->click();
        EXPECT_TRUE(heard);
        // The prompts and the time were ticked too, so a single step proves that the session ended
        // at the stop.
        EXPECT_THAT(stopping.Steps(), ElementsAre("EngineCmd " + program));
        EXPECT_THAT(none.Prompts(), IsEmpty());
        EXPECT_EQ(LogRows().back(), std::string("Wand Download Stopped | ") + c.by +
                                        " ended the wand download on COM2 at station 0.0 during the program "
                                        "WAND 1.hex (not installed); nothing more was sent");
        EXPECT_EQ(form.findChild<OstrelLoad*>("OstrelLoad"), nullptr);
        EXPECT_EQ(form.isVisible(), c.setUpStays);
    }
}

// Each refusal has to come before the engine is touched, so the call list is checked once after
// three attempts. The cancelled picker adds no box, which leaves two messages for three clicks.
TEST_F(frmDownLoadTest, StartRefusals) {
    form.show();
    // No program file.
    form.cmdAction[3]->click();
    // Two files: the picker; its Cancel starts nothing.
    install.folder.WriteTextFile("A.HEX", "");
    // The files may be empty, since at this point it is their number that decides: two of them
    // bring up the picker.
    install.folder.WriteTextFile("B.HEX", "");
    form.cmdAction[3]->click();
    EXPECT_THAT(picked, ElementsAre("*.HEX"));
    EXPECT_TRUE(WandLoadSession::HexFileName.empty());
    // Nothing to update.
    for (QCheckBox* box : {form.CheckPgm, form.CheckPmpt, form.CheckTime}) box->click();
    // The defaults tick all three options, so one click on each has cleared them.
    form.cmdAction[3]->click();
    EXPECT_THAT(engine.calls, IsEmpty());
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Could find no files to download in " + Folder().string(),
                                             "Please check one of the Update Options"));
    // The picture buttons say what they do.
    for (QPushButton* button : form.cmdAction) EXPECT_FALSE(button->toolTip().isEmpty());
    EXPECT_EQ(form.cmdAction[4]->toolTip(), "Close this window");
    // Only the prompts: no program file is looked for.
    form.CheckPmpt->click();
    form.cmdAction[3]->click();
    EXPECT_FALSE(engine.calls.empty());
}

TEST_F(frmDownLoadTest, ControlsWriteTheManager) {
    form.show();
    MessageBoxRecorder answers;
    // setText raises the same change signal as typing. The empty text brings the first message
    // expected below, and WORK is then accepted. Indexes count from 0, so field 3 is level L4.
    form.Text1[3]->setText("");
    form.Text1[3]->setText("WORK");
    form.Text2[1]->setText("EXP");
    // A text with a double quote is refused with a message, and the field goes back to DEPARTMENT.
    form.Text1[1]->setText("SAY \"HI\"");
    form.Check3D1[1]->click();
    form.Option1[1]->click();
    // The options exclude each other: choosing number 1 clears number 3, the default, and the
    // manager's SwipeGo takes the index of the button.
    EXPECT_FALSE(form.Option1[3]->isChecked());
    clsClockMgr& manager = *form.Manager();
    EXPECT_EQ(manager.Item("L4").PromptText(), "WORK");
    EXPECT_EQ(manager.Item("L2").DefaultValue(), "EXP");
    EXPECT_EQ(form.Text1[1]->text(), "DEPARTMENT");
    EXPECT_TRUE(manager.Item("L2").Enabled());
    EXPECT_EQ(manager.SwipeGo(), 1);
    EXPECT_THAT(answers.Prompts(), ElementsAre("Prompt Text cannot be an empty string",
                                               "Prompt Text cannot hold a double quote or a line break"));
}

TEST_F(frmDownLoadTest, ExitThenReopenAsksForTheOldChangesFirst) {
    form.show();
    form.Text1[0]->setText("BADGE");
    // Exit hides the window but keeps the manager with its unsaved change. The question about it
    // comes at the next showing.
    form.mnuExit_Click();
    EXPECT_FALSE(form.isVisible());
    // OK is the scripted answer to the save question, so BADGE reaches the file before the new
    // manager reads it.
    MessageBoxRecorder answers({MessageBox::OK});
    form.show();
    EXPECT_THAT(answers.Prompts(), ElementsAre("Settings are changed - Save?"));
    // The old manager saved before the file was read again: the window shows what was saved.
    EXPECT_EQ(form.Text1[0]->text(), "BADGE");
    EXPECT_EQ(form.Manager()->Item("L1").PromptText(), "BADGE");
    // The close button releases the manager with its question.
    form.Text1[0]->setText("CARD");
    // Cancel drops the change: CARD is not written, the manager is released all the same, and the
    // file still holds BADGE from the earlier save.
    MessageBoxRecorder closing({MessageBox::Cancel});
    form.cmdAction[4]->click();
    EXPECT_THAT(closing.Prompts(), ElementsAre("Settings are changed - Save?"));
    EXPECT_EQ(form.Manager(), nullptr);
    EXPECT_NE(FileText("Tarnwik.cfg").find("\"BADGE\""), std::string::npos);
}

// The engine's status dialog (-V) shows its lines while a session of the
// set-up window runs against the real engine, and closes at the end of each.
TEST_F(frmDownLoadTest, VerboseEngineShowsItsStatusWindowDuringTheSession) {
    // The load session's own lines with -V added.
    struct Verbose : IWandEngine {
        // Refers to the one shared instance, so the library path set further down applies here
        // too, although this object is made first.
        IWandEngine& real = WandEngineLibrary::Instance();
        int16_t InitWandComm(const std::string& line) override { return real.InitWandComm(line); }
        int16_t MasterCount() override { return real.MasterCount(); }
        int16_t MiniCount(int master) override { return real.MiniCount(master); }
        int16_t SetStation(int master, int station) override { return real.SetStation(master, station); }
        int16_t WakeResult(int master, int station) override { return real.WakeResult(master, station); }
        // The switch is added to the two calls that run a command; the others pass their arguments
        // on unchanged. Plain -V selects the dialog that closes by itself, while -VI selects the
        // one that waits for OK.
        int16_t Engine(const std::string& line) override { return real.Engine(line + " -V"); }
        int16_t EngineCmd(const std::string& line, TextSink sink) override {
            return real.EngineCmd(line + " -V", std::move(sink));
        }
        void RegisterSpecific(TextSink sink) override { real.RegisterSpecific(std::move(sink)); }
        int16_t CloseWandComm() override { return real.CloseWandComm(); }
        void SetStopQuery(std::function<bool()> stop) override { real.SetStopQuery(std::move(stop)); }
    } verbose;
    WandEngineHarness harness(QV_WAND_ENGINE_FILE);
    harness.Wand();
    WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
    Globals::ConnectionType = 2;
    Globals::CommPort = 1;
    form.Engine = &verbose;
    form.show();
    // Unticks the program, because the folder has no HEX file and the start would be refused.
    // Prompts and time remain.
    form.CheckPgm->click();
    // Seen from inside the session: the engine lets the window run in its waits.
    std::vector<std::string> seen;
    // With an interval of 0 the timer fires whenever the event loop turns. The click below blocks
    // until the session is over, so the snapshots come from the loops that run inside the engine's
    // waits.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QPlainTextEdit* edit = EngineStatusWindow::Edit();
        // A snapshot is kept only when the text differs from the last one; otherwise each turn of
        // the loop would add a copy.
        if (edit && EngineStatusWindow::Window()->isVisible() &&
            (seen.empty() || seen.back() != FromQString(edit->toPlainText())))
            seen.push_back(FromQString(edit->toPlainText()));
    });
    watch.start(0);
    form.cmdAction[3]->click();
    watch.stop();
    // The closed status window goes once a loop turns, as the program's does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The instance outlives this test, so the path set above is taken back for the tests that
    // follow.
    WandEngineLibrary::Instance().SetLibraryPath({});
    // Searches all snapshots, since the expected lines need not stand in the same one.
    const auto has = [&](const std::string& text) {
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("WANDIO32X.DLL 9.13a\nSerial Firmware Version = <none>\n"));
    EXPECT_TRUE(has("Setting Wand clock to PC clock...Done!\n"));
    EXPECT_TRUE(EngineStatusWindow::Window() == nullptr || !EngineStatusWindow::Window()->isVisible());
    EXPECT_THAT(boxes.Prompts(), ElementsAre("Wand download on COM1:\n"
                                             "station 0.0: prompts (TARNWIK.FMT, TARNWIK.XRF) sent\n"
                                             "station 0.0: time set"));
}

// -VI: at the end of the session Cancel gives way to OK, and the window
// stays until the user presses it.
TEST(EngineStatusWindow, KeptOpenWithOkAtTheEnd) {
    // The commands go straight to the window without an engine. After this first one it must exist
    // with Cancel disabled and OK hidden.
    EngineStatusWindow::Command(kEngineDialogDisableCancel, "", false);
    ASSERT_NE(EngineStatusWindow::Window(), nullptr);
    EXPECT_EQ(EngineStatusWindow::Window()->windowTitle(), "ENGINE DLL - Status Window");
    EXPECT_FALSE(EngineStatusWindow::CancelButton()->isEnabled());
    // isHidden tells whether the button itself was hidden, whereas isVisible would also depend on
    // the window around it being shown.
    EXPECT_TRUE(EngineStatusWindow::OkButton()->isHidden());
    EngineStatusWindow::Command(kEngineDialogAppend, "Waking wand...\r\n", true);
    EngineStatusWindow::Command(kEngineDialogAppend, "<D>\r\n", true);
    // The pieces arrive with CR LF and read back with a single line feed. The second follows the
    // first without a blank line between them.
    EXPECT_EQ(EngineStatusWindow::Edit()->toPlainText(), "Waking wand...\n<D>\n");
    EngineStatusWindow::Command(kEngineDialogFinished, "", false);
    EXPECT_TRUE(EngineStatusWindow::CancelButton()->isHidden());
    EXPECT_FALSE(EngineStatusWindow::OkButton()->isHidden());
    EngineStatusWindow::OkButton()->click();
    EXPECT_TRUE(EngineStatusWindow::Window() == nullptr || !EngineStatusWindow::Window()->isVisible());
}

// The menu handler must return without anyone pressing a button, or the test would hang. The
// dialog's own rule is checked on a separate object: cmdCancel stays disabled until Check1 is
// ticked. None of this may call the engine.
TEST_F(frmDownLoadTest, DischargeDialogFlashesUp) {
    form.show();
    form.mnuDischarge_Click();
    OstrelDischarge dialog;
    EXPECT_FALSE(dialog.cmdCancel->isEnabled());
    dialog.Check1->click();
    EXPECT_TRUE(dialog.cmdCancel->isEnabled());
    EXPECT_THAT(engine.calls, IsEmpty());
}

}  // namespace
}  // namespace qv::test
