/*
 * Drives the log window through its date fields and buttons, with a log database in a working
 * folder behind it, and checks the rows, message boxes and printed pages that result. A typical
 * case fills LogTable through AddRow, types a range with SetDates, clicks a button and reads the
 * outcome from MessageBoxRecorder, RunView, LinePrinter or RemainingTypes. The recorder has to be
 * in place before the click, since it answers the boxes the click raises. The fixture points
 * process-wide settings at its own folder and clears them afterwards.
 */
#include "core/LogForm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "core/EventLog.h"
#include "core/Globals.h"
#include "core/LinePrinter.h"
#include "core/LogView.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/RecordsetTableModel.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "tests/support/WorkingFolder.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;
using classlib::Variant;
using test::WorkingFolder;
using ::testing::ElementsAre;

class LogFormTest : public ::testing::Test {
  protected:
    // The form is a member and so is already built when this runs; the program directory set here
    // reaches it only because the path is looked up when an action needs it.
    void SetUp() override {
        log = folder.MakeLogDatabase();
        Globals::ProgramDirectory = folder.Path().string() + "/";
        LinePrinter::SetPdfOutput(folder.File("log.pdf"));
    }
    // Both settings outlive the fixture, so a later test would otherwise start with this test's
    // paths.
    void TearDown() override {
        LinePrinter::SetPdfOutput({});
        Globals::ProgramDirectory.clear();
    }
    // Clock, number and description are Variants so that a test can store Null in them.
    void AddRow(OleDate when, const Variant& clock, const Variant& number, const std::string& type,
                const Variant& description) {
        WorkingFolder::Insert(log, "LogTable",
                              {{"DateTime", when},
                               {"ClockName", clock},
                               {"ClockNumber", number},
                               {"EventType", type},
                               {"EventDes", description}});
    }
    void SetDates(const std::string& from, const std::string& to) {
        form.Date1->setText(ToQString(from));
        form.Date2->setText(ToQString(to));
    }
    // Opens the database anew on each call, so the answer comes from the log file and not from
    // anything the form holds. Ordering by Counter lets tests compare against the order of
    // insertion.
    std::vector<std::string> RemainingTypes() {
        auto rs = dao::Database::Open(log.string())
                      ->OpenRecordset("SELECT EventType FROM LogTable ORDER BY Counter");
        std::vector<std::string> types;
        for (; !rs->Eof(); rs->MoveNext()) types.push_back(rs->Field("EventType").AsString());
        return types;
    }
    // Runs the view modally and hands its window to `inspect` before closing it.
    void RunView(const std::function<void(LogView&)>& inspect) {
        bool seen = false;
        // Queued before the click because the click does not return while the view is open; the
        // timer fires inside the view's own event loop. A failed ASSERT leaves only this lambda,
        // so `seen` stays false and the check after the click reports it too.
        QTimer::singleShot(0, [&] {
            auto* view = dynamic_cast<LogView*>(QApplication::activeModalWidget());
            ASSERT_NE(view, nullptr);
            inspect(*view);
            seen = true;
            view->Command1->click();
        });
        form.ViewButton->click();
        EXPECT_TRUE(seen);
    }

    WorkingFolder folder;
    std::filesystem::path log;
    LogForm form;
};

// With both fields bad ("x", "y") only the starting date is reported, so the fields are checked in
// order and the first failure ends the action.
TEST_F(LogFormTest, DateCheckNamesTheFirstBadFieldAndStopsEveryAction) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {{"", "1/1/2026", "Invalid Starting Date"},
                          {"13/45/2026", "1/1/2026", "Invalid Starting Date"},
                          {"1/1/2026", "tomorrow", "Invalid Ending Date"},
                          {"x", "y", "Invalid Starting Date"}};
    AddRow(DateTimeSerial(2026, 1, 1, 8, 0, 0), "C1", 1, "Kept", "");
    for (const auto& c : cases) {
        SetDates(c.from, c.to);
        for (QPushButton* button : {form.ViewButton, form.PrintButton, form.PurgeButton}) {
            // A fresh recorder for each click keeps the count at one box per action. For the purge
            // button this also shows that the confirmation never came up.
            MessageBoxRecorder boxes;
            button->click();
            ASSERT_EQ(boxes.Shown().size(), 1u) << c.from << " " << c.to;
            EXPECT_EQ(boxes.Shown()[0].prompt, c.message);
            EXPECT_EQ(boxes.Shown()[0].title, "Data Format Error");
            EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Exclamation);
        }
    }
    EXPECT_THAT(RemainingTypes(), ElementsAre("Kept"));
}

