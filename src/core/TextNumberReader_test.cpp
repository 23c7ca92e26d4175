/*
 * Checks the reader on whole texts, on groups that cannot be converted and on start or length
 * arguments of the wrong kind. ReadAll drains a reader for the comparisons; the error cases call
 * Read step by step to watch the position.
 */
#include "core/TextNumberReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/classlib/Exception.h"

namespace qv {
namespace {

// Takes the reader by value and also checks that reading past the end gives 0 and leaves it
// finished.
std::vector<int32_t> ReadAll(TextNumberReader reader) {
    std::vector<int32_t> values;
    while (reader.HasMore()) values.push_back(reader.Read());
    EXPECT_EQ(reader.Read(), 0);
    EXPECT_FALSE(reader.HasMore());
    return values;
}

TEST(TextNumberReaderTest, ReadsGroups) {
    using V = std::vector<int32_t>;
    EXPECT_EQ(ReadAll(NewTextNumberReader("071526", 2)), (V{7, 15, 26}));
    EXPECT_EQ(ReadAll(NewTextNumberReader("071526", 2, int32_t{3})), (V{15, 26}));
    EXPECT_EQ(ReadAll(NewTextNumberReader("071526", 2, int32_t{1}, int16_t{4})), (V{7, 15}));
    EXPECT_EQ(ReadAll(NewTextNumberReader("97531", 2)), (V{97, 53, 1}));  // short last group
    EXPECT_EQ(ReadAll(NewTextNumberReader("0AFF", 2, std::nullopt, std::nullopt, true)), (V{10, 255}));
    EXPECT_EQ(ReadAll(NewTextNumberReader("1f", 2, std::nullopt, std::nullopt, true)), (V{31}));
    EXPECT_EQ(ReadAll(NewTextNumberReader("", 2)), V{});
    EXPECT_EQ(ReadAll(NewTextNumberReader("1234", 2, int32_t{9})), V{});
}

TEST(TextNumberReaderTest, BadGroupRaisesAndDoesNotMove) {
    auto reader = NewTextNumberReader("12ab34", 2);
    EXPECT_EQ(reader.Read(), 12);
    // The second attempt meets the same error only if the first left the offset at 2.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            reader.Read();
            ADD_FAILURE();
        } catch (const classlib::RuntimeError& e) {
            EXPECT_EQ(e.Number(), 13);
        }
    }
    EXPECT_TRUE(reader.HasMore());

    auto blanks = NewTextNumberReader("  ", 2);
    EXPECT_THROW(blanks.Read(), classlib::RuntimeError);
    // A length beyond the text reaches an empty group.
    auto longer = NewTextNumberReader("12", 2, int32_t{1}, int32_t{4});
    EXPECT_EQ(longer.Read(), 12);
    EXPECT_THROW(longer.Read(), classlib::RuntimeError);
    // Positions before the text cannot be read.
    auto before = NewTextNumberReader("12", 2, int32_t{0});
    // Start 0 gives length 3 and a first position of -1, so there is more to read but Read raises.
    EXPECT_THROW(before.Read(), classlib::RuntimeError);
}

TEST(TextNumberReaderTest, StartAndLengthMustBeIntegers) {
    // A whole number held as a floating-point value is refused as well; the type decides, not the
    // value.
    EXPECT_THROW(NewTextNumberReader("12", 2, classlib::Variant(1.0)), classlib::ArgumentException);
    EXPECT_THROW(NewTextNumberReader("12", 2, std::nullopt, classlib::Variant("2")),
                 classlib::ArgumentException);
}

}  // namespace
}  // namespace qv
