#pragma once
// Host mode of ZON terminals on the RS-485 multidrop line: the main window's
// loop that opens the line, makes one Zon540Communicator per terminal id and
// polls them round robin until End, and the status lines of the events of the
// communicator being polled. Runs on the window thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zon/Zon540Communicator.h"
#include "zon/Zon540CommunicatorEvents.h"

namespace serial {
class ISerialPort;
}

namespace qv {

struct SessionFamilies;

class ZonLanLoop : public Zon540CommunicatorEvents {
  public:
    // The main window's one loop.
    static ZonLanLoop& Instance();
    // Sets the session table's LANLoop to Instance().
    static void Register(SessionFamilies& families);

    // Prepares and opens the port for the line with the settings text; true
    // when it is open afterwards. The reason of a failure goes to error.
    static bool OpenCommPort(serial::ISerialPort& port, const std::string& settings, std::string& error);

    // The session: returns when End has stopped it (after the round in hand),
    // or at once when the port does not open.
    void LANLoop();

    // The communicator being polled; nullptr outside the loop.
    Zon540Communicator* Current485Clock() const { return current_; }

    // --- what the main window shows of the communicator's events ---

    void HoursRequested(int16_t terminalId, int32_t badge, double hours) override;
    void InvalidPacketFormat(int16_t terminalId, const std::string& payload) override;
    void PacketWriteFailure(int16_t terminalId, const std::string& payload) override;
    void PacketWriteSuccess(int16_t terminalId, const std::string& payload) override;
    void ProtocolResetReply(int16_t terminalId) override;
    void ProtocolResetRequested(int16_t terminalId) override;
    void SequenceFailure(int16_t terminalId, int16_t expected, int16_t received) override;
    void UnknownPacketReceived(int16_t terminalId, const std::string& packet) override;

    // " Wakeup/Unknown packet received: " and the packet: "!" to "{" as
    // themselves, every other character as "/x" and two upper-case hex digits.
    static std::string UnknownPacketText(const std::string& packet);

  private:
    // The clock database of the current company, or nullptr after the two
    // event-log entries of the failure.
    static std::shared_ptr<dao::Database> OpenClockDatabase();

    Zon540Communicator* current_ = nullptr;
};

}  // namespace qv
