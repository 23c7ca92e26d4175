// The clock's records: the reply-field rule and each Parse and Equals.
#include "tclink/TCPunch.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "tclink/DatabaseInfo.h"
#include "tclink/ParameterInfo.h"
#include "tclink/SystemInfo.h"

namespace tclink {
namespace {

using classlib::DateTimeSerial;

// Runs the call and gives the number of the RuntimeError it raises, or 0 when it returns normally.
// An exception of another type passes through and fails the test.
int RuntimeErrorOf(const std::function<void()>& parse) {
    try {
        parse();
    } catch (const classlib::RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

// Two-digit years turn at 30: 29 is read as 2029 and 30 as 1930. Doubled outer brackets and fields
// after the type change nothing. Month 13 of 2009 carries into January 2010, and 08:60:00 becomes
// 09:00:00.
TEST(TCPunchTest, ParsesPunchLines) {
    const struct {
        const char* line;
        int32_t badge;
        classlib::OleDate when;
        int32_t type;
    } cases[] = {
        {"(1,42,090305,170245,1)", 42, DateTimeSerial(2009, 3, 5, 17, 2, 45), 1},
        {"((1,7,300101,000000,0,extra))", 7, DateTimeSerial(1930, 1, 1, 0, 0, 0), 0},
        {"(1,8,291231,235959,3)", 8, DateTimeSerial(2029, 12, 31, 23, 59, 59), 3},
        {"(1,9,091301,086000,0)", 9, DateTimeSerial(2010, 1, 1, 9, 0, 0), 0},  // month 13, minute 60 carry
    };
    for (const auto& c : cases) {
        TCPunch punch;
        punch.Parse(c.line);
        EXPECT_EQ(punch.BadgeID(), c.badge) << c.line;
        EXPECT_EQ(punch.TimeStamp(), c.when) << c.line;
        EXPECT_EQ(punch.PunchType(), c.type) << c.line;
    }
}

// One punch is used throughout, so each step starts from what the failed step before it left
// behind.
TEST(TCPunchTest, AFailingFieldKeepsTheFieldsBeforeIt) {
    TCPunch punch;
    // The badge is stored, then the missing field 3 raises error 9 before the time is assigned.
    EXPECT_EQ(RuntimeErrorOf([&] { punch.Parse("(1,42,090305)"); }), 9);
    EXPECT_EQ(punch.BadgeID(), 42);
    EXPECT_EQ(punch.TimeStamp(), classlib::OleDate());
    // A field that is not a number raises 13. Here the badge itself fails, so 42 would stay; in
    // the next line badge 5 is stored before the date fails.
    EXPECT_EQ(RuntimeErrorOf([&] { punch.Parse("(1,x42,090305,170245,1)"); }), 13);
    EXPECT_EQ(RuntimeErrorOf([&] { punch.Parse("(1,5,09a305,170245,1)"); }), 13);
    EXPECT_EQ(punch.BadgeID(), 5);
    // The digits are valid but exceed 32 bits, which raises overflow, error 6, and not the type
    // mismatch 13.
    EXPECT_EQ(RuntimeErrorOf([&] { punch.Parse("(1,99999999999,090305,170245,1)"); }), 6);
}

TEST(TCPunchTest, EqualToTheSecond) {
    TCPunch a, b;
    a.Parse("(1,42,090305,170245,1)");
    b.Parse("(1,42,090305,170245,1)");
    EXPECT_TRUE(a.Equals(&b));
    // Parsing again replaces the fields of b; only the second differs now, 45 against 46.
    b.Parse("(1,42,090305,170246,1)");
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_THROW(a.Equals(nullptr), classlib::RuntimeError);
}

// Field 0 is the clock number in both records, so the values start at field 1. The doubled
// brackets of the first reply and the single ones of the second must give equal records.
TEST(TCPunchTest, SystemAndDatabaseInfo) {
    SystemInfo info;
    info.Parse("((1,12345,8888,1,0))");
    EXPECT_EQ(info.SerialNumber, "12345");
    EXPECT_EQ(info.TerminalPassword, "8888");
    EXPECT_EQ(info.MatchPrecision, MatchPrecision::Good);
    EXPECT_EQ(info.AutomaticDormancy, 0);
    SystemInfo same;
    same.Parse("(1,12345,8888,1,0)");
    EXPECT_TRUE(info.Equals(&same));
    // A null record counts as unequal here, while DatabaseInfo below raises an error for it, as
    // TCPunch does.
    EXPECT_FALSE(info.Equals(nullptr));
    same.Parse("(1,1(2,8888,1,0)");  // a bracket inside a field stays
    EXPECT_EQ(same.SerialNumber, "1(2");

    DatabaseInfo counts;
    counts.Parse("(1,3,4,5,6)");
    EXPECT_EQ(counts.TransactionCount, 5);
    EXPECT_EQ(counts.DownloadedTransactionCount, 6);
    EXPECT_THROW(counts.Equals(nullptr), classlib::RuntimeError);
}

// The flags add up as 64 for one-to-one, 8 for real time and 1 for English, so 73 sets all three.
// 255 also sets them, but its other bits are dropped and ToFlags gives 73 again.
TEST(TCPunchTest, ParameterFlags) {
    const struct {
        const char* line;
        bool oneToOne, realTime, english;
        int flags;
    } cases[] = {
        {"(1,0,0,73)", true, true, true, 73},
        {"(1,0,0,72)", true, true, false, 72},
        {"(1,0,0,255)", true, true, true, 73},
        {"(1,0,0,0)", false, false, false, 0},
    };
    for (const auto& c : cases) {
        ParameterInfo info;
        info.Parse(c.line);
        EXPECT_EQ(info.Only1To1Verification, c.oneToOne) << c.line;
        EXPECT_EQ(info.EnableRealTimeCommunication, c.realTime) << c.line;
        EXPECT_EQ(info.DisplayEnglish, c.english) << c.line;
        EXPECT_EQ(info.ToFlags(), c.flags) << c.line;
    }
    ParameterInfo info;
    // The flags must fit in a byte: 255 is accepted above and 256 overflows with error 6.
    EXPECT_EQ(RuntimeErrorOf([&] { info.Parse("(1,0,0,256)"); }), 6);
}

}  // namespace
}  // namespace tclink
