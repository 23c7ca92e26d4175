#pragma once
// The HandPunch readers on TCP/IP hosted round after round over the poll
// list: a socket to each reader, one data-log element, the socket closed,
// and a punch imported with the department of the reader that made it. The
// communications window shows which reader each visit asked and what it
// gave; a reader that answers as at its last visit is not shown again.
#include <cstdint>

namespace qv {

class RsiEthLoop {
  public:
    // The longest wait on a reader that answers "busy" (result 1).
    static constexpr int kBusyWaitMs = 30000;

    // selectedOnly: serve only the rows chosen to dial (the Host button passes 0).
    static void EthLoopRSI(int16_t& selectedOnly);
};

}  // namespace qv