// The rows sit one second either side of the range's edges. A start typed as 1/1/2026 14:00 still
// takes the row at midnight that day, so its time is ignored, and the end date reaches through
// 23:59:59 of 1/2/2026.
TEST_F(LogFormTest, PurgeDeletesWholeDaysOfTheRangeOnlyAfterOK) {
    AddRow(DateTimeSerial(2025, 12, 31, 23, 59, 59), "C1", 1, "Before", "");
    AddRow(DateTimeSerial(2026, 1, 1, 0, 0, 0), "C1", 1, "FirstSecond", "");
    AddRow(DateTimeSerial(2026, 1, 2, 23, 59, 59), "C1", 1, "LastSecond", "");
    AddRow(DateTimeSerial(2026, 1, 3, 0, 0, 0), "C1", 1, "After", "");
    SetDates("1/1/2026 14:00", "1/2/2026");
    {
        MessageBoxRecorder boxes({MessageBox::Cancel});
        form.PurgeButton->click();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // The prompt quotes the fields as typed, 14:00 included, although the deletion works on
        // whole days.
        EXPECT_EQ(boxes.Shown()[0].prompt, "Purge From 1/1/2026 14:00 to 1/2/2026. Are you sure?");
        EXPECT_EQ(boxes.Shown()[0].title, "Confirm Deletion");
        EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Question | MessageBox::OKCancel);
    }
    EXPECT_EQ(RemainingTypes().size(), 4u);
    // The main window's rows still waiting for their commit do not lock the purge out.
    Globals::LogDatabase = EventLog::OpenDatabase(log);
    Globals::LogRecordset = Globals::LogDatabase->OpenRecordset("LogTable", dao::RecordsetType::Table);
    {
        const EventLog::Group group;
        Globals::WriteEventLog("Pending", "");
    }
    {
        MessageBoxRecorder boxes({MessageBox::OK});
        form.PurgeButton->click();
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
    // Both handles are released before the check, the recordset ahead of the database it came
    // from. The row that was waiting must be in the file by the time RemainingTypes opens it.
    Globals::LogRecordset.reset();
    Globals::LogDatabase.reset();
    EXPECT_THAT(RemainingTypes(), ElementsAre("Before", "After", "Pending"));
}

TEST_F(LogFormTest, PurgeFailureIsReportedAndTheWindowStays) {
    std::filesystem::remove(log);
    SetDates("1/1/2026", "1/2/2026");
    MessageBoxRecorder boxes({MessageBox::OK});
    form.PurgeButton->click();
    // The first box is the confirmation, answered OK from the list; the second reports the failure
    // and gets its default answer because the list is used up.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].style, MessageBox::Exclamation);
}

// The later date is inserted first, so a view sorted by date would fail here. The row at midnight
// on 1/3/2026 lies just outside a range ending 1/2/2026.
TEST_F(LogFormTest, ViewListsTheRowsOfTheRangeInWrittenOrder) {
    AddRow(DateTimeSerial(2026, 1, 2, 9, 0, 0), "Late", 2, "Second", "b");
    AddRow(DateTimeSerial(2026, 1, 1, 8, 0, 0), "Early", 1, "First", Variant::Null());
    AddRow(DateTimeSerial(2026, 1, 3, 0, 0, 0), "Out", 3, "Outside", "c");
    SetDates("1/1/2026", "1/2/2026");
    MessageBoxRecorder boxes;
    RunView([](LogView& view) {
        EXPECT_EQ(view.windowTitle(), "View Communications Log");
        ASSERT_EQ(view.Data1->rowCount(), 2);
        EXPECT_EQ(view.Data1->headerData(0, Qt::Horizontal).toString(), "Date & Time");
        EXPECT_EQ(view.Data1->data(view.Data1->index(0, 0)).toString(), "1/2/2026 9:00:00 AM");
        EXPECT_EQ(view.Data1->data(view.Data1->index(1, 3)).toString(), "First");
        // A Null description reads as empty text.
        EXPECT_EQ(view.Data1->data(view.Data1->index(1, 4)).toString(), "");
        EXPECT_EQ(view.NavigatorCaption(), "      Record # 1");
        // The column chosen does not matter: the caption follows the row, and row index 1 is
        // record 2.
        view.DataGrid1->setCurrentIndex(view.Data1->index(1, 2));
        EXPECT_EQ(view.NavigatorCaption(), "      Record # 2");
    });
    // A reversed range is no error: it matches no rows and raises no box.
    SetDates("1/3/2026", "1/1/2026");
    RunView([](LogView& view) { EXPECT_EQ(view.Data1->rowCount(), 0); });
    EXPECT_TRUE(boxes.Shown().empty());
}

