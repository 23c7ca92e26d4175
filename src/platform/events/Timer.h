#pragma once
// Periodic timer of the window thread: Interval in milliseconds, Enabled,
// Start/Stop and the Elapsed event. Due times are read from the clock
// service, so under a virtual clock a timer fires inside DoEvents-based
// waits without real waiting; live, the Qt event loop fires it as well.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/events/Event.h"

namespace events {

class Timer {
  public:
    Timer() = default;
    explicit Timer(int intervalMs);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Milliseconds between ticks. Changing it while enabled starts the count
    // again. 0 keeps the timer from firing; a negative value is refused.
    int Interval() const { return intervalMs_; }
    void SetInterval(int ms);

    // Enabling starts the count from now; enabling a running timer changes
    // nothing.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }

    // True (the default): fires every Interval. False: fires once and
    // disables itself.
    bool AutoReset() const { return autoReset_; }
    void SetAutoReset(bool autoReset) { autoReset_ = autoReset; }

    // Raised on the window thread. A handler may stop, restart or destroy
    // the timer; the timer does not fire again inside its own handler (a
    // handler that yields lets the other timers run, not this one).
    Event<> Elapsed;

    // Runs `action` once, `ms` from now.
    static void SingleShot(int ms, std::function<void()> action);

    // Fires every enabled timer that is due on the clock service. DoEvents
    // calls it; so does the Qt event loop through one internal QTimer.
    static void FireDue();

  private:
    void Fire(std::chrono::steady_clock::time_point now);
    void Schedule();
    void Unschedule();
    // Sets the internal QTimer to the earliest due time (live event loop).
    static void ArmPump();

    int intervalMs_ = 0;
    bool enabled_ = false;
    bool autoReset_ = true;
    bool firing_ = false;
    std::chrono::steady_clock::time_point due_{};
    // Cleared by the destructor, so that Fire notices a handler that
    // destroyed its own timer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace events
