/*
 * Computes the 16-bit CRC from tables built at compile time, eight bytes at a time for long runs
 * and singly for the rest. Both forms of Update take the register so far and return the new one,
 * so data fed in pieces gives the same result as in one run.
 */
#include "wand_engine/Crc16.h"

#include <array>

namespace wand {

namespace {

// kTables[k][i]: the CRC register after byte i followed by k zero bytes, so
// that eight bytes are folded per step (slicing by eight).
using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        t[0][i] = crc;
    }
    for (size_t k = 1; k < t.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t prev = t[k - 1][i];
            // Pushes one more zero byte through the register, so row k can only be filled after
            // row k - 1.
            t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t Crc16::Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kTables[0][((crc >> 8) ^ byte) & 0xFF]);
}

uint16_t Crc16::Update(uint16_t crc, const uint8_t* bytes, size_t count) {
    const auto& t = kTables;
    while (count >= 8) {
        // The 16-bit register reaches only into the first two bytes. Byte 0 has seven bytes after
        // it, hence t[7], and byte 7 has none.
        crc = static_cast<uint16_t>(t[7][(crc >> 8) ^ bytes[0]] ^ t[6][(crc & 0xFF) ^ bytes[1]] ^
                                    t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^
                                    t[1][bytes[6]] ^ t[0][bytes[7]]);
        bytes += 8;
        count -= 8;
    }
    while (count--) crc = Update(crc, *bytes++);
    return crc;
}

}  // namespace wand
