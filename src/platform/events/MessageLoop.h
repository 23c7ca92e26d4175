#pragma once
// The window thread's message loop as the system's code sees it. A session is
// one long call on the window thread that keeps the window alive by yielding
// here; buttons, timers and socket notifications run inside those yields.
#include <chrono>
#include <exception>
#include <functional>

namespace events {

// Makes sure a Qt application object exists: the program and the window
// tests create their QApplication first; otherwise a QCoreApplication is
// made on first use and kept for the rest of the process.
void EnsureApplication();

// Handles the pending window, timer and socket events, then returns. Each
// call is one yield of the clock service (a virtual clock steps forward).
void DoEvents();

// Handles what the window system has sent (a window's showing, its size) and
// the posted events, no timer, socket or input: a window just shown paints
// now, before the work that follows it turns the loop.
void Paint();

// The stops that end every wait below: the program's (its close, a stop
// signal) and End's, which holds until the session End ended has returned.
// The program sets them (SessionState refers to these flags); the platform
// knows no session, and a wait hears them without being told of one. The
// waits below the loop hear them too: linked in, the loop serves their turns
// (classlib::WaitTurn) with DoEvents and StopDue.
struct Stop {
    static inline bool program = false;
    static inline bool end = false;
};
// Whether a stop is raised now.
inline bool StopDue() {
    return Stop::program || Stop::end;
}

// Yields (DoEvents, then a 1 ms sleep of the clock service) until `done`
// returns true, a stop is raised or `timeout` has passed on the clock
// service. Returns the last result of `done`. A timeout of 0 or less tests
// once, without yielding.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// As WaitUntil, for a condition that only a handler can make true (End, a
// stop signal, a timer, a socket): on the system clock the thread sleeps
// until an event comes or the time is over, instead of turning every
// millisecond. A condition on a device that sends no event (bytes waiting on
// a serial port) needs WaitUntil. Under a virtual clock it is WaitUntil.
bool Rest(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The same waits running on through a stop, for the few that a stop's own
// teardown needs (End's hang-up of the modem, an acknowledgement that must
// leave before the port closes): each caller says why. Still bounded.
bool WaitUntilThroughStop(const std::function<bool()>& done, std::chrono::milliseconds timeout);
bool RestThroughStop(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A handler that the message loop runs (a timer's, a socket's, a button's)
// and that fails must not end the program: its failure goes to the sink,
// which the main window sets to show and log it and end the session. Without
// a sink the failure is written to standard error.
using FailureSink = std::function<void(const std::exception&)>;
void SetFailureSink(FailureSink sink);
// Hands a failure to the sink; a failure of the sink itself is dropped.
void ReportFailure(const std::exception& failure);
// Runs the handler; what it throws goes to ReportFailure. The handler counts
// as on the stack (a HandlerScope) while it runs.
void RunGuarded(const std::function<void()>& handler);

// A handler of the window thread on the stack: a session runs inside one and
// yields, so another handler (a stop, a close) may run nested within it and
// must not free what the one below still holds. Such work waits for
// WhenUnwound.
class HandlerScope {
  public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};
// How many handlers are on the stack now.
int HandlerDepth();
// Runs the work once no handler is on the stack: at once when none is, else
// when the outermost returns, in the order given. A failure goes to ReportFailure.
void WhenUnwound(std::function<void()> work);

}  // namespace events
