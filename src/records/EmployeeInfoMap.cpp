#include "records/EmployeeInfoMap.h"

#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "records/DaoRecordSet.h"

namespace qv {

std::shared_ptr<const EmployeeInfo> EmployeeInfoMap::GetEmployeeInfo(int32_t badgeId) const {
    const auto it = entries_.find(badgeId);
    return it == entries_.end() ? nullptr : it->second;
}

void EmployeeInfoMap::Add(std::shared_ptr<const EmployeeInfo> info) {
    if (!info) throw classlib::ArgumentNullException("value");
    const int32_t badgeId = info->BadgeId();
    if (!entries_.emplace(badgeId, std::move(info)).second) {
        throw classlib::ArgumentException("An item with the same key has already been added.");
    }
}

void EmployeeInfoMap::Load(dao::Database& database) {
    const auto rs = NewDaoRecordSet(
        database.OpenRecordset("SELECT [Card ID], [Home Department], DefaultAssignment FROM [Employee Table]",
                               dao::RecordsetType::ForwardOnly));
    while (!rs->Eof()) {
        // An employee without a home department has none to give; passing the
        // row over keeps one such employee from stopping every transfer.
        const classlib::Variant home = rs->Field("Home Department");
        if (home.IsNull() || (home.IsText() && home.AsString().empty())) {
            rs->MoveNext();
            continue;
        }
        auto info = std::make_shared<const EmployeeInfo>(EmployeeInfo::FromRow(*rs));
        // A badge listed twice keeps its first row rather than stopping the run.
        if (!Contains(info->BadgeId())) Add(std::move(info));
        rs->MoveNext();
    }
    rs->CloseRecordSet();
}

}  // namespace qv
