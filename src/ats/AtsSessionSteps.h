#pragma once
// What the two ATS session loops share: running a step whose failure must
// not stop the loop, the main window, the transfer-schedule stepping and the
// end time of an automatically started session.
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
    // Runs the step; a failure is dropped, and the loop goes on.
    static void Quietly(const std::function<void()>& step);
    // A line of the communications window; {0} is now.
    static void Log(const std::string& format, std::vector<classlib::Variant> values = {});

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
