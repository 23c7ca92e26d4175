// Roads of the stop sweep for the ways the program serves ATS clocks
// that the other road lists leave out.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> AtsRoads() {
    return {};
}

}  // namespace qv::test
