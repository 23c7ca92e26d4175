/*
 * Checks the encoder and decoder against the same pairs in both directions, with last groups of
 * one, two and three bytes, and checks that malformed text is refused.
 */
#include "platform/classlib/Base64.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"

namespace classlib {
namespace {

TEST(Base64Test, RoundTripsAnyBytes) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xFF\xC0", 3), "AP/A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::ToBase64String(c.bytes), c.text);
        EXPECT_EQ(Base64::FromBase64String(c.text), c.bytes);
    }
    EXPECT_EQ(Base64::FromBase64String("Zm9v\r\nYg=="), "foob");
}

TEST(Base64Test, RefusesWhatIsNotBase64) {
    // In order: bad length, foreign character, '=' too early, '=' before the last group, a letter
    // after '='.
    for (const char* text : {"Zm9", "Zm9v!", "Z===", "Zg==Zg==", "Zm=v"})
        EXPECT_THROW(Base64::FromBase64String(text), FormatException) << text;
}

}  // namespace
}  // namespace classlib
