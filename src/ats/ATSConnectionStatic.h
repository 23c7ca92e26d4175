#pragma once
// Builds the line of an ATS clock of the poll list by the transmission
// method: modem, serial or RS-485 LAN, TCP (classic for E-Series and
// CyberSeries, TWAA for the others), nothing for any other method.
#include <memory>

#include "ats/IATSConnection.h"

namespace qv {

class ClockEntry;

class ATSConnectionStatic {
  public:
    // A TWAA address that does not parse raises FormatException
    // "Invalid Uri format <address>."; a location id outside 0-223 raises
    // ArgumentOutOfRangeException.
    static std::shared_ptr<IATSConnection> Create(const ClockEntry& clock);
};

}  // namespace qv
