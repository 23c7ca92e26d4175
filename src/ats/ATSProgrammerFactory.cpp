/*
 * Maps a clock type number to a new programmer on each call and binds it to the communicator
 * before handing it out.
 */
#include "ats/ATSProgrammerFactory.h"

#include "ats/ATSProgrammerCS.h"
#include "ats/ATSProgrammerES.h"
#include "ats/ATSProgrammerProdigy.h"

namespace qv {

std::shared_ptr<IATSProgrammer> ATSProgrammerFactory::GetProgrammer(
    int32_t clockType, const std::shared_ptr<ATSCommunicator>& communicator) {
    std::shared_ptr<IATSProgrammer> programmer;
    switch (clockType) {
        case 7: programmer = std::make_shared<ATSProgrammerProdigy>(); break;
        case 6: programmer = std::make_shared<ATSProgrammerCS>(); break;
        case 2: programmer = std::make_shared<ATSProgrammerES>(); break;
        // Returns before Init, so an unknown type gives null whatever the communicator is.
        default: return nullptr;
    }
    programmer->Init(communicator);
    return programmer;
}

}  // namespace qv
