#pragma once
// The ATS session of the Auto and Call buttons: the poll-list entries called
// one after the other over a modem, a serial line or TCP; each clock read to
// its end of data into a punch file of the call, an E-Series then given its
// hours, and the call ended through the main window.
#include <cstdint>
#include <string>

#include "ats/AtsSessionSteps.h"

namespace qv {

class ATSClockInfo;
class AtsAutoStatus;
class IATSPacketParser;
class IPollList;
class TCDPacket;

class AtsCommLoop {
  public:
    // Packets read in one call before the read is cut short: a clock that
    // keeps sending would hold the session for ever. The rest stays on the
    // clock for the next call. Tests lower it.
    static inline int32_t MaxPacketsPerCall = 10000;

    // Runs until the session ends (End, the end time, the end of the Call list,
    // or a port that does not open).
    static void CommLoopATS();
    // One round for the current entry: due check (Auto, which shows what it
    // waits for), call, retry or next entry.
    static void OutBoundATS(AtsAutoStatus& autoStatus);
    // Reads the connected clock into a new punch file and ends the call,
    // whatever happened after the first packet was acknowledged. A punch that
    // cannot be stored is kept raw in BADPUNCH.TXT and the read goes on; one
    // that cannot be kept there either is refused and the read stops.
    static void UploadATS(ATSClockInfo& clock);
    // The last character is EOT and the two before it check everything before them.
    static bool CheckATSPacket(const std::string& packet);

  private:
    // Only the modem and the serial line use the window's serial port.
    static bool UsesSerialPort();
    // A modem, serial or RS-485 line, where the clock may send a packet again
    // because its acknowledgement was lost.
    static bool AcknowledgementsCanBeLost();
    static void OpenPort();
    // What the call gave: "no connection", or the records taken.
    static std::string Call(IPollList& grid);
    static void ReadPackets(ATSClockInfo& clock, IATSPacketParser& parser);
    // The packet stored in the punch file (written and synced), or kept
    // elsewhere, before the clock may let go of it.
    static AtsSessionSteps::Kept Keep(const std::string& name, const std::string& packet, IATSPacketParser& parser);
    static AtsSessionSteps::Kept StorePunch(const std::string& name, const std::string& packet, const TCDPacket& punch);
    static void UpdateHours(ATSClockInfo& clock);
    // The punch file of a call that put no record in it, already out of the import.
    static void RemoveEmptyPunchFile(const std::string& name, const std::string& file);
};

}  // namespace qv
