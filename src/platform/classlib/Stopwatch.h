#pragma once
// Measures intervals on the clock service's steady time, so that a test's
// virtual clock drives it.
#include <chrono>
#include <cstdint>

namespace classlib {

class Stopwatch {
  public:
    static Stopwatch StartNew();

    void Start();
    void Stop();
    // Stops and clears the elapsed time.
    void Reset();
    // Clears the elapsed time and starts.
    void Restart();

    bool IsRunning() const { return running_; }
    std::chrono::nanoseconds Elapsed() const;
    int64_t ElapsedMilliseconds() const;

  private:
    bool running_ = false;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::nanoseconds banked_{0};
};

}  // namespace classlib
