// The data-bound grids under a real view and a real cell editor: a value the
// column cannot take is refused, and the person is told what the column
// wants only once the view has closed its editor.
#include "session/TableGridModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "platform/classlib/VbDate.h"
#include "session/SessionTestWindow_test.h"
#include "session/TermPoll.h"
#include "session/TranSched.h"

namespace qv {
namespace {

using classlib::Variant;

// Drives the grids of TermPoll and TranSched over a company3.mdb that holds one known row per
// table. Two routes lead into the model. TypeAndEnter goes through a real view and cell editor,
// with ShowRealBoxes noting in shown what each box said and whether an editor was still open. The
// other tests call SetValue directly and read the prompts from a MessageBoxRecorder. ShowRealBoxes
// has to run before the typing whose boxes are to be noted.
class GridEditorTest : public test::SessionTest {
  protected:
    GridEditorTest() {
        // Inserted before a test body builds its window, so that row 0 of the poll list is this
        // one: the tests read it back as "1", "Front" and "8:15:00 AM".
        test::WorkingFolder::Insert(installation.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", 1},
                                     {"LocationName", "Front"},
                                     {"LocationPhone", "555"},
                                     {"DialTime", classlib::TimeSerial(8, 15, 0)}});
        // Gives the schedule grid a row 0 as well; without it EachTypedColumnSaysWhatItWants would
        // have no cell to write to.
        test::WorkingFolder::Insert(installation.folder.File("company3.mdb"), "ScheduleTransactionsT",
                                    {{"ClockName", "ALPHA"}, {"DayofWeek", "SUN"}, {"DayCounter", 0}});
    }
    ~GridEditorTest() override { MessageBox::SetHandler(previous_); }

    // Types into the cell's editor and presses Enter, as a person does; the
    // boxes are real modal boxes, each noted with what the grid was doing and
    // closed by OK a moment later.
    void TypeAndEnter(QTableView& grid, int row, int column, const QString& text) {
        // The window has to be shown and active before the editor opens, or the editor could not
        // take the keyboard focus that is checked below.
        grid.window()->show();
        grid.window()->activateWindow();
        QApplication::processEvents();
        grid.setFocus();
        const QModelIndex cell = grid.model()->index(row, column);
        grid.setCurrentIndex(cell);
        grid.edit(cell);
        // For a cell being edited, indexWidget returns the open editor; null means that edit()
        // opened none. A failed ASSERT leaves only this helper, and the calling test goes on.
        auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(cell));
        ASSERT_NE(editor, nullptr) << "no cell editor";
        editor->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), editor);
        // With the old text selected, insert replaces it. An empty text therefore clears the cell,
        // which is how the test of the refused name empties "Front".
        editor->selectAll();
        editor->insert(text);
        // Sent straight to the editor, the key passes through the delegate's event filter, which
        // queues the commit and the closing of the editor instead of doing them inside sendEvent.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        // The commit and whatever follows it come at the next turns of the loop.
        for (int turn = 0; turn < 20; ++turn) QApplication::processEvents();
    }
    void ShowRealBoxes(QTableView& grid) {
        // The handler that was in place is kept for the destructor to put back. Call this once per
        // test: a second call would save this handler as the previous one.
        previous_ = MessageBox::SetHandler([this, &grid](const MessageBox::Request& request) {
            // Noted before the box opens, so editing tells the state of the grid at the moment of
            // the request: true means the current cell still had its editor.
            shown.push_back({request.prompt, grid.indexWidget(grid.currentIndex()) != nullptr});
            // Started before ShowOnScreen, because the modal box runs its own event loop and the
            // timer has to fire inside it. Started afterwards, it would come too late to close the
            // box.
            QTimer::singleShot(10, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
            });
            return MessageBox::ShowOnScreen(request);
        });
    }

    struct Shown {
        std::string prompt;
        bool editing;
    };
    std::vector<Shown> shown;

  private:
    MessageBox::Handler previous_;
};

TEST_F(GridEditorTest, ABadDialTimeIsRefusedAndTheBoxComesAfterTheEditorHasClosed) {
    TermPoll window;
    ShowRealBoxes(*window.DataGrid1);
    TypeAndEnter(*window.DataGrid1, 0, IPollList::kDialTime, "abc");

    ASSERT_EQ(shown.size(), 1u);
    // The prompt is built from the column's heading, what its kind wants and the refused text in
    // quotes.
    EXPECT_EQ(shown[0].prompt, "Dial Time: a time of day such as 8:00 AM (\"abc\" is not one)");
    EXPECT_FALSE(shown[0].editing) << "the box opened inside the grid's commit";
    EXPECT_EQ(window.Model().Text(0, IPollList::kDialTime), "8:15:00 AM");

    // The grid goes on: a good time is taken.
    TypeAndEnter(*window.DataGrid1, 0, IPollList::kDialTime, "9:30 AM");
    // Still the one box from "abc", since an accepted value shows none.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(window.Model().Text(0, IPollList::kDialTime), "9:30:00 AM");
}

