/*
 * Checks that version texts survive parsing and formatting, that versions order component by
 * component, and which exception each kind of malformed text raises.
 */
#include "platform/classlib/Version.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"

namespace classlib {
namespace {

TEST(Version, ParseAndFormat) {
    for (const char* text : {"3.0", "1.2.3", "1.2.3.4", "0.0.0.0"})
        EXPECT_EQ(Version::Parse(text).ToString(), text);
    const Version v = Version::Parse(" 3 . 10 ");
    EXPECT_EQ(v.Major(), 3);
    EXPECT_EQ(v.Minor(), 10);
    EXPECT_EQ(v.Build(), -1);
    EXPECT_EQ(v.Revision(), -1);
    // The build not given is -1 and the given one 0, so 3.0 sorts below 3.0.0.
    EXPECT_LT(Version::Parse("3.0"), Version::Parse("3.0.0"));
    EXPECT_LT(Version::Parse("2.9.9"), Version::Parse("3.0"));
    EXPECT_EQ(Version(3, 0), Version::Parse("3.0"));
}

TEST(Version, BadTexts) {
    EXPECT_THROW(Version::Parse("3"), ArgumentException);
    EXPECT_THROW(Version::Parse("1.2.3.4.5"), ArgumentException);
    EXPECT_THROW(Version::Parse("3.x"), FormatException);
    // The trailing dot still makes two parts, so the empty second one fails as a number, not the
    // count.
    EXPECT_THROW(Version::Parse("3."), FormatException);
    // Text cannot supply -1, the mark of a component not given.
    EXPECT_THROW(Version::Parse("3.-1"), ArgumentOutOfRangeException);
    EXPECT_THROW(Version::Parse("3.99999999999"), OverflowException);
    EXPECT_FALSE(Version::TryParse("").has_value());
    EXPECT_EQ(Version::TryParse("4.1")->ToString(), "4.1");
}

}  // namespace
}  // namespace classlib
