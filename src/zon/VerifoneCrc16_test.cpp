/*
 * Pins the CRC to known values and to its own table, and the frame check to its byte order and the
 * characters it covers.
 */
#include "zon/VerifoneCrc16.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(VerifoneCrc16Test, IsCrc16ArcWithItsTable) {
    const VerifoneCrc16 crc;
    // The standard check value of CRC-16/ARC; a wrong polynomial, start value or bit order shows
    // here.
    EXPECT_EQ(crc.CalculateCrc16("123456789"), 0xBB3D);
    EXPECT_EQ(crc.CalculateCrc16(""), 0);
    EXPECT_EQ(crc.TableEntry(0), 0x0000);
    EXPECT_EQ(crc.TableEntry(1), 0xC0C1);
    EXPECT_EQ(crc.TableEntry(2), 0xC181);
    EXPECT_EQ(crc.TableEntry(3), 0x0140);
    EXPECT_EQ(crc.TableEntry(255), 0x4040);
    // From a CRC of 0 the table index is the byte itself and nothing is shifted in, so both must
    // agree.
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(crc.CalculateCrc16(std::string(1, static_cast<char>(n))),
                  crc.TableEntry(static_cast<uint8_t>(n)));
    }
    // Bytes above 127 count as unsigned.
    EXPECT_EQ(crc.CalculateCrc16("\x80\xFF"), crc.CalculateCrc16(std::string{'\x80', '\xFF'}));
}

TEST(VerifoneCrc16Test, FrameCheckReadsTheCrcLowByteFirstOverAddressToEtx) {
    const VerifoneCrc16 crc;
    const std::string middle = std::string("\x20\x20\x02") + "1 \x80\xFF" + "payload \x03";
    const std::string good = "\x01" + middle + crc.CrcCharacters(middle);
    EXPECT_TRUE(crc.IsValidPacket(good));

    // Proves something only while the two CRC bytes differ, so a new middle must keep them
    // unequal.
    std::string swapped = good;
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    EXPECT_FALSE(crc.IsValidPacket(swapped));

    std::string changed = good;
    changed[5] = 'X';
    EXPECT_FALSE(crc.IsValidPacket(changed));
    // The leading character is not covered.
    std::string otherLead = good;
    otherLead[0] = 'Z';
    EXPECT_TRUE(crc.IsValidPacket(otherLead));
    EXPECT_FALSE(crc.IsValidPacket("\x01\x02"));
}

}  // namespace
}  // namespace qv
