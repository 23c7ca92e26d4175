#pragma once
// Fills a punch's missing department and job from the employee's home
// department and default job, when the settings ask for it. Also the type that
// callers hold either this service or NullTcdRecordOverrideService through.
#include <memory>

#include "records/EmployeeInfoMap.h"
#include "records/TcdRecord.h"

namespace qv {

class ParameterOverride;

class TcdRecordOverrideService {
  public:
    // Neither is checked; both must be given.
    TcdRecordOverrideService(std::shared_ptr<const EmployeeInfoMap> employees,
                             std::shared_ptr<const ParameterOverride> settings)
        : employees_(std::move(employees)), settings_(std::move(settings)) {}
    virtual ~TcdRecordOverrideService() = default;

    // Punch types whose department and job may be filled.
    static constexpr const char* kOverridablePunchTypes = " I PI LO BO H P V B S T X A ";

    // An overridable punch, AssignHomeDept on, a department that is empty or 0
    // and a known badge: the department becomes the home department. The
    // record's setter errors pass on, the record unchanged.
    virtual void OverrideDepartment(TcdRecord& record);
    // An overridable punch, an empty job, AssignDefaultJob on and a known badge:
    // the job becomes the default assignment (setter errors pass on).
    virtual void OverrideJobNumber(TcdRecord& record);

  protected:
    TcdRecordOverrideService() = default;

  private:
    std::shared_ptr<const EmployeeInfoMap> employees_;
    std::shared_ptr<const ParameterOverride> settings_;
};

std::shared_ptr<TcdRecordOverrideService> NewTcdRecordOverrideService(
    std::shared_ptr<const EmployeeInfoMap> employees, std::shared_ptr<const ParameterOverride> settings);

}  // namespace qv
