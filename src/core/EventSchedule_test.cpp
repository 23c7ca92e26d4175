/*
 * Checks the single scheduled event and the keyed schedule built on the same idea of a daily time.
 * Errors are compared by number through a small helper. For loading, a fake grid supplies rows and
 * text bookmarks under a virtual clock, so that "today" and "tomorrow" are fixed dates.
 */
#include "core/EventSchedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/IPollList.h"
#include "core/ScheduledEvent.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using classlib::DateTimeSerial;
using classlib::OleDate;
using classlib::TimeSerial;
using classlib::Variant;

// Gives 0 when the action raises nothing, so an expected number also proves that the error came.
// Exceptions of other kinds pass through and fail the test.
int ErrorNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const classlib::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(ScheduledEventTest, NextOccurrenceAndElapsed) {
    ScheduledEvent event;
    // The date part is dropped: only 8:00 is kept, as the next line shows.
    event.SetTimeOfDay(DateTimeSerial(2008, 1, 1, 8, 0, 0));
    EXPECT_EQ(event.TimeOfDay(), TimeSerial(8, 0, 0));

    struct Case {
        OleDate after;
        OleDate next;
    };
    // Before 8:00 the event falls on the same day and after it on the next. Exactly 8:00 also
    // gives the next day, since the next event must lie later than the given moment.
    const Case cases[] = {
        {DateTimeSerial(2008, 1, 1, 6, 0, 0), DateTimeSerial(2008, 1, 1, 8, 0, 0)},
        {DateTimeSerial(2008, 2, 2, 15, 0, 0), DateTimeSerial(2008, 2, 3, 8, 0, 0)},
        {DateTimeSerial(2008, 1, 1, 8, 0, 0), DateTimeSerial(2008, 1, 2, 8, 0, 0)},
    };
    for (const auto& c : cases) {
        event.SetNextAfter(c.after);
        EXPECT_EQ(event.NextEvent(), c.next);
    }

    event.SetNextAfter(DateTimeSerial(2008, 1, 1, 12, 0, 0));
    // One second early is not yet due, while the exact moment is.
    EXPECT_FALSE(event.Elapsed(DateTimeSerial(2008, 1, 2, 7, 59, 59)));
    EXPECT_TRUE(event.Elapsed(DateTimeSerial(2008, 1, 2, 8, 0, 0)));
    EXPECT_TRUE(event.Elapsed(DateTimeSerial(2008, 1, 2, 8, 0, 1)));
}

TEST(EventScheduleTest, KeysOfIndexes) {
    EXPECT_EQ(EventSchedule::KeyOf(std::vector<uint8_t>{12, 0}), "12 0 ");
    EXPECT_EQ(EventSchedule::KeyOf(std::vector<uint8_t>{1, 0, 0, 0}), "1 0 0 0 ");
    EXPECT_EQ(EventSchedule::KeyOf(Variant("abc")), "abc");
    try {
        EventSchedule::KeyOf(Variant(3));
        FAIL();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Description(), "Unsupported index type.");
    }
}

TEST(EventScheduleTest, CollectionOperations) {
    EventSchedule schedule;
    const OleDate eleven = DateTimeSerial(2008, 1, 1, 11, 0, 0);
    schedule.Add(eleven, Variant("a"));
    schedule.Add(DateTimeSerial(2008, 1, 1, 9, 0, 0), Variant("b"));
    EXPECT_EQ(ErrorNumber([&] { schedule.Add(eleven, Variant("a")); }), 457);
    EXPECT_EQ(ErrorNumber([&] { schedule.Item(Variant("x")); }), 5);
    EXPECT_FALSE(schedule.Contains(Variant("x")));
    // A number is no valid index and would raise an error in Item; Contains turns that into false.
    EXPECT_FALSE(schedule.Contains(Variant(1)));

    // The entry is taken out and added again a day later, so the count stays 2 and the key does
    // not clash with itself.
    schedule.IncrementEvent(Variant("a"));
    EXPECT_EQ(schedule.Count(), 2);
    EXPECT_EQ(schedule.Item(Variant("a")), DateTimeSerial(2008, 1, 2, 11, 0, 0));

    schedule.Remove(Variant("b"));
    EXPECT_EQ(ErrorNumber([&] { schedule.Remove(Variant("b")); }), 5);
    schedule.Clear();
    EXPECT_EQ(schedule.Count(), 0);
}

// Rows of phone and dial-time texts; bookmarks are the row numbers' bytes.
class FakeGrid : public IPollList {
  public:
    struct Row {
        std::string phone;
        std::string dialTime;
    };
    explicit FakeGrid(std::vector<Row> rows) : rows_(std::move(rows)) {}
    int32_t RowCount() override { return static_cast<int32_t>(rows_.size()); }
    void MoveFirst() override { row_ = 0; }
    // Stops one past the last row, which is the position Eof reports.
    void MoveNext() override {
        if (row_ < RowCount()) ++row_;
    }
    bool Eof() override { return row_ >= RowCount(); }
    // Past the end there is no row to name, so the bookmark is empty. The row number is held in
    // one byte, which keeps the bookmarks distinct for up to 256 rows.
    Variant Bookmark() override {
        return Eof() ? Variant()
                     : Variant(EventSchedule::KeyOf(std::vector<uint8_t>{uint8_t(row_ + 1), 0, 0, 0}));
    }
    // Can stay empty because LoadFrom finds its way back with MoveFirst and MoveNext.
    void SetBookmark(const Variant&) override {}
    std::string CellText(int column) override {
        if (Eof()) return {};
        if (column == kLocationPhone) return rows_[size_t(row_)].phone;
        if (column == kDialTime) return rows_[size_t(row_)].dialTime;
        return {};
    }
    Variant CellValue(int column) override { return Variant(CellText(column)); }
    // Open to the test, which sets the current row before the load and compares it afterwards.
    int row_ = 0;

  private:
    std::vector<Row> rows_;
};

TEST(EventScheduleTest, LoadFromTakesTodayOrTomorrowAndKeepsTheCurrentRow) {
    classlib::VirtualClock clock(classlib::ToTimePoint(DateTimeSerial(2008, 3, 5, 10, 0, 0)));
    classlib::ScopedClock scoped(clock);
    // At 10:00 the 9:00 row has passed and goes to March 6, while 11:00 stays on March 5. The rows
    // without a phone or a time are skipped but still count as positions, so the last row has the
    // key "5 0 0 0 ".
    FakeGrid grid({{"555", "9:00"}, {"556", "11:00"}, {"", "12:00"}, {"557", ""}, {"558", "10:00"}});
    grid.row_ = 1;

    EventSchedule schedule;
    schedule.LoadFrom(&grid);
    EXPECT_EQ(schedule.Count(), 3);
    EXPECT_EQ(schedule.Item(Variant("1 0 0 0 ")), DateTimeSerial(2008, 3, 6, 9, 0, 0));
    EXPECT_EQ(schedule.Item(Variant("2 0 0 0 ")), DateTimeSerial(2008, 3, 5, 11, 0, 0));
    EXPECT_EQ(schedule.Item(Variant("5 0 0 0 ")),
              DateTimeSerial(2008, 3, 5, 10, 0, 0));  // equal to now: today
    EXPECT_EQ(grid.row_, 1);

    EXPECT_EQ(ErrorNumber([&] { schedule.LoadFrom(nullptr); }), 91);
}

}  // namespace
}  // namespace qv
