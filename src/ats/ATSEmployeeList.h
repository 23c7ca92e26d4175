#pragma once
// The active employees and this week's punches of the current company's clock
// database, read once, and the employees of one clock picked from them by the
// rules and managers of "ATSFilter.txt".
#include <memory>
#include <string>
#include <vector>

#include "ats/ATSEmployee.h"
#include "ats/ATSFilterList.h"
#include "ats/ATSManagerList.h"
#include "platform/classlib/Variant.h"

namespace qv {

class ATSEmployeeList {
  public:
    using Employees = std::vector<std::shared_ptr<ATSEmployee>>;

    // Managers first (the last placed stands first), then the included
    // employees in load order; one per badge.
    Employees GetEmployees(const std::string& location) const;
    // Keeps the lists and loads the week: the company of Globals::ClockName,
    // its "Employee Table" (active) and the "Clock Data Table" rows of the
    // week start to today 00:00. Database errors reach the caller.
    void Init(classlib::OleDate weekStart, std::shared_ptr<ATSManagerList> managers,
              std::shared_ptr<ATSFilterList> filters);

    const Employees& All() const { return employees_; }

  private:
    void LoadWeek(classlib::OleDate weekStart);
    std::shared_ptr<ATSEmployee> GetOrAddEmployee(const std::string& badge, const std::string& department);

    Employees employees_;
    std::shared_ptr<ATSManagerList> managers_;
    std::shared_ptr<ATSFilterList> filters_;
};

}  // namespace qv
