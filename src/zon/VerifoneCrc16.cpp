/*
 * Builds the CRC table once per object, then runs each text through it a byte at a time; checking
 * a frame and making its trailer both rest on that one calculation.
 */
#include "zon/VerifoneCrc16.h"

namespace qv {

VerifoneCrc16::VerifoneCrc16() {
    for (unsigned n = 0; n < table_.size(); ++n) {
        uint16_t crc = static_cast<uint16_t>(n);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        table_[n] = crc;
    }
}

int32_t VerifoneCrc16::CalculateCrc16(std::string_view text) const {
    uint16_t crc = 0;
    for (char c : text)
        crc = static_cast<uint16_t>(table_[(static_cast<uint8_t>(c) ^ crc) & 0xFF] ^ (crc >> 8));
    return crc;
}

bool VerifoneCrc16::IsValidPacket(std::string_view frame) const {
    // Keeps n - 3 below from wrapping. A frame of exactly 3 covers no characters, so it passes
    // only with two zero CRC bytes.
    if (frame.size() < 3) return false;
    const size_t n = frame.size();
    const int32_t expected = static_cast<uint8_t>(frame[n - 1]) * 256 + static_cast<uint8_t>(frame[n - 2]);
    return CalculateCrc16(frame.substr(1, n - 3)) == expected;
}

std::string VerifoneCrc16::CrcCharacters(std::string_view text) const {
    const int32_t crc = CalculateCrc16(text);
    return {static_cast<char>(crc & 0xFF), static_cast<char>((crc >> 8) & 0xFF)};
}

}  // namespace qv
