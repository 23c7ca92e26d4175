#pragma once
// The HandPunch session of the Auto and Call buttons (any method but the
// RS-485 LAN) and of the Host button on a modem: it makes the main window's
// RsiCommunicator, opens and checks the serial port and the clock database,
// and lets the outbound step call the due poll-list entries through the
// communicator round after round, until End or the end time. Each record
// that the communicator raises gets its reader's department and is imported.
#include <cstdint>
#include <memory>
#include <string>

#include "anviz_handpunch/RsiCommunicator.h"

namespace qv {

class RsiCommLoop {
  public:
    static void CommLoopRSI();
    // The main window's communicator (none before the first session).
    static RsiCommunicator* Communicator();
    // Imports one record of reader `address`; End when the import fails.
    static void PacketReceived(int32_t address, const std::string& record);
};

}  // namespace qv
