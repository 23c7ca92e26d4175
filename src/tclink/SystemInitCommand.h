/*
 * Builds the sysinit request, which carries no field besides the clock number: "(1,sysinit)" for
 * clock 1.
 */
#pragma once
// Initialises the clock.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"

namespace tclink {

class SystemInitCommand : public SettingCommand {
  public:
    std::string CreateMessage() const override { return classlib::CompositeFormat("({0},sysinit)", ClockID()); }
};

}  // namespace tclink
