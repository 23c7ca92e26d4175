/*
 * Covers the day number on its own, then the window over a real table and over a missing database.
 * The window tests edit through the model, so the follow-up writes of AfterColUpdate run as they
 * do for the grid. Message boxes are recorded before a window is built, because the constructor
 * can already report an error.
 */
#include "session/TranSched.h"

#include <gtest/gtest.h>

#include "core/MessageBox.h"
#include "session/SessionTestWindow_test.h"

namespace qv {
namespace {

using classlib::Variant;

TEST(TranSchedDayNumberTest, PositionInTheWeekCaseSensitive) {
    // UNM and NMO straddle SUN and MON: offsets 1 and 2 divided by 3 round to 0 and 1.
    const std::pair<const char*, int> cases[] = {{"SUN", 0}, {"MON", 1}, {"SAT", 6}, {"wed", 0},
                                                 {"", 0},    {"XYZ", 0}, {"UNM", 0}, {"NMO", 1}};
    for (const auto& [code, number] : cases) EXPECT_EQ(TranSched::DayNumber(code), number) << code;
}

class TranSchedTest : public test::SessionTest {};

TEST_F(TranSchedTest, EditsTheScheduleTable) {
    test::WorkingFolder::Insert(installation.folder.File("company3.mdb"), "ScheduleTransactionsT",
                                {{"ClockName", "ALPHA"}, {"DayofWeek", "SUN"}, {"DayCounter", 0}});
    MessageBoxRecorder boxes;
    TranSched window;
    auto& model = window.Model();
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_NE(window.Data1(), nullptr);

    EXPECT_TRUE(model.SetValue(0, 0, Variant("beta")));
    EXPECT_TRUE(model.SetValue(0, 1, Variant("FRI")));
    EXPECT_TRUE(model.SetValue(0, 2, Variant("14:30")));
    EXPECT_TRUE(model.insertRows(0, 1));
    EXPECT_EQ(model.rowCount(), 2);

    // A second window, opened while the first still exists, shows that the edits are in the table
    // without any closing step.
    TranSched again;
    EXPECT_EQ(again.Model().Text(0, 0), "BETA");
    EXPECT_EQ(again.Model().Text(0, 1), "FRI");
    EXPECT_EQ(again.Model().Text(0, 2), "2:30:00 PM");
    // Nobody typed the 5: it replaced the inserted 0 when the day became FRI.
    EXPECT_EQ(again.Model().Value(0, 3), Variant(5));
    EXPECT_TRUE(boxes.Prompts().empty());
}

TEST_F(TranSchedTest, AMissingDatabaseIsReportedAndTheWindowGoesOn) {
    // Removed before the window is built, so the constructor's Open is what fails.
    std::filesystem::remove(installation.folder.File("company3.mdb"));
    MessageBoxRecorder boxes;
    TranSched window;
    ASSERT_EQ(boxes.Prompts().size(), 1u);
    EXPECT_TRUE(boxes.Prompts()[0].starts_with("TranSched->Form_Load Error: 3024 - "));
    EXPECT_EQ(window.Model().rowCount(), 0);
}

}  // namespace
}  // namespace qv
