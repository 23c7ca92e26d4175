#pragma once
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
// XOR; table-driven.
#include <cstddef>
#include <cstdint>

namespace wand {

class Crc16 {
  public:
    static uint16_t Update(uint16_t crc, const uint8_t* bytes, size_t count);
    static uint16_t Update(uint16_t crc, uint8_t byte);
    static uint16_t Of(const uint8_t* bytes, size_t count) { return Update(0, bytes, count); }
};

}  // namespace wand
