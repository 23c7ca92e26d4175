#pragma once
// The one clock service that every wait, stopwatch, timer, time-out and
// "now" reads. Tests install a VirtualClock so that long time-outs pass at
// once along the same code path that runs live.
#include <chrono>
#include <functional>

namespace classlib {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time, for dates and "now".
    virtual std::chrono::system_clock::time_point WallNow() const = 0;
    // Steady time, for intervals and time-outs.
    virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;
    // Pauses the calling thread. A virtual clock advances instead.
    virtual void Sleep(std::chrono::nanoseconds d) = 0;
    // Called once per turn of a yielding wait (DoEvents). The system clock
    // does nothing; a virtual clock advances by its step.
    virtual void OnYield() {}
};

// The system's real clock (the stop sweep's hook runs one ahead of it, see
// WaitCount.h: still a system clock to the waits).
class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point WallNow() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point SteadyNow() const override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::nanoseconds d) override;
};

// Virtual time for tests: never sleeps. Sleep and OnYield move both the wall
// and the steady time forward.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::now(),
                          std::chrono::nanoseconds yieldStep = std::chrono::milliseconds(1));
    std::chrono::system_clock::time_point WallNow() const override;
    std::chrono::steady_clock::time_point SteadyNow() const override;
    void Sleep(std::chrono::nanoseconds d) override {
        Held();
        Advance(d);
    }
    void OnYield() override {
        Held();
        Advance(step_);
    }

    void Advance(std::chrono::nanoseconds d) { elapsed_ += d; }
    // Moves the wall time to t without moving the steady time.
    void SetWallTime(std::chrono::system_clock::time_point t);
    void SetYieldStep(std::chrono::nanoseconds step) { step_ = step; }
    // Sleep and OnYield keep the time still while `hold` is true, so that
    // what a test's peer does in real time (the kernel's loopback delivery
    // on a loaded machine) is not outrun. At most `limit` of real time at a
    // stretch; after that no hold until `hold` has been false once.
    void SetHold(std::function<bool()> hold, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        hold_ = std::move(hold);
        holdLimit_ = limit;
    }

private:
    void Held();

    std::chrono::system_clock::time_point wallStart_;
    std::chrono::steady_clock::time_point steadyStart_;
    std::chrono::nanoseconds elapsed_{0};
    std::chrono::nanoseconds step_;
    std::function<bool()> hold_;
    std::chrono::milliseconds holdLimit_{0};
    bool holdSpent_ = false;
};

// The clock in force (the system clock unless one was installed).
Clock& TheClock();
// Installs a clock; nullptr puts the system clock back. Not owned.
void SetClock(Clock* clock);

// Installs a clock for the life of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace classlib
