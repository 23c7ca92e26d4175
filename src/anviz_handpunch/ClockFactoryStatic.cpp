/*
 * Builds the driver for a poll-list entry and leaves connecting to the caller. The address is
 * parsed for method 4 alone, so a malformed one does not matter over USB.
 */
#include "anviz_handpunch/ClockFactoryStatic.h"

#include "comm/IPEndPointStatic.h"
#include "core/Globals.h"

namespace qv {

std::unique_ptr<AnvizClock> ClockFactoryStatic::CreateAnviz(const ClockEntry& entry) {
    auto clock = std::make_unique<AnvizClock>();
    if (Globals::ConnectionType == 4) {
        const auto endPoint = IPEndPointStatic::Parse(entry.Address(), 0);
        clock->InitNetwork(entry.Name(), endPoint->Address()->ToString(false), endPoint->Port());
    } else if (Globals::ConnectionType == 5) {
        clock->InitUsb(entry.Name());
    }
    return clock;
}

}  // namespace qv
