/*
 * Checks Format with tables of value, pattern and expected text: date patterns first, then digit
 * patterns and named number formats. A last test covers values whose type does not match the
 * pattern, such as text or a plain number under date letters.
 */
#include "platform/classlib/VbFormat.h"

#include <gtest/gtest.h>

#include "platform/classlib/VbDate.h"

namespace classlib {
namespace {

TEST(VbFormat, DatePatterns) {
    // Month, day, minute and second have one digit, so a missing or extra leading zero shows, and
    // hour 17 tells 24-hour from 12-hour output.
    const OleDate pm = DateTimeSerial(2009, 3, 5, 17, 4, 9);
    const OleDate am = DateTimeSerial(2009, 11, 23, 8, 30, 0);
    const struct {
        OleDate d;
        const char* pattern;
        const char* want;
    } cases[] = {
        {pm, "yyyy/mm/dd", "2009/03/05"},
        {pm, "yyyy-mm-dd", "2009-03-05"},
        {pm, "yyyy/MM/dd", "2009/03/05"},
        {pm, "mmdd", "0305"},
        {pm, "hh:nn", "17:04"},
        {pm, "HH:nn:ss", "17:04:09"},
        {pm, "Hh:nn", "17:04"},
        {pm, "yyyy-mm-dd hh:nn", "2009-03-05 17:04"},
        {pm, "yymmddhhnnss", "090305170409"},
        {pm, "yymmdd", "090305"},
        {pm, "hh:mm", "17:04"},  // mm after hh is the minute
        {pm, "mm:ss", "04:09"},  // mm before ss is the minute
        {pm, "hh yyyy mm", "17 2009 03"},
        {pm, "h:mm AM/PM", "5:04 PM"},
        {am, "h:nn am/pm", "8:30 am"},
        {am, "hh:nn A/P", "08:30 A"},
        {pm, "h:nn ampm", "5:04 PM"},
        {pm, "m/d/yy", "3/5/09"},
        {pm, "mmm d, yyyy", "Mar 5, 2009"},
        {pm, "dddd mmmm", "Thursday March"},
        {pm, "ddd", "Thu"},
        {pm, "y w q", "64 5 1"},
        {pm, "\\h\\h \"mm\" hh", "hh mm 17"},
        {pm, "General Date", "3/5/2009 5:04:09 PM"},
        {pm, "Long Date", "Thursday, March 5, 2009"},
        {pm, "Medium Date", "05-Mar-09"},
        {pm, "short date", "3/5/2009"},
        {pm, "Long Time", "5:04:09 PM"},
        {pm, "Medium Time", "05:04 PM"},
        {pm, "Short Time", "17:04"},
        {pm, "ddddd ttttt", "3/5/2009 5:04:09 PM"},
        {OleDate(-1.25), "yyyy/mm/dd hh:nn", "1899/12/29 06:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.d, c.pattern), c.want) << c.pattern;
}

// The 1.005 row guards decimal rounding: the nearest double lies slightly below 1.005, so rounding
// its exact binary value would give 1.00. In "0;(0)" the second section serves negative numbers
// and replaces the minus sign, so -3 is "(3)".
TEST(VbFormat, NumberPatterns) {
    const struct {
        Variant v;
        const char* pattern;
        const char* want;
    } cases[] = {
        {7, "0000", "0007"},
        {12345, "0000", "12345"},
        {5, "00", "05"},
        {-5, "00", "-05"},
        {2.5, "0", "3"},  // halves away from zero, unlike CLng
        {-2.5, "0", "-3"},
        {1234.5, "#,##0.00", "1,234.50"},
        {0.5, "#.##", ".5"},
        {5, "#.##", "5."},
        {1.005, "0.00", "1.01"},
        {0, "#", ""},
        {0.256, "0.0%", "25.6%"},
        {1234.5, "0.00E+00", "1.23E+03"},
        {0.00012, "0.0E-00", "1.2E-04"},
        {-3, "0;(0)", "(3)"},
        {0, "0;(0);\"zero\"", "zero"},
        {123456789, "000-00-0000", "123-45-6789"},
        {"42", "000", "042"},
        {1234.5, "Currency", "$1,234.50"},
        {-1234.5, "Currency", "($1,234.50)"},
        {1234.567, "Fixed", "1234.57"},
        {1234.567, "Standard", "1,234.57"},
        {0.25, "Percent", "25.00%"},
        {1, "Yes/No", "Yes"},
        {0, "On/Off", "Off"},
        {1.5, "General Number", "1.5"},
        {1.5, "", "1.5"},
        {"abc", "0000", "abc"},
        {Variant::Null(), "0000", ""},
    };
    // The pattern is added to the message because the rows are not numbered.
    for (const auto& c : cases) EXPECT_EQ(Format(c.v, c.pattern), c.want) << c.pattern;
}

TEST(VbFormat, TextAndNumbersUnderDatePatterns) {
    EXPECT_EQ(Format("1/2/2008 13:05", "yyyy/mm/dd hh:nn"), "2008/01/02 13:05");
    // A number is taken as a serial date, and half a day is noon.
    EXPECT_EQ(Format(0.5, "hh:nn"), "12:00");
    // The text is neither a number nor a date, so CDate fails inside Format and the text comes
    // back unchanged.
    EXPECT_EQ(Format("no date", "yyyy"), "no date");
}

}  // namespace
}  // namespace classlib
