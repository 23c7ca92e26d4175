/*
 * Checks that a packet starts with empty fields and that equality and hash follow the object, not
 * its contents.
 */
#include "records/TCDPacket.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TCDPacketTest, IdentityNotFieldsMakesEqualityAndHash) {
    TCDPacket packet;
    EXPECT_EQ(packet.DepartmentCode(), "");
    EXPECT_EQ(packet.JobCode(), "");
    EXPECT_EQ(packet.Timestamp(), classlib::OleDate());
    packet.SetBadgeId(12);
    packet.SetDepartmentCode("5");

    // The copy takes over the fields but draws a new identity number, so it equals the source in
    // no sense that Equals or GetHashCode knows.
    const TCDPacket copy = packet;
    EXPECT_EQ(copy.BadgeId(), 12);
    EXPECT_TRUE(packet.Equals(packet));
    EXPECT_TRUE(packet.Equals(&packet));
    EXPECT_FALSE(packet.Equals(copy));
    EXPECT_FALSE(packet.Equals(nullptr));
    EXPECT_NE(packet.GetHashCode(), copy.GetHashCode());
    EXPECT_NE(packet.GetHashCode(), TCDPacket().GetHashCode());
    EXPECT_EQ(packet.ToString(), copy.ToString());
}

}  // namespace
}  // namespace qv
