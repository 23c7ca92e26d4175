// Roads of the stop sweep for the ways the program serves Fingerprint clocks
// that the other road lists leave out.
#include <vector>

#include "session/StopTransfers_test.h"

namespace qv::test {

std::vector<ServedRoad> FingerprintRoads() {
    return {};
}

}  // namespace qv::test
