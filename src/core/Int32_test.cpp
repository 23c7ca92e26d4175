/*
 * Pins down which texts Int32 accepts, where its range ends and how each entry point reports
 * failure. Tables of cases drive the tests, and the failing text is printed with a mismatch.
 */
#include "core/Int32.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"

namespace qv {
namespace {

TEST(Int32Test, TryParseAcceptsSignedDecimalsInRange) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"80", 80}, {" 42 ", 42}, {"\t-7\r\n", -7},           {"+5", 5},
                 {"007", 7}, {"-0", 0},    {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
    for (const auto& c : cases) {
        // No case expects 1234, so a success that forgot to store its result would be noticed.
        int32_t value = 1234;
        EXPECT_TRUE(Int32::TryParse(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(Int32Test, TryParseFailsAndLeavesTheValue) {
    // Two of the texts lie one past either end of the range, and the twenty nines would not fit 64
    // bits either. "0x10" and "1F" show that decimal reading takes neither a prefix nor
    // hexadecimal digits.
    for (const char* text : {"", "   ", "abc", "2147483648", "-2147483649", "99999999999999999999", "1 2",
                             "+-1", "- 1", "1.5", "0x10", "1F", "12a"}) {
        int32_t value = 1234;
        EXPECT_FALSE(Int32::TryParse(text, value)) << text;
        EXPECT_EQ(value, 1234) << text;
    }
}

TEST(Int32Test, ParseRaisesFormatError) {
    EXPECT_EQ(Int32::Parse("-15"), -15);
    try {
        Int32::Parse("x");
        FAIL();
    } catch (const classlib::FormatException& e) {
        EXPECT_STREQ(e.what(), "Invalid Int32 format.");
        EXPECT_EQ(e.InnerException(), nullptr);
    }
}

TEST(Int32Test, ConvertReadsHexadecimalAndTellsMismatchFromOverflow) {
    EXPECT_EQ(Int32::Convert("1F", true), 31);
    EXPECT_EQ(Int32::Convert("ff", true), 255);
    EXPECT_EQ(Int32::Convert("FFFFFFFF", true), -1);
    EXPECT_EQ(Int32::Convert(" 12 ", false), 12);
    // Hexadecimal "100000000" is one more than FFFFFFFF, and decimal 3000000000 would fit 32 bits
    // only without a sign, so both give 6. "-1" gives 13 because hexadecimal text takes no sign.
    const struct {
        const char* text;
        bool hex;
        int32_t number;
    } failures[] = {{"1G", true, 13},  {"-1", true, 13},       {"", true, 13},          {"  ", false, 13},
                    {"ab", false, 13}, {"100000000", true, 6}, {"3000000000", false, 6}};
    for (const auto& f : failures) {
        try {
            Int32::Convert(f.text, f.hex);
            ADD_FAILURE() << f.text;
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), f.number) << f.text;
        }
    }
}

}  // namespace
}  // namespace qv
