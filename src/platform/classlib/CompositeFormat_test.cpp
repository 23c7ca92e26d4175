/*
 * Pins the exact text that composite formatting gives for dates, numbers, text and empty values,
 * and the inputs it must refuse. The calls go through the variadic template, so the conversion of
 * each argument to a Variant is covered too.
 */
#include "platform/classlib/CompositeFormat.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {
namespace {

TEST(CompositeFormat, Items) {
    // The afternoon time has single-digit fields, which shows both the zero padding and the
    // twelve-hour form.
    const OleDate t = DateTimeSerial(2009, 3, 5, 17, 4, 9);
    const OleDate morning = DateTimeSerial(2009, 11, 23, 8, 3, 0);
    EXPECT_EQ(CompositeFormat("{0:HH:mm:ss} - {1}", t, "text"), "17:04:09 - text");
    EXPECT_EQ(CompositeFormat("{0:HHmm}", morning), "0803");
    EXPECT_EQ(CompositeFormat("{0:hh:mm}", t), "05:04");
    EXPECT_EQ(CompositeFormat("{0:mmdd}", t), "0405");  // mm is the minute here
    EXPECT_EQ(CompositeFormat("{0:MMdd}", t), "0305");
    EXPECT_EQ(CompositeFormat("({0},setdate,{1:yy},{1:%M},{1:%d})", 7, morning), "(7,setdate,09,11,23)");
    EXPECT_EQ(CompositeFormat("({0},settime,{1:%H},{1:%m},{1:%s})", 7, morning), "(7,settime,8,3,0)");
    EXPECT_EQ(CompositeFormat("{0:d} {0:t}", t), "3/5/2009 5:04 PM");
    EXPECT_EQ(CompositeFormat("{0}", t), "3/5/2009 5:04:09 PM");
    EXPECT_EQ(CompositeFormat("{0:yyyy/MM/dd tt h:m:s}", morning), "2009/11/23 AM 8:3:0");
    EXPECT_EQ(CompositeFormat("{0:dddd, MMMM dd 'at' H\\h}", morning), "Monday, November 23 at 8h");
    EXPECT_EQ(CompositeFormat("{0}.{1}.{2}.{3}", 192, 168, 1, 10), "192.168.1.10");
    EXPECT_EQ(CompositeFormat("{0:D3}.{1:D3}", 1, 1234), "001.1234");
    EXPECT_EQ(CompositeFormat("{0:D2} {1:D3}", -5, int64_t{7}), "-05 007");
    // A plain int becomes a 32-bit value, hence eight digits for -1.
    EXPECT_EQ(CompositeFormat("/x{0:X2} {1:x} {2:X}", 10, 255, -1), "/x0A ff FFFFFFFF");
    // 2.25 is exact in binary, so 2.3 shows that a half rounds away from zero. The integers given
    // to N0 and F take the path through double.
    EXPECT_EQ(CompositeFormat("{0:N} {1:N0} {2:F1} {3:F}", 1234.5, 1234567, 2.25, 3),
              "1,234.50 1,234,567 2.3 3.00");
    // The double nearest 1.005 lies slightly below it, so rounding its exact binary value would
    // give 1.00.
    EXPECT_EQ(CompositeFormat("{0:0.00} {1:#,##0} {2:#.##}", 1.005, 1234567.0, 5), "1.01 1,234,567 5");
    EXPECT_EQ(CompositeFormat("{0:P1} {1:C}", 0.256, -2.5), "25.6 % ($2.50)");
    EXPECT_EQ(CompositeFormat("{0:E2}", 1234.5), "1.23E+003");
    EXPECT_EQ(CompositeFormat("{0} {1} {2} {3}", 1.5, true, Variant(), Variant::Null()), "1.5 True  ");
    EXPECT_EQ(CompositeFormat("{0:G}", 0.1 + 0.2), "0.3");
    EXPECT_EQ(CompositeFormat("[{0,5}] [{0,-5}] [{1,3:D2}]", "ab", 7), "[   ab] [ab   ] [ 07]");
    // The third brace opens the item. After the item closes, the next two braces make one literal
    // brace.
    EXPECT_EQ(CompositeFormat("{{{0}}} }}{{", 1), "{1} }{");
    EXPECT_EQ(CompositeFormat("{9:}", 0, 1, 2, 3, 4, 5, 6, 7, 8, "nine"), "nine");
    EXPECT_EQ(CompositeFormat("no items", 1, 2), "no items");
    EXPECT_EQ(CompositeFormat("{0:D3}", "text"), "text");
}

TEST(CompositeFormat, BadFormatsFail) {
    // One argument is passed and index 0 is valid, so these fail on their syntax alone.
    for (const char* f : {"{", "}", "{0", "{a}", "{0,}", "{0:D3", "x {0} {", "{0:{}"}) {
        SCOPED_TRACE(f);
        EXPECT_THROW(CompositeFormat(f, 1), FormatException);
    }
    EXPECT_THROW(CompositeFormat("{1}", 1), FormatException);
    EXPECT_THROW(CompositeFormat("{0}"), FormatException);
    // D is known for integers only; a double is refused instead of being rounded.
    EXPECT_THROW(CompositeFormat("{0:D3}", 1.5), FormatException);
    EXPECT_THROW(CompositeFormat("{0:Q}", DateSerial(2009, 1, 1)), FormatException);
}

}  // namespace
}  // namespace classlib
