#pragma once
// Sets the clock's date; only the date of the value is written.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class SetDateCommand : public SettingCommand {
  public:
    explicit SetDateCommand(classlib::OleDate newDate) : newDate_(newDate) {}

    classlib::OleDate NewDate() const { return newDate_; }
    std::string CreateMessage() const override {
        return classlib::CompositeFormat("({0},setdate,{1:yy},{1:%M},{1:%d})", ClockID(), newDate_);
    }

  private:
    classlib::OleDate newDate_;
};

}  // namespace tclink
