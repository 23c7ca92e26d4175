#pragma once
// The system's requests to stop the program (SIGTERM, SIGINT, SIGHUP),
// delivered on the window thread as the Received event, in the Qt event loop
// and inside DoEvents, like a click on Exit. The signal handler only writes
// the signal number into a pipe; everything else runs on the window thread.
// One instance at a time; destroying it puts the previous actions back.
#include <signal.h>

#include <array>
#include <memory>

#include "platform/events/Event.h"

namespace events {

class SocketNotifier;

class StopSignals {
  public:
    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Raised once per signal that arrived, with its number.
    Event<int> Received;

  private:
    void Drain();

    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<SocketNotifier> notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace events
