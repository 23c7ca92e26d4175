/*
 * Loads the transfer schedule from a temporary company database at chosen moments and checks the
 * order of the entries, the cursor and the messages shown. A virtual clock fixes the current time,
 * so weekday and time of day are under the test's control. Rows are added first, then LoadAt sets
 * the clock and loads. The schedule and cursor are process-wide, so the fixture resets them when
 * it goes.
 */
#include "records/TransferSchedule.h"

#include <gtest/gtest.h>

#include "core/MessageBox.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using classlib::TimeSerial;
using classlib::Variant;

// The company database with the schedule rows a test adds, on virtual time.
class TransferScheduleTest : public ::testing::Test {
  protected:
    // The database must exist before AddRow can insert into it.
    TransferScheduleTest() { install.folder.MakeCompanyDatabase(); }
    ~TransferScheduleTest() override {
        Transfer::TransferSchedule.reset();
        Transfer::ScheduleIndex = 0;
    }

    // Takes Variants so that a test can store Null in a column.
    void AddRow(const Variant& clock, const Variant& day, const Variant& time) {
        test::WorkingFolder::Insert(install.folder.File("company3.mdb"), "ScheduleTransactionsT",
                                    {{"ClockName", clock}, {"DayofWeek", day}, {"Time", time}});
    }
    // Loads at that moment (19 October 2009 is a Monday).
    void LoadAt(int day, int hour, int minute) {
        clock.SetWallTime(classlib::ToTimePoint(classlib::DateTimeSerial(2009, 10, day, hour, minute, 0)));
        Transfer::LoadTransferSchedule();
    }
    // One "day name;" piece per entry, in schedule order, so a single comparison covers both
    // content and sorting.
    std::string Order() {
        std::string order;
        for (int32_t i = 0; i < Transfer::GetScheduleCount(); ++i) {
            const ScheduleEntry& e = Transfer::TransferSchedule->Item(i);
            order += std::to_string(e.DayNum()) + " " + e.ClockName() + ";";
        }
        return order;
    }

    test::TestInstallation install;
    classlib::VirtualClock clock;
    // Declared after the clock it refers to, so it is destroyed first and does not outlast it.
    classlib::ScopedClock scopedClock{clock};
    MessageBoxRecorder boxes;
};

TEST_F(TransferScheduleTest, LoadsSortedAndPutsTheCursorOnTheEntryDueNext) {
    EXPECT_EQ(Transfer::GetScheduleCount(), 0);
    // Inserted out of order and with a lower-case day, so the expected order can come only from
    // sorting by day and then time.
    AddRow("A", "MON", Variant(TimeSerial(8, 0, 0)));
    AddRow("B", "SUN", Variant(TimeSerial(17, 0, 0)));
    AddRow("C", "mon", Variant(TimeSerial(7, 30, 0)));
    AddRow("D", "TUE", Variant(TimeSerial(6, 0, 0)));

    LoadAt(19, 7, 45);
    EXPECT_EQ(Order(), "0 B;1 C;1 A;2 D;");
    // On Monday at 07:45 C (07:30) has passed and A (08:00) is next, at index 2.
    EXPECT_EQ(Transfer::ScheduleIndex, 2);
    const schedule& loaded = *Transfer::TransferSchedule;
    EXPECT_FALSE(loaded.Item(2).Uploaded());
    // On the same day the difference is in seconds: 08:00 less 07:30 is 1800. Across days the
    // result is just -1 or 1.
    EXPECT_EQ(loaded.Item(2).CompareTo(loaded.Item(1)), 1800);
    EXPECT_EQ(loaded.Item(1).CompareTo(loaded.Item(3)), -1);
    EXPECT_EQ(loaded.Item(3).CompareTo(loaded.Item(1)), 1);

    const struct {
        int day, hour, minute, index;
    } cases[] = {{19, 8, 0, 3}, {24, 22, 0, 4}, {18, 9, 0, 0}, {18, 17, 0, 1}};
    for (const auto& c : cases) {
        LoadAt(c.day, c.hour, c.minute);
        EXPECT_EQ(Transfer::ScheduleIndex, c.index) << c.day << " " << c.hour << ":" << c.minute;
    }
    EXPECT_TRUE(boxes.Prompts().empty());
}

TEST_F(TransferScheduleTest, EmptyTableKeepsTheCursor) {
    // 7 is a value the load could not arrive at with an empty table, so finding it afterwards
    // proves the cursor was left alone.
    Transfer::ScheduleIndex = 7;
    LoadAt(19, 7, 45);
    EXPECT_NE(Transfer::TransferSchedule, nullptr);
    EXPECT_EQ(Transfer::GetScheduleCount(), 0);
    EXPECT_EQ(Transfer::ScheduleIndex, 7);
}

TEST_F(TransferScheduleTest, FailuresAreShownAndLoadingGoesOnWithWhatWasRead) {
    AddRow("A", "TUE", Variant(TimeSerial(8, 0, 0)));
    AddRow("B", "MON", Variant(TimeSerial(9, 0, 0)));
    // The Null clock name stops the reading at the third row, after two entries were added and
    // before they were sorted.
    AddRow(Variant::Null(), "SUN", Variant(TimeSerial(9, 0, 0)));
    LoadAt(19, 7, 45);
    ASSERT_EQ(boxes.Prompts().size(), 1u);
    EXPECT_EQ(boxes.Prompts()[0], "Error: 94 - Invalid use of Null");
    EXPECT_EQ(Order(), "2 A;1 B;");  // unsorted, as far as it came
    // The cursor is still placed: entry 0 is on Tuesday, later than this Monday.
    EXPECT_EQ(Transfer::ScheduleIndex, 0);

    std::filesystem::remove(install.folder.File("company3.mdb"));
    LoadAt(19, 7, 45);
    EXPECT_EQ(boxes.Prompts().size(), 2u);
    // The two entries of the earlier load are gone, since the schedule is replaced before the
    // database is opened.
    EXPECT_EQ(Transfer::GetScheduleCount(), 0);
}

TEST(ScheduleEntryTest, WeekdaysAndOrder) {
    // Text that is not a known day gives 0, the same as Sunday.
    for (const auto& [text, day] : std::initializer_list<std::pair<const char*, int>>{
             {"SUN", 0}, {"sun", 0}, {"Sunday", 0}, {"xyz", 0}, {"", 0}, {"Wed", 3}, {"SAT", 6}}) {
        EXPECT_EQ(ScheduleEntry::ConvertDay(text), day) << text;
    }

    schedule timetable;
    // Add returns the index of the new entry, so after two calls 2 is the first index out of
    // range.
    EXPECT_EQ(timetable.Add(std::make_shared<ScheduleEntry>()), 0);
    EXPECT_EQ(timetable.Add(std::make_shared<ScheduleEntry>()), 1);
    EXPECT_THROW(timetable.Item(2), classlib::ArgumentOutOfRangeException);
    EXPECT_THROW(timetable.Item(-1), classlib::ArgumentOutOfRangeException);
}

}  // namespace
}  // namespace qv
