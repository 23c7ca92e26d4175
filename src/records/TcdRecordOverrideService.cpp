/*
 * Fills gaps in a punch from the employee's data, changing the record in place. Each method passes
 * a chain of checks and returns at the first that fails, leaving the record alone. The two touch
 * different fields and do not depend on each other's order.
 */
#include "records/TcdRecordOverrideService.h"

#include "core/ParameterOverride.h"
#include "records/PunchTypeList.h"

namespace qv {

void TcdRecordOverrideService::OverrideDepartment(TcdRecord& record) {
    if (!PunchTypeList::Contains(kOverridablePunchTypes, record.PunchType())) return;
    if (!settings_->AssignHomeDept()) return;
    // A department of 0 counts as missing, like null; any other value is kept.
    if (record.Department() && *record.Department() != 0) return;
    const auto employee = employees_->GetEmployeeInfo(record.BadgeId());
    if (!employee) return;
    record.SetDepartment(employee->HomeDepartment());
}

void TcdRecordOverrideService::OverrideJobNumber(TcdRecord& record) {
    if (!PunchTypeList::Contains(kOverridablePunchTypes, record.PunchType())) return;
    if (!record.JobNumber().empty()) return;
    if (!settings_->AssignDefaultJob()) return;
    const auto employee = employees_->GetEmployeeInfo(record.BadgeId());
    if (!employee) return;
    // Goes through the checking setter, so a default assignment over 13 characters raises and the
    // job stays empty.
    record.SetJobNumber(employee->DefaultAssignment());
}

std::shared_ptr<TcdRecordOverrideService> NewTcdRecordOverrideService(
    std::shared_ptr<const EmployeeInfoMap> employees, std::shared_ptr<const ParameterOverride> settings) {
    return std::make_shared<TcdRecordOverrideService>(std::move(employees), std::move(settings));
}

}  // namespace qv
