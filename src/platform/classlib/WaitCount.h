#pragma once
// A test hook that every wait the program enters calls once at its start
// (the message loop's waits, the pauses, a serial or socket read with a
// time limit): the stop sweep raises a stop at the N-th wait, to prove that
// each wait ends on a stop. Armed from the environment at start-up:
//   QV_STOP_AT_WAIT  N, the wait that raises the stop (none when not set)
//   QV_STOP_HOW      "sigterm" (the default), "end" or "close"
//   QV_STOP_SITE     a file that gets the wait's name and who called it
// Not armed, a wait pays one branch.
#include <chrono>
#include <functional>
#include <string>

namespace classlib {

enum class StopHow { Sigterm, End, Close };

namespace wait_count {
// The wait that raises the stop; 0 when not armed.
extern long armedAt;
void Count(const char* wait);
}  // namespace wait_count

// At the top of each wait, with its name.
inline void WaitStarts(const char* wait) {
    if (wait_count::armedAt > 0) wait_count::Count(wait);
}

// Arms the hook in this process (a test that runs the program in itself);
// 0 disarms it. The count starts again.
void ArmWaitStop(long n, StopHow how, const std::string& siteFile);
// Waits entered since the hook was armed.
long WaitsCounted();

// The program has taken the raised stop in (the SIGTERM handled, the posted
// End or close run): the moment goes to "<site file>.heard", once. What the
// program sends after it is sent after the stop.
void NoteStopHeard();

// Raises End or the window's close: set by the program once its window is
// up; it must post the stop, not run it inside the wait. Without it, a stop
// of those kinds is raised as SIGTERM.
void SetWaitStopper(std::function<void(StopHow)> stopper);

}  // namespace classlib
