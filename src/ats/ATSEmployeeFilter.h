#pragma once
// The include rule of one location of "ATSFilter.txt": everybody, listed
// badges, listed departments (case ignored) and badge ranges.
#include <set>
#include <string>
#include <vector>

#include "ats/Range.h"

namespace qv {

class ATSEmployee;

class ATSEmployeeFilter {
  public:
    // "ALL" (any case) includes everybody.
    void AddBadgeID(const std::string& badge);
    void AddDepartment(const std::string& department);
    // Raises as Range::Parse.
    void AddRange(const std::string& text);
    // A badge that is no whole number is in no range.
    bool Include(const ATSEmployee& employee) const;

  private:
    bool includeAll_ = false;
    std::set<std::string> badges_;
    std::set<std::string> departments_;
    std::vector<Range> ranges_;
};

}  // namespace qv
