/*
 * Runs the setup window against a test installation with two companies and checks what it shows,
 * stores and asks. Most tests set Globals or write a modem file, construct the window, which loads
 * at once, and then work its widgets and handlers directly. Saved values are checked in Globals
 * and, where the file matters, by reading the parameter file back. MessageBoxRecorder stands in
 * for the user at message boxes and must exist before a window whose loading may raise one.
 */
#include "session/ComSetup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "session/ParameterFile.h"
#include "session/SessionTestWindow_test.h"

namespace qv {
namespace {

using classlib::Variant;

// Supplies the companies Alpha and Beta and points the program directory and the parameter file
// into the test folder, so that modems.txt is looked for there and Save writes there. The
// destructor undoes this and puts back three settings the tests change.
class ComSetupTest : public test::SessionTest {
  protected:
    ComSetupTest() : saved{Globals::TerminalCount, Globals::LANmsDelay, Globals::VersionControl} {
        installation.folder.AddCompany("Alpha", "ALPHA");
        installation.folder.AddCompany("Beta", "BETA");
        // The companies are added first and the factory is then pointed at the database that holds
        // them.
        CompanyFactory::Instance().Initialize(installation.folder.File("company3.mdb").string());
        Globals::ProgramDirectory = installation.Folder() + "/";
        ComSetup::ParameterFilePath = installation.folder.File("qvcomm.dta");
    }
    ~ComSetupTest() override {
        Globals::TerminalCount = saved.count;
        Globals::LANmsDelay = saved.lan;
        Globals::VersionControl = saved.version;
        Globals::ProgramDirectory.clear();
        ComSetup::ParameterFilePath.clear();
        CompanyFactory::Instance().Dispose();
    }
    static std::string Text(const QLineEdit* field) { return FromQString(field->text()); }
    static std::string Text(const QComboBox* list) { return FromQString(list->currentText()); }

    // The constructor fills this by position, so the order of the members must match its list:
    // count, LAN pause, version.
    struct {
        int32_t count;
        double lan;
        std::string version;
    } saved;
};

TEST_F(ComSetupTest, ShowsTheParameterFilesDestinationAndFillsEveryFieldWithoutModemsFile) {
    // The last serial caller was Beta; the parameter file names Alpha.
    ComSetup::DestinationCompany = "Alpha";
    // Current company and destination differ on purpose: a window that took its company from
    // Globals::CurrentCompany would show "Beta".
    Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Beta");
    Globals::TerminalCount = 7;
    MessageBoxRecorder boxes;
    ComSetup window;
    // No modems.txt was written, so loading raises exactly one message, with error 53 for the
    // missing file. The checks after it show that the company and the count are filled in all the
    // same.
    ASSERT_EQ(boxes.Prompts().size(), 1u);
    EXPECT_TRUE(boxes.Prompts()[0].starts_with(
        "Cannot load MODEMS.TXT file with modem initialization strings. System Error 53, "));
    EXPECT_FALSE(window.ModemCombo->isEnabled());
    EXPECT_EQ(Text(window.ClockName), "Alpha");
    EXPECT_EQ(Text(window.TermCount), "7");

    window.Save();
    EXPECT_EQ(Globals::CurrentCompany->Name(), "Alpha");
    EXPECT_EQ(Globals::CompanyClockName, "ALPHA");
    // Clears the count in memory, so the 7 expected below can only come from the file that Read
    // loads.
    Globals::TerminalCount = 0;
    EXPECT_EQ(ParameterFile::Read(ComSetup::ParameterFilePath), "Alpha");
    EXPECT_EQ(Globals::TerminalCount, 7);
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST_F(ComSetupTest, AnUnlistedDestinationIsKeptByName) {
    // The fixture adds no company of this name, so the window has to append it to the list and
    // Save has to build the company from the name alone.
    ComSetup::DestinationCompany = "Gone";
    MessageBoxRecorder boxes;
    ComSetup window;
    EXPECT_EQ(Text(window.ClockName), "Gone");
    window.Save();
    EXPECT_EQ(ParameterFile::Read(ComSetup::ParameterFilePath), "Gone");
}

TEST_F(ComSetupTest, SaveSetsTheSettingsAndReportsThem) {
    // Covers three forms of a line: plain quoted fields, a quoted name with a comma inside, and
    // unquoted fields with blanks around the comma, which are expected to be trimmed.
    installation.folder.WriteTextFile("modems.txt",
                                      "\"Hayes\",\"ATZ1\"\r\n\"US Robotics, Sportster\",\"AT&F1\"\r\n"
                                      "Generic , ATE1Q0V1X4S0=1\r\n");
    ComSetup::DestinationCompany = "Beta";
    // Neither value has an entry: 10 is not among the terminal codes and ports start at 1. Both
    // lists must open with nothing selected.
    Globals::TerminalType = 10;
    Globals::CommPort = 0;
    MessageBoxRecorder boxes;
    ComSetup window;
    EXPECT_TRUE(boxes.Prompts().empty());
    EXPECT_EQ(window.cboClockTypes->currentIndex(), -1);
    EXPECT_EQ(window.cboComPort->currentIndex(), -1);
    EXPECT_EQ(Text(window.ModemCombo), "Generic");  // its string is in force
    window.ModemCombo->setCurrentIndex(1);
    // Called directly because setCurrentIndex does not emit the activated signal that a choice by
    // the user would.
    window.ModemCombo_Click();
    EXPECT_EQ(Text(window.InitializeStr), "AT&F1");
    EXPECT_EQ(window.ModemCombo->itemText(1).toStdString(), "US Robotics, Sportster");
    // Three modems take the indexes 0 to 2, so the custom entry is at 3.
    EXPECT_EQ(window.ModemCombo->itemText(3).toStdString(), "<< Custom >>");

    window.CommOption[1]->setChecked(true);
    window.AutoStartSelect[2]->setChecked(true);
    // Entry 2 is "Com 3", hence the port 3 expected after saving.
    window.cboComPort->setCurrentIndex(2);
    window.cboClockTypes->setCurrentIndex(window.cboClockTypes->findText("ATS Prodigy"));
    // An empty string must be saved as the default one, not as empty, although "AT&F1" was shown
    // just before.
    window.InitializeStr->setText("");
    window.txtLANmsDelay->setText("0.5");
    window.Save();
    EXPECT_EQ(Globals::CommPort, 3);
    EXPECT_EQ(Globals::ConnectionType, 1);
    EXPECT_EQ(Globals::AutoStartMode, 2);
    EXPECT_EQ(Globals::TerminalType, 7);
    EXPECT_EQ(Globals::InitString, "ATE1Q0V1X4S0=1");
    EXPECT_EQ(Globals::LANmsDelay, 0.5);
    // The local dialog hides the fixture's member of the same name; this->window is the session
    // window that received the status line.
    EXPECT_EQ(this->window.status,
              "Communications set for: Comm Port 3, Modem, starting at NONE, ending at NONE.");
}

TEST_F(ComSetupTest, EnterSavesAndTheFileDialogOpensOnlyFromItsButton) {
    MessageBoxRecorder boxes;
    ComSetup window;
    window.show();
    // Any window that opens modally is recorded and closed, so a wrong button cannot hang the test.
    std::vector<std::string> opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !dynamic_cast<ComSetup*>(modal)) {
            opened.push_back(FromQString(modal->windowTitle()));
            modal->close();
        }
    });
    // A timer of 0 fires whenever the event loop runs, also in the loop of a modal dialog, which
    // is how a dialog can be closed while the call that opened it is still waiting.
    watch.start(0);

