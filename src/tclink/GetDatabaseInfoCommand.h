#pragma once
// Asks the clock for its record counts.
#include <string>

#include "platform/classlib/CompositeFormat.h"
#include "tclink/DatabaseInfo.h"
#include "tclink/QueryCommand.h"

namespace tclink {

class GetDatabaseInfoCommand : public QueryCommand<DatabaseInfo> {
  public:
    std::string CreateMessage() const override { return classlib::CompositeFormat("({0},dbdata)", ClockID()); }
};

}  // namespace tclink
