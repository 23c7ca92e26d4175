#pragma once
// The wand's monitor: reset back to it, its version, rate and host CRC
// commands, and the install of an Intel HEX program record by record with
// the final CRC comparison.
#include <cstdint>
#include <string>

namespace wand {

class HexProgram;

class ProgramInstall {
  public:
    // 'S' soft (through the application), anything else the link's hard reset,
    // followed by the soft one where the link's hard reset cannot reach the wand.
    static bool Reset(char mode);
    static bool MonitorVersion(bool wake);
    static bool MonitorRate(uint32_t rate);
    // Installs the program file (reset done by the caller).
    static bool Install(const std::string& file);

    // Checks every record and sends the program's CRC to the monitor;
    // counts the units the program goes out in.
    static bool HostCrcCheck(HexProgram& program, unsigned* units = nullptr);
    // Sends the program unit by unit; with the count of its units, each
    // unit the wand took is told at level 0 ("EC480:<n>/<total>").
    static bool SendProgram(HexProgram& program, unsigned total = 0);
};

}  // namespace wand
