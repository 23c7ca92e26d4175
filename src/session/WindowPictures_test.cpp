// Every window of the program on the offscreen screen: one PNG each under the
// build folder for a person to look at, and the checks that a picture shows
// (no literal "&" in a caption, dialogs centred over the main window).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <functional>
#include <memory>

#include "anviz_handpunch/frmAnvizUtilities.h"
#include "ats/ATSConfiguration.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/LinePrinter.h"
#include "core/LogForm.h"
#include "core/LogView.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "core/frmAbout.h"
#include "core/frmSelectFile.h"
#include "core/status.h"
#include "fingerprint/ZKConfiguration.h"
#include "platform/classlib/VbDate.h"
#include "session/ComSetup.h"
#include "session/MainForm.h"
#include "session/ModemSetup.h"
#include "session/TermPoll.h"
#include "session/TranSched.h"
#include "wand/frmDownLoad.h"
#include "session/modStartup.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using test::TestInstallation;

class WindowPicturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SessionState::Reset();
        Globals::CurrentCompany.reset();
        Globals::AutoConfirmSelection = false;
        install.folder.MakeCompanyDatabase();
        const auto log = install.folder.MakeLogDatabase();
        // Rows as sessions write them, for the log's view: a long type, a packet with its
        // control characters, a description wider than its column.
        const std::vector<std::pair<std::string, std::string>> rows = {
            {"Connection Established", "Connection established: 127.0.0.1:4002"},
            {"Header Packet", "Header Packet: [\x02" "1\x1C[\x1CVQ59\x1C" "DEMO\x1C" "2\x1C" "F\x1C\x14]"},
            {"Assign Departments and Jobs",
             "Data [\"1\",\"1001\",\"10\",\"\",\"\",\"\",\"I\",\"03/07/24\",\"13:54\",\"\",\"\",\"\",\"1\"]"},
        };
        for (size_t i = 0; i < rows.size(); ++i)
            test::WorkingFolder::Insert(log, "LogTable",
                                        {{"DateTime", classlib::DateTimeSerial(2024, 3, 7, 13, 54, static_cast<int>(i))},
                                         {"ClockName", std::string("DEMO")},
                                         {"ClockNumber", 2},
                                         {"EventType", rows[i].first},
                                         {"EventDes", rows[i].second}});
        CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        modStartup::LoadProgramDirectory();
        form = std::make_unique<MainForm>(std::make_unique<test::FakeSerialLine>());
        form->ParameterFilePath = install.folder.File("qvcomm.dta");
        form->Show();
        // Away from the screen's centre, so that a dialog centred on the screen shows.
        form->setGeometry(20, 30, 640, 460);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (form->IsLoaded()) form->close();
        CompanyFactory::Instance().Dispose();
    }

    // Shows the window, saves its picture and checks what a person would see.
    void Check(QWidget& window) {
        const std::string name = window.objectName().toStdString();
        SCOPED_TRACE(name);
        window.show();
        QApplication::processEvents();
        const QString folder = QV_SCREENSHOT_DIR;
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(window.grab().save(folder + "/" + window.objectName() + ".png"));

        // An "&" shows as such unless Qt turns it into a mnemonic: labels need a field to move to.
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (label->text().contains('&') && label->textFormat() != Qt::RichText) {
                EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
            }
        }
        // A list shows its entries whole ("Fingerprint", not "Fingerprin").
        for (const QComboBox* list : window.findChildren<QComboBox*>()) {
            if (list->isVisible()) {
                EXPECT_GE(list->width(), list->sizeHint().width()) << list->objectName().toStdString();
            }
        }
        if (&window == form.get()) return;

        // A dialog stands over the main window (or as close as the screen allows); a frame that
        // the shown window adds may move it by a pixel or two.
        const QRect over = form->frameGeometry();
        const QRect dialog = window.frameGeometry();
        const QRect screen = window.screen()->availableGeometry();
        if (dialog.width() <= screen.width() && dialog.height() <= screen.height()) {
            EXPECT_TRUE(screen.contains(dialog)) << dialog.x() << "," << dialog.y();
            const QPoint wanted(over.x() + (over.width() - dialog.width()) / 2,
                                over.y() + (over.height() - dialog.height()) / 2);
            if (screen.contains(QRect(wanted, dialog.size()))) {
                EXPECT_LE(std::abs(dialog.x() - wanted.x()), 4) << dialog.x() << " " << wanted.x();
                EXPECT_LE(std::abs(dialog.y() - wanted.y()), 4) << dialog.y() << " " << wanted.y();
            }
        }
        window.hide();
    }

    TestInstallation install;
    MessageBoxRecorder boxes;
    std::unique_ptr<MainForm> form;
};

TEST_F(WindowPicturesTest, EveryWindowShowsItsCaptionsAndStandsOverTheMainWindow) {
    form->LogLine("{0} Initializing Modem", classlib::DateTimeSerial(2024, 3, 7, 8, 15, 2));
    form->SetStatusCaption(MainForm::kIdlePrompt);
    Check(*form);

    const std::vector<std::function<QWidget*()>> windows = {
        [&] { return new ComSetup(form.get()); },
        [&] { return new ModemSetup(); },
        [&] { return new TermPoll(); },
        [&] { return new TranSched(form.get()); },
        [&] { return new LogForm(form.get()); },
        [&] {
            return new LogView(classlib::DateSerial(2024, 3, 1), classlib::DateSerial(2024, 3, 31), form.get());
        },
        [&] { return new frmAbout(form.get()); },
        [&] {
            auto* select = new frmSelectFile(form.get());
            select->SetPattern("*.TCD", install.folder.Path());
            return select;
        },
        [&] { return new status(form.get()); },
        [&] { return new frmDownLoad(form.get(), install.folder.Path()); },
        [&] { return new ATSConfiguration(form.get()); },
        [&] { return new ZKConfiguration(form.get()); },
        [&] { return new frmAnvizUtilities(form.get()); },
    };
    for (const auto& make : windows) {
        std::unique_ptr<QWidget> window(make());
        Check(*window);
    }
}

}  // namespace
}  // namespace qv
