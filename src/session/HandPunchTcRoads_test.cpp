// Roads of the stop sweep for the ways the program serves HandPunch readers and TC100/TC200 clocks
// that the other road lists leave out.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> HandPunchTcRoads() {
    return {};
}

}  // namespace qv::test
