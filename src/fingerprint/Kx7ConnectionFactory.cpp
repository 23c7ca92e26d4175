/*
 * Turns the global transmission settings and a poll entry into a link that is set up but not yet
 * connected; Connect is left to the caller. Settings are read at each call, so a later change does
 * not touch links already made.
 */
#include "fingerprint/Kx7ConnectionFactory.h"

#include "core/ClockEntry.h"
#include "core/Globals.h"
#include "fingerprint/Kx7EthernetConnection.h"
#include "fingerprint/Kx7ModemConnection.h"
#include "fingerprint/Kx7SerialConnection.h"

namespace qv {

std::shared_ptr<IKx7Connection> Kx7ConnectionFactory::Create(const ClockEntry& entry, bool modemAllowed) {
    if (Globals::ConnectionType == 2) {
        auto serial = std::make_shared<Kx7SerialConnection>();
        serial->Init(Globals::CommPort, entry.LocationId());
        return serial;
    }
    // Without modemAllowed, type 1 falls through to Ethernet.
    if (Globals::ConnectionType == 1 && modemAllowed) {
        auto modem = std::make_shared<Kx7ModemConnection>();
        modem->Init(Globals::CommPort, entry.LocationId(), entry.Address(), Globals::InitString);
        return modem;
    }
    auto ethernet = std::make_shared<Kx7EthernetConnection>();
    ethernet->Init(entry.Address());
    return ethernet;
}

}  // namespace qv
