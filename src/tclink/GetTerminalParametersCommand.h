#pragma once
// Asks the clock for its switches.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/ParameterInfo.h"
#include "tclink/QueryCommand.h"

namespace tclink {

class GetTerminalParametersCommand : public QueryCommand<ParameterInfo> {
  public:
    std::string CreateMessage() const override { return classlib::CompositeFormat("({0},anviz?)", ClockID()); }
};

}  // namespace tclink
