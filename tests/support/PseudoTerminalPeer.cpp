/*
 * Each timer tick drains the master side and, if bytes came, writes the peer's answer back unless
 * it is empty.
 */
#include "tests/support/PseudoTerminalPeer.h"

#include "platform/events/Timer.h"
#include "tests/support/PseudoTerminal.h"

namespace qv::test {

PseudoTerminalPeer::PseudoTerminalPeer(PseudoTerminal& pty, Peer peer) : timer_(std::make_unique<events::Timer>(1)) {
    // The lambda holds pty by reference, so pty must outlive this object.
    timer_->Elapsed.Connect([&pty, peer = std::move(peer)] {
        const std::string bytes = pty.ReadAvailable();
        if (bytes.empty()) return;
        const std::string answer = peer(bytes);
        if (!answer.empty()) pty.Write(answer);
    });
    timer_->Start();
}

PseudoTerminalPeer::~PseudoTerminalPeer() = default;

}  // namespace qv::test
