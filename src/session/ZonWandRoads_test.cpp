// Roads of the stop sweep for the ways the program serves ZON/Tranz clocks and the Pellium wand
// that the other road lists leave out.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> ZonWandRoads() {
    return {};
}

}  // namespace qv::test
