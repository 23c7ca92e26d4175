#pragma once
// Sets the clock's time; only the time of day of the value is written.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class SetTimeCommand : public SettingCommand {
  public:
    explicit SetTimeCommand(classlib::OleDate newTime) : newTime_(newTime) {}

    classlib::OleDate NewTime() const { return newTime_; }
    std::string CreateMessage() const override {
        return classlib::CompositeFormat("({0},settime,{1:%H},{1:%m},{1:%s})", ClockID(), newTime_);
    }

  private:
    classlib::OleDate newTime_;
};

}  // namespace tclink
