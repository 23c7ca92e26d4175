#pragma once
// What the two ATS session loops share: running a step whose failure must
// not stop the loop, the main window, the pause between turns, the reports of
// a port that cannot be opened and of a punch that could not be stored, the
// transfer-schedule stepping and the end time of an automatically started
// session.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv {

class IMainWindow;

class AtsSessionSteps {
  public:
    // The registered main window (RuntimeError 91 without one).
    static IMainWindow& Window();
    // Runs the step; a failure is traced under the step's name (debug log,
    // and the event log the first time in the session) and the loop goes on.
    static void Quietly(const std::string& step, const std::function<void()>& body);
    // A line of the communications window; {0} is now.
    static void Log(const std::string& format, std::vector<classlib::Variant> values = {});
    // The pause between two turns of a loop: the window is served meanwhile
    // and End or the unload cuts it short.
    static void Pause(std::chrono::milliseconds length);

    // An ATS session runs while one of these lives: the waits on its clocks
    // then end as soon as it is asked to stop.
    class Running {
      public:
        Running();
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };
    // The running ATS session was asked to stop (End), or the window unloads.
    // Outside a session (the configuration window) only the unloading counts,
    // since the stop flag of the last session stays set.
    static bool StopRequested();
    // A wait on a clock: the window is served, and a stop cuts it short.
    static void WaitOnClock(double seconds);
    // An hours update that did not go through, in the window and the event
    // log: "Hours Update Failed", or "Hours Update Stopped" when a stop ended it.
    static void HoursNotUpdated(const std::string& cause);

    // "No connection." and the cause a connection gave, as one text.
    static std::string NoConnection(const std::string& cause);

    // "COM2 (/dev/ttyS1)": the port as a person finds it in the setup and on the machine.
    static std::string PortName(int32_t port);
    // A port the session cannot open: an event row always; a box naming the
    // device when a person started the session, a line of the communications
    // window when it started by itself (nobody is there to close a box).
    static void ReportInvalidPort(const std::string& cause);
    // An event row and a window line; a box only when a person started the
    // session.
    static void Report(const std::string& title, const std::string& text);
    // A packet the clock no longer holds that could not be stored: kept raw
    // in BADPUNCH.TXT with an event row. False when even that failed (traced).
    static bool KeepBadPunch(const std::string& packet, const std::string& cause,
                             const std::string& title = kNotAppended);
    // Where a punch handed over ended before the clock is answered: only one
    // kept nowhere is refused, so that the clock keeps it.
    enum class Kept { Stored, InBadPunch, Nowhere };
    // A punch that could not be stored: kept in BADPUNCH.TXT (KeepBadPunch),
    // or, when that fails too, left on the clock named by `who` with an
    // event row and a window line saying so.
    static Kept KeepOrLeave(const std::string& who, const std::string& packet, const std::string& cause,
                            const std::string& title = kNotAppended);
    static constexpr const char* kNotAppended = "Punch not appended (transferred to file BADPUNCH.TXT)";

    // Keeps the shared cursor of the transfer schedule on the entry due next,
    // one entry per turn; after a wrap onto the same weekday it rests until
    // the next day.
    class ScheduleStepper {
      public:
        void Turn();

      private:
        bool armed_ = true;
        classlib::OleDate restedAt_;
    };
};

}  // namespace qv
