#pragma once
// The CRC-16 of the RS-485 data frames (CRC-16/ARC: polynomial 0x8005
// bit-reversed, initial value 0, reflected, no final XOR), table-driven.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class VerifoneCrc16 {
  public:
    VerifoneCrc16();

    // The CRC of the bytes, 0..65535; 0 for the empty text.
    int32_t CalculateCrc16(std::string_view text) const;
    // A data frame (SOH, address ... ETX, CRC low, CRC high) whose trailing
    // CRC matches the characters from its second through its third-from-last.
    // Frames shorter than 3 characters are never valid.
    bool IsValidPacket(std::string_view frame) const;

    // Entry n of the table: the CRC of the single byte n.
    uint16_t TableEntry(uint8_t n) const { return table_[n]; }
    // The CRC of the text as the two characters that end a frame, low byte first.
    std::string CrcCharacters(std::string_view text) const;

  private:
    std::array<uint16_t, 256> table_{};
};

}  // namespace qv
