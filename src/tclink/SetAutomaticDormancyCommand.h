#pragma once
// Sets the minutes after which the clock goes to sleep.
#include <cstdint>
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class SetAutomaticDormancyCommand : public SettingCommand {
  public:
    std::string CreateMessage() const override {
        return classlib::CompositeFormat("({0},setsleepclock,{1})", ClockID(), Minutes);
    }

    uint8_t Minutes = 0;
};

}  // namespace tclink
