#pragma once
// Makes the Anviz clock driver of a poll-list entry. The driver kind follows
// the program's transmission method, not the entry: 4 a network clock at the
// entry's address (and port, 0 for the SDK's own), 5 the USB clock, any other
// a driver that never connects.
#include <memory>

#include "anviz_handpunch/AnvizClock.h"
#include "core/ClockEntry.h"

namespace qv {

class ClockFactoryStatic {
  public:
    // An address that does not parse raises the parser's FormatException.
    static std::unique_ptr<AnvizClock> CreateAnviz(const ClockEntry& entry);
};

}  // namespace qv
