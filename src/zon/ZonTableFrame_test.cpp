/*
 * Checks frames and check characters against values worked out by hand.
 */
#include "zon/ZonTableFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(ZonTableFrameTest, FramesCarryTheCheckCharacterOfSohDataAndEtx) {
    const struct {
        std::string data;
        char check;
    } cases[] = {
        {ZonTableFrame::OpeningData("LEVEL1"), 'y'},
        {ZonTableFrame::OpeningData("LEVEL2"), 'z'},
        {ZonTableFrame::OpeningData("LEVEL3"), '{'},
        {"", '\x02'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(ZonTableFrame::Build(c.data), "\x02\x01" + c.data + "\x03" + std::string(1, c.check));
    }
}

TEST(ZonTableFrameTest, ALineChecksWhenItsLastCharacterIsTheXorOfTheOthers) {
    EXPECT_TRUE(ZonTableFrame::CheckLrc("AB\x03"));
    // The XOR of no characters is 0, so a lone zero byte passes and "A" fails.
    EXPECT_TRUE(ZonTableFrame::CheckLrc(std::string(1, '\0')));
    EXPECT_FALSE(ZonTableFrame::CheckLrc("AB\x04"));
    EXPECT_FALSE(ZonTableFrame::CheckLrc("A"));
    EXPECT_FALSE(ZonTableFrame::CheckLrc(""));
    EXPECT_EQ(ZonTableFrame::RowAcknowledgement(), "\x02\x06\x04");
}

}  // namespace
}  // namespace qv
