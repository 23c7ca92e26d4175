/*
 * Drives the file picker, status window, About box and message boxes, mostly from inside their own
 * modal loops. A zero timer is queued before a blocking call, fires once that call's event loop
 * runs, and works on the active modal widget. Boxes raised on the way go to a MessageBoxRecorder
 * where their prompts or styles are checked. The message box handler, application version, record
 * variable and status window are process-wide, so the tests that change them reset them at their
 * end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QFontMetrics>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/frmAbout.h"
#include "core/frmSelectFile.h"
#include "core/status.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using test::WorkingFolder;

// Runs `act` on the file picker once its modal loop runs, then returns what Display gave.
std::string Pick(const std::filesystem::path& folder, const std::function<void(frmSelectFile&)>& act) {
    // Display blocks until the window closes, so the timer has to be queued first; it can fire
    // only once an event loop runs.
    QTimer::singleShot(0, [&] {
        auto* window = dynamic_cast<frmSelectFile*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda, so `act` never gets a null window, but the test
        // itself goes on.
        ASSERT_NE(window, nullptr);
        act(*window);
        // A test that left it open closes it by its frame.
        if (window->isVisible()) window->close();
    });
    return frmSelectFile::Display("*.HEX", folder);
}

class SelectFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two names match in different case and one does not match at all.
        for (const char* name : {"b.hex", "A.HEX", "notes.txt"})
            folder.WriteTextFile(name, ":00000001FF\r\n");
        // A folder whose own name fits the pattern, with a fitting file inside: neither may be
        // listed.
        folder.WriteTextFile("sub.HEX/inner.HEX", "");
    }
    WorkingFolder folder;
};

TEST_F(SelectFileTest, ListsMatchingFilesIgnoringCaseAndReturnsTheChosenName) {
    MessageBoxRecorder boxes;
    std::vector<std::string> listed;
    const auto chosen = Pick(folder.Path(), [&](frmSelectFile& window) {
        EXPECT_EQ(window.windowTitle(), "Select the Program File to Download");
        for (int i = 0; i < window.File1->count(); ++i)
            listed.push_back(window.File1->item(i)->text().toStdString());
        // The first row is already chosen when the window opens, so OK alone returns "A.HEX".
        EXPECT_EQ(window.File1->currentRow(), 0);
        window.cmdOK->click();
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"A.HEX", "b.hex"}));
    EXPECT_EQ(chosen, "A.HEX");
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(SelectFileTest, DoubleClickChoosesThatFile) {
    const auto chosen = Pick(folder.Path(), [](frmSelectFile& window) {
        QListWidgetItem* item = window.File1->item(1);
        // Emitting the signal does not move the current row as a real double click would, so the
        // row is set first. Row 0 is the preselected one; row 1 shows that the answer follows the
        // click.
        window.File1->setCurrentItem(item);
        emit window.File1->itemDoubleClicked(item);
    });
    EXPECT_EQ(chosen, "b.hex");
}

TEST_F(SelectFileTest, CancelAndTheFrameGiveTheEmptyText) {
    EXPECT_EQ(Pick(folder.Path(), [](frmSelectFile& window) { window.cmdCancel->click(); }), "");
    // The action does nothing, so Pick closes the window itself, as the frame would.
    EXPECT_EQ(Pick(folder.Path(), [](frmSelectFile&) {}), "");
}

TEST_F(SelectFileTest, OKWithoutSelectionAsksForOneAndStaysOpen) {
    MessageBoxRecorder boxes;
    const auto chosen = Pick(folder.Path(), [](frmSelectFile& window) {
        // This drops the highlight but leaves row 0 current, so OK has to go by the selection;
        // going by the current row would return "A.HEX".
        window.File1->clearSelection();
        window.cmdOK->click();
        EXPECT_TRUE(window.isVisible());
        window.File1->setCurrentRow(1);
        window.cmdOK->click();
    });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, "Please select a file by highlighting it");
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Exclamation);
    EXPECT_EQ(chosen, "b.hex");

    // A folder without program files: an empty list, and OK asks the same.
    const WorkingFolder empty;
    // A second recorder starts with no prompts, so the one from the first half is not counted
    // here. OK leaves the window open and Pick then closes it, hence the empty result.
    MessageBoxRecorder more;
    EXPECT_EQ(Pick(empty.Path(), [](frmSelectFile& window) { window.cmdOK->click(); }), "");
    EXPECT_EQ(more.Prompts(), std::vector<std::string>{"Please select a file by highlighting it"});
}

TEST(StatusWindow, ShowsEachTextAtOnceAndUnloadGivesAFreshWindow) {
    status& window = status::Instance();
    EXPECT_EQ(window.windowTitle(), "Status");
    EXPECT_EQ(window.Label1->text(), "Connecting to Clock...");
    window.show();
    for (int block = 1; block <= 3; ++block) {
        window.DisplayString("Sending Block " + std::to_string(block));
        // Read straight after the call, with no event loop turned by the test in between.
        EXPECT_EQ(window.Label1->text().toStdString(), "Sending Block " + std::to_string(block));
    }
    status::Unload();
    EXPECT_EQ(status::Instance().Label1->text(), "Connecting to Clock...");
    // The check above made a new window through Instance(), so it is unloaded too and later tests
    // start without it.
    status::Unload();
}

TEST(AboutBox, ShowsTitleAndVersionAndSaysSystemInformationIsUnavailable) {
    QCoreApplication::setApplicationVersion("3.2.17");
    frmAbout box;
    EXPECT_EQ(box.windowTitle(), "About Quorivel Communications");
    EXPECT_EQ(box.lblVersion->text(), "Version 3.2.17");
    MessageBoxRecorder boxes;
    box.show();
    // click() does not move the focus, so it is put on this button first; otherwise the check for
    // OK below could pass without the handler having moved it.
    box.cmdSysInfo->setFocus();
    box.cmdSysInfo->click();
    // Back on OK: a second Return closes the box, it does not open the note again.
    EXPECT_EQ(box.focusWidget(), box.cmdOK);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, "System Information Is Unavailable At This Time");
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::OKOnly);
    QCoreApplication::setApplicationVersion("");
    EXPECT_EQ(frmAbout::VersionText(), "Version 3.0.0");
}

TEST(MessageBoxService, ABoxIsWideEnoughForItsWholeTitle) {
    // The real on-screen handler is needed here, since a headless box is answered at once and
    // leaves no widget to measure.
    const auto previous = MessageBox::SetHandler(&MessageBox::ShowOnScreen);
    for (const std::string& title : {std::string("No Files matching '*.HEX'"), std::string(MessageBox::kAppTitle)}) {
        // Stays 0 if no modal box appears, which fails the width check instead of passing
        // unnoticed.
        int width = 0;
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                width = box->width();
                box->close();
            }
        });
        // The one-letter text cannot widen the box, so the width has to come from the title.
        MessageBox::Show("x", MessageBox::OKOnly, title);
        const int titleWidth = QFontMetrics(QApplication::font("QWorkspaceTitleBar")).horizontalAdvance(QString::fromStdString(title));
        EXPECT_GE(width, titleWidth + 100) << title;
    }
    MessageBox::SetHandler(previous);
}

// The stop tests record the boxes (QV_BOX_RECORD): a box then waits offscreen
// as on a screen, and the record has it from its opening to its close.
TEST(MessageBoxService, ARecordedBoxWaitsAsOnAScreenAndIsRecordedUntilItCloses) {
    const WorkingFolder folder;
    const std::filesystem::path record = folder.File("boxes.txt");
    // Reads the record afresh at each call, so it can be compared while the box is open and after
    // it closes.
    const auto lines = [&] {
        std::vector<std::string> read;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) read.push_back(line);
        return read;
    };
    ::setenv("QV_BOX_RECORD", record.c_str(), 1);
    bool waited = false;
    std::vector<std::string> whileOpen;
    QTimer::singleShot(0, [&] {
        whileOpen = lines();
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            waited = true;
            // Rejected without a button being pressed; a Yes/No box has no Cancel to report, and
            // Yes is expected.
            box->reject();
        }
    });
    // The tab and the line break would split the record's fields and rows, so they are expected
    // back as spaces.
    const auto answer = MessageBox::Show("Punches\tstay\non the clock", MessageBox::YesNo, "TC100/200");
    ::unsetenv("QV_BOX_RECORD");
    EXPECT_TRUE(waited);
    EXPECT_EQ(answer, MessageBox::Yes);
    ASSERT_EQ(whileOpen.size(), 1u);
    const auto read = lines();
    ASSERT_EQ(read.size(), 2u);
    // Closing adds a row and leaves the opening one as it was.
    EXPECT_EQ(read[0], whileOpen[0]);
    // "open<TAB>id<TAB>ns<TAB>title<TAB>text", then "closed<TAB>id<TAB>ns".
    std::istringstream opened(read[0]), closed(read[1]);
    std::string kind, id, ns, title, text, closedKind, closedId, closedNs;
    std::getline(opened, kind, '\t');
    std::getline(opened, id, '\t');
    std::getline(opened, ns, '\t');
    std::getline(opened, title, '\t');
    // Takes the rest of the row, so a tab left in the text would stay in it and fail the
    // comparison below.
    std::getline(opened, text);
    std::getline(closed, closedKind, '\t');
    std::getline(closed, closedId, '\t');
    std::getline(closed, closedNs);
    EXPECT_EQ(kind, "open");
    EXPECT_EQ(title, "TC100/200");
    EXPECT_EQ(text, "Punches stay on the clock");
    EXPECT_EQ(closedKind, "closed");
    EXPECT_EQ(closedId, id);
    EXPECT_LE(std::stoll(ns), std::stoll(closedNs));
    // Not recorded, a box offscreen takes its default button at once.
    EXPECT_EQ(MessageBox::Show("x", MessageBox::OKCancel), MessageBox::OK);
    // Still the two earlier rows: once the variable is unset, a box adds nothing.
    EXPECT_EQ(lines().size(), 2u);
}

TEST(MessageBoxService, HeadlessBoxesTakeTheirDefaultButton) {
    // The tests run offscreen, where nobody can press a button.
    EXPECT_EQ(MessageBox::Show("x", MessageBox::YesNo | MessageBox::DefaultButton2), MessageBox::No);
    EXPECT_EQ(MessageBox::Show("x", MessageBox::OKCancel), MessageBox::OK);
    // The third of Yes, No and Cancel, asked for without showing a box.
    EXPECT_EQ(MessageBox::DefaultAnswer(MessageBox::YesNoCancel | MessageBox::DefaultButton3),
              MessageBox::Cancel);
    {
        // Recorders nest: the inner one answers while it lives, then the outer one takes over
        // again. "a" therefore goes to the inner one and only "b" to the outer. Neither scripted
        // answer is Abort, the default button, so both must come from the recorders.
        MessageBoxRecorder outer({MessageBox::Retry});
        {
            MessageBoxRecorder inner({MessageBox::Ignore});
            EXPECT_EQ(MessageBox::Show("a", MessageBox::AbortRetryIgnore), MessageBox::Ignore);
        }
        EXPECT_EQ(MessageBox::Show("b", MessageBox::AbortRetryIgnore), MessageBox::Retry);
        EXPECT_EQ(outer.Prompts(), std::vector<std::string>{"b"});
    }
}

}  // namespace
}  // namespace qv
