#pragma once
// One employee of a clock database's "Employee Table": badge, home department
// and default job. Never changes once made.
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class IRecordSet;

class EmployeeInfo {
  public:
    EmployeeInfo(int32_t badgeId, int32_t homeDepartment, std::string defaultAssignment)
        : badgeId_(badgeId),
          homeDepartment_(homeDepartment),
          defaultAssignment_(std::move(defaultAssignment)) {}

    // The current row's "Card ID" and "Home Department" as 32-bit integers (an
    // empty or non-numeric field raises the conversion's RuntimeError 94, 13 or
    // 6) and "DefaultAssignment" as text (empty when the field is).
    static EmployeeInfo FromRow(IRecordSet& row);

    int32_t BadgeId() const { return badgeId_; }
    int32_t HomeDepartment() const { return homeDepartment_; }
    const std::string& DefaultAssignment() const { return defaultAssignment_; }

  private:
    int32_t badgeId_;
    int32_t homeDepartment_;
    std::string defaultAssignment_;
};

std::shared_ptr<const EmployeeInfo> NewEmployeeInfo(int32_t badgeId, int32_t homeDepartment,
                                                    std::string defaultAssignment);

}  // namespace qv
