#pragma once
// Sets the clock's fingerprint match precision; any number is sent as given.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/SettingCommand.h"
#include "tclink/SystemInfo.h"

namespace tclink {

class SetMatchPrecision : public SettingCommand {
  public:
    std::string CreateMessage() const override {
        return classlib::CompositeFormat("({0},setomjd,{1})", ClockID(), static_cast<int32_t>(Precision));
    }

    MatchPrecision Precision = MatchPrecision::Normal;
};

}  // namespace tclink
