/*
 * Makes employee values from the current row of a record set, or shared constant ones from given
 * values.
 */
#include "records/EmployeeInfo.h"

#include "platform/classlib/Convert.h"
#include "records/IRecordSet.h"

namespace qv {

EmployeeInfo EmployeeInfo::FromRow(IRecordSet& row) {
    // Null becomes empty text here; the two numbers get no such check, so their conversion errors
    // reach the caller.
    const classlib::Variant job = row.Field("DefaultAssignment");
    return EmployeeInfo(classlib::CLng(row.Field("Card ID")), classlib::CLng(row.Field("Home Department")),
                        job.IsNull() ? std::string() : classlib::CStr(job));
}

std::shared_ptr<const EmployeeInfo> NewEmployeeInfo(int32_t badgeId, int32_t homeDepartment,
                                                    std::string defaultAssignment) {
    return std::make_shared<const EmployeeInfo>(badgeId, homeDepartment, std::move(defaultAssignment));
}

}  // namespace qv
