#pragma once
// The far end of one TCP connection for a simulated clock: it listens on a
// free loopback port, serves the first caller (a later one is noted and
// closed at once), hands each arrival's bytes
// to the clock and sends what the clock answers. Runs on the window thread,
// on its sockets' events.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/ArrivalLog.h"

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
    // Each answer goes out this long after it was given (a slow clock).
    void SetSendDelay(std::chrono::milliseconds delay) { sendDelay_ = delay; }
    bool Connected() const { return socket_ != nullptr; }
    // What the caller sent, as it arrived.
    std::vector<Arrival> ReceivedLog() const { return arrivals_.Log(); }
    // When each caller was accepted: the first, and any later one, which is
    // closed at once (one caller is served).
    std::vector<std::chrono::steady_clock::time_point> Connects() const { return arrivals_.Connects(); }

  private:
    std::unique_ptr<CSocketMaster> listener_;
    std::unique_ptr<CSocketMaster> socket_;
    std::function<void(const std::string&)> onData_;
    ArrivalLog arrivals_;
    std::chrono::milliseconds sendDelay_{0};
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> delayed_;
    // Looks at the connection each millisecond, so an arrival's "after" is close.
    events::Timer looking_{1};
};

}  // namespace qv::test
