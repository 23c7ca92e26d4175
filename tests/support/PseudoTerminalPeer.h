#pragma once
// Serves a simulated peer on the master side of a PseudoTerminal from a timer
// of the window thread, every millisecond: what the code wrote goes to the
// peer, its answer back on the line. It runs inside the code's own waits.
#include <functional>
#include <memory>
#include <string>

namespace events {
class Timer;
}

namespace qv::test {

class PseudoTerminal;

class PseudoTerminalPeer {
  public:
    using Peer = std::function<std::string(const std::string& bytes)>;

    PseudoTerminalPeer(PseudoTerminal& pty, Peer peer);
    ~PseudoTerminalPeer();
    PseudoTerminalPeer(const PseudoTerminalPeer&) = delete;
    PseudoTerminalPeer& operator=(const PseudoTerminalPeer&) = delete;

  private:
    std::unique_ptr<events::Timer> timer_;
};

}  // namespace qv::test