// A row as a session writes it: a long type, a date in the afternoon and a
// packet with its control characters. Each column but the description shows its
// text whole, and the control characters are named.
TEST_F(LogFormTest, ViewShowsEachColumnWholeAndNamesControlCharacters) {
    // The literal is split because a hex escape takes in every hex digit after it: "\x1D" directly
    // followed by "DEMO" would swallow the D and the E.
    AddRow(DateTimeSerial(2026, 12, 15, 13, 54, 27), "DEMO", 12, "Connection Established",
           std::string("Header Packet: [\x02" "1\x1D" "DEMO\x1E" "F\x03]"));
    SetDates("12/15/2026", "12/15/2026");
    RunView([](LogView& view) {
        EXPECT_EQ(view.Data1->data(view.Data1->index(0, 4)).toString(), "Header Packet: [<STX>1<GS>DEMO<RS>F<ETX>]");
        const QFontMetrics metrics = view.DataGrid1->fontMetrics();
        // Stops before column 4, the description, which takes the width that is left and may be
        // cut.
        for (int column = 0; column < 4; ++column) {
            const QString text = view.Data1->data(view.Data1->index(0, column)).toString();
            EXPECT_GE(view.DataGrid1->columnWidth(column), metrics.horizontalAdvance(text)) << text.toStdString();
        }
    });
    EXPECT_EQ(form.Date1->placeholderText(), "mm/dd/yyyy");
}

TEST_F(LogFormTest, ViewOfAMissingDatabaseShowsTheFailureAndAnEmptyGrid) {
    std::filesystem::remove(log);
    SetDates("1/1/2026", "1/2/2026");
    // The failure box comes while the view is being constructed, before RunView's timer can fire,
    // so the recorder must already be there to answer it.
    MessageBoxRecorder boxes;
    RunView([](LogView& view) { EXPECT_EQ(view.Data1->rowCount(), 0); });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::OKOnly);
    EXPECT_FALSE(boxes.Shown()[0].prompt.empty());
}

// Each row takes two lines. By the count in the inline comment, 25 rows bring it to 55, still
// under 56, and the 26th brings it to 57, so the 27th row opens page two.
TEST_F(LogFormTest, PrintLaysOutColumnsAndBreaksPagesAt56Lines) {
    AddRow(DateTimeSerial(2026, 1, 1, 10, 0, 0), Variant::Null(), 5, "Open: 3.0", Variant::Null());
    for (int i = 1; i < 27; ++i)
        AddRow(DateTimeSerial(2026, 1, 1, 11, i, 0), "CLOCK1", i, "Type" + std::to_string(i),
               "row " + std::to_string(i));
    SetDates("1/1/2026", "1/1/2026");
    MessageBoxRecorder boxes;
    form.PrintButton->click();
    EXPECT_TRUE(boxes.Shown().empty());

    const auto& pages = LinePrinter::LastJob();
    ASSERT_EQ(pages.size(), 2u);
    const auto& first = pages[0];
    ASSERT_EQ(first.size(), 7u + 26 * 2);  // header, then 26 rows: the count goes from 5 to 57
    EXPECT_EQ(first[0], "Page 1");
    EXPECT_EQ(first[1], "");
    EXPECT_THAT(first[2], ::testing::StartsWith(" Log "));
    EXPECT_EQ(first[3], "For Period 1/1/2026 to 1/1/2026");
    EXPECT_EQ(first[5], "Date & Time          Clock Name  CLK#  Event Type");
    EXPECT_EQ(first[6], " Description");
    // The clock name starts at column 21, the number at 33 with a leading blank, and the type at
    // 39. The date fills 20 columns, so a Null clock leaves 13 blanks before the number.
    EXPECT_EQ(first[7], "1/1/2026 10:00:00 AM" + std::string(13, ' ') + " 5    Open: 3.0");
    // A Null description still prints its line, which keeps every row at two lines.
    EXPECT_EQ(first[8], " ");
    EXPECT_EQ(first[9], "1/1/2026 11:01:00 AM CLOCK1       1    Type1");
    EXPECT_EQ(first[10], " row 1");
    // The second page starts with its number and an empty line, without headings.
    EXPECT_THAT(pages[1],
                ElementsAre("Page 2", "", "1/1/2026 11:26:00 AM CLOCK1       26   Type26", " row 26"));
    EXPECT_GT(std::filesystem::file_size(folder.File("log.pdf")), 0u);
}

