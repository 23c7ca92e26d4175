/*
 * Checks the pairwise order of punch records and the merge sort built on it. In and Out make
 * records on one fixed day, so the cases differ only in side, time and punch type. The first test
 * compares pairs from a table; the second sorts a shuffled list and looks at the result.
 */
#include "records/TCDComparer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;

TcdRecord In(const char* type, int hour, int minute, int second = 0) {
    TcdRecord record;
    record.SetPunchType(type);
    record.SetDateIn(Variant(DateSerial(2009, 10, 20)));
    record.SetTimeIn(Variant(TimeSerial(hour, minute, second)));
    return record;
}

TcdRecord Out(const char* type, int hour, int minute) {
    TcdRecord record;
    record.SetPunchType(type);
    record.SetDateOut(Variant(DateSerial(2009, 10, 20)));
    record.SetTimeout(Variant(TimeSerial(hour, minute, 0)));
    return record;
}

TEST(TCDComparerTest, OrdersByMomentThenOutsBeforeIns) {
    TcdRecord halfSide = In("I", 7, 0);
    // The in date stays set, but without its time the in side does not count, and no out side is
    // there to replace it.
    halfSide.SetTimeIn(Variant::Null());  // no side complete: the zero date
    const struct {
        TcdRecord x;
        TcdRecord y;
        int expected;
    } cases[] = {
        {Out("O", 8, 0), In("I", 8, 0), -1},  {In("I", 8, 0), Out("O", 8, 0), 1},
        {In("LI", 8, 0), In("lo", 8, 0), -1}, {In("o", 8, 0), In("LO", 8, 0), -1},
        {In("I", 9, 0), Out("O", 8, 0), 1},   {In("I", 8, 0), In("I", 8, 0), 0},
        {In("O", 8, 0), In("BI", 8, 0), 0},   {In("", 8, 0), In("I", 8, 0), 0},
        {halfSide, Out("O", 0, 0), -1},       {In("I", 8, 0, 1), In("O", 8, 0, 0), 1},
    };
    const TCDComparer comparer;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(comparer.Compare(cases[i].x, cases[i].y), cases[i].expected) << "case " << i;
    }
}

TEST(TCDComparerTest, SortKeepsEveryRecordAndOrdersNeighbours) {
    std::vector<TcdRecord> records;
    const char* types[] = {"I", "O", "LI", "LO", "BI", "SW"};
    // Type and hour move together: "I" and "LO" fall at 8, "O" and "BI" at 9, "LI" and "SW" at 10,
    // ten records of each type.
    for (int i = 0; i < 60; ++i) records.push_back(In(types[i % 6], 8 + i % 3, 0));
    std::shuffle(records.begin(), records.end(), std::mt19937(7));

    const TCDComparer comparer;
    comparer.Sort(records);
    ASSERT_EQ(records.size(), 60u);
    // A merge that lost or doubled a record would change one of these counts.
    for (const char* type : types) {
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const TcdRecord& r) { return r.PunchType() == type; }),
                  10)
            << type;
    }
    // Only neighbours are checked, because ties are not transitive and a general order over
    // distant pairs is not promised.
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        EXPECT_LE(comparer.Compare(records[i], records[i + 1]), 0) << i;
    }
}

}  // namespace
}  // namespace qv
