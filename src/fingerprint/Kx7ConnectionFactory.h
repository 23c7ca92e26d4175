#pragma once
// The connection of a poll-list clock by the transmission method: serial on
// the program's serial port with the entry's location id as device number,
// modem (where the flow allows it) with the entry's phone number, otherwise
// Ethernet to the entry's address.
#include <memory>

namespace qv {

class ClockEntry;
class IKx7Connection;

class Kx7ConnectionFactory {
  public:
    static std::shared_ptr<IKx7Connection> Create(const ClockEntry& entry, bool modemAllowed);
};

}  // namespace qv
