/*
 * Checks that edits made in the poll window reach what the rest of the program reads. Rows go into
 * table PollT and the globals are set before the window is built, since it is made over that
 * state. The tests then edit through the window's model and look at the outcome in its grid, in
 * the shared Globals, in recorded task calls and in recorded message boxes.
 */
#include "session/TermPoll.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "core/ClockEntryCollection.h"
#include "core/IPollList.h"
#include "core/MessageBox.h"
#include "session/SessionTestWindow_test.h"

namespace qv {
namespace {

using classlib::TimeSerial;
using classlib::Variant;

class TermPollTest : public test::SessionTest {
  protected:
    void AddEntry(int id, const std::string& name, const std::string& phone) {
        test::WorkingFolder::Insert(installation.folder.File("company3.mdb"), "PollT",
                                    {{"LocationID", id}, {"LocationName", name}, {"LocationPhone", phone}});
    }
    // A fixture member, so it is already recording when a test body builds its window.
    MessageBoxRecorder boxes;
};

TEST_F(TermPollTest, EditsThePollListAndTheLoopsReadIt) {
    AddEntry(1, "Front", "555");
    // Loaded before the window exists and from a row without a dial time, so the 8:15 read from
    // Item(1) below can only come from the edit of row 0.
    Globals::ClocksToPoll = std::make_shared<ClockEntryCollection>();
    Globals::ClocksToPoll->Load(installation.folder.File("company3.mdb").string());
    Globals::ConnectionType = 4;
    TermPoll window;
    auto& model = window.Model();
    EXPECT_EQ(model.headerData(IPollList::kLocationPhone, Qt::Horizontal).toString().toStdString(),
              "IP Address");

    EXPECT_TRUE(model.SetValue(0, IPollList::kDialTime, Variant("8:15")));
    EXPECT_TRUE(model.SetValue(0, IPollList::kSelectToDial, Variant(true)));
    EXPECT_TRUE(model.SetValue(0, IPollList::kDialType, Variant("P")));
    // The timed polls follow the edit.
    EXPECT_EQ(Globals::ClocksToPoll->Item(1)->TimeOfDay(), TimeSerial(8, 15, 0));

    IPollList& grid = window.Grid();
    grid.MoveFirst();
    EXPECT_EQ(grid.CellText(IPollList::kDialTime), "8:15:00 AM");
    // The cell was set with true and reads back as -1.
    EXPECT_EQ(grid.CellValue(IPollList::kSelectToDial), Variant(-1));
    EXPECT_EQ(grid.CellText(IPollList::kDialType), "P");
    const Variant bookmark = grid.Bookmark();
    // With a single row, one step passes the end: cells then read as empty text, and the bookmark
    // taken on the row brings it back.
    grid.MoveNext();
    EXPECT_TRUE(grid.Eof());
    EXPECT_EQ(grid.CellText(IPollList::kLocationName), "");
    grid.SetBookmark(bookmark);
    EXPECT_EQ(grid.CellText(IPollList::kLocationName), "Front");

    EXPECT_FALSE(model.SetValue(0, IPollList::kDialTime, Variant("not a time")));
    // Exactly one prompt also shows that the three valid edits above raised none.
    EXPECT_EQ(boxes.Prompts().size(), 1u);
}

TEST_F(TermPollTest, KeepsTheFingerprintClockTasksInStep) {
    Globals::TerminalType = 5;
    AddEntry(1, "Front", "10.0.0.1");
    AddEntry(1, "Again", "10.0.0.1");  // the same clock
    std::vector<std::string> tasks;
    auto& families = SessionFamilies::Instance();
    families.CreateAddAllEmployees = [&](const std::string& id) { tasks.push_back("add " + id); };
    families.DeleteAllTasks = [&](const std::string& id) { tasks.push_back("drop " + id); };

    TermPoll window;
    window.Activate();
    auto& model = window.Model();
    // The insert names position 0, yet the new row is then addressed as row 2, behind the two
    // loaded ones.
    ASSERT_TRUE(model.insertRows(0, 1));  // "_" alone is no clock
    ASSERT_TRUE(model.SetValue(2, IPollList::kLocationId, Variant("2")));
    ASSERT_TRUE(model.SetValue(2, IPollList::kLocationPhone, Variant("10.0.0.2")));
    // Removes both rows of clock 1_10.0.0.1. The duplicate must still give a single drop, and the
    // add comes before it.
    ASSERT_TRUE(model.removeRows(0, 2));
    window.PollSelections();
    EXPECT_TRUE(Globals::SelectionMade);
    EXPECT_EQ(tasks, (std::vector<std::string>{"add 2_10.0.0.2", "drop 1_10.0.0.1"}));

    window.CancelSelections();
    EXPECT_FALSE(Globals::SelectionMade);
}

// An automatic start confirmed the list unseen; the window shown afterwards
// is closed by the program's stop (or Escape): that is no choice.
TEST_F(TermPollTest, ClosingItByTheProgramLeavesNoChoice) {
    AddEntry(1, "Front", "555");
    // Starts as true, so the false at the end must come from the window.
    Globals::SelectionMade = true;
    TermPoll window;
    // The zero timer fires only once exec runs its event loop, so the reject meets a window that
    // is really open.
    QTimer::singleShot(0, &window, [&] { window.reject(); });
    window.exec();
    EXPECT_FALSE(Globals::SelectionMade);
}

}  // namespace
}  // namespace qv
