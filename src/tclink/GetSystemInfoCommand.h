#pragma once
// Asks the clock for its serial number, password, precision and sleep time.
// A negative clock number is the runtime's invalid-argument error 5 here.
#include <string>

#include "platform/classlib/Exception.h"
#include "tclink/QueryCommand.h"
#include "tclink/SystemInfo.h"

namespace tclink {

class GetSystemInfoCommand : public QueryCommand<SystemInfo> {
  public:
    std::string CreateMessage() const override { return "(" + std::to_string(ClockID()) + ",sysinfo)"; }

  protected:
    void RejectNegativeClockId() const override {
        throw classlib::RuntimeError(5, "ClockID cannot be negative.", "GetSystemInfoCommand.ClockID");
    }
};

}  // namespace tclink
