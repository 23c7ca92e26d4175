#pragma once
// The system's requests to stop the program (SIGTERM, SIGINT, SIGHUP),
// delivered on the window thread as the Received event, in the Qt event loop
// and inside DoEvents, like a click on Exit. The signal handler only writes
// the signal number into a pipe; everything else runs on the window thread.
// One instance at a time; destroying it puts the previous actions back.
//
// A stop must end the program even when the window thread no longer serves
// its stop: a signal that comes while the same signal still waits to be
// handled, or any signal once EndOnNextSignal is armed (the program has
// already closed its window), ends the process at once with exit code
// 128 + the signal's number, as a shell reports a process a signal ended.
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

    // Armed: the next signal ends the process in the handler itself, since
    // nothing is left to handle it (the window is closed).
    void EndOnNextSignal(bool armed);
    // Raises Received now for the signals that came and wait, without
    // serving any other event: for a caller between steps that do not yield.
    void DeliverPending() { Drain(); }
    // The same for the instance in force, and only when a signal waits (no
    // system call otherwise): for a check that must hear a stop before it
    // writes to a device, between two yields of the loop.
    static void DeliverWaiting();

  private:
    void Drain();

    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<SocketNotifier> notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
    StopSignals* previousInstance_ = nullptr;
};

}  // namespace events