// The 17-character clock name starts at column 21 and ends at 38, beyond the number's column 33,
// so the number moves down a line. That number then runs to 41, beyond 39, and pushes the type
// down as well.
TEST_F(LogFormTest, PrintColumnAlreadyPassedGoesToTheNextLine) {
    AddRow(DateTimeSerial(2026, 1, 1, 10, 0, 0), "A-VERY-LONG-CLOCK", 1234567, "Type", "d");
    SetDates("1/1/2026", "1/1/2026");
    form.PrintButton->click();
    const auto& page = LinePrinter::LastJob().at(0);
    EXPECT_EQ(page[7], "1/1/2026 10:00:00 AM A-VERY-LONG-CLOCK");
    EXPECT_EQ(page[8], std::string(33, ' ') + " 1234567");
    EXPECT_EQ(page[9], std::string(39, ' ') + "Type");
}

TEST_F(LogFormTest, PrintOfAnEmptyRangePrintsNothing) {
    AddRow(DateTimeSerial(2026, 1, 1, 10, 0, 0), "C", 1, "T", "d");
    SetDates("1/2/2026", "1/1/2026");
    form.PrintButton->click();
    // With no rows in the range no job is started, so not even an empty PDF appears.
    EXPECT_FALSE(std::filesystem::exists(folder.File("log.pdf")));
}

TEST_F(LogFormTest, PrintFailureShowsThePrinterMessageWithTheFailureAsTitle) {
    std::filesystem::remove(log);
    SetDates("1/1/2026", "1/1/2026");
    MessageBoxRecorder boxes;
    form.PrintButton->click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, "There was a problem printing to your printer.\r\n");
    EXPECT_EQ(boxes.Shown()[0].style, MessageBox::Exclamation);
    EXPECT_FALSE(boxes.Shown()[0].title.empty());
    // The failure path must not leave an override cursor on the application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A date typed without a time is shown without one, while 8:30 pm is kept with its seconds added.
// Text that is no date stays as typed, so the check at the buttons can still refuse it.
TEST_F(LogFormTest, LeavingADateFieldShowsTheDateInStandardForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"1/2/2026", "1/2/2026"},
        {"2026/1/2", "1/2/2026"},
        {"Jan 2, 2026 8:30 pm", "1/2/2026 8:30:00 PM"},
        {"not a date", "not a date"},
    };
    for (const auto& [typed, shown] : cases) {
        form.Date2->setText(typed);
        // Sent straight to the field, so the form need not be shown or hold the focus.
        QFocusEvent leave(QEvent::FocusOut);
        QApplication::sendEvent(form.Date2, &leave);
        EXPECT_EQ(form.Date2->text().toStdString(), shown);
    }
}

TEST_F(LogFormTest, EnterInADateFieldMovesToTheNextField) {
    form.show();
    // A widget has the focus only in the active window, so the form is shown and activated first.
    QApplication::setActiveWindow(&form);
    form.Date1->setFocus();
    ASSERT_TRUE(form.Date1->hasFocus());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.Date1, &enter);
    EXPECT_TRUE(form.Date2->hasFocus());
}

TEST(LogFormInstance, ClosingReleasesTheWindowSoItOpensWithEmptyFields) {
    LogForm& first = LogForm::Instance();
    EXPECT_EQ(&first, &LogForm::Instance());
    first.Date1->setText("1/1/2026");
    first.CloseButton->click();
    // Deferred deletions wait for an event loop, which this test does not run, so they are
    // delivered by hand. Only then does Instance have to build a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(LogForm::Instance().Date1->text().isEmpty());
    // Closes the second window too, so that none is left for later tests.
    LogForm::Instance().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qv
