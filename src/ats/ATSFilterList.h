#pragma once
// The include rules of every location of "ATSFilter.txt", read when made.
// An "all" section, when the file has one, answers for every location.
#include <map>
#include <memory>
#include <string>

#include "ats/ATSEmployeeFilter.h"

namespace qv {

class ATSFilterList {
  public:
    // Reads the file; its errors (a rule line without "=", a rule before the
    // first "location", a bad range) reach the caller.
    ATSFilterList();
    // The "all" section's filter, else the location's; nothing when neither exists.
    std::shared_ptr<ATSEmployeeFilter> GetFilter(const std::string& location) const;

  private:
    std::map<std::string, std::shared_ptr<ATSEmployeeFilter>> filters_;
};

}  // namespace qv
