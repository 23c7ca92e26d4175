/*
 * Measures time as a banked total from finished runs plus the span since the last start, so
 * reading it never stops the watch.
 */
#include "platform/classlib/Stopwatch.h"

#include "platform/classlib/Clock.h"

namespace classlib {

Stopwatch Stopwatch::StartNew() {
    Stopwatch w;
    w.Start();
    return w;
}

void Stopwatch::Start() {
    // Starting a running watch must not move started_, or the time since then would be lost.
    if (running_) return;
    started_ = TheClock().SteadyNow();
    running_ = true;
}

void Stopwatch::Stop() {
    if (!running_) return;
    banked_ += TheClock().SteadyNow() - started_;
    running_ = false;
}

void Stopwatch::Reset() {
    running_ = false;
    banked_ = std::chrono::nanoseconds{0};
}

void Stopwatch::Restart() {
    Reset();
    Start();
}

std::chrono::nanoseconds Stopwatch::Elapsed() const {
    if (!running_) return banked_;
    return banked_ + (TheClock().SteadyNow() - started_);
}

int64_t Stopwatch::ElapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed()).count();
}

}  // namespace classlib
