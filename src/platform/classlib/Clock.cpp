/*
 * Implements the real and the virtual clock and the process-wide pointer that picks the one in
 * force. Virtual time is a fixed start plus one shared elapsed time, so the wall and steady
 * readings advance together.
 */
#include "platform/classlib/Clock.h"

#include <atomic>
#include <thread>

#include "platform/classlib/WaitCount.h"

namespace classlib {

void SystemClock::Sleep(std::chrono::nanoseconds d) {
    if (wait_count::armed) Slept(d);
    if (d.count() > 0) std::this_thread::sleep_for(d);
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wallStart, std::chrono::nanoseconds yieldStep)
    : wallStart_(wallStart), steadyStart_(std::chrono::steady_clock::now()), step_(yieldStep) {}

std::chrono::system_clock::time_point VirtualClock::WallNow() const {
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
}

std::chrono::steady_clock::time_point VirtualClock::SteadyNow() const {
    return steadyStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_);
}

void VirtualClock::Held() {
    if (!hold_) return;
    const auto start = std::chrono::steady_clock::now();
    while (hold_()) {
        // A spent hold lets time run on while hold_ stays true. Only a false answer from hold_
        // reaches the reset below the loop.
        if (holdSpent_) return;
        if (std::chrono::steady_clock::now() - start >= holdLimit_) {
            holdSpent_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    holdSpent_ = false;
}

void VirtualClock::SetWallTime(std::chrono::system_clock::time_point t) {
    // WallNow adds elapsed_ again, so it is taken off here to make the next reading t.
    wallStart_ = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
}

namespace {
SystemClock gSystemClock;
// Read by the program's other threads too.
std::atomic<Clock*> gClock{&gSystemClock};
}  // namespace

Clock& TheClock() { return *gClock.load(std::memory_order_relaxed); }

// The caller must keep the clock alive while it is installed.
void SetClock(Clock* clock) { gClock.store(clock ? clock : &gSystemClock, std::memory_order_relaxed); }

}  // namespace classlib
