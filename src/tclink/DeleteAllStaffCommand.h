#pragma once
// Deletes every staff member of the clock.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class DeleteAllStaffCommand : public SettingCommand {
  public:
    std::string CreateMessage() const override { return classlib::CompositeFormat("({0},ygdelall)", ClockID()); }
};

}  // namespace tclink
