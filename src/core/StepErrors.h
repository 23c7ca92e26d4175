#pragma once
// Errors a session goes on past are never lost: every one reaches the debug
// log (while debug logging is switched on), and the first of its kind in a
// session the event log too, so a loop that fails on every turn shows it
// once in the log and each time in the debug log. Once a stop has begun, the
// row is "Step Stopped", not "Step Error", and names the stop (End, Exit, ...)
// in place of what the platform said.
#include <exception>
#include <functional>
#include <string>

namespace qv {

class StepErrors {
  public:
    // Runs the step; an error it raises is traced under the step's name and
    // swallowed. False when the step failed.
    static bool Quietly(const std::string& step, const std::function<void()>& body);

    // Traces an error the caller goes on past. Never fails.
    static void Trace(const std::string& step, const std::exception& error);
    static void Trace(const std::string& step, const std::string& message);

    // A new session: each kind of error is written to the event log once more.
    static void NewSession();

    // How many errors were traced since the program started (for tests).
    static long Count();
};

}  // namespace qv
