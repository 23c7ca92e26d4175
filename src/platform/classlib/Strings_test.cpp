/*
 * Checks the text helpers against literal inputs and results, mostly through tables that run each
 * row in both directions or through each trimming variant. The rows aim at the edges: empty text,
 * an empty character set, bytes above ASCII and the extreme integers.
 */
#include "platform/classlib/Strings.h"

#include <gtest/gtest.h>

namespace classlib {
namespace {

TEST(Strings, TrimGivenCharacters) {
    const struct {
        const char* text;
        const char* chars;
        const char* start;
        const char* end;
        const char* both;
    } cases[] = {
        {"\r\n12\r\n", "\r\n", "12\r\n", "\r\n12", "12"},
        {"00120", "0", "120", "0012", "12"},
        {"xx", "x", "", "", ""},
        {"", "x", "", "", ""},
        {" a ", "", " a ", " a ", " a "},
    };
    // The row "xx" is trimmed away entirely, while the row with an empty set must come back
    // unchanged, blanks included.
    for (const auto& c : cases) {
        EXPECT_EQ(Strings::TrimStart(c.text, c.chars), c.start);
        EXPECT_EQ(Strings::TrimEnd(c.text, c.chars), c.end);
        EXPECT_EQ(Strings::Trim(c.text, c.chars), c.both);
    }
    EXPECT_EQ(Strings::Trim(" \ta\t "), "\ta\t");  // VB Trim removes spaces only
    EXPECT_EQ(Strings::LTrim("  a "), "a ");
    EXPECT_EQ(Strings::RTrim("  a "), "  a");
}

TEST(Strings, CaseOfAsciiLettersOnly) {
    // 0xE9 and 0xC9 are the small and capital e acute in Windows-1252; a locale-aware mapping
    // could turn one into the other.
    EXPECT_EQ(Strings::UCase("abc-XYZ \xE9"), "ABC-XYZ \xE9");
    EXPECT_EQ(Strings::LCase("ABC-xyz \xC9"), "abc-xyz \xC9");
    EXPECT_TRUE(Strings::EqualsIgnoreCase("Company3.MDB", "company3.mdb"));
    EXPECT_FALSE(Strings::EqualsIgnoreCase("a", "ab"));
}

TEST(Strings, SplitKeepsEmptyPartsAsVbDoes) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Strings::Split("a=b:c", '='), (V{"a", "b:c"}));
    // Two separators make three parts, the outer two empty.
    EXPECT_EQ(Strings::Split(",x,", ','), (V{"", "x", ""}));
    EXPECT_EQ(Strings::Split("", ','), (V{""}));
}

TEST(Strings, Int32AndItsBytes) {
    const struct {
        int32_t value;
        std::array<uint8_t, 4> bytes;
    } cases[] = {{1, {1, 0, 0, 0}},
                 {0x01020304, {4, 3, 2, 1}},
                 {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {INT32_MIN, {0, 0, 0, 0x80}}};
    // INT32_MIN sets just the top bit, so its last byte is 0x80 and the way back must restore the
    // sign.
    for (const auto& c : cases) {
        EXPECT_EQ(Strings::Int32ToBytes(c.value), c.bytes);
        EXPECT_EQ(Strings::BytesToInt32(c.bytes.data()), c.value);
    }
}

}  // namespace
}  // namespace classlib
