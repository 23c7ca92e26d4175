/*
 * Turns a downloader's raw status bytes into fields, maps wand-side rates to its codes and formats
 * the fields as a debug line.
 */
#include "wand_engine/DownloaderStatus.h"

#include "wand_engine/StatusOutput.h"

namespace wand {

bool DownloaderStatus::Decode(const uint8_t* b, size_t count, size_t size) {
    // Bytes 0 to 8 are read below without further checks, hence the floor of 9; on false the
    // fields keep their earlier values.
    if (count < size || size < 9) return false;
    // The 16-bit values come high byte first: 0x01, 0x2C gives 300.
    rxCount = static_cast<uint16_t>(b[0] << 8 | b[1]);
    txCount = static_cast<uint16_t>(b[2] << 8 | b[3]);
    errorFlags = b[4];
    endpoint5 = b[5];
    version = static_cast<uint16_t>(b[6] << 8 | b[7]);
    stations = b[8];
    serialNumber.clear();
    // Stops at a zero byte, at size or after 8 characters.
    for (size_t i = 9; i < size && i < 17 && b[i] != 0; ++i) serialNumber += static_cast<char>(b[i]);
    return true;
}

int DownloaderStatus::RateCode(uint32_t rate) {
    switch (rate) {
        case 9600:
            return 1;
        case 19200:
            return 2;
        case 28800:
            return 3;
        case 38400:
            return 4;
        case 57600:
            return 5;
        case 115200:
            return 6;
        default:
            return 0;
    }
}

std::string DownloaderStatus::DebugLine(const char* prefix) const {
    return StatusOutput::Format("%sRxCnt=%u TxCnt=%u Eflgs=0x%02X EP5=0x%02X Ver=0x%04X STNS=%u SN=%s\r\n",
                                prefix, rxCount, txCount, errorFlags, endpoint5, version, stations,
                                serialNumber.c_str());
}

}  // namespace wand
