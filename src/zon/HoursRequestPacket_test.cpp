/*
 * Runs request texts through Parse and looks at both the result and what the packet holds
 * afterwards, since a refusal and an exception leave different traces in it.
 */
#include "zon/HoursRequestPacket.h"

#include <gtest/gtest.h>

#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"

namespace qv {
namespace {

TEST(HoursRequestPacketTest, ParsesBadgeAndTimeStamp) {
    const std::string fs = "\x1C";
    HoursRequestPacket packet;
    // The stamp splits into 09, 03, 15, 10 and 45: 15 March 2009, 10:45.
    ASSERT_TRUE(packet.Parse("HRS" + fs + "357" + fs + "0903151045"));
    EXPECT_EQ(packet.BadgeNumber(), 357);
    EXPECT_EQ(packet.Timestamp(), classlib::DateTimeSerial(2009, 3, 15, 10, 45, 0));
    EXPECT_TRUE(packet.Parse("hrs" + fs + "358" + fs + "0903151045"));
    // The first piece needs only to begin with HRS, so HRSX passes.
    EXPECT_TRUE(packet.Parse("HRSX" + fs + "359" + fs + "0903151045"));
    EXPECT_EQ(packet.BadgeNumber(), 359);
    // Month 13 carries into the next year.
    ASSERT_TRUE(packet.Parse("HRS" + fs + "1" + fs + "0913011030"));
    EXPECT_EQ(packet.Timestamp(), classlib::DateTimeSerial(2010, 1, 1, 10, 30, 0));
}

TEST(HoursRequestPacketTest, RefusesOtherShapesAndFailsOnBadNumbers) {
    const std::string fs = "\x1C";
    HoursRequestPacket packet;
    packet.Init(7, classlib::OleDate(1));
    // Two pieces, four pieces, a wrong prefix and a text shorter than the prefix.
    for (const std::string& text : {"HRS" + fs + "357", "HRS" + fs + "1" + fs + "2" + fs + "3",
                                    "HRR" + fs + "357" + fs + "0903151045", std::string("HR")}) {
        EXPECT_FALSE(packet.Parse(text));
    }
    EXPECT_EQ(packet.BadgeNumber(), 7);

    auto number = [&](const std::string& text) {
        try {
            packet.Parse(text);
        } catch (const classlib::RuntimeError& e) {
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(number("HRS" + fs + "35A" + fs + "0903151045"), 13);
    EXPECT_EQ(packet.BadgeNumber(), 7);
    // Eight digits leave the minute pair empty; the badge was already stored by then, so 357
    // stays.
    EXPECT_EQ(number("HRS" + fs + "357" + fs + "09031510"), 13);
    EXPECT_EQ(packet.BadgeNumber(), 357);
}

}  // namespace
}  // namespace qv
