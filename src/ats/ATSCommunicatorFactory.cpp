/*
 * Chooses the protocol from the clock's entry: types 2 and 6, and every type on connection 1, get
 * the classic communicator, all others TWAA; a null entry raises.
 */
#include "ats/ATSCommunicatorFactory.h"

#include "ats/ATSClassicCommunicator.h"
#include "ats/ATSTWAACommunicator.h"
#include "core/ClockEntry.h"
#include "platform/classlib/Exception.h"

namespace qv {

std::shared_ptr<ATSCommunicator> ATSCommunicatorFactory::Create(const std::shared_ptr<const ClockEntry>& clock) {
    if (!clock) throw classlib::ArgumentNullException("Clock", "Clock cannot be Nothing.");
    if (clock->ClockType() == 2 || clock->ClockType() == 6 || clock->ConnectionType() == 1)
        return NewATSCommunicator(*clock);
    return NewATSTWAACommunicator(clock);
}

}  // namespace qv
