/*
 * Maps the entry's connection type to a connection; under type 4 the clock type decides as well.
 */
#include "ats/ATSConnectionStatic.h"

#include "ats/ATSEthernetConnection.h"
#include "ats/ATSModemConnection.h"
#include "ats/ATSSerialConnection.h"
#include "ats/ATSTWAAConnection.h"
#include "comm/IPEndPointStatic.h"
#include "core/ClockEntry.h"

namespace qv {

std::shared_ptr<IATSConnection> ATSConnectionStatic::Create(const ClockEntry& clock) {
    switch (clock.ConnectionType()) {
        case 1:
            return NewATSModemConnection(clock.LocationId(), clock.Name(), clock.ComPort(), clock.Address());
        case 2:
        // Both types are built alike from the com port; the entry's address plays no part.
        case 3:
            return NewATSSerialConnection(clock.LocationId(), clock.Name(), clock.ComPort());
        case 4:
            if (clock.ClockType() == 2 || clock.ClockType() == 6)
                return NewATSEthernetConnection(clock.LocationId(), clock.Name(), clock.Address());
            return NewATSTWAAConnection(IPEndPointStatic::Parse(clock.Address(), 0));
        default:
            // Callers must be ready for null: a type outside 1 to 4 has no connection.
            return nullptr;
    }
}

}  // namespace qv
