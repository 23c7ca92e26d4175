#pragma once
// Virtual time for a code under test that waits on the clock service while
// a simulated peer sits behind a pseudo-terminal on the same thread: every
// sleep or yield advances virtual time and lets the peers serve their line.
// A pseudo-terminal hands bytes over through a kernel worker, so for a short
// stretch after the last traffic an idle turn also waits (in real time, at
// most 1 ms) for bytes to come through; long silences pass at once.
#include <chrono>
#include <functional>
#include <vector>

#include "platform/classlib/Clock.h"

namespace qv::test {

class PumpedClock final : public classlib::Clock {
  public:
    // Serves the peer's line; returns true when bytes moved either way.
    using Pump = std::function<bool()>;

    PumpedClock();
    // `fd` is polled while waiting for bytes to come through.
    void AddPump(int fd, Pump pump);
    // The peers are gone (their lines closed).
    void ClearPumps() { pumps_.clear(); }

    std::chrono::system_clock::time_point WallNow() const override { return virtual_.WallNow(); }
    std::chrono::steady_clock::time_point SteadyNow() const override { return virtual_.SteadyNow(); }
    void Sleep(std::chrono::nanoseconds d) override;
    void OnYield() override { Sleep(std::chrono::milliseconds(1)); }

    void SetWallTime(std::chrono::system_clock::time_point t) { virtual_.SetWallTime(t); }

  private:
    void Serve();

    classlib::VirtualClock virtual_;
    std::vector<std::pair<int, Pump>> pumps_;
    std::chrono::steady_clock::time_point lastTraffic_;
};

}  // namespace qv::test
