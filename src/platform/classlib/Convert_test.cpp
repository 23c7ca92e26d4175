/*
 * Pins down how texts, numbers, dates, Empty and Null turn into one another, mostly with tables of
 * inputs and expected results. The lenient reader Val and the strict ones (IsNumeric, CDbl, CLng)
 * get many of the same texts, so that the difference between them shows. Failing calls are wrapped
 * in lambdas and matched by error number through RaisesError.
 */
#include "platform/classlib/Convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace classlib {
namespace {

// The matcher calls the lambda it is given. A RuntimeError with another number fails the test just
// as no exception does.
auto RaisesError(int number) {
    return testing::Throws<RuntimeError>(testing::Property(&RuntimeError::Number, number));
}

TEST(Convert, ValReadsALeadingNumber) {
    // Four hex digits are read as a signed 16-bit value, so "&HFFFF" is -1, while the fifth digit
    // of "&H10000" makes it a 32-bit value, 65536. "\r5" gives 0 because a carriage return, unlike
    // a line feed, is not skipped and ends the reading.
    const struct {
        const char* text;
        double want;
    } cases[] = {
        {"12.7abc", 12.7}, {"  -2.5", -2.5},   {"1 2 3", 123},
        {" \t\n42", 42},   {"+7", 7},          {"- 12", -12},
        {"1.2.3", 1.2},    {".5", 0.5},        {"1e3", 1000},
        {"1D2", 100},      {"2.5E-1x", 0.25},  {"1e", 1},
        {"1E+", 1},        {"&H1F", 31},       {"&h 1f", 31},
        {"&HFFFF", -1},    {"&H10000", 65536}, {"&HFFFFFFFF", -1},
        {"&O17", 15},      {"&O8", 0},         {"&Hxyz", 0},
        {"", 0},           {"abc", 0},         {".", 0},
        {"-", 0},          {"12,345", 12},     {"1/2/2008", 1},
        {"\r5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Val(c.text), c.want);
    }
    EXPECT_EQ(Val(Variant::Null()), 0);
    EXPECT_EQ(Val(Variant()), 0);
    EXPECT_EQ(Val(Variant(2.5)), 2.5);
    EXPECT_THAT([] { Val("1e999"); }, RaisesError(6));
}

TEST(Convert, IsNumericAndIsDate) {
    for (const char* text :
         {"0", " 12 ", "-1.5", "+3", "1,000", "1e5", "2.5D-1", "&H1F", "&O17", ".5", "5."}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(IsNumeric(text));
    }
    // Val makes 1 of "1e" and -1 of "- 1". Here the unfinished exponent and the blank after the
    // sign disqualify the whole text.
    for (const char* text : {"", " ", "abc", "12a", "1e", "1.2.3", ",1", "&H", "&HG", "- 1", "1/2/2008"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsNumeric(text));
    }
    EXPECT_TRUE(IsNumeric(Variant()));
    EXPECT_TRUE(IsNumeric(Variant(true)));
    EXPECT_FALSE(IsNumeric(Variant::Null()));
    // A date is not numeric, although CLng below turns one into its day count.
    EXPECT_FALSE(IsNumeric(Variant(DateSerial(2001, 1, 1))));

    EXPECT_TRUE(IsDate(Variant(DateSerial(2001, 1, 1))));
    EXPECT_TRUE(IsDate("1/1/2008"));
    EXPECT_TRUE(IsDate("15:30"));
    EXPECT_FALSE(IsDate(Variant(1)));
    EXPECT_FALSE(IsDate(""));
    EXPECT_FALSE(IsDate(Variant::Null()));
}

TEST(Convert, BankersRounding) {
    // Ties go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4. The row for -0.4 also
    // accepts a negative zero, since the two zeros compare equal.
    const struct {
        double in, want;
    } cases[] = {{2.5, 2},    {3.5, 4},    {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
                 {2.4999, 2}, {2.5001, 3}, {-0.4, 0},  {12.7, 13}, {7, 7}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.want) << c.in;
}

TEST(Convert, CLngAndCInt) {
    EXPECT_EQ(CLng(2.5), 2);
    EXPECT_EQ(CLng(3.5), 4);
    EXPECT_EQ(CLng(-2.5), -2);
    EXPECT_EQ(CLng(" 12.5 "), 12);
    EXPECT_EQ(CLng("1,000"), 1000);
    EXPECT_EQ(CLng(true), -1);
    EXPECT_EQ(CLng(Variant()), 0);
    EXPECT_EQ(CLng(Variant(DateSerial(2008, 1, 2))), 39449);
    EXPECT_EQ(CLng(2147483647.4), 2147483647);
    EXPECT_EQ(CInt(-32768.0), -32768);
    // 2147483647.5 lies halfway between an odd and an even number and goes to the even 2147483648,
    // one past the range. The .4 above rounds down and still fits.
    EXPECT_THAT([] { CLng(2147483647.5); }, RaisesError(6));
    EXPECT_THAT([] { CLng("-2147483649"); }, RaisesError(6));
    EXPECT_THAT([] { CInt(32767.5); }, RaisesError(6));
    EXPECT_THAT([] { CLng("12abc"); }, RaisesError(13));
    EXPECT_THAT([] { CLng(""); }, RaisesError(13));
    EXPECT_THAT([] { CLng(Variant::Null()); }, RaisesError(94));
    EXPECT_EQ(CDbl("1e3"), 1000);
    EXPECT_THAT([] { CDbl("x"); }, RaisesError(13));
}

TEST(Convert, CBoolGeneralTruthValue) {
    const struct {
        Variant in;
        bool want;
    } cases[] = {{"True", true}, {"tRUE", true}, {" false ", false}, {"FALSE", false},
                 {"2", true},    {"-1", true},   {"0", false},       {"0.0", false},
                 {1, true},      {0.0, false},   {Variant(), false}};
    for (const auto& c : cases) EXPECT_EQ(CBool(c.in), c.want) << CStr(c.in);
    // The empty text is a type mismatch, whereas the Empty value in the table above is false.
    for (const char* text : {"", "yes", " yes", "maybe", "on"})
        EXPECT_THAT([&] { CBool(text); }, RaisesError(13));
}

TEST(Convert, CStrForms) {
    // The sum 0.1 + 0.2 shows that 15 digits hide the binary remainder. 1E+15 would need 16
    // digits, so it takes the exponent form. In OleDate(-1.25) the whole part goes back one day to
    // 29 December, and the fraction still counts forward from midnight, giving 6 AM.
    const struct {
        Variant in;
        const char* want;
    } cases[] = {
        {Variant(), ""},
        {true, "True"},
        {false, "False"},
        {int16_t{-5}, "-5"},
        {12.0, "12"},
        {1.5, "1.5"},
        {0.1 + 0.2, "0.3"},
        {-0.0, "0"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E+15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.0 / 3, "0.333333333333333"},
        {"text", "text"},
        {DateSerial(2008, 1, 2), "1/2/2008"},
        {DateTimeSerial(2008, 1, 2, 13, 5, 9), "1/2/2008 1:05:09 PM"},
        {DateTimeSerial(2008, 12, 25, 0, 0, 1), "12/25/2008 12:00:01 AM"},
        {TimeSerial(8, 30, 0), "8:30:00 AM"},
        {OleDate(0), "12:00:00 AM"},
        {OleDate(-1.25), "12/29/1899 6:00:00 AM"},
    };
    for (const auto& c : cases) EXPECT_EQ(CStr(c.in), c.want);
    EXPECT_EQ(CStrSingle(6.0f), "6");
    // Widened to a double, 1.1f would show as 1.10000002384186 at 15 digits, hence the separate
    // form for singles.
    EXPECT_EQ(CStrSingle(1.1f), "1.1");
    EXPECT_THAT([] { CStr(Variant::Null()); }, RaisesError(94));
}

TEST(Convert, CDate) {
    EXPECT_EQ(CDate("1/2/2008"), DateSerial(2008, 1, 2));
    EXPECT_EQ(CDate(2.5), OleDate(2.5));
    EXPECT_EQ(CDate(Variant(DateSerial(2001, 1, 1))), DateSerial(2001, 1, 1));
    // A text of digits alone is refused, even though the number 2.5 above is taken as a day count.
    EXPECT_THAT([] { CDate("36892"); }, RaisesError(13));
    EXPECT_THAT([] { CDate("not a date"); }, RaisesError(13));
    EXPECT_THAT([] { CDate(Variant::Null()); }, RaisesError(94));
}

}  // namespace
}  // namespace classlib
