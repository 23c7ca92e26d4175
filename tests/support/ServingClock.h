#pragma once
// Virtual time that serves a simulated peer in every wait: each Sleep or
// yield of the code under test first calls the peer
// (SimulatedFpTerminal::Serve), which so sees what was written at the time
// it was written, then advances the virtual clock. A peer behind a
// pseudo-terminal answers inside the code's own waits, on the test's thread.
#include <functional>

#include "platform/classlib/Clock.h"

namespace qv::test {

class ServingClock final : public classlib::Clock {
  public:
    explicit ServingClock(std::function<void()> serve) : serve_(std::move(serve)) {}

    std::chrono::system_clock::time_point WallNow() const override { return virtual_.WallNow(); }
    std::chrono::steady_clock::time_point SteadyNow() const override { return virtual_.SteadyNow(); }
    void Sleep(std::chrono::nanoseconds d) override {
        serve_();
        virtual_.Advance(d);
    }
    void OnYield() override {
        serve_();
        virtual_.OnYield();
    }

  private:
    classlib::VirtualClock virtual_;
    std::function<void()> serve_;
};

}  // namespace qv::test
