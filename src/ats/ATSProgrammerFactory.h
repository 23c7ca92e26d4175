#pragma once
// The programmer of an ATS clock type, bound to its communicator: 7 Prodigy,
// 6 CyberSeries, 2 E-Series; nothing for other types.
#include <cstdint>
#include <memory>

#include "ats/IATSProgrammer.h"

namespace qv {

class ATSCommunicator;

class ATSProgrammerFactory {
  public:
    static std::shared_ptr<IATSProgrammer> GetProgrammer(int32_t clockType,
                                                         const std::shared_ptr<ATSCommunicator>& communicator);
};

}  // namespace qv
