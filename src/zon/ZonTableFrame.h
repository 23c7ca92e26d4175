#pragma once
// The validation-table frames that the program sends a ZON terminal (over the
// serial line, the modem and TCP alike), and the check character that guards
// the terminal's lines and these frames.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class ZonTableFrame {
  public:
    // XOR of the codes of every character, as one byte.
    static char Lrc(std::string_view text);
    // The last character equals the Lrc of the ones before it; the empty line fails.
    static bool CheckLrc(std::string_view line);
    // STX, SOH, data, ETX and the Lrc of SOH, data and ETX; no line end.
    static std::string Build(std::string_view data);
    // The data of a table's first frame: FS and the level name ("LEVEL1").
    static std::string OpeningData(std::string_view level);
    // The terminal's reply to every table frame: STX, ACK and code 4.
    static std::string RowAcknowledgement();
};

}  // namespace qv
