#pragma once
// Virtual time that moves only when the code sleeps. A wait that yields to the
// message loop without ever sleeping burns a whole core live; here it would
// never end, so after `limit` yields in a row without a sleep between them
// the clock raises SpinDetected out of the yield.
#include <chrono>
#include <stdexcept>

#include "platform/classlib/Clock.h"

namespace qv::test {

struct SpinDetected : std::runtime_error {
    SpinDetected() : std::runtime_error("a wait yields without sleeping") {}
};

class SpinGuardClock final : public classlib::Clock {
  public:
    explicit SpinGuardClock(
        std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::now(), int limit = 1000)
        : time_(wallStart, std::chrono::nanoseconds(0)), limit_(limit) {}

    std::chrono::system_clock::time_point WallNow() const override { return time_.WallNow(); }
    std::chrono::steady_clock::time_point SteadyNow() const override { return time_.SteadyNow(); }
    void Sleep(std::chrono::nanoseconds d) override {
        yieldsWithoutSleep_ = 0;
        time_.Sleep(d);
    }
    void OnYield() override {
        if (++yieldsWithoutSleep_ > limit_) {
            yieldsWithoutSleep_ = 0;
            throw SpinDetected();
        }
    }
    void Advance(std::chrono::nanoseconds d) { time_.Advance(d); }

  private:
    classlib::VirtualClock time_;
    int limit_;
    int yieldsWithoutSleep_ = 0;
};

}  // namespace qv::test
