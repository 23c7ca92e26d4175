/*
 * Runs short series of punches through TotalMinutes and compares the minutes counted. A table of
 * cases covers the pairing rules, and a separate test follows the waiting state through a failed
 * in, a failed out and a Reset.
 */
#include "records/TotalMinutes.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

using classlib::DateSerial;
using classlib::TimeSerial;
using classlib::Variant;

// The members are filled by position, in side first, so an "O" row starts with four zeros before
// its out day and time.
struct Row {
    std::string type;
    int day = 0;  // of March 2024; 0 for an empty side
    int inHour = 0, inMinute = 0, inSecond = 0;
    int outDay = 0, outHour = 0, outMinute = 0, outSecond = 0;
};

Variant DateOf(int day) {
    return day ? Variant(DateSerial(2024, 3, day)) : Variant::Null();
}

// Each call starts a fresh total, so no waiting in leaks from one case into the next.
int32_t Minutes(const std::vector<Row>& rows) {
    TotalMinutes total;
    for (const Row& r : rows) {
        total.Add(r.type, DateOf(r.day),
                  r.day ? Variant(TimeSerial(r.inHour, r.inMinute, r.inSecond)) : Variant(), DateOf(r.outDay),
                  r.outDay ? Variant(TimeSerial(r.outHour, r.outMinute, r.outSecond)) : Variant());
    }
    return total.Minutes();
}

TEST(TotalMinutesTest, PairsInsWithTheFollowingOuts) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int32_t minutes;
    };
    // The lunch day is 240 minutes from 8:00 to 12:00 plus 270 from 12:30 to 17:00, which makes
    // 510. In the C case the 8:00 in is dropped and only 13:00 to 14:00 counts.
    const Case cases[] = {
        {"day with lunch",
         {{"I", 15, 8, 0, 0},
          {"O", 0, 0, 0, 0, 15, 12, 0, 0},
          {"I", 15, 12, 30, 0},
          {"O", 0, 0, 0, 0, 15, 17, 0, 0}},
         510},
        {"overnight", {{"I", 14, 22, 0, 0}, {"O", 0, 0, 0, 0, 15, 6, 0, 0}}, 480},
        {"out without in", {{"O", 0, 0, 0, 0, 15, 6, 0, 0}}, 0},
        {"second in replaces the first",
         {{"I", 15, 8, 0, 0}, {"I", 15, 9, 0, 0}, {"O", 0, 0, 0, 0, 15, 10, 0, 0}},
         60},
        {"C drops a waiting in", {{"I", 15, 8, 0, 0}, {"C", 15, 13, 0, 0, 15, 14, 0, 0}}, 60},
        {"E counts its own pair", {{"E", 15, 13, 0, 0, 15, 15, 30, 0}}, 150},
        {"seconds are dropped", {{"I", 15, 8, 0, 59}, {"O", 0, 0, 0, 0, 15, 9, 0, 0}}, 60},
        {"other and lower-case types count nothing",
         {{"LO", 15, 8, 0, 0}, {"i", 15, 8, 0, 0}, {"O", 0, 0, 0, 0, 15, 9, 0, 0}},
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(Minutes(c.rows), c.minutes) << c.name;
}

TEST(TotalMinutesTest, AnEmptyNeededSideIsInvalidUseOfNull) {
    TotalMinutes total;
    try {
        total.Add("I", Variant::Null(), Variant(TimeSerial(8, 0, 0)), Variant(), Variant());
        ADD_FAILURE();
    } catch (const classlib::RuntimeError& e) {
        EXPECT_EQ(e.Number(), 94);
    }
    // The failed in waits all the same, so this out needs its own side.
    EXPECT_THROW(total.Add("O", Variant(), Variant(), Variant(), Variant()), classlib::RuntimeError);
    EXPECT_EQ(total.Minutes(), 0);
    // Reset clears the waiting in, so the same empty out that raised above is now ignored.
    total.Reset();
    total.Add("O", Variant(), Variant(), Variant(), Variant());
    EXPECT_EQ(total.Minutes(), 0);
}

}  // namespace
}  // namespace qv
