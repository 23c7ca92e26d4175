#pragma once
// The pause between two rounds of a session loop: the window is served all
// the while, and End or the window's closing cuts it short.
#include <chrono>
#include <string>

namespace qv {

class SessionRest {
  public:
    // Serves the window between short sleeps until `duration` has passed or
    // the session is to stop (End, or the window closing). The step names the
    // pause in the trace of a failed yield. False when stopped.
    static bool For(std::chrono::milliseconds duration, const std::string& step);
    // Whether the session is to stop (End, or the window closing).
    static bool Stopping();
};

}  // namespace qv
