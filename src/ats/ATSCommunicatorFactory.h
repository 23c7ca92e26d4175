#pragma once
// Chooses an ATS clock's communicator: the classic protocol for E-Series and
// CyberSeries clocks and for every clock reached by modem, TWAA otherwise.
#include <memory>

#include "ats/ATSCommunicator.h"

namespace qv {

class ClockEntry;

class ATSCommunicatorFactory {
  public:
    // The communicator's errors of creation reach the caller (a TWAA
    // communicator refuses a line that is not TCP).
    static std::shared_ptr<ATSCommunicator> Create(const std::shared_ptr<const ClockEntry>& clock);
};

}  // namespace qv
