/*
 * Checks the parts of the wand protocol that need no open channel: the CRC, the byte layout of a
 * packet and the byte pairs for the baud rates.
 */
#include "wand_engine/WandWire.h"

#include <gtest/gtest.h>

#include "wand_engine/Crc16.h"

namespace {

using wand::Crc16;
using wand::WandWire;

TEST(WandWire, CrcIsXmodem) {
    const std::string check = "123456789";
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits.
    EXPECT_EQ(Crc16::Of(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
    EXPECT_EQ(Crc16::Of(nullptr, 0), 0);
}

TEST(WandWire, PacketLayout) {
    const uint8_t payload[] = {0x02, 0x11, 0x03, 0x0D};
    // The number 0x0102 has two different bytes, so a swapped byte order would show.
    const std::string packet = WandWire::Build(2, 0x0102, payload, sizeof payload);
    ASSERT_EQ(packet.size(), 5u + 4 + 2);
    // The explicit length 5 is needed because the text contains a zero byte.
    EXPECT_EQ(packet.substr(0, 5), std::string("\x04\x00\x02\x01\x02", 5));
    EXPECT_EQ(packet.substr(5, 4), std::string("\x02\x11\x03\x0D", 4));
    // The sum covers 9 bytes, 5 of header and 4 of payload.
    const uint16_t crc = Crc16::Of(reinterpret_cast<const uint8_t*>(packet.data()), 9);
    EXPECT_EQ(static_cast<uint8_t>(packet[9]), crc & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(packet[10]), crc >> 8);
}

TEST(WandWire, RatePairs) {
    const std::pair<uint32_t, std::array<uint8_t, 2>> pairs[] = {{9600, {0x05, 0x0D}},
                                                                 {19200, {0x04, 0x0D}},
                                                                 {38400, {0x03, 0x0D}},
                                                                 {57600, {0x00, 0x45}},
                                                                 {115200, {0x03, 0x23}}};
    for (const auto& [rate, expected] : pairs) {
        uint8_t pair[2] = {};
        ASSERT_TRUE(WandWire::RatePair(rate, pair)) << rate;
        EXPECT_EQ(pair[0], expected[0]) << rate;
        EXPECT_EQ(pair[1], expected[1]) << rate;
    }
    uint8_t pair[2];
    EXPECT_FALSE(WandWire::RatePair(4800, pair));
}

}  // namespace
