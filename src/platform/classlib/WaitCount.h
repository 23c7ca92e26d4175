#pragma once
// Test hooks on the window thread's waits. Every wait the program enters
// (the message loop's waits, the pauses, a serial or socket read with a time
// limit) holds a WaitScope while it waits; a wait that is only begun here and
// ends in a handler (a timer, a socket) marks its start with WaitMark.
//
// The stop sweep raises a stop at a chosen wait, to prove that each wait ends
// on a stop; the watch fails a test run whose window thread blocks outside a
// counted wait, or stays in a wait after a stop was due. Armed from the
// environment at start-up:
//   QV_STOP_AT_WAIT  N, the wait that raises the stop (none when not set)
//   QV_STOP_AT_SITE  the site (see QV_WAIT_TRACE) whose first wait raises it,
//   QV_STOP_AFTER    and, when set, the site that must come just before it
//   QV_STOP_HOW      "sigterm" (the default), "end" or "close"
//   QV_STOP_SITE     a file that gets the wait's name and who called it
//   QV_WAIT_TRACE    a file that gets one line for each wait entered: its site
//   QV_WAIT_WATCH    a file that gets the watch's findings (none: no watch)
// Not armed, a wait pays one branch at its start and one at its end.
#include <chrono>
#include <functional>
#include <string>

namespace classlib {

enum class StopHow { Sigterm, End, Close };

// Where a wait is written, as std::source_location gives it; made from the
// compiler's builtins, which the fuzzing build's clang has where it lacks
// std::source_location.
class WaitPlace {
  public:
    static constexpr WaitPlace Current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return WaitPlace(file, line);
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return line_; }

  private:
    constexpr WaitPlace(const char* file, unsigned line) : file_(file), line_(line) {}
    const char* file_;
    unsigned line_;
};

namespace wait_count {
// Whether any hook is armed.
extern bool armed;
void Enter(const char* wait, bool throughStop, const WaitPlace& where);
void Leave();
void Mark(const char* wait, const WaitPlace& where);
void EnterTurn();
void LeaveTurn();
void Idle(bool idle);
void RunsOn();
void OnTheDisk(bool on);
}  // namespace wait_count

// Around a call that puts the program's data on the disk (a sync): the
// thread's time in it is the disk's, the kernel's work on the CPU for it too.
class DiskScope {
  public:
    DiskScope() {
        if (wait_count::armed) wait_count::OnTheDisk(entered_ = true);
    }
    ~DiskScope() {
        if (entered_) wait_count::OnTheDisk(false);
    }
    DiskScope(const DiskScope&) = delete;
    DiskScope& operator=(const DiskScope&) = delete;

  private:
    bool entered_ = false;
};

// A counted wait on the stack, from its start to its end. One that runs on
// through a stop (a stop's own teardown) says so; it must begin after the stop.
class WaitScope {
  public:
    WaitScope() = default;
    [[nodiscard]] explicit WaitScope(const char* wait, bool throughStop = false,
                                     const WaitPlace& where = WaitPlace::Current()) {
        Begin(wait, throughStop, where);
    }
    // For a wait found only part way through the work (a full output queue).
    void Begin(const char* wait, bool throughStop = false,
               const WaitPlace& where = WaitPlace::Current()) {
        if (!wait_count::armed || entered_) return;
        entered_ = true;
        wait_count::Enter(wait, throughStop, where);
    }
    ~WaitScope() {
        if (entered_) wait_count::Leave();
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

  private:
    bool entered_ = false;
};

// The wait in progress runs on through the stop that is due, by design (the
// grace a reply in flight gets): said where the stop is first seen.
inline void WaitRunsOnThroughStop() {
    if (wait_count::armed) wait_count::RunsOn();
}

// A wait that begins here and ends in a handler of the message loop: counted
// (the sweep may stop there), never on the stack.
inline void WaitMark(const char* wait, const WaitPlace& where = WaitPlace::Current()) {
    if (wait_count::armed) wait_count::Mark(wait, where);
}

// One turn of the message loop (DoEvents): its handlers run outside the wait
// below them.
class WaitTurnScope {
  public:
    WaitTurnScope() {
        if ((entered_ = wait_count::armed)) wait_count::EnterTurn();
    }
    ~WaitTurnScope() {
        if (entered_) wait_count::LeaveTurn();
    }
    WaitTurnScope(const WaitTurnScope&) = delete;
    WaitTurnScope& operator=(const WaitTurnScope&) = delete;

  private:
    bool entered_;
};

// Arms the stop at the N-th wait in this process (a test that runs the
// program in itself); 0 disarms it. The count starts again.
void ArmWaitStop(long n, StopHow how, const std::string& siteFile);
// Arms the stop at the first wait of a site (after the site `after`, when
// not empty); an empty site disarms it.
void ArmSiteStop(const std::string& site, const std::string& after, StopHow how, const std::string& siteFile);
// Writes each wait's site to `file` (empty: no more), as QV_WAIT_TRACE.
void ArmTrace(const std::string& file);
// Waits entered since the hook was armed.
long WaitsCounted();

// Starts the watch on the calling thread (the window thread), its findings
// written to `reportFile` and standard error; an empty name ends it.
void ArmWatch(const std::string& reportFile);
// A test's own work on the window thread (serving a simulated clock in the
// program's process): the watch does not count it as the program's time.
class NotWatched {
  public:
    NotWatched();
    ~NotWatched();
    NotWatched(const NotWatched&) = delete;
    NotWatched& operator=(const NotWatched&) = delete;

  private:
    bool was_;
};
// Whether a stop is due now (read by the watch from its own thread): the
// message loop sets it.
void SetStopProbe(bool (*probe)());
// A clock sleep on the window thread: one longer than a millisecond outside
// a counted wait is a finding of the watch.
void Slept(std::chrono::nanoseconds d);
// The program has taken the raised stop in (the SIGTERM handled, the posted
// End or close run): the moment goes to "<site file>.heard", once, with the
// count of event rows the program had added by then. What the program sends
// or writes after it comes after the stop.
void NoteStopHeard(long rowsAdded);

// After End the program stays open a while, quiet, before Exit. That time
// passes on the program's clock run ahead of the system's: each call moves it
// `by` further (a system clock still, so that the waits rest as they do
// live); what would fall due in the time comes at once. Re-arming the stop
// puts the wall time back (the steady time stays ahead: it never goes back).
// Under a clock a test installed, nothing moves.
void RunClockAhead(std::chrono::nanoseconds by);
// The session End ended is idle and the quiet time begins: the moment goes to
// "<site file>.quiet", once. What the program begins after it is new work.
void NoteQuietAfterEnd();

// Raises End or the window's close: set by the program once its window is
// up; it must post the stop, not run it inside the wait. Without it, a stop
// of those kinds is raised as SIGTERM.
void SetWaitStopper(std::function<void(StopHow)> stopper);

}  // namespace classlib
