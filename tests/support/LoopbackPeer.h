#pragma once
// The far end of one TCP connection for a simulated clock: it listens on a
// free loopback port, accepts the first caller, hands each arrival's bytes
// to the clock and sends what the clock answers. Runs on the window thread,
// on its sockets' events.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {
class CSocketMaster;
}

namespace qv::test {

class LoopbackPeer {
  public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Starts listening; returns the port.
    int32_t Listen(std::function<void(const std::string&)> onData);
    // Nothing while no caller is connected.
    void Send(const std::string& bytes);
    bool Connected() const { return socket_ != nullptr; }

  private:
    std::unique_ptr<CSocketMaster> listener_;
    std::unique_ptr<CSocketMaster> socket_;
    std::function<void(const std::string&)> onData_;
};

}  // namespace qv::test