TEST_F(GridEditorTest, ThePollListRefusesWhatItsFieldsCannotHoldAndWritesNothing) {
    MessageBoxRecorder boxes;
    TermPoll list;
    // One character over the limit and exactly at it: 51 is refused with its count in the prompt,
    // 50 is taken.
    const std::string longName(TermPoll::kLocationNameSize + 1, 'W');
    const std::string fullName(TermPoll::kLocationNameSize, 'W');
    const struct {
        int column;
        std::string typed;
        std::string told;  // empty: taken
    } cases[] = {
        {IPollList::kLocationId, "-3", "#: a whole number of 0 or more such as 12 (\"-3\" is not one)"},
        {IPollList::kLocationId, "2.5", "#: a whole number of 0 or more such as 12 (\"2.5\" is not one)"},
        {IPollList::kLocationId, "x7", "#: a whole number of 0 or more such as 12 (\"x7\" is not one)"},
        {IPollList::kLocationId, "0", ""},
        {IPollList::kLocationId, "12", ""},
        {IPollList::kLocationName, "", "Location Name: a text of 1 to 50 characters (an empty one is not)"},
        {IPollList::kLocationName, longName, "Location Name: a text of 1 to 50 characters (51 are too many)"},
        {IPollList::kLocationName, std::string(300, 'n'),
         "Location Name: a text of 1 to 50 characters (300 are too many)"},
        {IPollList::kLocationName, fullName, ""},
        // Other text cells may be emptied.
        {IPollList::kLocationPhone, "", ""},
    };
    // The cases share row 0 and run in order, so each starts from what the last accepted one left.
    // For the ID, "0" and then "12" are taken, and 12 is what the table must hold at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        const std::string before = list.Model().Text(0, c.column);
        const size_t boxesBefore = boxes.Prompts().size();
        // Called outside a view's commit, SetValue has the failure told at once, so the prompt can
        // be checked on the next lines without turning the event loop.
        const bool taken = list.Model().SetValue(0, c.column, Variant(c.typed));
        EXPECT_EQ(taken, c.told.empty());
        if (c.told.empty()) {
            EXPECT_EQ(boxes.Prompts().size(), boxesBefore);
            // Works for each accepted case because the grid shows these values just as they were
            // typed; a time would not do, as "9:30 AM" comes back as "9:30:00 AM".
            EXPECT_EQ(list.Model().Text(0, c.column), c.typed);
        } else {
            ASSERT_EQ(boxes.Prompts().size(), boxesBefore + 1);
            EXPECT_EQ(boxes.Prompts().back(), c.told);
            EXPECT_EQ(list.Model().Text(0, c.column), before);
        }
    }
    // Nothing refused reached the table.
    auto db = dao::Database::Open(installation.folder.File("company3.mdb").string());
    // Read through a database opened here rather than through the model, so the check is on the
    // stored row and not on what the grid shows.
    auto rows = db->OpenRecordset("SELECT LocationID, LocationName FROM PollT", dao::RecordsetType::Snapshot);
    EXPECT_EQ(classlib::CLng(rows->Field("LocationID")), 12);
    EXPECT_EQ(classlib::CStr(rows->Field("LocationName")), fullName);
}

TEST_F(GridEditorTest, ARefusedNameIsToldAfterTheEditorHasClosed) {
    TermPoll window;
    ShowRealBoxes(*window.DataGrid1);
    TypeAndEnter(*window.DataGrid1, 0, IPollList::kLocationName, "");
    // A second refusal in another column of the same grid shows that the first one left the view
    // able to open, commit and close an editor again.
    TypeAndEnter(*window.DataGrid1, 0, IPollList::kLocationId, "-1");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].prompt, "Location Name: a text of 1 to 50 characters (an empty one is not)");
    EXPECT_EQ(shown[1].prompt, "#: a whole number of 0 or more such as 12 (\"-1\" is not one)");
    for (const auto& box : shown) EXPECT_FALSE(box.editing) << "the box opened inside the grid's commit";
    EXPECT_EQ(window.Model().Text(0, IPollList::kLocationName), "Front");
    EXPECT_EQ(window.Model().Text(0, IPollList::kLocationId), "1");
}

TEST_F(GridEditorTest, EachTypedColumnSaysWhatItWants) {
    MessageBoxRecorder boxes;
    TermPoll list;
    TranSched schedule;
    // The model is held by reference so that one table of cases covers both windows; list and
    // schedule have to outlive it.
    const struct {
        TableGridModel& model;
        int column;
        const char* typed;
        const char* told;
    } cases[] = {
        {list.Model(), IPollList::kLocationId, "one", "#: a whole number of 0 or more such as 12 (\"one\" is not one)"},
        {list.Model(), IPollList::kDialTime, "25:99", "Dial Time: a time of day such as 8:00 AM (\"25:99\" is not one)"},
        {schedule.Model(), 2, "noon", "Time: a time of day such as 8:00 AM (\"noon\" is not one)"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.model.SetValue(0, c.column, Variant(c.typed))) << c.typed;
        ASSERT_FALSE(boxes.Prompts().empty());
        EXPECT_EQ(boxes.Prompts().back(), c.told);
    }
    // One box for each refused cell, three in all, so no refusal was told twice.
    EXPECT_EQ(boxes.Prompts().size(), std::size(cases));
    // Cleared, a cell holds nothing.
    EXPECT_TRUE(list.Model().SetValue(0, IPollList::kDialTime, Variant("")));
    // The dial time is not a required field, so the empty text is accepted and the cell then shows
    // as empty, unlike the location name, which refuses it.
    EXPECT_EQ(list.Model().Text(0, IPollList::kDialTime), "");
}

}  // namespace
}  // namespace qv
