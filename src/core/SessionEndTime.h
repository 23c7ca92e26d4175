#pragma once
// The end time of an automatically started session (Globals::EndTime, "NONE"
// in any case for none). A session begun after that time of day ends at it
// the next day.
#include "platform/classlib/Variant.h"

namespace qv {

class SessionEndTime {
  public:
    // Reads the end time at the start of the session (it becomes a time of day).
    void SetUp();
    // In an automatically started session whose end time has come: sets
    // mAutoEnd and calls the main window's End.
    void Turn();

  private:
    bool enabled_ = false;
    bool armed_ = false;
    classlib::OleDate startTime_;
};

}  // namespace qv
