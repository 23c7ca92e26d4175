#pragma once
// The 17-byte status record of a USB or daisy chain downloader.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wand {

struct DownloaderStatus {
    static constexpr size_t kSize = 17;

    uint16_t rxCount = 0;
    // Bytes still to go to the wand.
    uint16_t txCount = 0;
    uint8_t errorFlags = 0;
    // Bit 0x10: data waits to be read.
    uint8_t endpoint5 = 0;
    uint16_t version = 0;
    uint8_t stations = 0;
    std::string serialNumber;

    // False when fewer than `size` bytes are given (9 without the serial number).
    bool Decode(const uint8_t* bytes, size_t count, size_t size = kSize);
    // A downloader's code of a wand-side rate; 0 for a rate it lacks.
    static int RateCode(uint32_t rate);
    // The debug line behind its prefix ("US150: ", "DC250: ").
    std::string DebugLine(const char* prefix) const;
};

}  // namespace wand
