#pragma once
// The hand-reader communicator of the HandPunch family as the ZON dial loop
// polls a HandPunch entry of the poll list with it. The HandPunch family
// implements it and hands out the main window's one communicator through
// SessionFamilies::RsiClocks.
#include <cstdint>
#include <string>

namespace qv {

class IRsiCommunicator {
  public:
    virtual ~IRsiCommunicator() = default;

    // Opens the channel: connection type 0 Ethernet, 1 modem, 2 and 3 direct
    // serial; address is the IP address or the phone number; port the serial
    // port (unused on Ethernet); readers first to last are polled; the modem
    // string is used on a modem when not empty. True when the channel opened.
    virtual bool Connect(int32_t connectionType, const std::string& address, int32_t port, int32_t rate,
                         int16_t firstReader, int16_t lastReader, const std::string& modemInit) = 0;
    // Shows up to 32 characters on a reader's display; a negative reader is
    // the one addressed at present.
    virtual void DisplayMessage(const std::string& text, int16_t reader, int32_t value) = 0;
    // Polls the readers, yielding, until a whole round brought no record or
    // polling was stopped; each record is raised as the family's event.
    virtual void PollTillEmpty() = 0;
    // Closes the channel when one is open.
    virtual void Disconnect() = 0;
    // What the last Connect or PollTillEmpty did, for the status line
    // ("3 records collected", or why nothing came); empty when unknown.
    virtual std::string Outcome() const { return {}; }
};

}  // namespace qv
