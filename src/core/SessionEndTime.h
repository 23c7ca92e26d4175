#pragma once
// The end time of an automatically started session loop: none when the
// setting is "NONE"; a session begun after that time of day ends at it the
// next day.
#include "platform/classlib/Variant.h"

namespace qv {

class SessionEndTime {
  public:
    // At the session's start: turns Globals::EndTime into its time of day.
    // A setting that is no time raises the conversion error.
    void SetUp();
    // Once a turn of the loop: while an automatic start is active and the end
    // time has come, sets mAutoEnd and performs the main window's End.
    void Turn();

  private:
    bool enabled_ = false;
    bool armed_ = false;
    classlib::OleDate startTime_;
};

}  // namespace qv