    // The terminal type chosen with the keyboard, then Enter.
    window.cboClockTypes->setFocus();
    window.cboClockTypes->setCurrentIndex(window.cboClockTypes->findText("HandPunch"));
    // The event is sent straight to the list. The list does not use Return, so Qt passes that key
    // up to the dialog, which presses its default button.
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(window.cboClockTypes, &event);
    };
    // One step down from "HandPunch" is "Pellium", whose code is 4. The text is read before Return
    // is pressed, so the checks can compare what was shown with what was saved.
    press(Qt::Key_Down);
    const std::string chosen = Text(window.cboClockTypes);
    press(Qt::Key_Return);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(chosen, "Pellium");
    EXPECT_EQ(Globals::TerminalType, 4);
    // Focus on the data folder field does not change where Enter goes.
    EXPECT_TRUE(window.SaveButton->isDefault());
    EXPECT_FALSE(window.cmdCompanyDBbrowse->autoDefault());

    // The "..." button still opens it.
    ComSetup again;
    again.show();
    // The click returns only when the file dialog has closed, which the timer sees to. The
    // recorded list must then hold that one title, so nothing else opened during the whole test.
    again.cmdCompanyDBbrowse->click();
    EXPECT_EQ(opened, std::vector<std::string>{"Company Database Location"});
}

TEST_F(ComSetupTest, BrowseProposesTheCompanyDatabaseInsideTheDataFolder) {
    ComSetup window;
    // The same folder without a separator at the end, with one, and written with backslashes; each
    // must give the same path.
    for (const char* folder : {"/srv/work", "/srv/work/", "\\srv\\work\\"}) {
        window.txtCompanyDatabase->setText(folder);
        EXPECT_EQ(window.ProposedCompanyDatabase(), "/srv/work/company3.mdb") << folder;
    }
}

TEST_F(ComSetupTest, LeavingTheTimeAndCountFields) {
    // An empty modem file exists so that loading raises no message, which would use up the first
    // of the two prepared answers.
    installation.folder.WriteTextFile("modems.txt", "");
    MessageBoxRecorder boxes({MessageBox::Cancel, MessageBox::OK});
    ComSetup window;
    struct Case {
        const char* typed;
        const char* left;
    };
    // Only "25:00" raises a message and gets the answer Cancel, which leaves "NONE". The others
    // are accepted as typed: "none" is put in upper case and the times are rewritten in the long
    // format.
    const Case cases[] = {
        {"8:30", "8:30:00 AM"}, {"none", "NONE"}, {"25:00", "NONE"}, {"17:05:09", "5:05:09 PM"}};
    for (const auto& c : cases) {
        window.BeginTime->setText(c.typed);
        window.BeginTime_LostFocus();
        EXPECT_EQ(Text(window.BeginTime), c.left) << c.typed;
    }
    window.EndTime->setText("x");
    window.EndTime_LostFocus();  // OK: the text stays for the user to correct
    EXPECT_EQ(Text(window.EndTime), "X");
    // Exactly two messages: the accepted times raised none, and the second quotes "X", since the
    // text is put in upper case before it is shown.
    EXPECT_EQ(boxes.Prompts(),
              (std::vector<std::string>{"25:00 is not a valid time. Please reenter (using 24 hour format "
                                        "HH:MM:SS) or press Cancel to default to NONE.",
                                        "X is not a valid time. Please reenter (using 24 hour format "
                                        "HH:MM:SS) or press Cancel to default to NONE."}));

    // Both limits and their outer neighbours: 1 and 96 pass, 0 and 97 do not, and an empty field
    // is refused like 0.
    for (const auto& [count, accepted] : std::vector<std::pair<const char*, bool>>{
             {"0", false}, {"97", false}, {"", false}, {"1", true}, {"96", true}}) {
        window.TermCount->setText(count);
        EXPECT_EQ(window.TermCount_LostFocus(), accepted) << count;
    }
}

}  // namespace
}  // namespace qv
