#pragma once
// Makes the clock keep its settings.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class SaveInfoCommand : public SettingCommand {
  public:
    std::string CreateMessage() const override { return classlib::CompositeFormat("({0},saveinfo)", ClockID()); }
};

}  // namespace tclink
